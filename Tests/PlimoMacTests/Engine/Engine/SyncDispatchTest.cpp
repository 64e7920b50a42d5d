// Live event frames pushed by the test server to a running engine, and what
// each does to the application state and its neighbours.

#include "PlimoCrypto/GroupCipher.h"
#include "Support/EngineWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// Builds one message for a thread's starting list. The id is stored exactly as given, so callers
// write the "srv:" prefix themselves, and it doubles as the body. `sender` counts only when `mine`
// is false; the user's own messages come from alice.
ChatMessage held(const std::string& id, const std::string& thread, bool mine, DeliveryState state,
                 const std::string& sender = "bob") {
  ChatMessage m;
  m.id = MessageID(id);
  m.threadID = ThreadID(thread);
  m.isMine = mine;
  m.senderID = UserID(mine ? "alice" : sender);
  m.state = state;
  m.body = id;
  return m;
}

// Looks a message up by its full id within one thread. The result points at the list's own
// element, so look it up again after each push instead of keeping it. Null means the thread holds
// no such id, which is how the deletion checks below read it.
const ChatMessage* find(RecordingAppState& app, const std::string& thread, const std::string& id) {
  for (const auto& m : app.messages(thread)) {
    if (m.id.rawValue() == id) return &m;
  }
  return nullptr;
}

// One running engine for alice, whose application state holds a few messages.
class SyncDispatch : public ::testing::Test {
 protected:
  // The messages are in place before the engine starts, so even the first frame finds them. A
  // failed ASSERT here makes gtest skip the test body, so tests may rely on a connected engine.
  void SetUp() override {
    mac = world.addUser("alice", Clock::system(), false).mac.get();
    auto& app = mac->app;
    // One message of the user's own in each of sent, read, sending and failed, two from bob, and
    // one of those ("7") under an id without the "srv:" prefix.
    app.byThread["peer:bob"] = {held("srv:1", "peer:bob", true, DeliveryState::sent),
                                held("srv:2", "peer:bob", true, DeliveryState::read),
                                held("srv:3", "peer:bob", false, DeliveryState::delivered),
                                held("srv:4", "peer:bob", true, DeliveryState::sending),
                                held("srv:5", "peer:bob", true, DeliveryState::failed),
                                held("7", "peer:bob", false, DeliveryState::delivered)};
    // "srv:1" exists here as well as in bob's chat, so a frame naming message "1" can show which
    // of the two threads it touched.
    app.byThread["group:g1"] = {held("srv:1", "group:g1", false, DeliveryState::delivered, "carol")};
    mac->startEngine();
    ASSERT_TRUE(mac->waitOnline());
  }

  // Pushes the frames and waits until they are handled.
  void push(const std::vector<std::pair<std::string, Json>>& frames) {
    // All frames go out before the single wait, so a test sees their combined effect. A failed
    // ASSERT leaves only this helper; the calling test carries on.
    for (const auto& [type, payload] : frames) mac->pushFrame(type, payload);
    ASSERT_TRUE(mac->flushFrames());
  }
  // Sends the text exactly as written, for frames that a type and a payload alone cannot express.
  // It does not wait: a flushFrames() or a later push() must follow before anything is checked.
  void pushRaw(const std::string& text) {
    world.server.hook("POST", QStringLiteral("/test/ws/push"), Json{{"device_id", mac->deviceId()}, {"text", text}});
  }

  EngineWorld world;
  // Borrowed from the world, which owns the client; set in SetUp().
  MacClient* mac = nullptr;
};

// Frames carry the server's bare id, while the state holds the message under "srv:": "1" moves
// srv:1 from sent to delivered.
TEST_F(SyncDispatch, DeliveryAndReadMarksMoveOnlyTheUsersMessages) {
  push({{"message_delivered", {{"message_id", "1"}}},
        {"message_delivered", {{"message_id", "2"}}},
        {"message_delivered", {{"message_id", "3"}}},
        {"message_delivered", {{"message_id", 4}}}});
  auto& app = mac->app;
  EXPECT_EQ(find(app, "peer:bob", "srv:1")->state, DeliveryState::delivered);
  EXPECT_EQ(find(app, "peer:bob", "srv:2")->state, DeliveryState::read);  // never back
  EXPECT_EQ(find(app, "peer:bob", "srv:3")->state, DeliveryState::delivered);
  EXPECT_EQ(find(app, "peer:bob", "srv:4")->state, DeliveryState::sending);  // the id was no text
  EXPECT_EQ(find(app, "group:g1", "srv:1")->state, DeliveryState::delivered);

  // Bob's reading moves srv:1 on from delivered to read, but leaves his peer's sending and failed
  // messages as they are. The second frame names no reader and changes nothing.
  push({{"messages_read", {{"reader_id", "bob"}}}, {"messages_read", Json::object()}});
  EXPECT_EQ(find(app, "peer:bob", "srv:1")->state, DeliveryState::read);
  EXPECT_EQ(find(app, "peer:bob", "srv:4")->state, DeliveryState::sending);
  EXPECT_EQ(find(app, "peer:bob", "srv:5")->state, DeliveryState::failed);

  // Read on another device: the peer wins over the group, empty texts name nothing.
  push({{"thread_read", {{"peer_user_id", "bob"}, {"group_id", "g1"}}},
        {"thread_read", {{"peer_user_id", ""}, {"group_id", "g2"}}},
        {"thread_read", {{"peer_user_id", 5}}},
        {"thread_read", Json::object()}});
  // Comparing the whole map also proves what is missing: no entry for g1, because the peer won,
  // and none from the numeric id or the empty payload. The empty peer text in the second frame
  // falls through to g2.
  EXPECT_EQ(app.unread, (std::map<std::string, std::int64_t>{{"peer:bob", 0}, {"group:g2", 0}}));
}

TEST_F(SyncDispatch, ReactionsAndDeletionsLandInTheActorsChat) {
  auto& app = mac->app;
  // A reaction from bob needs no chat in its frame, since the actor is the peer. One by alice
  // cannot be placed that way, because the actor is the user herself.
  push(
      {{"message_reaction", {{"message_id", "3"}, {"actor_user_id", "bob"}, {"emoji", "👍"}}},
       // The user's own reaction from another device names the chat by its peer...
       {"message_reaction", {{"message_id", "3"}, {"actor_user_id", "alice"}, {"emoji", "🔥"}, {"peer_user_id", "bob"}}},
       // ...or by its group.
       {"message_reaction", {{"message_id", "1"}, {"actor_user_id", "alice"}, {"emoji", "😀"}, {"group_id", "g1"}}},
       // Without either it belongs nowhere.
       {"message_reaction", {{"message_id", "1"}, {"actor_user_id", "alice"}, {"emoji", "❌"}}}});
  // Reactions are kept per user, so alice's joins bob's on the same message instead of replacing
  // it.
  EXPECT_EQ(find(app, "peer:bob", "srv:3")->reactionByUser,
            (std::map<std::string, std::string>{{"bob", "👍"}, {"alice", "🔥"}}));
  EXPECT_EQ(find(app, "group:g1", "srv:1")->reactionByUser, (std::map<std::string, std::string>{{"alice", "😀"}}));
  // Message "1" exists in both threads, yet the frame without peer or group reached neither: this
  // one has no reaction and the group's copy still shows the earlier emoji.
  EXPECT_TRUE(find(app, "peer:bob", "srv:1")->reactionByUser.empty());

  // An empty text, null or no emoji at all removes the actor's reaction.
  push({{"message_reaction", {{"message_id", "3"}, {"actor_user_id", "bob"}, {"emoji", ""}}},
        {"message_reaction",
         {{"message_id", "3"}, {"actor_user_id", "alice"}, {"emoji", nullptr}, {"peer_user_id", "bob"}}},
        {"message_reaction", {{"message_id", "1"}, {"actor_user_id", "alice"}, {"group_id", "g1"}}}});
  EXPECT_TRUE(find(app, "peer:bob", "srv:3")->reactionByUser.empty());
  EXPECT_TRUE(find(app, "group:g1", "srv:1")->reactionByUser.empty());

  // Deletions find the message under "srv:" and under the bare id.
  push({{"message_revoked", {{"message_id", "3"}, {"actor_user_id", "bob"}}},
        {"message_revoked", {{"message_id", "7"}, {"actor_user_id", "bob"}}},
        {"message_revoked", {{"message_id", "1"}, {"actor_user_id", "alice"}}},
        {"message_revoked", {{"message_id", "2"}}}});
  EXPECT_EQ(find(app, "peer:bob", "srv:3"), nullptr);
  EXPECT_EQ(find(app, "peer:bob", "7"), nullptr);
  // Alice is the user herself, so her deletion without a peer or group names no chat, and both
  // messages with id "1" stay. The deletion of "2" has no actor and is ignored too.
  EXPECT_NE(find(app, "peer:bob", "srv:1"), nullptr);
  EXPECT_NE(find(app, "peer:bob", "srv:2"), nullptr);
  EXPECT_NE(find(app, "group:g1", "srv:1"), nullptr);
}

TEST_F(SyncDispatch, TypingAndPresence) {
  auto& app = mac->app;
  // Returns the typing flag for bob's chat after one frame, or nullopt when there is no entry at
  // all. The count comes first because operator[] would itself create an entry.
  const auto typingAfter = [&](Json payload) {
    push({{"typing_update", std::move(payload)}});
    return app.typing.count("peer:bob") ? std::optional<bool>(app.typing["peer:bob"]) : std::nullopt;
  };
  EXPECT_EQ(typingAfter({{"actor_user_id", "bob"}, {"kind", "text"}}), true);
  EXPECT_EQ(typingAfter({{"actor_user_id", "bob"}, {"kind", "clear"}}), false);
  EXPECT_EQ(typingAfter({{"actor_user_id", "bob"}, {"kind", "voice"}}), true);
  // Set back to false so that the true expected next can only come from the frame, which shows
  // that a missing kind counts as typing.
  app.typing["peer:bob"] = false;
  EXPECT_EQ(typingAfter({{"actor_user_id", "bob"}}), true);
  // Emptied so that nullopt proves a frame without an actor creates no entry.
  app.typing.clear();
  EXPECT_EQ(typingAfter({{"kind", "text"}}), std::nullopt);

  push({{"presence_changed", {{"user_id", "bob"}, {"online", false}, {"last_seen_at", "2024-01-31T23:59:59.123456Z"}}},
        {"presence_changed", {{"user_id", "carol"}, {"online", true}, {"last_seen_at", "вчера"}}},
        {"presence_changed", {{"user_id", "dave"}}}});
  ASSERT_TRUE(app.presence.count("bob"));
  EXPECT_FALSE(app.presence["bob"].first);
  // The tolerance is tight enough to show the cut to milliseconds: an uncut .123456 would be off
  // by 0.000456. It still leaves room for rounding, as doubles of this size are about 2.4e-7
  // apart.
  EXPECT_NEAR(app.presence["bob"].second->timeIntervalSince1970(), 1706745599.123, 1e-6);
  // An unreadable time loses only the time; the online flag is still taken. Dave's frame lacks
  // that flag and is dropped whole.
  EXPECT_EQ(app.presence["carol"], (std::pair<bool, std::optional<Date>>{true, std::nullopt}));
  EXPECT_FALSE(app.presence.count("dave"));

  app.presence.clear();
  push({{"presence_snapshot", {{"presence", {{"bob", {{"online", true}}}, {"carol", Json::object()}}}}},
        // One entry of another shape makes the whole map unreadable.
        {"presence_snapshot", {{"presence", {{"erin", {{"online", true}}}, {"frank", true}}}}},
        {"presence_snapshot", {{"presence", Json::array()}}}});
  // Bob and carol from the first snapshot. Erin's own entry is well formed but falls with frank's,
  // and neither unreadable snapshot clears what was already there.
  EXPECT_EQ(app.presence.size(), 2u);
  EXPECT_TRUE(app.presence["bob"].first);
  // In a snapshot a missing flag reads as offline, unlike in presence_changed, where it voids the
  // frame.
  EXPECT_FALSE(app.presence["carol"].first);
}

TEST_F(SyncDispatch, OtherEventsGoToTheirOwners) {
  auto& app = mac->app;
  push({{"channel_post", {{"channel_id", "c1"}}},
        {"channel_comments_changed", {{"post_id", "p1"}}},
        {"announcements_changed", Json::object()},
        {"playlist_member_added", {{"playlist_id", "l1"}}},
        {"sealed_prefs_updated", Json::object()},
        {"story_deleted", Json::object()},
        {"something_new", {{"x", 1}}}});
  // Folders and stories are waited for by name, beyond the wait in push(), so that the list below
  // is complete when it is read.
  ASSERT_TRUE(waitUntil([&] { return app.count("syncFolders") == 1 && app.count("refreshStories") == 1; }));
  std::vector<std::string> names;
  for (const auto& [name, payload] : app.events) names.push_back(name);
  // Seven frames give six events: the unknown type leaves no trace. The order is checked as well.
  EXPECT_EQ(names,
            (std::vector<std::string>{"channelEvent channel_post", "channelCommentsChanged", "refreshAnnouncements",
                                      "music playlist_member_added", "syncFolders", "refreshStories"}));
  EXPECT_EQ(app.events[0].second, (Json{{"channel_id", "c1"}}));

  // A frame without a text type is dropped; a payload that is no object reads as empty.
  pushRaw(R"({"payload":{"channel_id":"c2"}})");
  pushRaw(R"({"type":"channel_updated","payload":[1,2]})");
  ASSERT_TRUE(mac->flushFrames());
  // Six events from before plus one: the frame without a type added nothing, and the list payload
  // arrived as an empty object.
  ASSERT_EQ(app.events.size(), 7u);
  EXPECT_EQ(app.events[6], (std::pair<std::string, Json>{"channelEvent channel_updated", Json::object()}));
}

TEST_F(SyncDispatch, CallFramesReachTheCallManagerOnlyOnceItExists) {
  auto& app = mac->app;
  push({{"incoming_call", {{"call_id", "k0"}}}});  // no call manager yet: dropped

  RecordingCalls calls;
  // The state keeps a plain pointer to this local object, so it is cleared again below, before
  // `calls` goes out of scope while the fixture's engine still runs.
  app.callManager = &calls;
  // Written as raw text because "ts" stands beside the payload, where push() has no place for it.
  pushRaw(R"({"type":"incoming_call","payload":{"call_id":"k1"},"ts":1700000000.25})");
  pushRaw(R"({"type":"call_ended","payload":{"call_id":"k1"},"ts":"soon"})");
  push({{"group_event", {{"group_id", "g1"}}},
        {"group_call_updated", {{"group_id", "g1"}}},
        {"group_call_updated", Json::object()}});
  app.callManager = nullptr;

  // Neither k0, which is not kept for a later manager, nor the group_call_updated without a group
  // is among them.
  ASSERT_EQ(calls.calls.size(), 4u);
  EXPECT_EQ(calls.calls[0].type, "incoming_call");
  EXPECT_EQ(calls.calls[0].payload, (Json{{"call_id", "k1"}}));
  // A quarter is exact in binary, so plain equality holds here. A time that is not a number, as in
  // the next call, is left out while the call itself still goes through.
  EXPECT_EQ(calls.calls[0].ts, 1700000000.25);
  EXPECT_EQ(calls.calls[1].type, "call_ended");
  EXPECT_EQ(calls.calls[1].ts, std::nullopt);
  EXPECT_EQ(calls.calls[2].type, "group_event");
  // group_call_updated is not passed on as a frame: the manager is asked to refresh that group.
  EXPECT_EQ(calls.calls[3].type, "refresh");
  EXPECT_EQ(calls.calls[3].payload, (Json{{"group_id", "g1"}}));
}

TEST_F(SyncDispatch, UndecodableMessagesAndKeyEventsStartADrain) {
  // Connecting fetches the pending messages once by itself. That request must be counted before
  // the first measurement, or it would pass for a drain started by a frame.
  ASSERT_TRUE(waitUntil([&] { return mac->requestCount("GET", "/v1/messages/pending") == 1; }));
  // Returns how many fetches of pending messages one frame caused. Because the lambda returns a
  // value, it has to use EXPECT: a gtest ASSERT works only in void functions.
  const auto drainsAfter = [&](const std::string& type, const Json& payload) {
    const auto before = mac->requestCount("GET", "/v1/messages/pending");
    push({{type, payload}});
    // The frame is handled: a drain it started has gone out and come back.
    EXPECT_TRUE(mac->quiet());
    return mac->requestCount("GET", "/v1/messages/pending") - before;
  };
  // A message frame without its ciphertext is fetched over HTTP instead.
  EXPECT_EQ(drainsAfter("new_message", {{"message_id", "m1"},
                                        {"sender_id", "bob"},
                                        {"signal_message_type", 2},
                                        {"sent_at", "2024-01-31T23:59:59Z"}}),
            1u);
  EXPECT_EQ(drainsAfter("group_key", {{"group_id", "g1"}}), 1u);
  EXPECT_EQ(drainsAfter("group_key_needed", {{"group_id", "g1"}}), 1u);
  EXPECT_EQ(drainsAfter("group_changed", {{"kind", "keys"}, {"group_id", "g1"}}), 1u);
  // The same event type with another kind starts no drain, and neither does a key event that names
  // no group.
  EXPECT_EQ(drainsAfter("group_changed", {{"kind", "members"}, {"group_id", "g1"}}), 0u);
  EXPECT_EQ(drainsAfter("group_key", Json::object()), 0u);
}

TEST(SyncSession, PingsAreAnsweredAndMessagesAcknowledgedOnlyWhileTheStateExists) {
  EngineWorld world;
  TestUser& alice = world.addUser("alice", Clock::system(), false);
  TestUser& bob = world.addUser("bob");
  MacClient& mac = *alice.mac;
  mac.direct.reset();
  // Owned apart from the client's own state, so the test can destroy it while the engine goes on
  // running.
  auto app = std::make_unique<RecordingAppState>();
  SyncEngine engine(mac.userId(), mac.api, mac.device.token, app.get(), mac.secrets, mac.api.config_());
  engine.start();
  ASSERT_TRUE(waitUntil([&] { return app->connection == ConnectionState::online; }));
  ASSERT_TRUE(mac.flushFrames());

  app.reset();
  // Counted before the ping, so an unchanged number afterwards means that this ping got no answer.
  const auto pongs = mac.sentFrames("pong").size();
  world.server.hook("POST", QStringLiteral("/test/ws/ping"), Json{{"device_id", mac.deviceId()}});
  ASSERT_TRUE(mac.caughtUp());
  EXPECT_EQ(mac.sentFrames("pong").size(), pongs);

  // Live frames are dropped, but the drain of the next connect still opens
  // and acknowledges what arrived; nothing is shown.
  await(bob.phone->sendAsUser("alice", MessagePayload::text("никого нет")));
  ASSERT_TRUE(mac.caughtUp());
  // The dropped live frame is not acknowledged, so the server still holds the message and can
  // offer it again on the next connect.
  EXPECT_TRUE(mac.sentFrames("ack").empty());
  EXPECT_EQ(mac.pending().size(), 1u);
  world.server.hook("POST", QStringLiteral("/test/ws/drop"), Json{{"device_id", mac.deviceId()}});
  ASSERT_TRUE(waitUntil([&] { return mac.pending().empty(); }));
  EXPECT_EQ(mac.sentFrames("ack").size(), 1u);
  EXPECT_EQ(mac.socketEvents("open").size(), 2u);
}

TEST(SyncSession, RevokedSessionEndsAndItsSecretsAreWiped) {
  EngineWorld world;
  TestUser& alice = world.addUser("alice", Clock::system(), false);
  TestUser& bob = world.addUser("bob");
  MacClient& mac = *alice.mac;
  mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());
  // A session exists, so there is something to wipe.
  await(bob.phone->sendAsUser("alice", MessagePayload::text("привет")));
  // The message shows up only after it has been opened, so the session it created can then be
  // looked for in the secret store.
  ASSERT_TRUE(waitUntil([&] { return mac.app.messages("peer:bob").size() == 1; }));
  ASSERT_TRUE(mac.secrets.getData(Keychain::Account::ratchetSessions).has_value());
  await(mac.engine->importGroupKeys({{"g1", {{1, GroupCipher::encodeKey(GroupCipher::newKey())}}}}));
  ASSERT_TRUE(mac.secrets.getData(GroupMessenger::keysAccount).has_value());

  // The application state stops the engine, wipes its secrets and drops it,
  // all from inside the engine's own handling of the frame.
  mac.app.onUnlink = [&] {
    mac.engine->stop();
    // The wipe is the engine's own method, so it has to finish before the engine is destroyed on
    // the next line.
    await(mac.engine->wipeSecrets());
    // This destroys the engine while its frame handler is still running further up the stack;
    // after this callback the handler must not touch the engine again.
    mac.engine.reset();
  };
  world.server.hook("POST", QStringLiteral("/test/sessions/revoke"), Json{{"device_id", mac.deviceId()}});
  // Clearing the pointer is the callback's last step, so once it is null the wipe is done and the
  // store can be checked.
  ASSERT_TRUE(waitUntil([&] { return mac.engine == nullptr; }));
  EXPECT_EQ(mac.app.count("unlink"), 1u);
  EXPECT_FALSE(mac.secrets.getData(Keychain::Account::ratchetSessions).has_value());
  EXPECT_FALSE(mac.secrets.getData(GroupMessenger::keysAccount).has_value());
  ASSERT_TRUE(mac.quiet());  // nothing of the gone engine is left to run
  // Only the first connection was ever opened: a revoked session does not reconnect.
  EXPECT_EQ(mac.socketEvents("open").size(), 1u);
}

}  // namespace
}  // namespace plimo::test
