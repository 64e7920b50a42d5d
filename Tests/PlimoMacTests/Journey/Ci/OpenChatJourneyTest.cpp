// Opening a chat as a user does it, with a click on its row in the sidebar:
// the history stands still from the first frame the chat shows, so a click
// aimed at a message just after the chat opened lands on that message. The
// contact's history comes through the test server, read once; her newest
// message arrives while the chat is closed and waits unread.

#include "../../E2E/Support/WindowApp.h"
#include "Harness/StillCentre.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Where a shown item's top left corner is in the window.
QPointF placeOf(QQuickItem* item) { return item->mapToScene(QPointF(0, 0)); }

// Clicks the chat's row in the sidebar and follows the message row `name`
// from the first look that finds it shown: its place then, and every other
// place it takes over the next 600 ms, as "ms: (x, y)".
struct Opening {
  QQuickItem* row = nullptr;
  QPointF first;
  std::string moves;
};
Opening openAndFollow(WindowApp& app, const QString& chatRow, const QString& name) {
  Opening seen;
  if (!app.clickWhenStill(chatRow)) return seen;
  if (!waitUntil([&] { return (seen.row = app.shown(name)) != nullptr; }, 10000)) return seen;
  seen.first = placeOf(seen.row);
  QElapsedTimer since;
  since.start();
  while (since.elapsed() < 600) {
    QTest::qWait(5);
    QQuickItem* now = app.shown(name);
    if (now != seen.row) {
      seen.moves += std::to_string(since.elapsed()) + " ms: made again; ";
      if (!(seen.row = now)) return seen;
    }
    if (const QPointF at = placeOf(seen.row); at != seen.first)
      seen.moves += std::to_string(since.elapsed()) + " ms: (" + std::to_string(at.x()) + ", " +
                    std::to_string(at.y()) + "); ";
  }
  return seen;
}

}  // namespace

TEST(OpenChatJourney, TheHistoryStandsStillFromTheFirstFrameOfAChatWithAnUnreadMessage) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  const std::string anna = world.people().contactId;
  QTemporaryDir folder(outputDir() + QStringLiteral("/journey-open-chat-XXXXXX"));
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(app.showWithSidebar());
  ASSERT_TRUE(waitUntil([&] { return app.state->session()->connection() == ConnectionState::online; }, 20000));
  // Her messages reach the computer only once its keys are published.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));

  // A history longer than the window, read once.
  std::string longer = ": длинное, в несколько строк —";
  for (int i = 0; i < 14; ++i) longer += " и ещё,";
  std::vector<MessagePayload> history;
  for (int i = 0; i < 40; ++i)
    history.push_back(MessagePayload::text("Сообщение " + std::to_string(i + 1) + (i % 3 == 0 ? longer : "")));
  await(world.contact().sendManyAsUser(world.people().userId, history));
  const std::string newestOfHistory =
      await(world.contact().sendAsUser(world.people().userId, MessagePayload::text("Сообщение 41")));
  const QString chatRow = QString::fromStdString("row-peer:" + anna);
  const ThreadID chat("peer:" + anna);
  const auto unreadCount = [&] {
    const auto row = app.state->chatList()->threadsModel()->indexOf(chat);
    return row ? app.state->chatList()->threadsModel()->at(*row).unreadCount : -1;
  };
  ASSERT_TRUE(waitUntil([&] { return app.shown(chatRow) != nullptr && unreadCount() == 41; }, 30000));

  // The first opening of the chat, all of it unread, stands still as well.
  const Opening unreadHistory =
      openAndFollow(app, chatRow, QString::fromStdString("row-srv:" + newestOfHistory));
  ASSERT_NE(unreadHistory.row, nullptr);
  EXPECT_EQ(unreadHistory.moves, "") << "first at (" << unreadHistory.first.x() << ", " << unreadHistory.first.y()
                                     << ")";
  QTest::keyClick(app.window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return app.shown("messageList") == nullptr; }, 5000));

  // Her newest message arrives while the chat is closed.
  const std::string unread = await(world.contact().sendAsUser(world.people().userId,
                                                              MessagePayload::text("Ты где? Мы уже у входа")));
  ASSERT_TRUE(waitUntil([&] { return unreadCount() == 1; }, 20000));

  // The click opens the chat: from the first look that finds the unread
  // message shown, it stays where it is.
  const Opening opened = openAndFollow(app, chatRow, QString::fromStdString("row-srv:" + unread));
  ASSERT_NE(opened.row, nullptr);
  EXPECT_EQ(opened.moves, "") << "first at (" << opened.first.x() << ", " << opened.first.y() << ")";

  // Settled, it is still there: the newest message at the bottom of the
  // list, all of it in view.
  QQuickItem* row = opened.row;
  settledCentre(row);
  EXPECT_EQ(placeOf(row), opened.first);
  QQuickItem* list = app.shown("messageList");
  ASSERT_NE(list, nullptr);
  const double listBottom = list->mapToScene(QPointF(0, list->height())).y();
  const double rowBottom = row->mapToScene(QPointF(0, row->height())).y();
  EXPECT_LE(rowBottom, listBottom);
  EXPECT_GT(rowBottom, listBottom - 40) << "list bottom " << listBottom;
  app.window->grabWindow().save(outputDir() + "/journey-open-chat.png");
}
