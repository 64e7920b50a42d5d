#pragma once

// What a player under test plays through: an audio output that opens any
// file but the ones it is told are broken (or none, without a sound device)
// and plays nothing, a track source
// whose answers the test sets (and can hold back), and media controls that
// record what the desktop would show.

#include "PlimoMac/Services/Music/PlaybackServices.h"
#include "PlimoTransport/Async.h"

#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace plimo::test {

class FakeAudioOutput final : public AudioOutput {
 public:
  QCoro::Task<> loadFile(QString path) override {
    stop();
    log.push_back("load " + path.toStdString());
    if (broken.count(path.toStdString())) throw AudioError("broken file");
    if (noDevice) throw AudioError("no sound device", AudioError::Kind::noOutput);
    loaded = path.toStdString();
    const auto known = durations.find(*loaded);
    duration = known != durations.end() ? known->second : 180000;
    co_return;
  }
  void play() override {
    log.push_back("play");
    playing = loaded.has_value();
  }
  void pause() override {
    log.push_back("pause");
    playing = false;
  }
  void stop() override {
    if (loaded) log.push_back("stop");
    loaded.reset();
    playing = false;
    position = 0;
    duration = 0;
  }
  void seek(std::int64_t ms) override {
    log.push_back("seek " + std::to_string(ms));
    if (loaded) position = ms;
    if (onProgress) onProgress(ms);
  }
  std::int64_t positionMs() const override { return loaded ? position : 0; }
  std::int64_t durationMs() const override { return loaded ? duration : 0; }
  bool isPlaying() const override { return playing; }
  float volume() const override { return level; }
  void setVolume(float value) override { level = value; }

  // The loaded file plays to its end.
  void finish() {
    playing = false;
    if (onFinish) onFinish();
  }

  std::vector<std::string> log;
  std::set<std::string> broken;
  // No sound device can be opened: every load fails for it.
  bool noDevice = false;
  std::map<std::string, std::int64_t> durations;
  std::optional<std::string> loaded;
  bool playing = false;
  std::int64_t position = 0;
  std::int64_t duration = 0;
  float level = 1;
};

// Answers "/music/<audio media id>.mp3" for every item unless told otherwise.
class FakeTrackSource final : public TrackSource {
 public:
  QCoro::Task<QString> localFile(PlaybackItem item) override {
    asked.push_back(item.id);
    while (held.count(item.id)) co_await sleep(std::chrono::milliseconds(2));
    answered.push_back(item.id);
    if (const auto failure = failures.find(item.id); failure != failures.end()) std::rethrow_exception(failure->second);
    co_return QString::fromStdString("/music/" + item.audioMediaID + ".mp3");
  }

  std::vector<std::string> asked;
  // Items whose answer waits until the test erases them.
  std::set<std::string> held;
  // Items answered (a file or a failure), in the order the answers went out;
  // the player takes each answer up in the same step.
  std::vector<std::string> answered;
  std::map<std::string, std::exception_ptr> failures;
};

class FakeMediaControls final : public MediaControls {
 public:
  void attach(const void* who, Client made) override {
    owner = who;
    client = std::move(made);
  }
  void detach(const void* who) override {
    if (who != owner) return;
    owner = nullptr;
    client = {};
  }
  void publish(const NowPlayingInfo& info) override { published.push_back(info); }
  void seeked(std::int64_t positionMs) override { seeks.push_back(positionMs); }

  const void* owner = nullptr;
  Client client;
  std::vector<NowPlayingInfo> published;
  std::vector<std::int64_t> seeks;
};

// The parts of one player, kept by the test while the player uses them.
struct FakePlayback {
  FakeAudioOutput* output = nullptr;
  std::shared_ptr<FakeTrackSource> tracks = std::make_shared<FakeTrackSource>();
  FakeMediaControls controls;
  std::vector<std::size_t> picks;  // what the random pick returns, in turn; then 0

  PlaybackServices services() {
    PlaybackServices made;
    auto fake = std::make_unique<FakeAudioOutput>();
    output = fake.get();
    made.output = std::move(fake);
    made.tracks = tracks;
    made.controls = &controls;
    made.spaceKey = false;
    made.pick = [this](std::size_t bound) {
      std::size_t at = 0;
      if (!picks.empty()) {
        at = picks.front();
        picks.erase(picks.begin());
      }
      if (at >= bound) throw std::logic_error("pick out of range");
      return at;
    };
    return made;
  }
};

}  // namespace plimo::test
