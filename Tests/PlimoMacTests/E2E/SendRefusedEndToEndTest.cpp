// A message the server refuses for good (the contact has blocked the user)
// in the real window: it is marked failed at once, with «Повторить» beside
// it, and the notice says why in the server's own words after the status;
// the outbox does not try it again.

#include "Support/ContactChatTest.h"
#include "Support/WindowApp.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

QQuickItem* shownText(QQuickItem* root, const QString& text) {
  if (!root || !root->isVisible()) return nullptr;
  if (root->property("text").toString() == text) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = shownText(child, text)) return found;
  return nullptr;
}

}  // namespace

class SendRefusedEndToEnd : public ContactChatTest {};

TEST_F(SendRefusedEndToEnd, ABlockedUsersMessageIsMarkedFailedAndSaysWhy) {
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(app.showWithSidebar());
  // Her message, once the computer's keys are out, brings her chat into the list.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  await(world.contact().sendAsUser(world.people().userId, MessagePayload::text("Как дела?")));
  const QString rowName = QString::fromStdString("row-" + chat.rawValue());
  ASSERT_TRUE(waitUntil([&] { return app.shown(rowName) != nullptr; }, 15000));
  ASSERT_TRUE(app.clickWhenStill(rowName));
  QQuickItem* input = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (input = app.shown(QStringLiteral("composerText"))) != nullptr; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 5000));

  // Then she blocks him, and he writes.
  await(world.contact().api().block(world.people().userId));
  const std::size_t sendsBefore = server.requests("POST", "/v1/messages/send").size();
  const std::string body = "Ты тут?";
  for (const QChar c : QString::fromStdString(body))
    QTest::sendKeyEvent(QTest::Click, app.window, Qt::Key_unknown, QString(c), Qt::NoModifier);
  QTest::keyClick(app.window, Qt::Key_Return);

  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (const ChatMessage& m : app.state->messageState()->messages(chat))
      if (m.body == body) row = app.shown(QString::fromStdString("row-" + m.id.rawValue()));
    return row && shownText(row, QStringLiteral("Повторить"));
  }, 15000)) << "the message never showed as failed";
  EXPECT_TRUE(waitUntil([&] {
    return app.text(QStringLiteral("toastSubtitle")) ==
           "Не удалось отправить: ошибка сервера 403 — Вы не можете писать этому пользователю";
  }, 5000)) << app.text(QStringLiteral("toastSubtitle"));
  EXPECT_EQ(app.text(QStringLiteral("toastTitle")), "Сообщение не отправлено");
  // Refused once, and not sent again before it showed as failed.
  EXPECT_EQ(server.requests("POST", "/v1/messages/send").size(), sendsBefore + 1);
  app.window->grabWindow().save(outputDir() + "/e2e-send-refused.png");
}
