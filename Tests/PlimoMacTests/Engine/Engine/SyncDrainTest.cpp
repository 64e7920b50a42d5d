// The pending drain end to end: messages written by the peer's phone while
// this computer was off or busy, opened once, handed over one by one or in
// one batch, and acknowledged.

#include "Support/EngineWorld.h"
#include "Support/SteppedClock.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

using namespace std::chrono_literals;

// Bob's phone writes texts to alice; returns their client message ids.
std::vector<std::string> writeTexts(TestUser& bob, int count, const std::string& prefix) {
  std::vector<std::string> cids;
  for (int i = 0; i < count; ++i) {
    MessagePayload text = MessagePayload::text(prefix + std::to_string(i));
    cids.push_back(*text.cid);
    await(bob.phone->sendAsUser("alice", std::move(text)));
  }
  return cids;
}

std::vector<std::size_t> sizesOf(const auto& calls) {
  std::vector<std::size_t> sizes;
  for (const auto& c : calls) sizes.push_back(c.size());
  return sizes;
}

TEST(SyncDrain, SmallBacklogsArriveOneByOneLargeOnesInOneBatchAcknowledgedAfterTheMerge) {
  for (const int count : {14, 15}) {
    SCOPED_TRACE(count);
    EngineWorld world;
    MacClient& mac = *world.addUser("alice", Clock::system(), false).mac;
    TestUser& bob = world.addUser("bob");
    writeTexts(bob, count, "m");

    std::vector<std::size_t> acksAtMerge;
    mac.app.onUpsert = [&](const auto&) { acksAtMerge.push_back(mac.sentFrames("ack").size()); };
    mac.startEngine();
    ASSERT_TRUE(waitUntil([&] { return mac.sentFrames("ack").size() == static_cast<std::size_t>(count); }, 20000));
    mac.app.onUpsert = nullptr;

    const auto& chat = mac.app.messages("peer:bob");
    ASSERT_EQ(chat.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(chat[i].body, "m" + std::to_string(i));
    const auto acks = mac.sentFrames("ack");
    for (int i = 0; i < count; ++i) EXPECT_EQ("srv:" + acks[i]["message_id"].get<std::string>(), chat[i].id.rawValue());

    if (count == 14) {
      EXPECT_EQ(sizesOf(mac.app.merges), std::vector<std::size_t>(14, 1));
      EXPECT_EQ(sizesOf(mac.app.notified), std::vector<std::size_t>(14, 1));
      EXPECT_TRUE(mac.app.catchingUp.empty());
      // Each message is acknowledged after its own merge: no acknowledgement
      // of it or of a later one has reached the server by then. (The one of
      // the message before may still be on its way.)
      for (std::size_t i = 0; i < acksAtMerge.size(); ++i) EXPECT_LE(acksAtMerge[i], i);
    } else {
      EXPECT_EQ(sizesOf(mac.app.merges), std::vector<std::size_t>{15});
      EXPECT_EQ(sizesOf(mac.app.notified), std::vector<std::size_t>{15});
      EXPECT_EQ(mac.app.catchingUp, (std::vector<std::int64_t>{15, 0}));
      EXPECT_EQ(acksAtMerge, std::vector<std::size_t>{0});
    }
    EXPECT_TRUE(mac.pending().empty());

    // The sessions the pass moved on were stored: a restarted engine opens
    // the next message.
    mac.engine->stop();
    mac.engine.reset();
    mac.startEngine();
    ASSERT_TRUE(mac.waitOnline());
    writeTexts(bob, 1, "после");
    ASSERT_TRUE(waitUntil([&] { return mac.app.messages("peer:bob").size() == static_cast<std::size_t>(count) + 1; }));
    EXPECT_TRUE(mac.app.logLines("undecryptable").empty());
  }
}

TEST(SyncDrain, AnEditInsideABatchFirstHandsOverTheMessagesBeforeIt) {
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", Clock::system(), false).mac;
  TestUser& bob = world.addUser("bob");
  const auto cids = writeTexts(bob, 10, "a");
  await(bob.phone->sendAsUser("alice", MessagePayload::edit(cids[3], "исправлено")));
  writeTexts(bob, 6, "b");

  mac.startEngine();
  ASSERT_TRUE(waitUntil([&] { return mac.sentFrames("ack").size() == 17; }, 20000));
  EXPECT_EQ(sizesOf(mac.app.merges), (std::vector<std::size_t>{10, 6}));
  EXPECT_EQ(sizesOf(mac.app.notified), (std::vector<std::size_t>{10, 6}));
  EXPECT_EQ(mac.app.catchingUp, (std::vector<std::int64_t>{17, 0}));
  const auto& chat = mac.app.messages("peer:bob");
  ASSERT_EQ(chat.size(), 16u);
  EXPECT_EQ(chat[3].body, "исправлено");
  EXPECT_EQ(chat[3].edited, true);
  EXPECT_EQ(chat[10].body, "b0");
}

TEST(SyncDrain, AMessageOfferedLiveAndByTheDrainIsOpenedOnce) {
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", Clock::system(), false).mac;
  TestUser& bob = world.addUser("bob");
  writeTexts(bob, 3, "m");

  mac.startEngine();
  // Offered over the socket while the connect's drain fetches the same messages.
  ASSERT_TRUE(waitUntil([&] { return mac.engine->ws().state() == WSState::connected; }));
  world.server.hook("POST", QStringLiteral("/test/ws/reoffer"), Json{{"device_id", mac.deviceId()}});
  ASSERT_TRUE(waitUntil([&] { return mac.pending().empty(); }));
  ASSERT_TRUE(mac.flushFrames());

  EXPECT_EQ(mac.app.messages("peer:bob").size(), 3u);
  std::size_t merged = 0;
  for (const auto& m : mac.app.merges) merged += m.size();
  EXPECT_EQ(merged, 3u);
  EXPECT_EQ(mac.app.notified.size(), 3u);
  EXPECT_TRUE(mac.app.log.empty());
}

TEST(SyncDrain, AnAcknowledgedMessageOfferedAgainIsOnlyAcknowledgedAgain) {
  // The clock outlives the engines whose timers it holds.
  SteppedClock clock;
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", clock, false).mac;
  TestUser& bob = world.addUser("bob");
  mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());
  writeTexts(bob, 1, "один раз");
  ASSERT_TRUE(waitUntil([&] { return mac.app.messages("peer:bob").size() == 1 && mac.pending().empty(); }));
  const std::string id = mac.app.messages("peer:bob")[0].id.rawValue().substr(4);

  // The acknowledgement was lost: the server offers the message again, live
  // and to the next drain.
  world.server.hook("POST", QStringLiteral("/test/pending/requeue"),
                    Json{{"device_id", mac.deviceId()}, {"message_id", id}});
  ASSERT_TRUE(waitUntil([&] { return mac.pending().empty(); }));
  world.server.hook("POST", QStringLiteral("/test/pending/requeue"),
                    Json{{"device_id", mac.deviceId()}, {"message_id", id}, {"push", false}});
  mac.pushFrame("group_key", Json{{"group_id", "g1"}});
  ASSERT_TRUE(waitUntil([&] { return mac.pending().empty(); }));
  ASSERT_TRUE(mac.flushFrames());

  // Opening it again would fail on the spent key and start a repair.
  EXPECT_EQ(mac.sentFrames("ack").size(), 3u);
  EXPECT_EQ(mac.app.merges.size(), 1u);
  EXPECT_TRUE(mac.app.logLines("undecryptable").empty());
  clock.advance(30s);
  ASSERT_TRUE(mac.quiet());
  EXPECT_EQ(mac.requestCount("POST", "/v1/messages/send"), 0u);
}

TEST(SyncDrain, AFailedFetchIsTriedOnceMoreWhenAnotherPassWasAskedFor) {
  // The clock outlives the engines whose timers it holds.
  SteppedClock clock;
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", clock, false).mac;
  mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());
  ASSERT_TRUE(waitUntil([&] { return mac.requestCount("GET", "/v1/messages/pending") == 1; }));
  const auto fetches = [&] { return mac.requestCount("GET", "/v1/messages/pending"); };

  // Two slow failures; a second pass is asked for while the first fetch waits.
  world.server.injectFault("GET", "/v1/messages/pending", 500, "{}", 2, Json{{"delay_ms", 800}});
  mac.pushFrame("group_key", Json{{"group_id", "g1"}});
  mac.pushFrame("group_key", Json{{"group_id", "g1"}});
  ASSERT_TRUE(mac.flushFrames());
  // Besides the socket's quiet, timed anew with every frame.
  const auto engineWaits = [&] { return clock.waitsExcept(WebSocketClient::kPingAfter); };
  ASSERT_TRUE(waitUntil([&] { return !engineWaits().empty(); }));
  EXPECT_EQ(engineWaits(), std::vector<std::chrono::milliseconds>{SyncEngine::kDrainRetryDelay});
  EXPECT_EQ(fetches(), 2u);

  clock.advance(SyncEngine::kDrainRetryDelay);
  ASSERT_TRUE(waitUntil([&] { return fetches() == 3; }));
  // The retry failed too, and nobody asked again: the drain rests (for
  // less than the socket's minute, after which a new socket drains anew).
  ASSERT_TRUE(mac.quiet());
  clock.advance(30s);
  ASSERT_TRUE(mac.quiet());
  EXPECT_EQ(fetches(), 3u);

  // The next request drains as usual.
  mac.pushFrame("group_key", Json{{"group_id", "g1"}});
  ASSERT_TRUE(waitUntil([&] { return fetches() == 4; }));
}

TEST(SyncDrain, WithTheSocketDownAcknowledgementsGoOverHttp) {
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", Clock::system(), false).mac;
  TestUser& bob = world.addUser("bob");
  writeTexts(bob, 2, "m");

  // The connect's drain gets the list late, after the socket went down.
  Json list = Json::array();
  for (const auto& m : mac.pending()) {
    list.push_back(Json{{"message_id", m.message_id},
                        {"sender_id", m.sender_id},
                        {"ciphertext", m.ciphertext},
                        {"signal_message_type", m.signal_message_type},
                        {"sent_at", m.sent_at},
                        {"sender_device_id", *m.sender_device_id},
                        {"recipient_device_id", *m.recipient_device_id}});
  }
  world.server.injectFault("GET", "/v1/messages/pending", 200, list.dump(), 1,
                           Json{{"delay_ms", 1000}, {"content_type", "application/json"}});
  mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());
  world.server.hook("POST", QStringLiteral("/test/ws/refuse"), Json{{"ms", 600000}});
  world.server.hook("POST", QStringLiteral("/test/ws/drop"), Json{{"device_id", mac.deviceId()}});

  ASSERT_TRUE(waitUntil([&] { return mac.app.messages("peer:bob").size() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return mac.requestCount("POST", "/v1/messages/*/ack") == 2; }));
  EXPECT_TRUE(mac.sentFrames("ack").empty());
  EXPECT_TRUE(mac.pending().empty());
}

}  // namespace
}  // namespace plimo::test
