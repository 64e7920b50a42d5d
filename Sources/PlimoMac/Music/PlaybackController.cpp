/*
 * Turns playback commands into changes of the application state and the shared PlaybackClock.
 * Without an application state, starting and toggling do nothing, while seek() still moves the
 * clock.
 */
#include "PlimoMac/Music/PlaybackController.h"

#include "PlimoMac/Media/PlaybackClock.h"
#include "PlimoMac/State/AppState.h"

namespace plimo {

PlaybackController::PlaybackController(AppState& app) : app_(&app) {}

void PlaybackController::play(const PlaybackItem& item) {
  if (!app_) return;
  // The item and the zero position are set before the playing flag, so whoever reacts to that flag
  // already finds the new item at its start.
  app_->setNowPlaying(item);
  PlaybackClock::shared().setPositionMs(0);
  app_->setIsPlaying(true);
}

void PlaybackController::playLocalFile(const PlaybackItem& item, const QString&) {
  if (!app_) return;
  app_->setNowPlaying(item);
  PlaybackClock::shared().setPositionMs(0);
  app_->setIsPlaying(true);
}

void PlaybackController::togglePlayPause() {
  if (!app_ || !app_->nowPlaying()) return;
  app_->setIsPlaying(!app_->isPlaying());
}

void PlaybackController::seek(std::int64_t positionMs) { PlaybackClock::shared().setPositionMs(positionMs); }

void PlaybackController::stop() {
  // Emptied even when the application state is gone.
  played.clear();
  if (!app_) return;
  app_->setLoadingAudioID(std::nullopt);
  app_->setIsPlaying(false);
  PlaybackClock::shared().setPositionMs(0);
  app_->setNowPlaying(std::nullopt);
  app_->setQueue({});
}

}  // namespace plimo
