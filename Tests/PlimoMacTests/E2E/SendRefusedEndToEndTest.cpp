// What the server refuses for good, in the real window: a message to a
// contact who has blocked the user is marked failed at once, with «Повторить»
// beside it, and not tried again; the alert «Сообщение не отправлено» says
// why in the server's own words after the status, with one «OK». Escape,
// Return or a click on «OK» dismisses it, and the keys are the composer's
// again. A channel post the server refuses is told by the same alert.

#include "Support/ContactChatTest.h"
#include "Support/WindowApp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// The answers the alert offers, by name, top to bottom.
void collectAnswers(QQuickItem* item, QStringList& names) {
  if (!item->isVisible()) return;
  if (item->objectName().startsWith(QStringLiteral("answer-"))) names.append(item->objectName());
  for (QQuickItem* child : item->childItems()) collectAnswers(child, names);
}

// Typed with real key presses, one character after another.
void type(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

enum class Dismissal { escape, returnKey, clickOK };

// The alert up with its title, the reason and one «OK»; then dismissed the
// given way, which leaves no send error, and the keys are `composer`'s
// again: what is typed next lands there.
void expectAlertThenDismiss(WindowApp& app, const std::string& reason, Dismissal how, QQuickItem* composer,
                            const QString& typedAfter, const char* picture = nullptr) {
  QQuickItem* alert = nullptr;
  QObject* popup = nullptr;
  // Up, and all the way in.
  ASSERT_TRUE(waitUntil([&] {
    alert = app.shown(QStringLiteral("sendErrorAlertBody"));
    popup = app.window->findChild<QObject*>(QStringLiteral("sendErrorAlert"));
    return alert && popup && popup->property("opened").toBool();
  }, 15000)) << "no alert";
  EXPECT_EQ(app.text(QStringLiteral("alertTitle")), "Сообщение не отправлено");
  EXPECT_EQ(app.text(QStringLiteral("alertMessage")), reason);
  QStringList answers;
  collectAnswers(alert, answers);
  EXPECT_EQ(answers, QStringList{QStringLiteral("answer-ok")});
  EXPECT_EQ(app.text(QStringLiteral("answer-ok")), "OK");
  // Showing the alert leaves the error as it is.
  EXPECT_EQ(app.state->sending()->sendError(), reason);
  if (picture) app.window->grabWindow().save(outputDir() + "/" + picture);

  QQuickItem* ok = app.shown(QStringLiteral("answer-ok"));
  ASSERT_NE(ok, nullptr);
  switch (how) {
    case Dismissal::escape: QTest::keyClick(app.window, Qt::Key_Escape); break;
    case Dismissal::returnKey: QTest::keyClick(app.window, Qt::Key_Return); break;
    case Dismissal::clickOK: ASSERT_TRUE(app.clickWhenStill(ok)); break;
  }
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("sendErrorAlertBody")) == nullptr; }, 5000))
      << "the alert stayed";
  EXPECT_FALSE(app.state->sending()->sendError().has_value());
  ASSERT_TRUE(waitUntil([&] { return composer->hasActiveFocus(); }, 5000)) << "the composer did not get the keys back";
  const QString before = composer->property("text").toString();
  type(app.window, typedAfter);
  EXPECT_EQ(composer->property("text").toString(), before + typedAfter);
}

}  // namespace

class SendRefusedEndToEnd : public ContactChatTest {};

TEST_F(SendRefusedEndToEnd, ABlockedUsersMessageIsMarkedFailedAndTheAlertSaysWhy) {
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

  // Then she blocks him, and he writes, three times; the alert goes each
  // time another way.
  await(world.contact().api().block(world.people().userId));
  const std::string reason = "Не удалось отправить: ошибка сервера 403 — Вы не можете писать этому пользователю";
  const struct {
    Dismissal how;
    const char* body;
    const char* typedAfter;
  } cases[] = {
      {Dismissal::escape, "Ты тут?", "ok"},
      {Dismissal::returnKey, "Алло", "Привет"},
      {Dismissal::clickOK, "Ответь", "da"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::size_t sendsBefore = server.requests("POST", "/v1/messages/send").size();
    type(app.window, QString::fromUtf8(c.body));
    QTest::keyClick(app.window, Qt::Key_Return);

    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (const ChatMessage& m : app.state->messageState()->messages(chat))
        if (m.body == c.body) row = app.shown(QString::fromStdString("row-" + m.id.rawValue()));
      return row && shownText(row, QStringLiteral("Повторить"));
    }, 15000)) << "the message never showed as failed";
    expectAlertThenDismiss(app, reason, c.how, input, QString::fromUtf8(c.typedAfter),
                           c.how == Dismissal::escape ? "e2e-send-refused.png" : nullptr);
    // Refused once, and not sent again.
    EXPECT_EQ(server.requests("POST", "/v1/messages/send").size(), sendsBefore + 1);
    // The typed text goes for the next case.
    QTest::keyClick(app.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app.window, Qt::Key_Backspace);
    ASSERT_EQ(input->property("text").toString(), QString());
  }
}

TEST_F(SendRefusedEndToEnd, AChannelPostTheServerRefusesIsToldByTheSameAlert) {
  server.hook("POST", QStringLiteral("/test/channels"),
              nlohmann::json{{"channel_id", "news"}, {"name", "Новости"}, {"owner_user_id", world.people().userId}});
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(app.showWithSidebar());
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("row-channel:news")));
  QQuickItem* composer = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* input = app.shown(QStringLiteral("channelComposerInput"));
    composer = input ? findShownItem(input, QStringLiteral("composerText")) : nullptr;
    return composer != nullptr;
  }, 15000));
  ASSERT_TRUE(app.clickWhenStill(composer));
  ASSERT_TRUE(waitUntil([&] { return composer->hasActiveFocus(); }, 5000));

  server.injectFault("POST", "/v1/channels/news/posts", 403, R"({"detail":"Публикации в канале закрыты"})");
  type(app.window, QStringLiteral("Анонс"));
  QTest::keyClick(app.window, Qt::Key_Return);
  expectAlertThenDismiss(app, "Пост не опубликован: ошибка сервера 403 — Публикации в канале закрыты",
                         Dismissal::returnKey, composer, QStringLiteral("!"), "e2e-post-refused.png");
  // The refused post's text came back to the composer, the key after it.
  EXPECT_EQ(composer->property("text").toString(), QStringLiteral("Анонс!"));
  EXPECT_EQ(server.requests("POST", "/v1/channels/news/posts").size(), 1u);
}
