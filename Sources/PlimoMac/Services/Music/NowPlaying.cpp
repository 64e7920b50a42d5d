/*
 * Builds the snapshot for the desktop display from the current item, the playing flag and the
 * output's position at the time of the call.
 */
#include "PlimoMac/Services/Music/NowPlaying.h"

#include "PlimoMac/Services/Music/AudioOutput.h"

#include <algorithm>

namespace plimo {

NowPlayingInfo nowPlayingInfo(const std::optional<PlaybackItem>& nowPlaying, bool isPlaying, const AudioOutput& output,
                              const ArtworkLookup& artwork) {
  NowPlayingInfo info;
  if (!nowPlaying) return info;
  info.state = isPlaying ? NowPlayingInfo::State::playing : NowPlayingInfo::State::paused;
  info.itemID = nowPlaying->id;
  info.title = nowPlaying->title;
  info.artist = nowPlaying->artist;
  // The longer length wins, so an output still reporting 0 leaves the item's: 0 and 215000 ms give
  // 215.0 seconds.
  info.durationSeconds = static_cast<double>(std::max(output.durationMs(), nowPlaying->durationMs)) / 1000.0;
  info.elapsedSeconds = static_cast<double>(output.positionMs()) / 1000.0;
  info.rate = isPlaying ? 1.0 : 0.0;
  if (artwork) info.artworkFile = artwork(nowPlaying->audioMediaID);
  return info;
}

}  // namespace plimo
