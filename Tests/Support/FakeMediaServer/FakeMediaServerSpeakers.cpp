/*
 * Turns per-packet audio levels into a short list of who is speaking. heard() only records the
 * latest loud packet of each sid, while changes() does the judging: it ranks the recent ones,
 * compares them with the active flags stored by its previous call and updates them. active() reads
 * those flags, so it moves only when changes() runs. One mutex guards the shared map throughout.
 */
#include "FakeMediaServer/FakeMediaServerSpeakers.h"

#include <algorithm>
#include <cmath>

namespace plimo::test {

namespace {
bool louderSpeakerFirst(const SpeakerActivity::Change& a, const SpeakerActivity::Change& b) { return a.level > b.level; }
}  // namespace

void SpeakerActivity::heard(const std::string& sid, int level, Time at) {
  // Quiet packets leave the record untouched, so speech ends only by the hold running out.
  if (level > options_.threshold) return;
  std::lock_guard guard(mutex_);
  Speaker& speaker = speakers_[sid];
  if (speaker.heardLoud && at < speaker.lastLoud) return;  // an older packet, late
  speaker.lastLoud = at;
  speaker.level = level;
  speaker.heardLoud = true;
}

// Erasing the entry also drops its active flag, so changes() reports no stop for this sid.
void SpeakerActivity::forget(const std::string& sid) {
  std::lock_guard guard(mutex_);
  speakers_.erase(sid);
}

std::vector<SpeakerActivity::Change> SpeakerActivity::changes(Time now) {
  std::lock_guard guard(mutex_);
  // Everyone heard loud within the hold, loudest first; the sid breaks ties
  // so the same levels always give the same speakers.
  std::vector<std::pair<int, std::string>> loud;
  for (const auto& [sid, speaker] : speakers_)
    if (speaker.heardLoud && now - speaker.lastLoud <= options_.hold) loud.emplace_back(speaker.level, sid);
  // Levels are dB below full scale, so ascending order puts the loudest first.
  std::sort(loud.begin(), loud.end());
  if (loud.size() > options_.maxActive) loud.resize(options_.maxActive);

  std::vector<Change> started;
  std::vector<Change> stopped;
  for (auto& [sid, speaker] : speakers_) {
    const bool active = std::any_of(loud.begin(), loud.end(), [&](const auto& entry) { return entry.second == sid; });
    if (active == speaker.active) continue;
    speaker.active = active;
    // Decibels become linear amplitude: level 20 gives 0.1. The value stays fixed until the
    // speaker stops, because unchanged speakers are skipped above.
    speaker.activeLevel = active ? static_cast<float>(std::pow(10.0, -speaker.level / 20.0)) : 0.0f;
    (active ? started : stopped).push_back({sid, speaker.activeLevel, active});
  }
  std::stable_sort(started.begin(), started.end(), louderSpeakerFirst);
  started.insert(started.end(), stopped.begin(), stopped.end());
  return started;
}

std::vector<SpeakerActivity::Change> SpeakerActivity::active() {
  std::lock_guard guard(mutex_);
  std::vector<Change> speaking;
  for (const auto& [sid, speaker] : speakers_)
    if (speaker.active) speaking.push_back({sid, speaker.activeLevel, true});
  std::stable_sort(speaking.begin(), speaking.end(), louderSpeakerFirst);
  return speaking;
}

}  // namespace plimo::test
