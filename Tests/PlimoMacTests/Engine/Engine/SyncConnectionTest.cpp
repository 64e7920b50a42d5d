// The engine's connection on the test server: what every connect does,
// reconnection with back-off and the offline banner in virtual time, and
// stopping for good.

#include "Support/EngineWorld.h"
#include "Support/SteppedClock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace plimo::test {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;
// The socket times its quiet in these steps (a ping, or at last the cut).
constexpr ms kQuiet = WebSocketClient::kPingAfter;

ChatThread threadNamed(const std::string& id) {
  ChatThread t;
  t.id = ThreadID(id);
  t.title = id;
  return t;
}

std::size_t refusals(TestServer& server) {
  std::size_t n = 0;
  for (const auto& e : server.socketEvents()) n += e.kind == "refused";
  return n;
}

TEST(SyncConnection, ConnectDrainsAcknowledgesAndAnnouncesTheUser) {
  EngineWorld world;
  TestUser& alice = world.addUser("alice", Clock::system(), false);
  TestUser& bob = world.addUser("bob");
  // Written while this computer was off.
  for (const char* text : {"один", "два", "три"}) await(bob.phone->sendAsUser("alice", MessagePayload::text(text)));

  MacClient& mac = *alice.mac;
  mac.app.chatList = {threadNamed("peer:bob"), threadNamed("group:g1"), threadNamed("notes:self"),
                      threadNamed("peer:carol")};
  mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());
  ASSERT_TRUE(waitUntil([&] { return mac.sentFrames("ack").size() == 3; }));

  // A small backlog is handed over one message at a time, in server order.
  const auto& chat = mac.app.messages("peer:bob");
  ASSERT_EQ(chat.size(), 3u);
  EXPECT_EQ(chat[0].body, "один");
  EXPECT_EQ(chat[2].body, "три");
  EXPECT_EQ(chat[0].senderID, UserID("bob"));
  EXPECT_EQ(mac.app.merges.size(), 3u);
  EXPECT_EQ(mac.app.notified.size(), 3u);
  EXPECT_TRUE(mac.app.catchingUp.empty());

  // Acknowledged over the socket, in the same order; nothing is left.
  const auto acks = mac.sentFrames("ack");
  EXPECT_EQ(acks[0]["message_id"], chat[0].id.rawValue().substr(4));
  EXPECT_EQ(acks[2]["message_id"], chat[2].id.rawValue().substr(4));
  EXPECT_EQ(mac.requestCount("POST", "/v1/messages/*/ack"), 0u);
  EXPECT_TRUE(mac.pending().empty());

  // The user is announced as active and the one-to-one peers' presence asked for.
  ASSERT_EQ(mac.sentFrames("activity").size(), 1u);
  EXPECT_EQ(mac.sentFrames("activity")[0], (nlohmann::json{{"active", true}}));
  ASSERT_EQ(mac.sentFrames("presence_request").size(), 1u);
  EXPECT_EQ(mac.sentFrames("presence_request")[0], (nlohmann::json{{"user_ids", {"bob", "carol"}}}));
  EXPECT_EQ(mac.app.connectionChanges, std::vector<ConnectionState>{ConnectionState::online});

  // Nothing happens on a manual reconnect while connected.
  mac.engine->reconnectNow();
  mac.flushFrames();
  EXPECT_EQ(mac.socketEvents("open").size(), 1u);
  EXPECT_EQ(mac.app.connectionChanges.size(), 1u);
}

TEST(SyncConnection, PendingAttemptsBackOffDoublingAndTheBannerShowsAfterThreeSeconds) {
  // The clock outlives the engines whose timers it holds.
  SteppedClock clock;
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", clock, false).mac;
  mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());

  // The server goes away and takes the socket with it.
  world.server.hook("POST", QStringLiteral("/test/ws/refuse"), nlohmann::json{{"ms", 600000}});
  world.server.hook("POST", QStringLiteral("/test/ws/drop"), nlohmann::json{{"device_id", mac.deviceId()}});
  // The engine arms its back-off and its banner (besides the socket's
  // quiet, timed anew with all it heard).
  ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 2; }));
  EXPECT_EQ(clock.waitsExcept(kQuiet), (std::vector<ms>{1000ms, 3000ms}));
  clock.waits.clear();

  // Time moves while the first attempt is still on its way (the network does
  // not move inside advance): later attempts find it pending and the delays
  // double up to 30 seconds. (A minute after it was made, an attempt that
  // heard nothing would be given up.)
  clock.advance(2999ms);
  EXPECT_EQ(mac.app.connection, ConnectionState::online);
  clock.advance(1ms);
  EXPECT_EQ(mac.app.connection, ConnectionState::offline);
  clock.advance(57s);
  EXPECT_EQ(clock.waitsExcept({kQuiet, 3000ms}), (std::vector<ms>{2000ms, 4000ms, 8000ms, 16000ms, 30000ms}));
  EXPECT_EQ(mac.socketEvents("open").size(), 1u);
}

TEST(SyncConnection, FailedAttemptsRestartTheBackOffButNotTheBanner) {
  // The clock outlives the engines whose timers it holds.
  SteppedClock clock;
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", clock, false).mac;
  mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());
  ASSERT_TRUE(waitUntil([&] { return mac.requestCount("GET", "/v1/messages/pending") == 1; }));

  world.server.hook("POST", QStringLiteral("/test/ws/refuse"), nlohmann::json{{"ms", 600000}});
  world.server.hook("POST", QStringLiteral("/test/ws/drop"), nlohmann::json{{"device_id", mac.deviceId()}});
  ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 2; }));
  // The user went idle meanwhile: the next socket says so.
  mac.engine->userActive = false;

  // Each refused attempt is a disconnection of its own: the next attempt
  // comes one second after it.
  const auto restarts = [&] { return std::count(clock.waits.begin(), clock.waits.end(), 1000ms); };
  for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
    const auto armed = restarts();
    clock.advance(1000ms);
    // Without a restart the running job would wait 2 s next.
    ASSERT_TRUE(waitUntil([&] { return refusals(world.server) == attempt && restarts() > armed; }));
    EXPECT_EQ(clock.waits.back(), 1000ms);
  }
  // Two seconds into the outage the banner is not shown yet; at three it is,
  // although every attempt failed at once.
  EXPECT_EQ(mac.app.connection, ConnectionState::online);
  world.server.hook("POST", QStringLiteral("/test/ws/refuse"), nlohmann::json{{"ms", 0}});
  clock.advance(1000ms);
  EXPECT_EQ(mac.app.connection, ConnectionState::offline);

  // The server is back: the attempt made at three seconds connects, and the
  // connect's work runs again.
  ASSERT_TRUE(mac.waitOnline());
  EXPECT_EQ(mac.app.connectionChanges,
            (std::vector<ConnectionState>{ConnectionState::online, ConnectionState::offline, ConnectionState::online}));
  const auto opens = mac.socketEvents("open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1].idle, true);
  ASSERT_TRUE(waitUntil([&] { return mac.requestCount("GET", "/v1/messages/pending") == 2; }));
  ASSERT_TRUE(waitUntil([&] { return mac.sentFrames("activity").size() == 2; }));
  EXPECT_EQ(mac.sentFrames("activity")[1], (nlohmann::json{{"active", false}}));

  // Stopped for good: the socket is closed as going away and never reopened.
  mac.engine->stop();
  ASSERT_TRUE(waitUntil([&] { return mac.socketEvents("close").size() == 2; }));
  EXPECT_EQ(mac.socketEvents("close")[1].closeCode, 1001);
  clock.advance(120s);
  drainPostedEvents();
  EXPECT_EQ(mac.engine->ws().state(), WSState::disconnected);  // no new socket is even asked for
  EXPECT_EQ(mac.socketEvents("open").size(), 2u);
  EXPECT_EQ(mac.app.connection, ConnectionState::online);
}

TEST(SyncConnection, ReconnectNowShowsConnectingAndConnectsAtOnce) {
  // The clock outlives the engines whose timers it holds.
  SteppedClock clock;
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", clock, false).mac;
  mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());
  world.server.hook("POST", QStringLiteral("/test/ws/drop"), nlohmann::json{{"device_id", mac.deviceId()}});
  ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 2; }));

  // No time passes: the banner's action connects now.
  mac.engine->reconnectNow();
  EXPECT_EQ(mac.app.connection, ConnectionState::connecting);
  ASSERT_TRUE(mac.waitOnline());
  EXPECT_EQ(mac.socketEvents("open").size(), 2u);
}

TEST(SyncConnection, ParsesServerTimesToTheMillisecond) {
  struct Case {
    std::optional<std::string> text;
    std::optional<double> unixSeconds;
  };
  const Case cases[] = {
      {"2024-01-31T23:59:59.123456Z", 1706745599.123},
      {"2024-01-31T23:59:59Z", 1706745599.0},
      {"2024-01-31T23:59:59.5+03:00", 1706734799.5},
      {"2024-01-31T23:59:59.98765-01:00", 1706749199.987},
      {"2024-01-31", std::nullopt},
      {"вчера", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto date = SyncEngine::parseISO(c.text);
    ASSERT_EQ(date.has_value(), c.unixSeconds.has_value()) << c.text.value_or("(none)");
    if (date) {
      EXPECT_NEAR(date->timeIntervalSince1970(), *c.unixSeconds, 1e-6) << *c.text;
    }
  }
}

}  // namespace
}  // namespace plimo::test
