#pragma once

// What the session's player is made with. Each part left empty takes the
// application's own: the real audio output, the MPRIS service on the session
// bus, the user's defaults, the system random generator, the space-bar
// monitor. Tests replace them.

#include "PlimoMac/Services/Music/AudioOutput.h"
#include "PlimoMac/Services/Music/NowPlaying.h"
#include "PlimoMac/Services/Music/TrackSource.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace plimo {

class UserDefaults;

struct PlaybackServices {
  std::unique_ptr<AudioOutput> output;
  // None: the music library's decrypted cache (a cached file at once, else
  // downloaded and opened with the playlist's key).
  std::shared_ptr<TrackSource> tracks;
  MediaControls* controls = nullptr;
  UserDefaults* defaults = nullptr;
  // None: the artwork of a track whose cover has been shown large.
  ArtworkLookup artwork;
  // An index below the bound, uniformly.
  std::function<std::size_t(std::size_t bound)> pick;
  bool spaceKey = true;
};

}  // namespace plimo
