#pragma once

// Where the player gets the decrypted local file of a queue item. The music
// library's cache answers in the application; tests hand in their own.

#include "PlimoModels/MusicModels.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace plimo {

class TrackSource {
 public:
  virtual ~TrackSource() = default;
  // The path of the item's plain audio file on this computer. Throws the
  // music library's errors (no key, wrong key, offline, ...) or the server's
  // when there is none; the caller shows them with MusicLibrary::describe().
  virtual QCoro::Task<QString> localFile(PlaybackItem item) = 0;
};

// The music library's decrypted cache.
std::shared_ptr<TrackSource> libraryTrackSource();

}  // namespace plimo
