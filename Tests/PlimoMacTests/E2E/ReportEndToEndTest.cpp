// A report filled in through the window reaches the test server exactly as
// the moderators read it: the quoted message and the comment, the reason,
// the message and its sender, and the block. The reported person ends up
// blocked on the server and in the window. A refused report keeps the sheet
// open with every input and the alert over it.

#include "Support/WindowApp.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

std::vector<RecordedRequest> reportsSent(TestServer& server) { return server.requests("POST", "/v1/contacts/reports"); }

}  // namespace

TEST(ReportEndToEnd, AMessageReportReachesTheServerWithItsExactBodyAndBlocks) {
  TestServer server;
  const TestDevice me = server.createAccount("u-me");
  server.createUser("u-spam", "Спамер");
  QTemporaryDir folder(outputDir() + QStringLiteral("/report-e2e-XXXXXX"));
  WindowApp app(server, folder, me);
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  ASSERT_TRUE(waitUntil([&] { return app.state->api() != nullptr; }));

  ChatThread chat{.id = ThreadID("peer:u-spam"), .kind = ThreadKind::peer, .title = "Спамер"};
  ChatMessage spam;
  spam.id = MessageID("srv-77");
  spam.threadID = chat.id;
  spam.kind = MessageKind::text;
  spam.senderID = UserID("u-spam");
  spam.body = "Выиграй <b>iPhone</b>: plimo.example/win";
  app.state->directory()->setReportTarget(ReportTarget::ofMessage(spam, chat, std::nullopt));
  ASSERT_TRUE(waitUntil([&] { return app.shown("reportSend") != nullptr; }));

  // "Мошенничество", a comment typed in the field, and blocking switched on.
  ASSERT_TRUE(app.click("reason-1"));
  ASSERT_TRUE(app.click("reportComment"));
  for (const QChar c : QStringLiteral("Пишет всем подряд"))
    QTest::sendKeyEvent(QTest::Click, app.window, Qt::Key_unknown, QString(c), Qt::NoModifier);
  ASSERT_TRUE(app.click("reportOptionSwitch"));

  // The server refuses first: the sheet stays with its inputs and the alert.
  server.injectFault("POST", "/v1/contacts/reports", 500);
  ASSERT_TRUE(app.click("reportSend"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("reportFailureOK") != nullptr; }));
  EXPECT_TRUE(app.state->directory()->reportTarget().has_value());
  EXPECT_TRUE(app.state->directory()->blockedIDs().empty());
  ASSERT_TRUE(app.click("reportFailureOK"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("reportFailureOK") == nullptr; }));
  EXPECT_EQ(app.shown("reportComment")->property("text").toString(), QStringLiteral("Пишет всем подряд"));
  EXPECT_TRUE(app.shown("reportOptionSwitch")->property("isOn").toBool());

  // The second send goes through.
  ASSERT_TRUE(app.click("reportSend"));
  ASSERT_TRUE(waitUntil([&] { return !app.state->directory()->reportTarget().has_value(); }));
  const auto sent = reportsSent(server);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back().json(), (Json{{"target_kind", "message"},
                                      {"target_id", "srv-77"},
                                      {"target_user_id", "u-spam"},
                                      {"reason", "scam"},
                                      {"details", "«Выиграй <b>iPhone</b>: plimo.example/win»\n\nПишет всем подряд"},
                                      {"block", true}}));
  EXPECT_EQ(sent.front().json(), sent.back().json());

  // Blocked on the server and in the window, and the notice says so.
  EXPECT_TRUE(app.state->directory()->blockedIDs().count("u-spam"));
  ASSERT_TRUE(app.state->navigation()->toast().has_value());
  EXPECT_EQ(app.state->navigation()->toast()->title, "Жалоба отправлена");
  EXPECT_EQ(app.state->navigation()->toast()->subtitle, "Пользователь заблокирован");
  const auto blocks = server.call("GET", QStringLiteral("/v1/contacts/blocks"), {},
                                  {{"Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(me.token)}});
  EXPECT_NE(blocks.body.indexOf("u-spam"), -1) << blocks.body.toStdString();
}
