// Call rooms with real media through the forwarding fake media server on
// 127.0.0.1: test tones and test pictures go out encrypted, the server
// forwards frames it cannot read (and checks that it cannot), and each room
// decodes the others' sound and picture. Every wait is bounded; nothing here
// asserts on time.

#include "LoopbackParticipants.h"

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::loopback;

namespace sig = plimo::room::signal;

TEST(RoomLoopback, TwoRoomsExchangeEncryptedSoundAndPictureThroughTheServer) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red");
  Participant bob(880, "blue");
  alice.join(server, "token-alice", kKeyText);
  bob.join(server, "token-bob", kKeyText);

  ASSERT_TRUE(waitUntil([&] { return alice.hasSubscribedVideo() && bob.hasSubscribedVideo(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return receivedToneAndPicture(alice) && receivedToneAndPicture(bob); }, kWaitMs))
      << whatArrived("alice", alice) << "\n" << whatArrived("bob", bob);

  EXPECT_NEAR(dominantFrequency(alice.received->lastSound()), 880, 10);
  EXPECT_NEAR(dominantFrequency(bob.received->lastSound()), 440, 10);
  const Colour aliceSees = *alice.received->lastPicture();
  const Colour bobSees = *bob.received->lastPicture();
  EXPECT_GT(aliceSees.b, 180);  // Bob's blue
  EXPECT_LT(aliceSees.r, 80);
  EXPECT_GT(bobSees.r, 180);  // Alice's red
  EXPECT_LT(bobSees.b, 80);

  // Each saw the other join with a microphone and a camera.
  const auto others = alice.room->snapshot().remoteParticipants;
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].identity, "u-bob:device-b");
  EXPECT_EQ(others[0].audioMuted, std::vector<bool>{false});
  ASSERT_EQ(others[0].video.size(), 1u);
  EXPECT_NE(others[0].video[0].track, nullptr);
  EXPECT_NE(std::find(alice.events.begin(), alice.events.end(), RoomEvent::trackSubscribed), alice.events.end());

  expectOnlyEncryptedFrames(server);
}

TEST(RoomLoopback, ARoomWithAnotherKeyDecodesNothingAndDerivesNoKeysPerFrame) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red");
  Participant eve(660, "green");
  alice.join(server, "token-alice", kKeyText);
  eve.join(server, "token-eve", kOtherKeyText, false);

  ASSERT_TRUE(waitUntil([&] { return eve.hasSubscribedVideo(); }, kWaitMs));
  // Wait until Eve's room has thrown away a good number of frames.
  auto dropped = [&] { return eve.room->media()->received()->dropped.load(); };
  ASSERT_TRUE(waitUntil([&] { return dropped() >= 50; }, kWaitMs));
  eve.watchPictures();
  const auto droppedBefore = dropped();
  ASSERT_TRUE(waitUntil([&] { return dropped() >= droppedBefore + 200; }, kWaitMs));
  // Hundreds of frames under a wrong key cost the key and one ratchet chain
  // per track that failed at the same moment (two here), never a key
  // derivation per frame.
  EXPECT_LE(eve.room->frameKeys()->derivations(), 1u + 2 * 2 * FrameKeyRing::kRatchetWindow);
  EXPECT_EQ(eve.room->media()->received()->passed.load(), 0u);
  EXPECT_EQ(eve.received->soundSamples(), 0u);
  EXPECT_FALSE(eve.received->lastPicture().has_value());
}

TEST(RoomLoopback, CameraOffStopsThePictureAndTheVideoStateReachesTheServer) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red");
  alice.join(server, "token-alice", kKeyText);
  auto sentVideo = [&] { return alice.room->media()->sentVideo()->passed.load(); };
  ASSERT_TRUE(waitUntil([&] { return sentVideo() > 5; }, kWaitMs));

  await(alice.room->setCameraEnabled(false, std::nullopt), kWaitMs);
  const std::string state = R"({"paused":true})";
  await(alice.room->publishData(Bytes(state.begin(), state.end()), "plimo.call.video-state.v1", true), kWaitMs);
  ASSERT_TRUE(waitUntil([&] { return !server.dataMessages().empty(); }, kWaitMs));
  EXPECT_EQ(server.dataMessages()[0].topic, "plimo.call.video-state.v1");
  EXPECT_EQ(server.dataMessages()[0].payload, state);
  const auto mutes = server.requestsOf(sig::SignalRequest::kMute);
  ASSERT_EQ(mutes.size(), 1u);
  EXPECT_TRUE(mutes[0].mute().muted());

  const auto stoppedAt = sentVideo();
  // The call goes on: half a second of sound leaves (25 packets), in which
  // a running camera would have sent several frames.
  const auto sentSound = [&] { return alice.room->media()->sentAudio()->passed.load(); };
  const auto soundBefore = sentSound();
  ASSERT_TRUE(waitUntil([&] { return sentSound() >= soundBefore + 25; }, kWaitMs));
  EXPECT_EQ(sentVideo(), stoppedAt);

  // On again: the capture starts anew.
  await(alice.room->setCameraEnabled(true, std::nullopt), kWaitMs);
  EXPECT_TRUE(waitUntil([&] { return sentVideo() > stoppedAt + 5; }, kWaitMs));
}

// A microphone that is open but delivers no sound yet (a sound server still
// bringing it up) must not hold back the camera started right after it.
TEST(RoomLoopback, TheCameraSendsWhileTheMicrophoneHasNotDeliveredAnySound) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red", [](room::RoomMediaOptions& media) {
    media.audioSource =
        "appsrc is-live=true format=time caps=\"audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1\"";
  });
  Participant bob(880, "blue");
  alice.join(server, "token-alice", kKeyText);
  ASSERT_TRUE(waitUntil([&] { return alice.room->media()->sentVideo()->passed.load() > 5; }, kWaitMs));
  EXPECT_EQ(alice.room->media()->sentAudio()->passed.load(), 0u);

  bob.join(server, "token-bob", kKeyText, false);
  ASSERT_TRUE(waitUntil([&] { return bob.hasSubscribedVideo(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] {
    bob.watchPictures();
    return bob.received->lastPicture().has_value();
  }, kWaitMs));
  EXPECT_GT(bob.received->lastPicture()->r, 180);  // Alice's red
}

TEST(RoomLoopback, EchoModeSendsARoomItsOwnToneAndPictureBack) {
  auto script = mediaScript();
  script.echo = true;
  FakeMediaServer server(script);
  Participant alice(520, "red");
  alice.join(server, "token-alice", kKeyText);
  ASSERT_TRUE(waitUntil([&] { return alice.hasSubscribedVideo(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return receivedToneAndPicture(alice); }, kWaitMs));
  EXPECT_NEAR(dominantFrequency(alice.received->lastSound()), 520, 10);
  EXPECT_GT(alice.received->lastPicture()->r, 180);
  const auto others = alice.room->snapshot().remoteParticipants;
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].identity, "echo");
  expectOnlyEncryptedFrames(server);
}

TEST(RoomLoopback, ALostServerEndsTheRoomAndReleasesCameraAndMicrophone) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red");
  alice.join(server, "token-alice", kKeyText);
  ASSERT_TRUE(waitUntil([&] { return alice.room->media()->sentVideo()->passed.load() > 3; }, kWaitMs));

  server.dropClients();
  ASSERT_TRUE(waitUntil(
      [&] { return std::find(alice.events.begin(), alice.events.end(), RoomEvent::disconnected) != alice.events.end(); },
      kWaitMs));
  // The media connections, and with them the capture, are gone.
  EXPECT_EQ(alice.room->media(), nullptr);
}

// The test server's local media server admits each call's tokens into that
// call's room: two calls at once never see each other.
TEST(RoomLoopback, AdmittedTokensJoinTheirOwnCallsRoomOnly) {
  FakeMediaServer::Script script;
  script.media = true;
  script.token = "";
  FakeMediaServer server(script);
  server.admit("lk.c1.a", "u-alice:a", "call-c1");
  server.admit("lk.c1.b", "u-bob:b", "call-c1");
  server.admit("lk.c2.e", "u-eve:e", "call-c2");
  Participant alice(440, "red");
  Participant bob(880, "blue");
  Participant eve(660, "green");
  alice.join(server, "lk.c1.a", kKeyText, false);
  eve.join(server, "lk.c2.e", kKeyText, false);
  bob.join(server, "lk.c1.b", kKeyText, false);

  ASSERT_TRUE(waitUntil([&] { return alice.received->soundSamples() >= 48000; }, kWaitMs));
  EXPECT_NEAR(dominantFrequency(alice.received->lastSound()), 880, 10);
  const auto others = alice.room->snapshot().remoteParticipants;
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].identity, "u-bob:b");
  EXPECT_TRUE(eve.room->snapshot().remoteParticipants.empty());
  EXPECT_EQ(eve.received->soundSamples(), 0u);

  // A token nobody admitted is refused at the door.
  Participant mallory(300, "white");
  RoomSettings settings;
  settings.encryption.sharedKey = kKeyText;
  EXPECT_THROW(await(mallory.room->connect(server.url(), "lk.c1.x", settings), kWaitMs), RoomError);
}
