/*
 * Resets the player fields of AppState; once that object is gone the weak pointer is null and
 * stop() does nothing.
 */
#include "PlimoMac/PlaybackController.h"

#include "PlimoMac/State/AppState.h"

namespace plimo {

PlaybackController::PlaybackController(AppState& app) : app_(&app) {}

void PlaybackController::stop() {
  if (!app_) return;
  app_->setLoadingAudioID(std::nullopt);
  app_->setIsPlaying(false);
  app_->setNowPlaying(std::nullopt);
  app_->setQueue({});
}

}  // namespace plimo
