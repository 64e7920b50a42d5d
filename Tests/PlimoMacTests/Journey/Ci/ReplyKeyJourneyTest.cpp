// «Ответить» by its key, as a user typing in the composer does it: the
// message menu shows the key beside the entry, and that key, pressed while
// the menu is open, answers the message; the draft stays and the keys go on
// reaching the composer. The key belongs to the menu: with no menu open it
// answers nothing (and so never takes a key from a text field).

#include "../../E2E/Support/WindowApp.h"
#include "../../UI/Support/ShownTexts.h"
#include "Harness/StillCentre.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace replykey {

void typeText(QQuickWindow* window, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

std::string composerText(WindowApp& app) {
  QQuickItem* input = app.shown(QStringLiteral("composerInput"));
  return input ? input->property("text").toString().toStdString() : "<none>";
}

}  // namespace replykey

TEST(ReplyKeyJourney, TheReplyKeyShownInTheMessageMenuAnswersTheMessageFromTheComposer) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir folder(outputDir() + QStringLiteral("/journey-reply-key-XXXXXX"));
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(app.showWithSidebar());
  ASSERT_TRUE(server.keysPublished(computer.deviceId));

  const std::string serverId =
      await(world.contact().sendAsUser(world.people().userId, MessagePayload::text("Встретимся в семь?")));
  const QString chatRow = QString::fromStdString("row-peer:" + world.people().contactId);
  ASSERT_TRUE(waitUntil([&] { return app.shown(chatRow) != nullptr; }, 20000));
  ASSERT_TRUE(app.clickWhenStill(chatRow));
  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = app.shown(QString::fromStdString("row-srv:" + serverId))) != nullptr; },
                        15000));

  // The user is typing an answer.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("composerInput")));
  replykey::typeText(app.window, QStringLiteral("Да, "));
  ASSERT_EQ(replykey::composerText(app), "Да, ");

  // The menu names the key beside «Ответить».
  QQuickItem* content = findShownItem(row, QStringLiteral("content"));
  ASSERT_NE(content, nullptr);
  QTest::mouseClick(app.window, Qt::RightButton, Qt::NoModifier, stillCentre(content));
  QQuickItem* reply = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (reply = app.shown(QStringLiteral("menuItem-Ответить"))) != nullptr; }, 5000));
  QQuickItem* key = findShownItem(reply, QStringLiteral("menuKey"));
  ASSERT_NE(key, nullptr);
  const QString shownKey = key->property("text").toString();
  EXPECT_EQ(shownKey, QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText));

  // That key answers the message; the draft stays and typing goes on there.
  QTest::keySequence(app.window, QKeySequence(shownKey, QKeySequence::NativeText));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("composerContext")) != nullptr; }, 5000));
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("messageMenu")) == nullptr; }, 5000));
  const QString context = textsShownUnder(app.shown(QStringLiteral("composerContext"))).join(QLatin1Char('|'));
  EXPECT_TRUE(context.contains(QStringLiteral("Встретимся в семь?"))) << context.toStdString();
  replykey::typeText(app.window, QStringLiteral("в семь"));
  EXPECT_EQ(replykey::composerText(app), "Да, в семь");

  // With no menu open the key answers nothing.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("contextCancel")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("composerContext")) == nullptr; }, 5000));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("composerInput")));
  QTest::keySequence(app.window, QKeySequence(shownKey, QKeySequence::NativeText));
  replykey::typeText(app.window, QStringLiteral("!"));
  ASSERT_TRUE(waitUntil([&] { return replykey::composerText(app) == "Да, в семь!"; }, 5000)) << replykey::composerText(app);
  EXPECT_EQ(app.shown(QStringLiteral("composerContext")), nullptr);
}
