#pragma once

// What the desktop's now-playing display shows, and the commands its media
// keys and remote controls send back. The player publishes a snapshot after
// every change it makes; between snapshots the desktop advances the elapsed
// time by the rate.

#include "PlimoModels/MusicModels.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plimo {

class AudioOutput;

namespace RemoteCommands {

struct Command {
  enum class Kind { seek, play, pause, toggle, next, previous };
  Kind kind;
  double seconds = 0;  // the position asked for by seek

  friend bool operator==(const Command&, const Command&) = default;
};

}  // namespace RemoteCommands

struct NowPlayingInfo {
  enum class State { stopped, playing, paused };
  State state = State::stopped;
  // The rest is set only when something is current.
  std::string itemID;
  std::string title;
  std::optional<std::string> artist;  // only when the item has one
  double durationSeconds = 0;  // the longer of the file's and the item's
  double elapsedSeconds = 0;
  double rate = 0;  // 1 while playing
  // A picture file of the cover already shown large, if any.
  std::optional<QString> artworkFile;

  friend bool operator==(const NowPlayingInfo&, const NowPlayingInfo&) = default;
};

// The cover picture the views have already prepared for an audio media id;
// it is never loaded for the display's sake.
using ArtworkLookup = std::function<std::optional<QString>(const std::string& audioMediaID)>;

NowPlayingInfo nowPlayingInfo(const std::optional<PlaybackItem>& nowPlaying, bool isPlaying, const AudioOutput& output,
                              const ArtworkLookup& artwork);

// The desktop side: shows the snapshots and delivers the commands. The
// player attaches itself when it is made and detaches when it goes, so a
// command never reaches a player that no longer exists.
class MediaControls {
 public:
  virtual ~MediaControls() = default;

  struct Client {
    std::function<void(RemoteCommands::Command)> handle;
    std::function<std::int64_t()> positionMs;  // the output's live position
  };
  virtual void attach(const void* owner, Client client) = 0;
  // Only the owner that attached last can detach.
  virtual void detach(const void* owner) = 0;
  virtual void publish(const NowPlayingInfo& info) = 0;
  // The position jumped (a seek); the display resynchronises.
  virtual void seeked(std::int64_t positionMs) = 0;
};

}  // namespace plimo
