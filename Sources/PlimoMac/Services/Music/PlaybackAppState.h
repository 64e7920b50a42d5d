#pragma once

// What the session's player needs of the application state: the queue and
// what plays, which it reads and writes; the repeat mode and the shuffle
// switch, which it reads; and three reports back: an item's measured
// duration, a failure to show, and the end of a chat message's audio. The
// player slice of the application state implements this and owns the
// player, so it outlives it. Every set is one published change. Main thread
// only.

#include "PlimoModels/MusicModels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class PlaybackAppState {
 public:
  virtual ~PlaybackAppState() = default;

  virtual const std::vector<PlaybackItem>& queue() const = 0;
  virtual void setQueue(std::vector<PlaybackItem> value) = 0;
  virtual const std::optional<PlaybackItem>& nowPlaying() const = 0;
  virtual void setNowPlaying(std::optional<PlaybackItem> value) = 0;
  virtual bool isPlaying() const = 0;
  virtual void setIsPlaying(bool value) = 0;
  // The audio of this media id is being fetched or opened.
  virtual void setLoadingAudioID(std::optional<std::string> value) = 0;
  virtual RepeatMode repeatMode() const = 0;
  virtual bool shuffle() const = 0;

  // The measured duration of an item, once its audio is loaded; the id by
  // value, as it may be the now-playing item's, which this replaces.
  virtual void noteDuration(std::int64_t durationMs, std::string itemID) = 0;
  // Shows a notice that something went wrong, titled `title`.
  virtual void showProblem(std::string title, std::string detail) = 0;
  // A chat message's audio, played outside the queue, reached its end.
  virtual void chatAudioFinished() = 0;
};

}  // namespace plimo
