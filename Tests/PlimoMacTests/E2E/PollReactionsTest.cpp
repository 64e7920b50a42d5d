// Reactions on a poll in the real window against the test server: the
// contact posts a poll in a group and reacts to it from her phone; the
// user's bubble shows the poll card with the reaction pills under it, the
// user joins her reaction from the row's picker, and a click on the pill of
// the user's own reaction takes it back, as the server records.

#include "Support/AttachmentPeer.h"
#include "Support/WindowApp.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

constexpr const char* kPollGroupId = "g-poll";

// The reaction frames the device sent for the server's message `messageId`,
// in order: the emoji, or "" for a reaction taken back.
std::vector<std::string> reactionsSent(TestServer& server, const TestDevice& device, const std::string& messageId) {
  std::vector<std::string> sent;
  for (const SocketEvent& event : server.socketEvents()) {
    if (event.kind != "in" || event.deviceId != device.deviceId) continue;
    const auto frame = nlohmann::json::parse(event.data.constBegin(), event.data.constEnd(), nullptr, false);
    if (!frame.is_object() || frame.value("type", "") != "message_reaction") continue;
    const nlohmann::json& payload = frame["payload"];
    if (payload.value("message_id", "") != messageId || payload.value("group_id", "") != kPollGroupId) continue;
    sent.push_back(payload["emoji"].is_string() ? payload["emoji"].get<std::string>() : std::string());
  }
  return sent;
}

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The shown time line (a message meta) inside `item`, if any.
QQuickItem* shownTimeLine(QQuickItem* item) {
  if (!item || !item->isVisible()) return nullptr;
  if (!item->property("timeText").toString().isEmpty()) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = shownTimeLine(child)) return found;
  return nullptr;
}

}  // namespace

TEST(PollReactionsEndToEnd, APollShowsItsReactionsUnderItAndTheUsersOwnPillTakesHersBack) {
  TestServer server;
  LocalWorld world{server};
  await(world.seed());
  server.hook("POST", QStringLiteral("/test/groups"),
              nlohmann::json{{"group_id", kPollGroupId},
                             {"name", "Походы"},
                             {"members", nlohmann::json::array({nlohmann::json{{"user_id", world.people().userId}},
                                                                nlohmann::json{{"user_id", world.people().contactId}}})}});
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-XXXXXX"));
  const TestDevice computer = server.createDevice(world.people().userId);
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  ASSERT_TRUE(waitUntil([&] { return app.state->session()->connection() == ConnectionState::online; }, 15000));
  // Her phone seals the group's key only to devices with published keys.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));

  // She asks the group where to go, as her phone does: the poll is made on
  // the server and its snapshot sent as a group message.
  await(world.contact().authorGroupKey(kPollGroupId));
  const Poll poll = await(world.contact().api().createPoll(PollCreateBody{
      .question = "Куда идём в субботу?", .mode = "single", .options = {"В горы", "На озеро"},
      .context_kind = "group", .context_id = kPollGroupId}));
  const std::string messageId =
      await(world.contact().sendGroupMessage(kPollGroupId, MessagePayload::pollMessage(poll.snapshot())));
  ASSERT_TRUE(app.clickWhenStill(QString::fromStdString(std::string("row-group:") + kPollGroupId)));
  const QString rowName = QString::fromStdString("row-srv:" + messageId);
  QQuickItem* card = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* row = app.shown(rowName);
    return row && (card = findShownItem(row, QStringLiteral("pollCard"))) != nullptr;
  }, 15000));
  EXPECT_EQ(findShownItem(app.shown(rowName), QStringLiteral("bubblePills")), nullptr) << "no reactions yet";

  // Her thumbs-up reaches the poll's bubble as a pill of one.
  await(world.sendContactReaction(messageId, std::string("👍"), std::string(kPollGroupId)));
  QQuickItem* chip = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (chip = findShownItem(app.shown(rowName), QStringLiteral("chip-👍"))) != nullptr; },
                        10000));
  EXPECT_EQ(chip->property("count").toInt(), 1);
  EXPECT_FALSE(chip->property("mine").toBool());

  // The user joins her from the row's picker.
  card = findShownItem(app.shown(rowName), QStringLiteral("pollCard"));
  QTest::mouseMove(app.window, sceneRect(card).center().toPoint());
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("toolbar-react")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("pick-👍")));
  ASSERT_TRUE(waitUntil([&] {
    chip = findShownItem(app.shown(rowName), QStringLiteral("chip-👍"));
    return chip && chip->property("count").toInt() == 2 && chip->property("mine").toBool();
  }, 5000));
  EXPECT_TRUE(waitUntil([&] { return reactionsSent(server, computer, messageId) == std::vector<std::string>{"👍"}; }, 5000));
  QTest::mouseMove(app.window, QPoint(2, 2));
  EXPECT_TRUE(waitUntil([&] { return findShownItem(app.shown(rowName), QStringLiteral("toolbar-react")) == nullptr; },
                        5000));

  // The poll keeps its 300 points with the time inside its card; the pills
  // follow 8 points under it, the poll 4 points inside the bubble's padding
  // above and the pills 4 inside it below.
  QQuickItem* row = app.shown(rowName);
  card = findShownItem(row, QStringLiteral("pollCard"));
  QQuickItem* pills = findShownItem(row, QStringLiteral("bubblePills"));
  QQuickItem* bubble = findShownItem(row, QStringLiteral("content"));
  QQuickItem* header = findShownItem(row, QStringLiteral("senderHeader"));
  ASSERT_NE(pills, nullptr);
  ASSERT_NE(bubble, nullptr);
  ASSERT_NE(header, nullptr);
  const QRectF poll300 = sceneRect(card);
  const QRectF line = sceneRect(pills);
  const QRectF frame = sceneRect(bubble);
  EXPECT_EQ(poll300.width(), 300);
  EXPECT_NE(shownTimeLine(card), nullptr) << "the time sits inside the card";
  EXPECT_EQ(line.top() - poll300.bottom(), 8);
  EXPECT_EQ(line.left(), poll300.left());
  EXPECT_EQ(poll300.top() - sceneRect(header).bottom(), 6 + 4) << "under the sender's name";
  EXPECT_EQ(frame.bottom() - line.bottom(), 4 + 7);
  app.window->grabWindow().save(outputDir() + "/e2e-poll-reactions.png");

  // A click on the user's own pill takes her reaction back: the server
  // records the removal and the pill is hers alone again.
  ASSERT_TRUE(app.clickWhenStill(chip));
  EXPECT_TRUE(waitUntil([&] { return reactionsSent(server, computer, messageId) == std::vector<std::string>{"👍", ""}; }, 5000));
  EXPECT_TRUE(waitUntil([&] {
    chip = findShownItem(app.shown(rowName), QStringLiteral("chip-👍"));
    return chip && chip->property("count").toInt() == 1 && !chip->property("mine").toBool();
  }, 5000));
}
