// A server that stops answering without closing anything, as one whose
// process was stopped: the signed-in window on the test server, frozen and
// thawed through the server's own controls.
//
// - A server that never pings keeps the window «в сети» all the same: the
//   app pings its socket after some quiet and hears the pongs (time runs on
//   the app's clock here). Frozen, the server answers no ping: the live
//   connection hears nothing for a minute and is given up, the sidebar says
//   «нет соединения», and once the server answers again the window is back
//   «в сети».
// - A call placed meanwhile waits on requests that go unanswered; when they
//   time out it ends on a Russian reason, never vanishing without a word.
// - A text written meanwhile waits with its clock; signing out from the
//   account menu first asks, since signing out would drop it. Staying keeps
//   the promise: it reaches Анна once the server is back. Leaving anyway
//   signs out.

#include "../E2E/Support/WindowApp.h"
#include "Harness/Await.h"
#include "Harness/StillCentre.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoTransport/WebSocketClient.h"
#include "TestMain/TestPaths.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

namespace {

// Every text shown under `root`, joined with "|".
std::string shownTexts(QQuickItem* root) {
  if (!root || !root->isVisible()) return {};
  std::string all;
  if (root->inherits("QQuickText")) all += root->property("text").toString().toStdString() + "|";
  for (QQuickItem* child : root->childItems()) all += shownTexts(child);
  return all;
}

// The signed-in window of the user with Анна's chat open, on a virtual
// clock, so a minute of silence passes at once.
class ServerSilenceSignOut : public ::testing::Test {
 protected:
  static constexpr const char* kWaiting = "Я без связи, отправлю, как появится";

  void SetUp() override {
    await(world.seed());
    computer = server.createDevice(world.people().userId);
    app = std::make_unique<WindowApp>(server, folder, computer, QSize(1180, 760),
                                            [](AppEnvironment& env) { env.clock = &clock; });
    ASSERT_TRUE(app->showWithSidebar());
    ASSERT_TRUE(waitUntil([&] { return connection() == "в сети"; }, 20000)) << connection();
    ASSERT_TRUE(server.keysPublished(computer.deviceId));
    // Her message puts her chat in the list.
    await(world.contact().sendAsUser(world.people().userId, MessagePayload::text("Напиши, как будешь на связи")));
    ASSERT_TRUE(app->clickWhenStill(QString::fromStdString("row-peer:" + world.people().contactId)));
    ASSERT_TRUE(waitUntil([&] { return app->shown("composerText") != nullptr; }, 10000));
  }

  // A test that stopped half-way leaves no frozen server behind.
  void TearDown() override {
    app.reset();
    server.thaw();
  }

  std::string connection() const { return app->text("connectionLabel"); }
  // The question before signing out is up: its answers show.
  bool asked() const { return app->shown("answer-stay") != nullptr && app->shown("answer-signOut") != nullptr; }

  // The server stops answering until the pane says so.
  void freezeUntilTheWindowSaysSo() {
    ASSERT_TRUE(server.freeze());
    clock.advance(WebSocketClient::kSilenceTimeout);
    drainPostedEvents();
    clock.advance(3s);
    QQuickItem* banner = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (banner = app->shown("connectionBanner")) != nullptr; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return shownTexts(banner).find("Нет соединения с сервером") != std::string::npos; },
                          5000))
        << shownTexts(banner);
  }

  // Typed into the composer and sent with Return.
  void send(const QString& text) {
    QQuickItem* input = app->shown("composerText");
    ASSERT_NE(input, nullptr);
    app->click(input);
    ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 5000));
    for (const QChar c : text)
      QTest::sendKeyEvent(QTest::Click, app->window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(app->window, Qt::Key_Return);
  }

  // The delivery mark the row of the user's message `body` shows ("clock",
  // "single", ...); empty while the row is not shown.
  std::string markOf(const std::string& body) const {
    for (const ChatMessage& m : app->state->messageState()->messages(annaChat())) {
      if (m.body != body) continue;
      QQuickItem* row = app->shown(QString::fromStdString("row-" + m.id.rawValue()));
      QQuickItem* mark = row ? firstShownOfType(row, "DeliveryTicks") : nullptr;
      return mark ? mark->property("mark").toString().toStdString() : std::string();
    }
    return {};
  }

  // «Выйти из аккаунта на этом компьютере» from the account menu.
  void signOutFromTheMenu() {
    ASSERT_TRUE(app->clickWhenStill("accountMenuButton"));
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      return (entry = shownMenuItem(app->window->contentItem(), "Выйти из аккаунта на этом компьютере")) != nullptr;
    }, 5000));
    ASSERT_TRUE(app->clickWhenStill(entry));
  }

  ThreadID annaChat() const { return ThreadID("peer:" + world.people().contactId); }

  static QQuickItem* firstShownOfType(QQuickItem* root, const char* type) {
    if (!root->isVisible()) return nullptr;
    if (QString::fromLatin1(root->metaObject()->className()).startsWith(QLatin1String(type))) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* found = firstShownOfType(child, type)) return found;
    return nullptr;
  }
  static QQuickItem* shownMenuItem(QQuickItem* root, const QString& title) {
    if (!root->isVisible()) return nullptr;
    if (root->inherits("QQuickMenuItem") && root->property("text").toString() == title) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* found = shownMenuItem(child, title)) return found;
    return nullptr;
  }

  TestServer server;
  LocalWorld world{server};
  TestDevice computer;
  QTemporaryDir folder{outputDir() + QStringLiteral("/server-silence-signout-XXXXXX")};
  // The app's clock, for the whole process: a send still waiting on the
  // silent server when a test stops half-way keeps its engine, and that
  // engine its timers on this clock, after the window has gone.
  static inline VirtualClock& clock = *new VirtualClock(QDateTime::currentDateTimeUtc());
  // Made once the world is seeded: it signs in as a device of the user.
  std::unique_ptr<WindowApp> app;
};

}  // namespace

TEST(ServerSilence, AServerThatNeverPingsKeepsTheWindowOnlineAndAFrozenOneIsSeenLostAMinuteOn) {
  TestServer server;
  const TestDevice computer = server.createAccount("u-me");
  server.setPinging(false);
  QTemporaryDir folder(outputDir() + QStringLiteral("/server-silence-XXXXXX"));
  VirtualClock clock(QDateTime::currentDateTimeUtc());
  WindowApp app(server, folder, computer, QSize(1180, 760), [&](AppEnvironment& env) { env.clock = &clock; });
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  const auto connection = [&] { return app.text("connectionLabel"); };
  ASSERT_TRUE(waitUntil([&] { return app.window->isExposed() && connection() == "в сети"; }, 20000)) << connection();
  ASSERT_TRUE(server.socketOpen(computer.deviceId));
  const auto opens = [&] {
    std::size_t n = 0;
    for (const SocketEvent& e : server.socketEvents()) n += e.kind == "open";
    return n;
  };

  // Five minutes of the app's clock, a quiet stretch at a time: each ends in
  // the app's ping, and the window goes on on its first socket.
  for (auto elapsed = 0ms; elapsed < 5min; elapsed += WebSocketClient::kPingAfter) {
    clock.advance(WebSocketClient::kPingAfter);
    // The first probe's answer shows the server has read the ping the app
    // sent before it, and so written its pong; the second's, that the app
    // has read that pong.
    ASSERT_TRUE(server.socketCaughtUp(computer.deviceId) && server.socketCaughtUp(computer.deviceId))
        << "no pong (or no socket) " << (elapsed + WebSocketClient::kPingAfter).count() << " ms in";
    EXPECT_EQ(connection(), "в сети");
  }
  EXPECT_EQ(opens(), 1u) << "reconnects in five minutes of the app's clock";

  ASSERT_TRUE(server.freeze());
  // Nothing closed and no ping answered (the app sent two meanwhile), so
  // nothing shows until the silence has lasted its minute.
  clock.advance(WebSocketClient::kSilenceTimeout - 1ms);
  drainPostedEvents();
  EXPECT_EQ(connection(), "в сети");
  clock.advance(1ms);
  drainPostedEvents();
  // The outage shows once it has lasted its few seconds.
  clock.advance(3s);
  EXPECT_TRUE(waitUntil([&] { return connection() == "нет соединения"; }, 5000)) << connection();
  // The pane says so too, with its way to try again.
  QQuickItem* banner = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (banner = app.shown("connectionBanner")) != nullptr; }, 5000));
  settledCentre(banner);
  EXPECT_NE(shownTexts(banner).find("Нет соединения с сервером"), std::string::npos) << shownTexts(banner);
  app.window->grabWindow().save(outputDir() + "/server-silence-offline.png");

  // The server answers again: the attempt that waited on it goes through.
  ASSERT_TRUE(server.thaw());
  EXPECT_TRUE(waitUntil([&] {
    if (connection() == "в сети") return true;
    clock.advance(100ms);
    return false;
  }, 20000)) << connection();
}

TEST(ServerSilence, ACallToASilentServerEndsOnARussianReasonOnceItsRequestsTimeOut) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  const std::string anna = world.people().contactId;
  QTemporaryDir folder(outputDir() + QStringLiteral("/server-silence-call-XXXXXX"));
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(app.showWithSidebar());
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  // The requests' minute without an answer, made short.
  app.state->api()->setTimeouts(3s, 3s);

  // Her chat, opened with a click.
  await(world.contact().sendAsUser(world.people().userId, MessagePayload::text("Позвони, как сможешь")));
  ASSERT_TRUE(app.clickWhenStill(QString::fromStdString("row-peer:" + anna)));
  ASSERT_TRUE(waitUntil([&] { return app.shown("audioCallButton") != nullptr; }, 10000));

  // Every phase the call passes, also the ended notice that shows for a
  // moment only.
  CallManager* calls = app.state->callState()->calls();
  ASSERT_NE(calls, nullptr);
  std::vector<std::string> phases;
  QObject::connect(calls, &CallManager::changed, calls, [&] {
    std::string now = calls->property("phase").toString().toStdString();
    if (calls->phase().kind == CallManager::Phase::Case::ended) now += ": " + calls->phase().text;
    if (phases.empty() || phases.back() != now) phases.push_back(now);
  });

  ASSERT_TRUE(server.freeze());
  ASSERT_TRUE(app.clickWhenStill("audioCallButton"));
  EXPECT_TRUE(waitUntil([&] { return shownTexts(app.shown("callWaiting")).find("Вызов…") != std::string::npos; },
                        5000));
  QQuickItem* ended = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (ended = app.shown("callEnded")) != nullptr; }, 30000))
      << "phases: " << testing::PrintToString(phases);
  EXPECT_NE(shownTexts(ended).find("Не удалось соединиться"), std::string::npos) << shownTexts(ended);
  app.window->grabWindow().save(outputDir() + "/server-silence-call-ended.png");
  ASSERT_TRUE(waitUntil([&] { return calls->phase().kind == CallManager::Phase::Case::idle; }, 10000));
  EXPECT_EQ(phases, (std::vector<std::string>{"outgoing", "ended: Не удалось соединиться", "idle"}));
  ASSERT_TRUE(server.thaw());
}

TEST_F(ServerSilenceSignOut, SigningOutWithATextWaitingAsksAndStayingDeliversItOnceTheServerIsBack) {
  ASSERT_NO_FATAL_FAILURE(freezeUntilTheWindowSaysSo());
  ASSERT_NO_FATAL_FAILURE(send(QString::fromUtf8(kWaiting)));
  ASSERT_TRUE(waitUntil([&] { return markOf(kWaiting) == "clock"; }, 10000)) << markOf(kWaiting);

  ASSERT_NO_FATAL_FAILURE(signOutFromTheMenu());
  ASSERT_TRUE(waitUntil([&] { return asked(); }, 5000));
  EXPECT_EQ(app->text("alertTitle"), "Выйти из аккаунта?");
  EXPECT_EQ(app->text("alertMessage"), "1 сообщение ещё не отправлено. Если выйти, оно пропадёт.");
  EXPECT_EQ(app->text("answer-stay"), "Остаться");
  EXPECT_EQ(app->text("answer-signOut"), "Выйти");
  settledCentre(app->shown("answer-signOut"));
  app->window->grabWindow().save(outputDir() + "/server-silence-signout-question.png");

  // Return is «Остаться»: still signed in, the text still waiting.
  QTest::keyClick(app->window, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !asked(); }, 5000));
  EXPECT_NE(app->shown("sidebar"), nullptr);
  EXPECT_EQ(markOf(kWaiting), "clock");

  // The server answers again: the text goes, and Анна gets it.
  ASSERT_TRUE(server.thaw());
  ASSERT_TRUE(waitUntil([&] {
    if (markOf(kWaiting) != "clock" && !markOf(kWaiting).empty()) return true;
    clock.advance(100ms);
    return false;
  }, 30000)) << markOf(kWaiting);
  bool received = false;
  for (int turn = 0; turn < 40 && !received; ++turn) {
    await(world.step());
    const auto texts = world.textsFromUser();
    received = std::find(texts.begin(), texts.end(), kWaiting) != texts.end();
  }
  EXPECT_TRUE(received);
}

TEST_F(ServerSilenceSignOut, LeavingAnywayFromTheQuestionSignsOut) {
  ASSERT_NO_FATAL_FAILURE(freezeUntilTheWindowSaysSo());
  ASSERT_NO_FATAL_FAILURE(send(QString::fromUtf8(kWaiting)));
  ASSERT_TRUE(waitUntil([&] { return markOf(kWaiting) == "clock"; }, 10000)) << markOf(kWaiting);
  ASSERT_NO_FATAL_FAILURE(signOutFromTheMenu());
  ASSERT_TRUE(waitUntil([&] { return asked(); }, 5000));
  ASSERT_TRUE(app->clickWhenStill("answer-signOut"));
  EXPECT_TRUE(waitUntil([&] { return app->shown("sidebar") == nullptr && !asked(); }, 10000));
  EXPECT_NE(app->shown("pairingTitle"), nullptr);
}
