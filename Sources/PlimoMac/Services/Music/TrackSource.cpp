#include "PlimoMac/Services/Music/TrackSource.h"

#include "PlimoMac/Services/Music/MusicLibrary.h"

namespace plimo {

namespace {

// The library's decrypted cache: a cached file at once, else downloaded and
// opened with the playlist's key.
class LibraryTrackSource final : public TrackSource {
 public:
  QCoro::Task<QString> localFile(PlaybackItem item) override {
    co_return co_await MusicLibrary::shared().audioFile(std::move(item));
  }
};

}  // namespace

std::shared_ptr<TrackSource> libraryTrackSource() { return std::make_shared<LibraryTrackSource>(); }

}  // namespace plimo
