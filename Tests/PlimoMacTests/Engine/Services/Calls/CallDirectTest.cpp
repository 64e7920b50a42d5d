// One-to-one calls: placing, answering with the key wait, declining, hanging
// up, the no-answer timeout, the ring and the peer leaving, against the test
// server, the peers' phones and a fake media room.

#include "Support/CallWorld.h"

#include "PlimoModels/Base64.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// Follows a one-to-one call from its start to its end through the phase of w.calls, the fake room
// and the requests at the test server. placeTo covers the outgoing side, where the room is joined
// while the phase stays outgoing until the peer appears in it. ringFromBob covers the incoming
// side, where an accepted call first polls for its key and joins a room only with that key. A
// finished call passes through an ended phase with a text, or drops straight to idle when it is
// declined, unanswered or has no id yet.
RoomParticipant peer(const std::string& identity) {
  RoomParticipant p;
  p.identity = identity;
  p.audioMuted = {false};
  return p;
}

// Places a call and waits until its room is joined.
std::string placeTo(CallWorld& w, const std::string& peerID, bool video = false) {
  // Counted before the call, so a room left from an earlier call is not taken for the new one. The
  // comparison also guards last(), which needs a room to return.
  const std::size_t rooms = w.rooms.rooms.size();
  w.calls->call(peerID, "Bob", video);
  EXPECT_TRUE(w.run([&] { return w.rooms.rooms.size() > rooms && w.rooms.last().connected; }));
  w.settle();
  // An empty string stands for a call without an id.
  return w.calls->callID().value_or("");
}

// Bob's phone calls this computer; the frame reaches the call manager.
std::string ringFromBob(CallWorld& w, TestUser& bob, bool video = false) {
  await(w.self.mac->api.registerCallCapabilities());
  const std::string callID = await(bob.phone->api().initiateCall("alice", video)).call_id;
  // The call exists on the server under this id, so later accept, reject and end requests find it.
  // The frame itself is handed straight to the manager.
  w.calls->handle("incoming_call",
                  Json{{"call_id", callID}, {"caller_id", "bob"}, {"caller_display_name", "Bob B"},
                       {"call_type", video ? "video" : "audio"}},
                  std::nullopt);
  return callID;
}

TEST(CallDirect, AnOutgoingCallSealsTheKeyForThePeerAndBecomesActiveWhenThePeerJoins) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  // Setting up the world may already have registered, so the test compares with this count and not
  // with zero.
  const int registrations = w.count("POST", "/v1/calls/capabilities");
  const std::string callID = placeTo(w, "bob", true);
  ASSERT_FALSE(callID.empty());
  FakeRoom& room = w.rooms.last();
  EXPECT_EQ(w.calls->phase(), Phase::outgoing()) << "the call rings until the peer is in the room";
  EXPECT_EQ(room.url, "wss://media.plimo.test");
  EXPECT_EQ(room.token, "lk." + callID + "." + w.self.mac->deviceId());
  ASSERT_TRUE(room.settings);
  const auto key = Access::currentKey(*w.calls);
  ASSERT_TRUE(key && key->size() == 32u);
  EXPECT_EQ(room.settings->encryption.sharedKey, base64UrlEncodeUnpadded(*key));
  // 32 bytes are 256 bits; at 6 bits a character that makes 43 characters without padding.
  EXPECT_EQ(room.settings->encryption.sharedKey.size(), 43u);
  EXPECT_EQ(room.microphone, std::vector<bool>{true});
  ASSERT_EQ(room.camera.size(), 1u) << "a video call turns the camera on";
  EXPECT_TRUE(w.calls->cameraOn());
  EXPECT_EQ(w.calls->localVideo(), room.cameraTrack);
  EXPECT_EQ(w.count("POST", "/v1/calls/capabilities"), registrations + 1);

  // Bob's phone answers and opens the copy sealed for it.
  const auto answer = await(bob.phone->api().acceptCall(callID));
  ASSERT_TRUE(answer.media && answer.media->e2ee_key_envelope);
  // The phone opens its envelope to the very key the room uses, so both ends encrypt alike.
  EXPECT_EQ(await(bob.phone->openCallKey(callID, *answer.media->e2ee_key_envelope, "alice")), key);

  // The list is changed before the event is reported, because the event says only that something
  // happened and not who joined.
  room.state.remoteParticipants = {peer("bob:" + bob.phone->deviceId())};
  room.report(RoomEvent::participantConnected);
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }, 1s));
  EXPECT_TRUE(w.calls->startedAt());
  ASSERT_EQ(w.calls->tiles().size(), 1u);
  EXPECT_EQ(w.calls->tiles()[0].name, "Bob");

  // The no-answer timeout was called off.
  w.clock.advance(50s);
  w.settle();
  EXPECT_EQ(w.calls->phase(), Phase::active());
  EXPECT_EQ(w.count("POST", "/v1/calls/*/end"), 0);
}

TEST(CallDirect, NobodyAnsweringEndsTheCallAfterFortyFiveSeconds) {
  CallWorld w;
  w.addPeer("bob");
  const std::string callID = placeTo(w, "bob");
  FakeRoom& room = w.rooms.last();
  // One second short of the limit, so the call must still be ringing. The next wait of up to 2
  // seconds crosses it.
  w.clock.advance(44s);
  w.settle();
  EXPECT_EQ(w.calls->phase(), Phase::outgoing());
  ASSERT_TRUE(w.run([&] { return w.count("POST", "/v1/calls/" + callID + "/end") == 1; }, 2s));
  EXPECT_EQ(w.calls->phase(), Phase::ended("Нет ответа"));
  EXPECT_GE(room.disconnects, 1);
  // The ended phase is only a short stop on the way to idle, so its text has to be checked before
  // this wait.
  EXPECT_TRUE(w.run([&] { return w.calls->phase() == Phase::idle(); }, 2s));
}

TEST(CallDirect, HangingUpBeforeTheServerAnswersEndsTheLateCallAndJoinsNothing) {
  CallWorld w;
  w.addPeer("bob");
  // A complete answer with room details, so nothing missing from it could be the reason that no
  // room is joined.
  const Json late{{"call_id", "call-late"},
                  {"status", "ringing"},
                  {"media",
                   {{"transport", "livekit_v1"}, {"server_url", "wss://m"}, {"room_name", "r"},
                    {"participant_identity", "alice:x"}, {"access_token", "t"}, {"expires_at", 0}}}};
  w.world.server.injectFault("POST", "/v1/calls/initiate", 200, late.dump(), 1,
                             Json{{"delay_ms", 300}, {"content_type", "application/json"}});
  w.calls->call("bob", "Bob", false);
  // The request has reached the server but its answer is held back 300 ms, so hanging up falls
  // between the two.
  ASSERT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/initiate") == 1; }));
  w.calls->hangUp();
  EXPECT_EQ(w.calls->phase(), Phase::idle()) << "no call id yet: straight back to idle";
  // The id becomes known only with the late answer, and only then can the call be ended on the
  // server.
  ASSERT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/call-late/end") == 1; }));
  w.settle();
  EXPECT_TRUE(w.rooms.rooms.empty());
  EXPECT_EQ(w.calls->phase(), Phase::idle());
}

TEST(CallDirect, ARejectedOrEndedCallLeavesItsRoom) {
  for (const std::string frame : {"call_rejected", "call_ended"}) {
    CallWorld w;
    w.addPeer("bob");
    const std::string callID = placeTo(w, "bob");
    // A frame about another call must leave this one alone.
    w.calls->handle(frame, Json{{"call_id", "someone-else"}}, std::nullopt);
    EXPECT_EQ(w.calls->phase(), Phase::outgoing()) << frame;
    w.calls->handle(frame, Json{{"call_id", callID}}, std::nullopt);
    EXPECT_EQ(w.calls->phase(),
              Phase::ended(frame == "call_rejected" ? "Звонок отклонён" : "Звонок завершён"));
    // The phase changes at once, while leaving the room may take longer.
    EXPECT_TRUE(waitUntil([&] { return w.rooms.last().disconnects >= 1; })) << frame;
  }
}

TEST(CallDirect, AnsweringWaitsForTheKeyAndJoinsWithIt) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  const std::string callID = ringFromBob(w, bob);
  EXPECT_EQ(w.calls->phase(), Phase::incoming());
  EXPECT_EQ(w.calls->title(), "Bob B");
  ASSERT_EQ(w.desktop.notifications.size(), 1u);
  EXPECT_EQ(w.desktop.notifications[0], std::make_pair(std::string("Bob B"), std::string("Входящий звонок")));

  // Bob rang with an audio call; the argument of accept decides about video on this side.
  w.calls->accept(true);
  EXPECT_EQ(w.calls->phase(), Phase::connecting());
  EXPECT_TRUE(w.calls->isVideo());
  // The key comes only after the sixth poll.
  ASSERT_TRUE(w.run([&] { return w.count("POST", "/v1/calls/*/media-token") >= 6; }));
  // Sealed only after six polls came back without a key, so the answer had to keep asking.
  const Bytes key = crypto::randomBytes(32);
  await(bob.phone->sealCallKey(callID, "alice", key));
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  EXPECT_EQ(w.rooms.last().settings->encryption.sharedKey, base64UrlEncodeUnpadded(key));
  EXPECT_EQ(Access::currentKey(*w.calls), key);
  EXPECT_EQ(w.count("POST", "/v1/calls/*/request-e2ee"), 0) << "a one-to-one answer never asks for the key";
  // The repeated polls must not open a room each.
  EXPECT_EQ(w.rooms.rooms.size(), 1u);
}

TEST(CallDirect, AnAnswerWithoutKeyFailsAfterFortyPollsAndEndsTheCall) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  const std::string callID = ringFromBob(w, bob);
  w.calls->accept(false);
  // Waits for any ended phase, so a wrong text fails at the next line instead of running into the
  // time limit.
  ASSERT_TRUE(w.run([&] { return w.calls->phase().kind == Phase::Case::ended; }));
  EXPECT_EQ(w.calls->phase(), Phase::ended("Не удалось получить ключ шифрования звонка"));
  EXPECT_EQ(w.count("POST", "/v1/calls/*/media-token"), 40);
  // Without a key no room is joined, not even for a moment.
  EXPECT_TRUE(w.rooms.rooms.empty());
  // The caller is not left waiting for a device that gave up.
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + "/end") == 1; }));
}

TEST(CallDirect, DecliningRejectsOnTheServerAndAnswersOutsideARingDoNothing) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  // Taken while idle: accept and decline must add no request when nothing rings.
  const std::size_t before = w.world.server.requests().size();
  w.calls->accept(false);
  w.calls->decline();
  w.settle();
  EXPECT_EQ(w.world.server.requests().size(), before);
  EXPECT_EQ(w.calls->phase(), Phase::idle());
  const std::string callID = ringFromBob(w, bob);
  w.calls->decline();
  // The phase drops to idle at once; the rejection reaches the server afterwards.
  EXPECT_EQ(w.calls->phase(), Phase::idle());
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + "/reject") == 1; }));
  EXPECT_EQ(w.count("POST", "/v1/calls/*/accept"), 0);
}

TEST(CallDirect, TheRingSoundsEveryTwoSecondsForFortyFiveSecondsThenDisappears) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  ringFromBob(w, bob);
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::idle(); }, 60s));
  // Rings at 0, 2, 4 and so on up to 44 seconds make 23; the next would fall at 46, past the
  // limit.
  ASSERT_EQ(w.desktop.rings.size(), 23u);
  // Measured from the first ring and not from the previous one, so small delays cannot add up
  // unseen.
  for (std::size_t i = 1; i < w.desktop.rings.size(); ++i)
    EXPECT_EQ((w.desktop.rings[i] - w.desktop.rings[0]).count(), static_cast<long>(2000 * i));
  // The 22 ticks after the first ring, halved.
  EXPECT_EQ(w.count("GET", "/v1/calls/history"), 11) << "every second tick";
  // A ring that runs out is not a refusal: the server is told nothing.
  EXPECT_EQ(w.count("POST", "/v1/calls/*/reject"), 0);
}

TEST(CallDirect, TheRingStopsWhenTheHistoryShowsTheCallOver) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  const std::string callID = ringFromBob(w, bob);
  // Two checks have seen the call still ringing, so the history request alone does not stop the
  // ring.
  ASSERT_TRUE(w.run([&] { return w.count("GET", "/v1/calls/history") == 2; }));
  EXPECT_EQ(w.calls->phase(), Phase::incoming()) << "a row still ringing keeps the ring";
  // No call_ended frame is handed to the manager here; the history row is what has to end the
  // ring.
  await(bob.phone->api().endCall(callID));
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::idle(); }, 10s));
  // Fewer than the full 23, so the ring was cut short and did not simply run out.
  EXPECT_LT(w.desktop.rings.size(), 23u);
}

TEST(CallDirect, ThePeerLeavingAnActiveCallHangsUpButNotBefore) {
  CallWorld w;
  w.addPeer("bob");
  const std::string callID = placeTo(w, "bob");
  FakeRoom& room = w.rooms.last();
  // Nobody is in the list and the call is still outgoing, so this event must not be read as the
  // peer hanging up.
  room.report(RoomEvent::participantDisconnected);
  w.settle();
  EXPECT_EQ(w.calls->phase(), Phase::outgoing()) << "nobody had joined yet";

  room.state.remoteParticipants = {peer("bob:1")};
  room.report(RoomEvent::participantConnected);
  ASSERT_TRUE(waitUntil([&] { return w.calls->phase() == Phase::active(); }));
  // Emptied before the event, so the manager finds no one left in the active call.
  room.state.remoteParticipants.clear();
  room.report(RoomEvent::participantDisconnected);
  ASSERT_TRUE(waitUntil([&] { return w.calls->phase().kind == Phase::Case::ended; }));
  EXPECT_EQ(w.calls->phase(), Phase::ended("Звонок завершён"));
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + "/end") == 1; }));
  EXPECT_GE(room.disconnects, 1);
}

TEST(CallDirect, ALostRoomEndsTheCallButALeftRoomNeverEndsTheNextOne) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  const std::string callID = placeTo(w, "bob");
  // Keeps the first room reachable after the second call has made its own the last one.
  auto first = w.rooms.rooms.back();
  first->report(RoomEvent::disconnected);
  ASSERT_TRUE(waitUntil([&] { return w.calls->phase().kind == Phase::Case::ended; }));
  EXPECT_EQ(w.calls->phase(), Phase::ended("Соединение потеряно"));
  // The second call can be placed only once the first has gone back to idle.
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::idle(); }, 3s));

  // The server still holds the first call until the peer gives up on it.
  await(bob.phone->api().rejectCall(callID));
  w.addPeer("carol");
  placeTo(w, "carol");
  // A late event from the room that was already left. If it were taken for the current room,
  // Carol's call would end as lost.
  first->report(RoomEvent::disconnected);
  w.settle();
  EXPECT_EQ(w.calls->phase(), Phase::outgoing());
}

}  // namespace
}  // namespace plimo::test
