// The player state kept in the application state. Chat audio, round videos
// and the queue's operations come with the playback glue; stopping is here
// because sign-out needs it.

#include "PlimoMac/PlaybackController.h"
#include "PlimoMac/State/AppState.h"

namespace plimo {

void AppState::stopPlayback() {
  if (playback_) {
    playback_->stop();
  } else {
    setIsPlaying(false);
    setNowPlaying(std::nullopt);
    setQueue({});
  }
  currentChatAudio_.reset();
  setShowingPlayer(false);
  if (inspectorMode_ == InspectorMode::nowPlaying) setInspectorVisible(false);
}

void AppState::musicLibraryEvent(const std::string&, const Json&) {
  // Playlist events are applied by the music library once it syncs playlists.
}

}  // namespace plimo
