// Read marks follow what the user can see. The contact's reply arrives
// through the test server while the music screen, opened with a click on the
// sidebar's music button, fills the pane in place of her open chat: the reply
// waits unread with its badge in the chat list and she is not told it was
// read, until a second click brings the chat back.

#include "../../E2E/Support/WindowApp.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// The read marks of the chat with `peer` the server has received from the
// computer: live frames, and requests sent while the socket was down.
int readMarksFor(TestServer& server, const TestDevice& computer, const std::string& peer) {
  const Json mark{{"peer_user_id", peer}};
  int n = 0;
  for (const SocketEvent& event : server.socketEvents()) {
    if (event.kind != "in" || event.deviceId != computer.deviceId) continue;
    const Json frame = Json::parse(event.data.constBegin(), event.data.constEnd(), nullptr, false);
    n += frame.is_object() && frame.value("type", "") == "mark_read" && frame.value("payload", Json()) == mark;
  }
  for (const RecordedRequest& request : server.requests("POST", "/v1/messages/read"))
    n += request.header("authorization") == "Bearer " + computer.token && request.json() == mark;
  return n;
}

}  // namespace

TEST(ReadMarkJourney, AReplyUnderTheMusicScreenWaitsUnreadUntilTheChatIsShownAgain) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  const std::string anna = world.people().contactId;
  QTemporaryDir folder(outputDir() + QStringLiteral("/journey-read-mark-XXXXXX"));
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(app.showWithSidebar());
  // A message reaches only the devices whose keys are published.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  const auto readMarks = [&] { return readMarksFor(server, computer, anna); };

  // She writes; the user opens her chat, which reads it.
  await(world.contact().sendAsUser(world.people().userId, MessagePayload::text("Ты дома?")));
  const QString chatRow = QString::fromStdString("row-peer:" + anna);
  ASSERT_TRUE(app.clickWhenStill(chatRow));
  ASSERT_TRUE(waitUntil([&] { return app.shown("messageList") != nullptr; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return readMarks() == 1; }, 10000));

  // The music screen takes the pane.
  ASSERT_TRUE(app.clickWhenStill("musicButton"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("librarySlot") != nullptr && app.shown("messageList") == nullptr; },
                        10000));

  // Her reply arrives meanwhile: its row shows it with a badge of one, and
  // nothing the computer sent by the time it had read her reply marks it read.
  await(world.contact().sendAsUser(world.people().userId, MessagePayload::text("Я у подъезда")));
  // The row's part `name`, looked up anew each time: the list may make the
  // row again as it moves up.
  const auto inRow = [&](const char* name) -> QQuickItem* {
    QQuickItem* row = app.shown(chatRow);
    return row ? findShownItem(row, QString::fromLatin1(name)) : nullptr;
  };
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* preview = inRow("rowPreview");
    return preview && preview->property("text").toString() == QStringLiteral("Я у подъезда");
  }, 20000));
  QQuickItem* badge = inRow("unreadBadge");
  ASSERT_NE(badge, nullptr) << "the reply shows no badge";
  EXPECT_EQ(badge->property("count").toInt(), 1);
  ASSERT_TRUE(server.socketCaughtUp(computer.deviceId));
  EXPECT_EQ(readMarks(), 1);
  app.window->grabWindow().save(outputDir() + "/journey-read-mark-under-music.png");

  // The same button brings the chat back: the reply is read and she is told.
  ASSERT_TRUE(app.clickWhenStill("musicButton"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("messageList") != nullptr; }, 10000));
  EXPECT_TRUE(waitUntil([&] { return readMarks() == 2; }, 10000));
  EXPECT_TRUE(waitUntil([&] { return app.shown(chatRow) != nullptr && inRow("unreadBadge") == nullptr; }, 5000));
}
