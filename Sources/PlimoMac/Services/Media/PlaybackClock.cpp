#include "PlimoMac/Services/Media/PlaybackClock.h"

#include <QJSEngine>

namespace plimo {

PlaybackClock& PlaybackClock::shared() {
  static PlaybackClock* clock = new PlaybackClock();
  return *clock;
}

void PlaybackClock::setPositionMs(std::int64_t value) {
  positionMs_ = value;
  emit positionMsChanged();
}

PlaybackClock* PlaybackClock::create(QQmlEngine*, QJSEngine*) {
  PlaybackClock* object = &shared();
  QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
  return object;
}

}  // namespace plimo
