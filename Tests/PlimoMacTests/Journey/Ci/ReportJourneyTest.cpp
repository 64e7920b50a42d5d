// Reporting a message as a user does it: the contact's text arrives through
// the test server, the user opens her chat from the sidebar, right-clicks the
// message, picks "Пожаловаться…" in its menu and sends the sheet. What the
// moderators receive is built by the window's own wiring, from the message
// the row shows.

#include "../../E2E/Support/WindowApp.h"
#include "Harness/StillCentre.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

std::vector<RecordedRequest> reportsSent(TestServer& server) { return server.requests("POST", "/v1/contacts/reports"); }

// Every text shown under `root`, joined with "|".
std::string shownTexts(QQuickItem* root) {
  if (!root || !root->isVisible()) return {};
  std::string all;
  if (root->inherits("QQuickText")) all += root->property("text").toString().toStdString() + "|";
  for (QQuickItem* child : root->childItems()) all += shownTexts(child);
  return all;
}

void typeText(QQuickWindow* window, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

TEST(ReportJourney, AMessageReportedFromItsRightClickMenuReachesTheModeratorsAndBlocksTheSender) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  const std::string anna = world.people().contactId;
  QTemporaryDir folder(outputDir() + QStringLiteral("/journey-report-XXXXXX"));
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(app.showWithSidebar());
  // Her message reaches the computer only once its keys are published.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));

  // Her message comes through the server like any other.
  const std::string body = "Выиграй <b>iPhone</b>: plimo.example/win";
  const std::string serverId = await(world.contact().sendAsUser(world.people().userId, MessagePayload::text(body)));
  const QString chatRow = QString::fromStdString("row-peer:" + anna);
  ASSERT_TRUE(waitUntil([&] { return app.shown(chatRow) != nullptr; }, 20000));
  ASSERT_TRUE(app.clickWhenStill(chatRow));

  // Right-click on the message opens its menu; "Пожаловаться…" opens the sheet.
  const QString messageRow = QString::fromStdString("row-srv:" + serverId);
  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = app.shown(messageRow)) != nullptr; }, 15000));
  QQuickItem* content = findShownItem(row, QStringLiteral("content"));
  ASSERT_NE(content, nullptr);
  QTest::mouseClick(app.window, Qt::RightButton, Qt::NoModifier, stillCentre(content));
  QQuickItem* report = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (report = app.shown(QStringLiteral("menuItem-Пожаловаться…"))) != nullptr; }, 5000));
  QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, settledCentre(report));
  ASSERT_TRUE(waitUntil([&] { return app.shown("reportSend") != nullptr; }, 5000));

  // The sheet names the message and its sender as the row showed them.
  EXPECT_EQ(app.text("reportTitle"), "Пожаловаться на сообщение");
  const std::string quote = shownTexts(app.shown("reportQuote"));
  EXPECT_EQ(quote, world.people().contactName + "|" + body + "|");
  app.window->grabWindow().save(outputDir() + "/journey-report-sheet.png");

  // "Мошенничество", a comment, and blocking her too.
  ASSERT_TRUE(app.clickWhenStill("reason-1"));
  ASSERT_TRUE(app.clickWhenStill("reportComment"));
  typeText(app.window, QStringLiteral("Пишет всем подряд"));
  ASSERT_TRUE(app.clickWhenStill("reportOptionSwitch"));
  ASSERT_TRUE(app.clickWhenStill("reportSend"));

  // The notice says it went and she is blocked; the sheet is gone.
  ASSERT_TRUE(waitUntil([&] { return app.shown("toastTitle") != nullptr; }, 10000));
  EXPECT_EQ(app.text("toastTitle"), "Жалоба отправлена");
  EXPECT_EQ(app.text("toastSubtitle"), "Пользователь заблокирован");
  EXPECT_TRUE(waitUntil([&] { return app.shown("reportSheet") == nullptr; }, 5000));

  const auto sent = reportsSent(server);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), (Json{{"target_kind", "message"},
                                  {"target_id", "srv:" + serverId},
                                  {"target_user_id", anna},
                                  {"reason", "scam"},
                                  {"details", "«" + body + "»\n\nПишет всем подряд"},
                                  {"block", true}}));
  const auto blocks = server.call("GET", QStringLiteral("/v1/contacts/blocks"), {},
                                  {{"Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(computer.token)}});
  EXPECT_NE(blocks.body.indexOf(QByteArray::fromStdString(anna)), -1) << blocks.body.toStdString();
}
