#pragma once

// Call rooms with test sources for the loopback tests: each participant sends
// a test tone and a test picture, and keeps what it decoded of the others.

#include "FakeMediaServer/FakeMediaServer.h"
#include "Harness/Await.h"
#include "Harness/SoundCheck.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace plimo::test::loopback {

inline const std::string kKeyText = "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA";
inline const std::string kOtherKeyText = "AAAAEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA";
inline constexpr int kWaitMs = 30000;

using plimo::test::dominantFrequency;

struct Colour {
  double r = 0, g = 0, b = 0;
};

struct PictureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// What one room decoded of the others: the last second of sound and the mean
// colour of the last picture.
struct Received {
  std::mutex mutex;
  std::vector<float> sound;
  std::size_t soundTotal = 0;
  std::optional<Colour> picture;
  PictureSize pictureSize;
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
    pictureSize = {frame.width, frame.height};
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
  PictureSize lastPictureSize() {
    std::lock_guard guard(mutex);
    return pictureSize;
  }
};

// One participant: a room with test sources and what it received.
struct Participant {
  std::shared_ptr<Received> received = std::make_shared<Received>();
  std::vector<RoomEvent> events;
  std::unique_ptr<SignalledRoom> room;

  // `adjust` changes the media options after the test sources are set.
  Participant(int frequency, const std::string& pattern,
              const std::function<void(room::RoomMediaOptions&)>& adjust = {}) {
    SignalledRoom::Options options;
    room::RoomMediaOptions media;
    media.audioSource = "audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(frequency);
    media.videoSourceOverride = "videotestsrc is-live=true pattern=" + pattern;
    media.loopbackOnly = true;
    if (adjust) adjust(media);
    media.output.onAudio = [received = received](const std::string&, const float* samples, std::size_t count) {
      received->addSound(samples, count);
    };
    options.media = media;
    room = std::make_unique<SignalledRoom>([this](RoomEvent event) { events.push_back(event); }, Clock::system(),
                                           options);
  }

  // The camera captures 320×180 (one layer) unless told otherwise.
  void join(FakeMediaServer& server, const std::string& token, const std::string& key, bool camera = true,
            std::optional<CameraCapture> capture = std::nullopt) {
    RoomSettings settings;
    settings.encryption.sharedKey = key;
    await(room->connect(server.url(), token, settings), kWaitMs);
    await(room->setMicrophoneEnabled(true), kWaitMs);
    if (!camera) return;
    if (!capture) {
      capture.emplace();
      capture->width = 320;
      capture->height = 180;
      capture->framesPerSecond = 15;
    }
    await(room->setCameraEnabled(true, *capture), kWaitMs);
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

// A publisher that sends a key frame of its own accord only every ten
// minutes: every picture a subscriber decodes starts at one it asked for.
inline void rareKeyFrames(room::RoomMediaOptions& media) { media.keyFrameSeconds = 600; }

inline FakeMediaServer::Script mediaScript() {
  FakeMediaServer::Script script;
  script.media = true;
  script.identities = {{"token-alice", "u-alice:device-a"},
                       {"token-bob", "u-bob:device-b"},
                       {"token-eve", "u-eve:device-e"}};
  script.lifetime = std::chrono::milliseconds(90000);
  return script;
}

inline bool receivedToneAndPicture(Participant& p) {
  p.watchPictures();
  return p.received->soundSamples() >= 48000 && p.received->lastPicture().has_value();
}

// What a participant heard, saw, sent and was asked for so far: the message
// of a wait for media that never came, telling which link of the chain held.
inline std::string whatArrived(const std::string& name, Participant& p) {
  const room::RoomMedia* media = p.room->media();
  if (!media) return name + ": no media";
  std::size_t tracks = 0;
  std::size_t videoTracks = 0;
  std::uint64_t decoded = 0;
  for (const auto& [sid, track] : media->subscribed()) {
    ++tracks;
    if (!track.video) continue;
    ++videoTracks;
    decoded += track.video->frames();
  }
  std::string text = name + ": " + std::to_string(tracks) + " tracks subscribed (" + std::to_string(videoTracks) +
                     " video), " + std::to_string(p.received->soundSamples()) + " samples heard, " +
                     std::to_string(decoded) + " pictures decoded";
  if (const auto& in = media->received())
    text += ", frames decrypted " + std::to_string(in->passed.load()) + " / refused " +
            std::to_string(in->dropped.load());
  if (const auto out = media->sentVideo())
    text += ", camera sent " + std::to_string(out->passed.load()) + " frames with " +
            std::to_string(out->keyFrames.load()) + " key frames for " + std::to_string(out->keyFrameRequests.load()) +
            " requests";
  if (const auto out = media->sentAudio())
    text += ", microphone sent " + std::to_string(out->passed.load()) + " frames";
  return text;
}

inline void expectOnlyEncryptedFrames(const FakeMediaServer& server) {
  const auto traffic = server.traffic();
  ASSERT_FALSE(traffic.empty());
  for (const auto& track : traffic) {
    SCOPED_TRACE(track.participantSid + "|" + track.trackSid);
    EXPECT_GT(track.frames, 0u);
    EXPECT_EQ(track.encryptedFrames + track.emptyFrames, track.frames);
  }
}

}  // namespace plimo::test::loopback
