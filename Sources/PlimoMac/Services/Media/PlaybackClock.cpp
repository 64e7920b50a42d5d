/*
 * Keeps one position in an object never destroyed, and signals each write, even an equal one.
 */
#include "PlimoMac/Services/Media/PlaybackClock.h"

namespace plimo {

PlaybackClock& PlaybackClock::shared() {
  static PlaybackClock* clock = new PlaybackClock();
  return *clock;
}

void PlaybackClock::setPositionMs(std::int64_t value) {
  positionMs_ = value;
  emit positionMsChanged();
}

}  // namespace plimo
