// The messenger's main loop in the real window, with real parts only: the
// test server, the user's phone double that reads the pairing code from a
// grab of the window, and a contact whose own phone opens what we send and
// answers. The app signs in through the screen, shows the contact's chat,
// sends a text typed with key events, shows the answer, advances its ticks,
// and after a restart keeps both its session and the history.

#include "Support/WindowApp.h"
#include "Harness/QrScan.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

// Types `text` into the focused item, one key event per character, as a
// keyboard with a Russian layout would.
void typeText(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Lets the world take turns until `condition` holds.
bool stepUntil(LocalWorld& world, const std::function<bool()>& condition, int turns = 60) {
  for (int i = 0; i < turns; ++i) {
    if (condition()) return true;
    await(world.step());
    spin(150);
  }
  return condition();
}

const ChatMessage* messageWithBody(AppState& state, const ThreadID& thread, const std::string& body) {
  for (const ChatMessage& m : state.messageState()->messages(thread))
    if (m.body == body) return &m;
  return nullptr;
}

bool listsChat(AppState& state, const ThreadID& thread) {
  const auto threads = state.threads();
  return std::any_of(threads.begin(), threads.end(), [&](const ChatThread& t) { return t.id == thread; });
}

}  // namespace

TEST(SignInAndChat, ThroughTheScreensCodeToAnAnsweredMessageThatOutlivesARestart) {
  if (!haveQrReader()) GTEST_SKIP() << "zbarimg is not installed";
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-XXXXXX"));
  const ThreadID chat("peer:" + world.people().contactId);
  const QString typed = QStringLiteral("Привет, Анна! Как дела?");
  const std::string answer = LocalWorld::answerTo(typed.toStdString());

  {
    WindowApp app(server, folder);
    ASSERT_NE(app.window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return app.window->isExposed(); }, 5000));
    ASSERT_FALSE(app.state->session()->isPaired());

    // The phone reads the code off the window and grants the sign-in.
    QQuickItem* code = app.item("qrImage");
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(waitUntil([&] { return code->isVisible(); }, 10000));
    spin(300);
    const QImage pairingScreen = app.window->grabWindow();
    pairingScreen.save(outputDir() + "/e2e-signin.png");
    ASSERT_TRUE(world.pairFrom(pairingScreen));
    ASSERT_TRUE(waitUntil([&] { return app.item("sidebar") != nullptr; }, 15000));
    EXPECT_TRUE(app.state->session()->isPaired());

    // Once the computer's keys are published the contact greets it, and the
    // chat appears in the list with the greeting as its newest message; the
    // opened chat shows it.
    ASSERT_TRUE(stepUntil(world, [&] {
      const ChatMessage* newest = app.state->messageState()->lastMessage(chat);
      return newest && newest->body == LocalWorld::kGreeting;
    }));
    ASSERT_TRUE(listsChat(*app.state, chat));
    app.state->navigation()->setSelectedThreadID(chat);
    EXPECT_TRUE(messageWithBody(*app.state, chat, LocalWorld::kGreeting));

    // The text goes out typed on the keyboard and sent with Return.
    QQuickItem* input = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (input = app.item("composerText")) && input->isVisible(); }, 5000));
    app.window->requestActivate();
    input->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 2000));
    typeText(app.window, typed);
    QTest::keyClick(app.window, Qt::Key_Return);

    // The contact's phone opens it: the text went end to end.
    ASSERT_TRUE(stepUntil(world, [&] {
      const auto texts = world.textsFromUser();
      return std::find(texts.begin(), texts.end(), typed.toStdString()) != texts.end();
    }));
    // Its answer arrives in the list, and ours is delivered.
    ASSERT_TRUE(stepUntil(world, [&] { return messageWithBody(*app.state, chat, answer); }));
    const ChatMessage* sent = messageWithBody(*app.state, chat, typed.toStdString());
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(sent->isMine);
    // The contact's phone marks the chat read before it answers, so ours ends
    // read; keep its world turning until that receipt has come.
    ASSERT_TRUE(stepUntil(world, [&] {
      const ChatMessage* m = messageWithBody(*app.state, chat, typed.toStdString());
      return m && m->state == DeliveryState::read;
    }));
    const std::string answerId = messageWithBody(*app.state, chat, answer)->id.rawValue();
    ASSERT_TRUE(waitUntil([&] { return app.item(QString::fromStdString("row-" + answerId)) != nullptr; }, 5000));
    spin(300);
    app.window->grabWindow().save(outputDir() + "/e2e-chat.png");
  }

  // Started again: signed in at once, with the chat and both messages.
  WindowApp again(server, folder);
  ASSERT_NE(again.window, nullptr);
  ASSERT_TRUE(waitUntil([&] { return again.state->session()->isPaired() && again.item("sidebar") != nullptr; }, 10000));
  EXPECT_EQ(again.item("pairingScreen"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return listsChat(*again.state, chat); }, 10000));
  again.state->navigation()->setSelectedThreadID(chat);
  ASSERT_TRUE(waitUntil([&] {
    return messageWithBody(*again.state, chat, typed.toStdString()) && messageWithBody(*again.state, chat, answer);
  }, 10000));
}
