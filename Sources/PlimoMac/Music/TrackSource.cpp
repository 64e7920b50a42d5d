/*
 * Provides the track source that has no files: awaiting its localFile() ends in a MusicError.
 */
#include "PlimoMac/Music/TrackSource.h"

#include "PlimoMac/Music/MusicLibrary.h"

namespace plimo {

namespace {

class UnavailableTrackSource final : public TrackSource {
 public:
  QCoro::Task<QString> localFile(PlaybackItem) override {
    throw MusicError(MusicError::Kind::notOnThisComputer);
    // Never reached, but co_return makes this a coroutine, so the error surfaces at co_await, not
    // at the call.
    co_return QString();
  }
};

}  // namespace

std::shared_ptr<TrackSource> unavailableTrackSource() { return std::make_shared<UnavailableTrackSource>(); }

}  // namespace plimo
