// The media buttons of the call screens: microphone, camera with its
// video-state message, camera choice and pinning, with and without a room.

#include "Support/CallWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

TEST(CallMedia, WithoutARoomTheButtonsOnlyFlipTheirFlags) {
  CallWorld w("alice", false);
  // The microphone starts on and the camera off, so one press of each leaves the flags the other
  // way round.
  w.calls->toggleMic();
  w.calls->toggleCamera();
  EXPECT_FALSE(w.calls->micOn());
  EXPECT_TRUE(w.calls->cameraOn());
  w.calls->pin("bob");
  EXPECT_EQ(w.calls->pinnedUserID(), "bob");
  // The grid is forced on before the second press, so the same press is seen to unpin bob and to
  // give up the forced grid.
  w.calls->setForceGrid(true);
  w.calls->pin("bob");
  EXPECT_FALSE(w.calls->pinnedUserID()) << "pinning the pinned tile again unpins it";
  EXPECT_FALSE(w.calls->forceGrid());
}

// A voice call to bob whose room is connected, although bob has not answered. Tests take the room
// from rooms.last() and steer its failures.
struct RoomWorld : CallWorld {
  RoomWorld() : CallWorld("alice", true) {
    bob = &addPeer("bob");
    calls->call("bob", "Bob", false);
    // The list of rooms is checked first because last() needs a room to return, and there is none
    // until the call has been set up.
    EXPECT_TRUE(run([&] { return !rooms.rooms.empty() && rooms.last().connected; }));
    // Lets the work that follows connecting finish, such as switching the microphone on, so that
    // the tests can count on it being recorded already.
    settle();
  }
  TestUser* bob = nullptr;
};

TEST(CallMedia, TheCameraTellsThePeersWhetherItIsPausedEvenWhenItFails) {
  RoomWorld w;
  FakeRoom& room = w.rooms.last();
  EXPECT_FALSE(w.calls->cameraOn()) << "a voice call leaves the camera off";
  w.calls->toggleCamera();
  // The message to the peers serves as the sign that the toggle has been carried out; the flags
  // are read only after it.
  ASSERT_TRUE(waitUntil([&] { return room.data.size() == 1; }));
  EXPECT_TRUE(w.calls->cameraOn());
  EXPECT_EQ(w.calls->localVideo(), room.cameraTrack);
  EXPECT_EQ(room.data[0].topic, "plimo.call.video-state.v1");
  EXPECT_EQ(room.data[0].text, R"({"paused":false})");
  EXPECT_TRUE(room.data[0].reliable);

  // This toggle switches the camera off while the room reports a failure. The button, the
  // self-view and the message must still all say off, or the peers would go on expecting a
  // picture.
  room.failCamera = true;
  w.calls->toggleCamera();
  ASSERT_TRUE(waitUntil([&] { return room.data.size() == 2; }));
  EXPECT_FALSE(w.calls->cameraOn());
  EXPECT_EQ(w.calls->localVideo(), nullptr);
  EXPECT_EQ(room.data[1].text, R"({"paused":true})");

  // The earlier failure must not stick: the camera starts again, and the failed switch-off is then
  // repeated. Each toggle sends one message, which is why the last has index 3.
  room.failCamera = false;
  w.calls->toggleCamera();
  ASSERT_TRUE(waitUntil([&] { return room.data.size() == 3; }));
  room.failCamera = true;
  w.calls->toggleCamera();
  ASSERT_TRUE(waitUntil([&] { return room.data.size() == 4; }));
  EXPECT_FALSE(w.calls->cameraOn());
  EXPECT_EQ(room.data[3].text, R"({"paused":true})");
}

TEST(CallMedia, TheMicrophoneTakesTheWantedStateWhateverTheRoomSays) {
  RoomWorld w;
  FakeRoom& room = w.rooms.last();
  room.failMicrophone = true;
  w.calls->toggleMic();
  // Two entries: the first comes from joining, the second from this toggle.
  ASSERT_TRUE(waitUntil([&] { return room.microphone.size() == 2; }));
  w.settle();
  EXPECT_FALSE(w.calls->micOn());
  EXPECT_EQ(room.microphone.back(), false);
}

// A device that cannot be opened costs the call that device only: the call
// connects without it, its button stays off, and the screen names it until
// it starts. Without speakers the user hears nobody, and the screen says
// that too, beside whatever else is missing.
TEST(CallMedia, ADeviceThatCannotStartLeavesTheCallRunningWithoutIt) {
  // The first four flags are the input: a video call or not, and which devices fail. The rest is
  // what must come out: both buttons and the notice.
  struct Case {
    const char* name;
    bool video, failMicrophone, failCamera, noSpeakers;
    bool micOn, cameraOn;
    const char* notice;
  };
  // A camera that is off because the call is a voice call is not reported as missing, as the
  // "speakers" case shows. Only a device that the call wanted and did not get is named.
  for (const Case& c : {
           Case{"microphone", false, true, false, false, false, false, "Нет микрофона: вас не слышно"},
           Case{"camera", true, false, true, false, true, false, "Нет камеры: вас не видно"},
           Case{"both", true, true, true, false, false, false, "Нет микрофона и камеры: вас не слышно и не видно"},
           Case{"speakers", false, false, false, true, true, false, "Нет динамиков: вы никого не слышите"},
           Case{"microphone and speakers", false, true, false, true, false, false,
                "Нет микрофона и динамиков: вас не слышно, и вы никого не слышите"},
           Case{"camera and speakers", true, false, true, true, true, false,
                "Нет камеры и динамиков: вас не видно, и вы никого не слышите"},
           Case{"everything", true, true, true, true, false, false,
                "Нет микрофона, камеры и динамиков: вас не слышно и не видно, и вы никого не слышите"},
           Case{"neither", true, false, false, false, true, true, ""},
       }) {
    SCOPED_TRACE(c.name);
    CallWorld w;
    w.addPeer("bob");
    // Set before calling, because the devices are started as part of joining and the room must
    // already know by then which of them fail.
    w.rooms.prepare = [&](FakeRoom& r) {
      r.failMicrophone = c.failMicrophone;
      r.failCamera = c.failCamera;
      r.state.speakersMissing = c.noSpeakers;
    };
    w.calls->call("bob", "Bob", c.video);
    ASSERT_TRUE(w.run([&] { return !w.rooms.rooms.empty() && w.rooms.last().connected; }));
    w.settle();
    EXPECT_EQ(w.calls->phase(), Phase::outgoing()) << "the call rings on";
    EXPECT_EQ(w.calls->micOn(), c.micOn);
    EXPECT_EQ(w.calls->cameraOn(), c.cameraOn);
    // Read by name, as bound views read it. For an unknown name Qt gives an invalid value that
    // turns into an empty string, which only the "neither" case would accept, so the other cases
    // guard the name.
    EXPECT_EQ(w.calls->property("deviceNotice").toString().toStdString(), c.notice);
  }
}

// Speakers that come back (a sound server started again) take their part
// of the notice away and leave the microphone's.
TEST(CallMedia, SpeakersThatComeBackLeaveOnlyWhatIsStillMissing) {
  CallWorld w;
  w.addPeer("bob");
  w.rooms.prepare = [](FakeRoom& r) {
    r.failMicrophone = true;
    r.state.speakersMissing = true;
  };
  w.calls->call("bob", "Bob", false);
  ASSERT_TRUE(w.run([&] { return !w.rooms.rooms.empty() && w.rooms.last().connected; }));
  w.settle();
  // Makes sure the loss was noticed at all; otherwise the wait for its end below would succeed at
  // once.
  ASSERT_TRUE(w.calls->speakersMissing());
  FakeRoom& room = w.rooms.last();
  // The state is changed first and reported second, since the event carries no value and the
  // manager has to read the state from the room.
  room.state.speakersMissing = false;
  room.report(RoomEvent::soundOutputChanged);
  ASSERT_TRUE(w.run([&] { return !w.calls->speakersMissing(); }));
  EXPECT_EQ(w.calls->property("deviceNotice").toString().toStdString(), "Нет микрофона: вас не слышно");
}

TEST(CallMedia, AMicrophoneThatStartsLaterClearsTheNotice) {
  CallWorld w;
  w.addPeer("bob");
  w.rooms.prepare = [](FakeRoom& r) { r.failMicrophone = true; };
  w.calls->call("bob", "Bob", false);
  ASSERT_TRUE(w.run([&] { return !w.rooms.rooms.empty() && w.rooms.last().connected; }));
  w.settle();
  FakeRoom& room = w.rooms.last();
  ASSERT_TRUE(w.calls->microphoneMissing());

  // Still failing: the button does not pretend the microphone is on.
  w.calls->toggleMic();
  // The first attempt was made at joining, so the second entry is this press, which fails as well.
  ASSERT_TRUE(waitUntil([&] { return room.microphone.size() == 2; }));
  w.settle();
  EXPECT_FALSE(w.calls->micOn());
  EXPECT_TRUE(w.calls->microphoneMissing());

  room.failMicrophone = false;
  w.calls->toggleMic();
  // The third attempt is the first to succeed, and it must both turn the button on and take the
  // notice away.
  ASSERT_TRUE(waitUntil([&] { return room.microphone.size() == 3; }));
  w.settle();
  EXPECT_TRUE(w.calls->micOn());
  EXPECT_FALSE(w.calls->microphoneMissing());
  EXPECT_EQ(w.calls->property("deviceNotice").toString(), QString());
}

TEST(CallMedia, AChosenCameraCapturesAt720pAndSwitchesARunningCamera) {
  RoomWorld w;
  FakeRoom& room = w.rooms.last();
  // The media room hands back no self-view picture; the switch must not
  // depend on one.
  room.cameraTrack = nullptr;
  // Two cameras, so that the choice made before the start and the one made while running can be
  // told apart.
  w.rooms.cameraList = {{"cam-1", "Built-in"}, {"cam-2", "USB"}};
  EXPECT_EQ(w.calls->cameras(), w.rooms.cameraList);
  w.calls->selectCamera({"cam-2", "USB"});
  w.settle();
  EXPECT_TRUE(room.captureChanges.empty()) << "no running camera: the choice waits for the next start";
  w.calls->toggleCamera();
  ASSERT_TRUE(waitUntil([&] { return room.camera.size() == 1; }));
  ASSERT_TRUE(room.camera[0].second);
  // The choice made while the camera was off is applied at the start, together with the capture
  // size of 1280 by 720.
  EXPECT_EQ(*room.camera[0].second, (CameraCapture{{"cam-2", "USB"}, 1280, 720, 30}));
  w.calls->selectCamera({"cam-1", "Built-in"});
  // A running camera is switched through a capture change on the room. The room returned no track,
  // so the manager cannot take a missing self-view to mean that the camera is off.
  ASSERT_TRUE(waitUntil([&] { return room.captureChanges.size() == 1; }));
  EXPECT_EQ(room.captureChanges[0].device.id, "cam-1");
}

TEST(CallMedia, JoiningMutedNeverSwitchesTheMicrophoneOn) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  createGroup(w.world.server, "g1", {"bob", "alice"});
  const std::string callID = await(bob.phone->api().startGroupCall("g1", false, "none", {})).call_id;
  // Sealed before alice joins, so the key is already there when she asks for it and the test does
  // not depend on the key wait.
  await(bob.phone->sealCallKey(callID, "alice", crypto::randomBytes(32)));
  // The last two arguments are both true: the join is with video and muted.
  w.calls->joinGroupCall(callID, "g1", "Team", true, true);
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  FakeRoom& room = w.rooms.last();
  // The list must be empty and not merely end in false: switching the microphone on and then off
  // again would let the others hear a moment of sound.
  EXPECT_TRUE(room.microphone.empty());
  EXPECT_FALSE(w.calls->micOn());
  EXPECT_TRUE(w.calls->cameraOn()) << "a video join turns the camera on";
  ASSERT_FALSE(w.calls->tiles().empty());
  // The first tile is the user's own, so it must show the muted microphone and the local camera
  // track.
  EXPECT_TRUE(w.calls->tiles()[0].micMuted);
  EXPECT_EQ(w.calls->tiles()[0].video, room.cameraTrack);
}

TEST(CallMedia, ACameraThatFailsAtJoinLeavesTheCameraOff) {
  CallWorld w;
  w.addPeer("bob");
  // The failure is in place before the room connects, so it is the automatic start of a video call
  // that fails and not a press of the button.
  w.rooms.prepare = [](FakeRoom& r) { r.failCamera = true; };
  w.calls->call("bob", "Bob", true);
  ASSERT_TRUE(w.run([&] { return !w.rooms.rooms.empty() && w.rooms.last().connected; }));
  w.settle();
  EXPECT_FALSE(w.calls->cameraOn());
  EXPECT_EQ(w.calls->localVideo(), nullptr);
  // The failed camera does not end the call, which keeps ringing bob.
  EXPECT_EQ(w.calls->phase(), Phase::outgoing());
}

TEST(CallMedia, TheLastSpeakerStaysWhileNobodySpeaks) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  createGroup(w.world.server, "g1", {"bob", "alice"});
  const std::string callID = await(bob.phone->api().startGroupCall("g1", false, "none", {})).call_id;
  await(bob.phone->sealCallKey(callID, "alice", crypto::randomBytes(32)));
  w.calls->joinGroupCall(callID, "g1", "Team", false, false);
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  FakeRoom& room = w.rooms.last();
  RoomParticipant p;
  // A participant's identity is the user and the device joined by a colon; the speaker is kept by
  // user, so "bob:phone" becomes "bob".
  p.identity = "bob:phone";
  p.speaking = true;
  room.state.remoteParticipants = {p};
  room.report(RoomEvent::speakersChanged);
  ASSERT_TRUE(waitUntil([&] { return w.calls->lastSpeakerID() == "bob"; }));
  room.state.remoteParticipants[0].speaking = false;
  // Now bob is silent and alice speaks. Her own voice must not make her the last speaker.
  room.state.localSpeaking = true;
  room.report(RoomEvent::speakersChanged);
  // Waiting for alice's own tile proves that the second report has been handled. Without it the
  // check below could pass on the state from before.
  ASSERT_TRUE(waitUntil([&] { return w.calls->tiles()[0].speaking; }));
  EXPECT_EQ(w.calls->lastSpeakerID(), "bob");
}

}  // namespace
}  // namespace plimo::test
