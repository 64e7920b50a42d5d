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

#include "../E2E/Support/WindowApp.h"
#include "Harness/Await.h"
#include "Harness/StillCentre.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoTransport/WebSocketClient.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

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
