// Call rooms with real media through the forwarding fake media server on
// 127.0.0.1: test tones and test pictures go out encrypted, the server
// forwards frames it cannot read (and checks that it cannot), and each room
// decodes the others' sound and picture. Every wait is bounded; nothing here
// asserts on time.

#include "FakeMediaServer/FakeMediaServer.h"
#include "Harness/Await.h"
#include "PlimoMac/Calls/SignalledRoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

using namespace plimo;
using namespace plimo::test;

namespace {

namespace sig = plimo::room::signal;

const std::string kKeyText = "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA";
const std::string kOtherKeyText = "AAAAEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA";
constexpr int kWaitMs = 30000;

// The power of one frequency in a block of samples (Goertzel).
double powerAt(const std::vector<float>& samples, double frequency, double rate) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0, s2 = 0;
  for (const float x : samples) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The strongest frequency between 200 and 2000 Hz, to 2 Hz.
double dominantFrequency(const std::vector<float>& samples) {
  double best = 0, bestPower = -1;
  for (double f = 200; f <= 2000; f += 2) {
    const double power = powerAt(samples, f, 48000);
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

struct Colour {
  double r = 0, g = 0, b = 0;
};

// What one room decoded of the others: the last second of sound and the mean
// colour of the last picture.
struct Received {
  std::mutex mutex;
  std::vector<float> sound;
  std::size_t soundTotal = 0;
  std::optional<Colour> picture;
  std::uint64_t pictures = 0;

  void addSound(const float* samples, std::size_t count) {
    std::lock_guard guard(mutex);
    sound.insert(sound.end(), samples, samples + count);
    soundTotal += count;
    if (sound.size() > 48000) sound.erase(sound.begin(), sound.end() - 48000);
  }
  void addPicture(const room::VideoFrame& frame) {
    Colour mean;
    const std::size_t pixels = static_cast<std::size_t>(frame.width) * frame.height;
    for (std::size_t i = 0; i < pixels; ++i) {
      mean.r += frame.rgba[i * 4];
      mean.g += frame.rgba[i * 4 + 1];
      mean.b += frame.rgba[i * 4 + 2];
    }
    mean.r /= pixels;
    mean.g /= pixels;
    mean.b /= pixels;
    std::lock_guard guard(mutex);
    picture = mean;
    ++pictures;
  }
  std::vector<float> lastSound() {
    std::lock_guard guard(mutex);
    return sound;
  }
  std::size_t soundSamples() {
    std::lock_guard guard(mutex);
    return soundTotal;
  }
  std::optional<Colour> lastPicture() {
    std::lock_guard guard(mutex);
    return picture;
  }
};

// One participant: a room with test sources and what it received.
struct Participant {
  std::shared_ptr<Received> received = std::make_shared<Received>();
  std::vector<RoomEvent> events;
  std::unique_ptr<SignalledRoom> room;

  Participant(int frequency, const std::string& pattern) {
    SignalledRoom::Options options;
    room::RoomMediaOptions media;
    media.audioSource = "audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(frequency);
    media.videoSourceOverride = "videotestsrc is-live=true pattern=" + pattern;
    media.loopbackOnly = true;
    media.output.onAudio = [received = received](const std::string&, const float* samples, std::size_t count) {
      received->addSound(samples, count);
    };
    options.media = media;
    room = std::make_unique<SignalledRoom>([this](RoomEvent event) { events.push_back(event); }, Clock::system(),
                                           options);
  }

  void join(FakeMediaServer& server, const std::string& token, const std::string& key, bool camera = true) {
    RoomSettings settings;
    settings.encryption.sharedKey = key;
    await(room->connect(server.url(), token, settings), kWaitMs);
    await(room->setMicrophoneEnabled(true), kWaitMs);
    if (!camera) return;
    CameraCapture capture;
    capture.width = 320;
    capture.height = 180;
    capture.framesPerSecond = 15;
    await(room->setCameraEnabled(true, capture), kWaitMs);
  }

  // Sends every subscribed picture to `received` as it arrives.
  void watchPictures() {
    for (const auto& [sid, track] : room->media()->subscribed())
      if (track.video)
        track.video->setSink([received = received](const room::VideoFrame& frame) { received->addPicture(frame); });
  }

  bool hasSubscribedVideo() const {
    for (const auto& [sid, track] : room->media()->subscribed())
      if (track.video) return true;
    return false;
  }
};

FakeMediaServer::Script mediaScript() {
  FakeMediaServer::Script script;
  script.media = true;
  script.identities = {{"token-alice", "u-alice:device-a"},
                       {"token-bob", "u-bob:device-b"},
                       {"token-eve", "u-eve:device-e"}};
  script.lifetime = std::chrono::milliseconds(90000);
  return script;
}

bool receivedToneAndPicture(Participant& p) {
  p.watchPictures();
  return p.received->soundSamples() >= 48000 && p.received->lastPicture().has_value();
}

void expectOnlyEncryptedFrames(const FakeMediaServer& server) {
  const auto traffic = server.traffic();
  ASSERT_FALSE(traffic.empty());
  for (const auto& track : traffic) {
    SCOPED_TRACE(track.participantSid + "|" + track.trackSid);
    EXPECT_GT(track.frames, 0u);
    EXPECT_EQ(track.encryptedFrames + track.emptyFrames, track.frames);
  }
}

}  // namespace

TEST(RoomLoopback, TwoRoomsExchangeEncryptedSoundAndPictureThroughTheServer) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red");
  Participant bob(880, "blue");
  alice.join(server, "token-alice", kKeyText);
  bob.join(server, "token-bob", kKeyText);

  ASSERT_TRUE(waitUntil([&] { return alice.hasSubscribedVideo() && bob.hasSubscribedVideo(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return receivedToneAndPicture(alice) && receivedToneAndPicture(bob); }, kWaitMs));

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
  spin(500);
  EXPECT_EQ(sentVideo(), stoppedAt);

  // On again: the capture starts anew.
  await(alice.room->setCameraEnabled(true, std::nullopt), kWaitMs);
  EXPECT_TRUE(waitUntil([&] { return sentVideo() > stoppedAt + 5; }, kWaitMs));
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
