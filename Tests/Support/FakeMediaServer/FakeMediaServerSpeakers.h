#pragma once

// Who is speaking in the fake media server's rooms, told from the audio level
// every published Opus packet carries in its header extension (RFC 6464: 0 is
// the loudest, 127 silence, in dB below full scale), never from the sound
// itself, which the server cannot read. A participant speaks while a packet
// at or above the threshold came within the hold; the loudest few are
// reported.
//
// Packets are heard on streaming threads; the changes are collected on the
// main thread.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plimo::test {

class SpeakerActivity {
 public:
  using Time = std::chrono::steady_clock::time_point;

  struct Options {
    // A packet at most this many dB below full scale counts as speech.
    int threshold = 45;
    // How long a speaker stays active after its last loud packet, so the
    // pauses between words do not flicker.
    std::chrono::milliseconds hold{600};
    // At most this many are active at once, the loudest.
    std::size_t maxActive = 3;
  };

  // One participant who started or stopped speaking; `level` runs from 0
  // (silence) to 1 (full scale).
  struct Change {
    std::string sid;
    float level = 0;
    bool active = false;
  };

  SpeakerActivity() : SpeakerActivity(Options{}) {}
  explicit SpeakerActivity(Options options) : options_(options) {}

  // A packet of `sid` at `level` dB below full scale arrived at `at`.
  void heard(const std::string& sid, int level, Time at);
  // The participant left; it is not reported again.
  void forget(const std::string& sid);
  // Who started (loudest first) or stopped speaking since the last call.
  std::vector<Change> changes(Time now);
  // Who speaks as of the last changes(), loudest first: what a newcomer is
  // told.
  std::vector<Change> active();

 private:
  struct Speaker {
    Time lastLoud{};
    int level = 127;  // of the last loud packet
    bool heardLoud = false;
    bool active = false;
    float activeLevel = 0;  // as last reported
  };

  Options options_;
  std::mutex mutex_;
  std::map<std::string, Speaker> speakers_;
};

}  // namespace plimo::test
