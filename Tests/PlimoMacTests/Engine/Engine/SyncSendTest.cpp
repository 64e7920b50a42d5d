// What the engine sends for the user: messages (with the waits after 429),
// deletion for everyone, and the signals nobody waits for.

#include "Support/EngineWorld.h"
#include "Support/SendRecords.h"
#include "Support/SteppedClock.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// Runs a send as a coroutine whose result lands in a shared Outcome, so a test can inspect it
// while it still waits, after it returned an id, or after it threw. record fills the Outcome,
// runInVirtualTime moves a SteppedClock until it is done, and statusOf turns the stored exception
// into a comparable number. The remaining tests await the engine directly. What went out is judged
// by the HTTP requests the test server saw and by the socket frames, so sending nothing is checked
// as strictly as sending something.
struct Outcome {
  bool done = false;
  std::optional<std::string> id;
  std::exception_ptr error;
};

// Both arguments are taken by value, so the coroutine frame keeps them while it is suspended. A
// QCoro task starts at once and goes on after its Task object is dropped, which lets callers
// ignore the return value.
QCoro::Task<> record(QCoro::Task<std::string> task, std::shared_ptr<Outcome> out) {
  try {
    out->id = co_await std::move(task);
  } catch (...) {
    out->error = std::current_exception();
  }
  // Set last: whoever sees done as true can rely on id or error being final.
  out->done = true;
}

// Runs a send, moving virtual time on by every wait it asks for.
Outcome runInVirtualTime(QCoro::Task<std::string> task, SteppedClock& clock) {
  // Shared, because the loop below may give up while the coroutine is still suspended and will
  // write here later.
  auto out = std::make_shared<Outcome>();
  record(std::move(task), out);
  while (!out->done) {
    // The clock may move only once the send has asked for a wait; before that there is nothing to
    // fire. If neither happens in time, the loop ends and the returned Outcome still has done as
    // false.
    if (!waitUntil([&] { return out->done || clock.pendingTimers() > 0; }, 20000)) break;
    // done is checked again because a send that finished without waiting leaves waits empty, and
    // back() on an empty list is undefined.
    if (!out->done) clock.advance(clock.waits.back());
  }
  return *out;
}

// Gives the HTTP status of a badStatus APIError, -1 for an APIError of another kind, -2 for
// another exception, and nothing when no error is stored, which includes a send that has not
// finished.
std::optional<int> statusOf(const Outcome& outcome) {
  try {
    if (outcome.error) std::rethrow_exception(outcome.error);
  } catch (const APIError& e) {
    return e.kind() == APIError::Kind::badStatus ? e.status() : -1;
  } catch (...) {
    return -2;
  }
  return std::nullopt;
}

TEST(SyncSend, ThrottledOneToOneSendsWaitTenTwentyAndThirtyFiveSeconds) {
  struct Case {
    int refusals;
    std::vector<ms> waits;
    bool succeeds;
  };
  // The engine makes at most four requests. With 3 refusals the fourth one passes after waits of
  // 10, 20 and 35 seconds; with 4 the fourth is refused too, and the send fails without a further
  // wait.
  const Case cases[] = {
      {0, {}, true},
      {1, {10s}, true},
      {3, {10s, 20s, 35s}, true},
      {4, {10s, 20s, 35s}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusals);
    // The clock outlives the engines whose timers it holds.
    SteppedClock clock;
    EngineWorld world;
    MacClient& mac = *world.addUser("alice", clock, false).mac;
    world.addUser("bob");
    SyncEngine& engine = mac.startEngine(false);
    world.server.hook("POST", QStringLiteral("/test/throttle"), Json{{"user_id", "alice"}, {"count", c.refusals}});

    const Outcome outcome = runInVirtualTime(
        engine.send(MessagePayload::text("медленно"), ThreadID("peer:bob"), std::nullopt, false), clock);
    ASSERT_TRUE(outcome.done);
    // Compared whole, so an extra or missing wait fails the case as well as a wrong length.
    EXPECT_EQ(clock.waits, c.waits);
    // One first try and one resend per wait: 0 refusals give 1 request, 1 gives 2, and both 3 and
    // 4 give 4.
    EXPECT_EQ(mac.requestCount("POST", "/v1/messages/send"), std::min(c.refusals, 3) + 1u);
    if (c.succeeds) {
      EXPECT_FALSE(outcome.error);
      EXPECT_TRUE(outcome.id.has_value());
    } else {
      // When the tries run out, the caller gets the server's own last refusal.
      EXPECT_EQ(statusOf(outcome), 429);
    }
  }
}

// The user unlinks while a send waits out a 429: the engine stops, wipes its
// secrets and goes. The send ends at once with the cancellation instead of
// waiting the delay out, nothing more is sent, and the wait leaves the clock.
TEST(SyncSend, AnEngineStoppedAndDroppedDuringAThrottleWaitEndsTheSend) {
  // The clock outlives the engines whose timers it holds.
  SteppedClock clock;
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", clock, false).mac;
  world.addUser("bob");
  SyncEngine& engine = mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());
  world.server.hook("POST", QStringLiteral("/test/throttle"), Json{{"user_id", "alice"}, {"count", 4}});

  auto outcome = std::make_shared<Outcome>();
  record(engine.send(MessagePayload::text("медленно"), ThreadID("peer:bob"), std::nullopt, false), outcome);
  // The check for a nonempty list comes first, so back() has an element to read. A last wait of 10
  // seconds means the send sits in its first pause after a 429.
  ASSERT_TRUE(waitUntil([&] { return !clock.waitsExcept(0ms).empty() && clock.waits.back() == 10s; }));
  // One request out and the send still open: without both, the cancellation checked below would
  // prove nothing.
  ASSERT_EQ(mac.requestCount("POST", "/v1/messages/send"), 1u);
  ASSERT_FALSE(outcome->done);

  engine.stop();
  await(engine.wipeSecrets());
  // The engine reference dangles from here on, so the rest of the test uses only mac, clock and
  // the shared outcome.
  mac.engine.reset();
  ASSERT_TRUE(waitUntil([&] { return outcome->done; }));  // without the clock moving
  try {
    // Must come before the rethrow, since rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(outcome->error);
    std::rethrow_exception(outcome->error);
  } catch (const APIError& e) {
    EXPECT_EQ(e.kind(), APIError::Kind::transport);
  }
  EXPECT_EQ(clock.pendingTimers(), 0u);

  // Two minutes exceed all three waits together, 65 seconds, so a resend that survived the engine
  // would show up as a second request.
  clock.advance(2min);
  ASSERT_TRUE(mac.quiet());
  EXPECT_EQ(mac.requestCount("POST", "/v1/messages/send"), 1u);
}

TEST(SyncSend, OtherFailuresFailAtOnce) {
  // The clock outlives the engines whose timers it holds.
  SteppedClock clock;
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", clock, false).mac;
  world.addUser("bob");
  SyncEngine& engine = mac.startEngine(false);

  world.server.injectFault("POST", "/v1/messages/send", 500, R"({"detail":"boom"})");
  Outcome outcome =
      runInVirtualTime(engine.send(MessagePayload::text("x"), ThreadID("peer:bob"), std::nullopt, false), clock);
  EXPECT_EQ(statusOf(outcome), 500);
  // Qt resends a request whose connection closed unanswered, so every try is cut.
  world.server.injectDrop("POST", "/v1/messages/send", 3);
  outcome = runInVirtualTime(engine.send(MessagePayload::text("x"), ThreadID("peer:bob"), std::nullopt, false), clock);
  // An APIError without an HTTP status, because no answer arrived.
  EXPECT_EQ(statusOf(outcome), -1);
  // Covers both sends above: neither the 500 nor the cut connection made the engine wait for a
  // resend.
  EXPECT_TRUE(clock.waits.empty());

  // A channel takes no encrypted messages.
  EXPECT_THROW(await(engine.send(MessagePayload::text("x"), ThreadID("channel:c1"), std::nullopt, false)),
               DirectMessengerError);
}

TEST(SyncSend, ContentTypeFollowsThePayloadUnlessGivenAndNotesGoToOwnDevices) {
  EngineWorld world;
  TestUser& alice = world.addUser("alice");
  world.addUser("bob");
  SyncEngine& engine = alice.mac->startEngine(false);

  // Only the kind differs between the payloads, so a different content type can come from nothing
  // else.
  const auto payloadOf = [](PayloadKind kind) {
    MessagePayload p = MessagePayload::text("содержимое");
    p.kind = kind;
    return p;
  };
  struct Case {
    PayloadKind kind;
    std::optional<std::string> given;
    std::optional<std::string> sent;
  };
  // Without a given type the kind decides: a video circle goes out as "video" and a story carries
  // no type at all. The image row shows that a given type is sent as it stands.
  const Case cases[] = {
      {PayloadKind::text, std::nullopt, "text"},          {PayloadKind::voice, std::nullopt, "voice"},
      {PayloadKind::videoCircle, std::nullopt, "video"},  {PayloadKind::story, std::nullopt, std::nullopt},
      {PayloadKind::image, "image_album", "image_album"},
  };
  // Awaited one after another, so the recorded sends have the order of the cases and can be
  // compared by index.
  for (const auto& c : cases) await(engine.send(payloadOf(c.kind), ThreadID("peer:bob"), c.given, false));
  auto sends = SendRecord::all(world.server, alice.mac->device.token);
  ASSERT_EQ(sends.size(), std::size(cases));
  for (std::size_t i = 0; i < sends.size(); ++i) EXPECT_EQ(sends[i].contentType, cases[i].sent) << i;

  // A note goes to the user's other devices only.
  await(engine.send(MessagePayload::text("заметка"), ThreadID::notes, "text", false));
  sends = SendRecord::all(world.server, alice.mac->device.token);
  ASSERT_EQ(sends.size(), std::size(cases) + 1);
  EXPECT_EQ(sends.back().recipientId, "alice");
  // The phone is the one target; the computer that wrote the note is not among them.
  EXPECT_EQ(sends.back().selfTargets(), std::set<std::string>{alice.phone->deviceId()});
}

TEST(SyncSend, DeleteForEveryone) {
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", Clock::system(), false).mac;
  world.addUser("bob");
  SyncEngine& engine = mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());

  // The id and thread prefixes matter to revoke, which picks its route by the kind of thread.
  const auto message = [](const std::string& id, const std::string& thread, std::optional<std::string> cid) {
    ChatMessage m;
    m.id = MessageID(id);
    m.threadID = ThreadID(thread);
    m.isMine = true;
    m.clientMessageID = std::move(cid);
    return m;
  };
  // A group deletion is refused with an exception, while the notes and channel deletions below
  // complete quietly without a frame.
  EXPECT_THROW(await(engine.revoke(message("srv:9", "group:g1", std::nullopt))), DirectMessengerError);
  await(engine.revoke(message("srv:8", "notes:self", "c8")));
  await(engine.revoke(message("srv:7", "channel:c1", "c7")));
  await(engine.revoke(message("srv:123", "peer:bob", "c1")));
  ASSERT_TRUE(mac.flushFrames());
  // The whole list is compared, so it also proves that the group, notes and channel calls sent
  // nothing. The frame carries bare ids: "srv:123" becomes "123" and "peer:bob" becomes "bob".
  EXPECT_EQ(mac.sentFrames("message_revoke"), (std::vector<Json>{{{"peer_user_id", "bob"}, {"message_id", "123"}}}));

  // With the socket down the deletion cannot go out, and says so.
  world.server.hook("POST", QStringLiteral("/test/ws/refuse"), Json{{"ms", 600000}});
  // Reconnecting is refused before the connection is dropped; in the other order the socket could
  // come back before the test sees it down.
  world.server.hook("POST", QStringLiteral("/test/ws/drop"), Json{{"device_id", mac.deviceId()}});
  ASSERT_TRUE(waitUntil([&] { return engine.ws().state() != WSState::connected; }));
  try {
    await(engine.revoke(message("srv:124", "peer:bob", "c2")));
    // Reached only when revoke returns normally.
    ADD_FAILURE() << "a deletion that was not sent reported success";
  } catch (const APIError& e) {
    EXPECT_EQ(e.kind(), APIError::Kind::transport);
  }
}

TEST(SyncSend, SignalsGoOnlyWhereTheyBelong) {
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", Clock::system(), false).mac;
  world.addUser("bob");
  ChatThread group;
  group.id = ThreadID("group:g1");
  mac.app.chatList = {group};
  SyncEngine& engine = mac.startEngine();
  ASSERT_TRUE(mac.waitOnline());

  engine.react("41", "👍", ThreadID("peer:bob"));
  // No emoji is sent as an explicit null, and a group thread fills group_id in place of
  // peer_user_id.
  engine.react("42", std::nullopt, ThreadID("group:g1"));
  engine.react("43", "👍", ThreadID::notes);
  engine.markRead(ThreadID("peer:bob"));
  engine.markRead(ThreadID::notes);
  engine.typing(ThreadID("peer:bob"), true);
  engine.typing(ThreadID("peer:bob"), false);
  engine.typing(ThreadID("group:g1"), true);
  // Two frames are expected from three typing calls, since the group one sends none. The flush and
  // the full comparison below would still catch a late third.
  ASSERT_TRUE(waitUntil([&] { return mac.sentFrames("typing_signal").size() == 2; }));
  ASSERT_TRUE(mac.flushFrames());

  EXPECT_EQ(mac.sentFrames("message_reaction"),
            (std::vector<Json>{{{"message_id", "41"}, {"emoji", "👍"}, {"peer_user_id", "bob"}},
                               {{"message_id", "42"}, {"emoji", nullptr}, {"group_id", "g1"}}}));
  EXPECT_EQ(mac.sentFrames("mark_read"), (std::vector<Json>{{{"peer_user_id", "bob"}}}));
  // Typing on is sent as kind "text" and typing off as "clear".
  EXPECT_EQ(mac.sentFrames("typing_signal"), (std::vector<Json>{{{"peer_user_id", "bob"}, {"kind", "text"}},
                                                                {{"peer_user_id", "bob"}, {"kind", "clear"}}}));
  EXPECT_EQ(mac.requestCount("POST", "/v1/messages/read"), 0u);
  // Only group chats in the list: no presence to ask for.
  EXPECT_TRUE(mac.sentFrames("presence_request").empty());

  // With the socket down read marks go over HTTP; typing is not sent at all.
  world.server.hook("POST", QStringLiteral("/test/ws/refuse"), Json{{"ms", 600000}});
  world.server.hook("POST", QStringLiteral("/test/ws/drop"), Json{{"device_id", mac.deviceId()}});
  ASSERT_TRUE(waitUntil([&] { return engine.ws().state() != WSState::connected; }));
  engine.markRead(ThreadID("group:g1"));
  engine.typing(ThreadID("peer:bob"), true);
  engine.sendActivity();
  // The read request is the one visible result of the three calls above, so it is what the test
  // can wait for.
  ASSERT_TRUE(waitUntil([&] { return mac.requestCount("POST", "/v1/messages/read") == 1; }));
  for (const auto& r : world.server.requests()) {
    if (r.path == "/v1/messages/read") {
      EXPECT_EQ(r.json(), (Json{{"group_id", "g1"}}));
    }
  }
  // Still the two frames from before the drop.
  EXPECT_EQ(mac.sentFrames("typing_signal").size(), 2u);
  EXPECT_EQ(mac.sentFrames("activity").size(), 1u);
}

}  // namespace
}  // namespace plimo::test
