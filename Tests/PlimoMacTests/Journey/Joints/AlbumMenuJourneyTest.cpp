// An album's message menu acts on the photo the user right-clicked: three
// photos picked in the attach panel go to the contact as one album; a
// right-click on the third tile and «Удалить у всех» revoke the third photo
// on the test server, and the window keeps the first two.

#include "../../E2E/Support/AttachmentPeer.h"
#include "JourneySupport.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::journey;
using Json = nlohmann::json;

namespace {

QString writePicture(const QString& path, QSize size, QColor color) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(color);
  EXPECT_TRUE(picture.save(path));
  return path;
}

// The user's photos in the chat as the server took them, oldest first.
std::vector<std::string> sentPhotoIds(AppState& state, const ThreadID& chat) {
  std::vector<std::string> ids;
  for (const ChatMessage& m : state.messageState()->messages(chat))
    if (m.isMine && m.kind == MessageKind::image && !m.id.rawValue().starts_with("local-")) ids.push_back(m.id.rawValue());
  return ids;
}

// A message id as the server names it, without the client's "srv:" mark.
std::string serverId(const std::string& id) { return id.starts_with("srv:") ? id.substr(4) : id; }

// The message ids the window's socket asked the server to revoke.
std::vector<std::string> revokedOnServer(TestServer& server) {
  std::vector<std::string> ids;
  for (const SocketEvent& event : server.socketEvents()) {
    if (event.kind != "in" || event.binary) continue;
    const Json frame = Json::parse(event.data.toStdString(), nullptr, false);
    if (frame.is_object() && frame.value("type", "") == "message_revoke")
      ids.push_back(frame["payload"].value("message_id", ""));
  }
  return ids;
}

}  // namespace

TEST(AlbumMenuJourney, ARightClickOnTheThirdTileDeletesTheThirdPhotoForEveryone) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir folder(outputDir() + QStringLiteral("/journey-album-XXXXXX"));
  const ThreadID chat("peer:" + world.people().contactId);
  const QStringList photos = {
      writePicture(folder.filePath(QStringLiteral("Море.png")), QSize(120, 80), QColor("#2a9d8f")),
      writePicture(folder.filePath(QStringLiteral("Горы.png")), QSize(60, 90), QColor("#e76f51")),
      writePicture(folder.filePath(QStringLiteral("Лес.png")), QSize(90, 90), QColor("#264653")),
  };

  WindowApp app(server, folder, computer);
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  ASSERT_TRUE(waitUntil([&] { return app.window->isExposed() && app.item("sidebar") != nullptr; }, 15000));

  // The chat with the contact, opened from the new-chat sheet.
  ASSERT_TRUE(app.clickWhenStill("newChatButton"));
  ASSERT_TRUE(app.clickWhenStill(QString::fromStdString("sheetRow-" + world.people().contactId)));
  ASSERT_TRUE(waitUntil([&] { return app.shown("attachButton") != nullptr; }));

  // Three photos picked in the attach panel go as one album.
  for (const QString& photo : photos) app.platform.filesToChoose.push_back(photo.toStdString());
  ASSERT_TRUE(app.clickWhenStill("attachButton"));
  ASSERT_TRUE(app.clickWhenStill("attach-files"));
  ASSERT_TRUE(stepWorldUntil(world, [&] { return attachmentsFromUser(world).size() >= 3; }));
  ASSERT_TRUE(waitUntil([&] { return sentPhotoIds(*app.state, chat).size() == 3; }, 15000));
  const std::vector<std::string> sent = sentPhotoIds(*app.state, chat);
  ASSERT_TRUE(waitUntil([&] {
    for (const char* name : {"tile-0", "tile-1", "tile-2"}) {
      QQuickItem* tile = app.shown(QString::fromLatin1(name));
      if (!tile || tile->property("status").toString() != QStringLiteral("ready")) return false;
    }
    return true;
  }));

  // The pointer goes to the third tile, and a right-click there opens the
  // menu; «Удалить у всех» is the user's own photo's.
  QQuickItem* third = app.shown("tile-2");
  ASSERT_NE(third, nullptr);
  QTest::mouseMove(app.window, centreOf(third));
  QTest::mouseClick(app.window, Qt::RightButton, Qt::NoModifier, centreOf(third));
  QQuickItem* remove = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (remove = app.shown(QStringLiteral("menuItem-Удалить у всех"))) != nullptr; }));
  ASSERT_TRUE(app.clickWhenStill(remove));

  // The server was asked to revoke the third photo, and only it.
  ASSERT_TRUE(waitUntil([&] { return !revokedOnServer(server).empty(); }));
  EXPECT_EQ(revokedOnServer(server), std::vector<std::string>{serverId(sent[2])});

  // The window keeps an album of the first two photos.
  ASSERT_TRUE(waitUntil([&] { return app.shown("tile-2") == nullptr; }));
  EXPECT_NE(app.shown("tile-0"), nullptr);
  EXPECT_NE(app.shown("tile-1"), nullptr);
  EXPECT_EQ(sentPhotoIds(*app.state, chat), (std::vector<std::string>{sent[0], sent[1]}));
  app.window->grabWindow().save(outputDir() + "/journey-album-after-delete.png");
}
