// Playlist covers: image covers made from a picture file, the return to the
// gradient, decoding a cover for display, and the serial chain that fetches
// the first tracks of playlists without an image cover so their embedded
// artwork can be shown.

#include "PlimoCrypto/PlaylistKeys.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/MusicWorker.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoTransport/Async.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

constexpr int kCoverMaxPixel = 1024;
constexpr int kCoverQuality = 88;

// The size is part of the key, so one cover decoded at two sizes keeps two entries: media id "ab"
// at 64 pixels gives "cover:ab@64".
QString coverCacheKey(const std::string& mediaID, int maxPixel) {
  return QStringLiteral("cover:") + QString::fromStdString(mediaID) + QLatin1Char('@') + QString::number(maxPixel);
}

// Order counts: "a","b" gives "a,b" and "b","a" gives "b,a", so a reordered preview list is a new
// one to primeCover.
std::string previewListKey(const std::vector<std::string>& ids) {
  std::string key;
  for (const std::string& id : ids) {
    if (!key.empty()) key += ',';
    key += id;
  }
  return key;
}

}  // namespace

// Uses no library state, because setCover calls it off the main thread. A picture that cannot be
// read and one that cannot be encoded both come back as nullopt.
std::optional<Bytes> MusicLibrary::coverJPEG(const QString& path) {
  // Decoding straight to the target size keeps big photos cheap; a forged
  // header is refused before anything is decoded.
  const QImage image = PictureDecode::readFile(path, QSize(kCoverMaxPixel, kCoverMaxPixel));
  if (image.isNull()) return std::nullopt;
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kCoverQuality);
  // JPEG has no alpha channel, so the picture is brought to an opaque format first.
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return std::nullopt;
  return Bytes(jpeg.begin(), jpeg.end());
}

// The playlist is patched last, once the sealed blob is uploaded and the plain JPEG stored under
// the id the server gave. A failure in an earlier step therefore leaves the playlist with the
// cover it had.
QCoro::Task<> MusicLibrary::setCover(std::string playlistID, QString imageFile) {
  const std::shared_ptr<APIClient> api = requireClient();
  // Taken before the first suspension, so that each ensureLive below can compare against the
  // object and session the call began with. Members are used again only after such a check.
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const Bytes key = co_await requireWritingKey(playlistID);
  struct Sealed {
    Bytes jpeg;
    Bytes sealed;
  };
  // The worker gets copies of the path and key and no pointer to the library. A bad picture
  // travels back as an empty optional and becomes the notAnImage error after the wait.
  auto sealing = offMainThread([imageFile, key]() -> std::optional<Sealed> {
    auto jpeg = coverJPEG(imageFile);
    if (!jpeg) return std::nullopt;
    // Sealing comes before the move in the next line, which empties jpeg; both forms are needed
    // later.
    Bytes sealed = PlaylistKeys::encrypt(*jpeg, key);
    return Sealed{std::move(*jpeg), std::move(sealed)};
  });
  std::optional<Sealed> made = co_await std::move(sealing);
  ensureLive(self, generation);
  if (!made) throw MusicFileError(MusicFileError::Kind::notAnImage);
  const std::string mediaID = co_await api->uploadPlaylistBlob(std::move(made->sealed));
  ensureLive(self, generation);
  co_await files_->storeImage(mediaID, made->jpeg);
  ensureLive(self, generation);
  PlaylistPatch patch;
  patch.coverKind = "image";
  patch.coverMediaID = std::optional<std::string>(mediaID);
  const PlaylistDetailDTO reply = co_await api->updatePlaylist(playlistID, std::move(patch));
  ensureLive(self, generation);
  ingest(reply);
}

// Needs neither a key nor an upload. The local playlist changes only through the server's reply,
// so a failed request leaves the cover as it was.
QCoro::Task<> MusicLibrary::clearCover(std::string playlistID) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  PlaylistPatch patch;
  patch.coverKind = "gradient";
  patch.coverMediaID = std::optional<std::string>();
  const PlaylistDetailDTO reply = co_await api->updatePlaylist(playlistID, std::move(patch));
  ensureLive(self, generation);
  ingest(reply);
}

// A null image stands for every failure: no image cover, no key, an ended session, or a file that
// cannot be opened or decoded. Null images are not cached, so a later call tries again.
QCoro::Task<QImage> MusicLibrary::playlistImage(Playlist playlist, int maxPixel) {
  const auto mediaID = playlist.imageCoverID();
  if (!mediaID) co_return QImage();
  const QString cacheKey = coverCacheKey(*mediaID, maxPixel);
  if (QImage cached = Thumbnails::cached(cacheKey); !cached.isNull()) co_return cached;
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  std::vector<Bytes> candidates;
  // Without a session no key is fetched, and openImage is asked with an empty candidate list.
  if (session_.api) {
    std::optional<Bytes> first;
    try {
      first = co_await key(playlist.id.rawValue());
    } catch (const std::exception&) {
      co_return QImage();
    }
    if (!self || self->generation_ != generation) co_return QImage();
    if (first) candidates = self->candidateKeys(*first);
  }
  // Another call may have stored the same cover while this one waited for the key.
  if (QImage cached = Thumbnails::cached(cacheKey); !cached.isNull()) co_return cached;
  MusicFiles::Opened opened;
  try {
    opened = co_await self->files_->openImage(*mediaID, candidates);
  } catch (const std::exception&) {
    co_return QImage();
  }
  if (!self || self->generation_ != generation) co_return QImage();
  self->noteOpened(playlist.id.rawValue(), opened.key);
  const QString file = opened.file;
  // Decoding runs on the thread pool with its own copies. Nothing after the wait touches the
  // library, so self is not checked again.
  QFuture<QImage> decoding = QtConcurrent::run([file, maxPixel] { return Thumbnails::downsample(file, maxPixel); });
  const QImage image = co_await decoding;
  if (!image.isNull()) Thumbnails::store(image, cacheKey);
  co_return image;
}

// Queues at most four preview tracks and returns at once; runPrimeQueue does the fetching.
void MusicLibrary::primeCover(const Playlist& playlist) {
  std::vector<std::string> ids = playlist.previewMediaIDs;
  if (ids.size() > 4) ids.resize(4);
  // These tests come before the insert below, so a playlist turned away here is not marked as
  // primed and can be offered again.
  if (!session_.api || playlist.imageCoverID() || ids.empty()) return;
  if (!priming_.insert(previewListKey(ids)).second) return;
  Playlist queued = playlist;
  queued.previewMediaIDs = ids;
  primeQueue_.push_back(std::move(queued));
  // A running chain picks up the new entry itself; a second one would fetch in parallel.
  if (primeRunning_) return;
  primeRunning_ = true;
  QPointer<MusicLibrary> self(this);
  spawn(this, [self](CancelToken) -> QCoro::Task<> {
    if (self) co_await self->runPrimeQueue();
  });
}

// The flag is cleared with no suspension after the last look at the queue, so an entry cannot be
// added in between and left without a runner.
QCoro::Task<> MusicLibrary::runPrimeQueue() {
  QPointer<MusicLibrary> self(this);
  while (self && !self->primeQueue_.empty()) {
    const Playlist playlist = self->primeQueue_.front();
    self->primeQueue_.pop_front();
    // Read anew for each playlist, so a change of session fails only the one in hand.
    const std::uint64_t generation = self->generation_;
    bool arrived = false;
    try {
      const std::optional<Bytes> first = co_await self->key(playlist.id.rawValue());
      ensureLive(self, generation);
      if (first) {
        for (const std::string& mediaID : playlist.previewMediaIDs) {
          try {
            const MusicFiles::Opened opened = co_await self->files_->openAudio(mediaID, self->candidateKeys(*first));
            ensureLive(self, generation);
            self->noteOpened(playlist.id.rawValue(), opened.key);
            if (co_await self->files_->artwork(mediaID)) arrived = true;
            ensureLive(self, generation);
          } catch (const MusicError& error) {
            // Being offline would fail the remaining tracks too, so it ends this playlist; other
            // music errors skip one track.
            if (error.kind() == MusicError::Kind::offline) throw;
          } catch (const std::exception&) {
            // One track that cannot be fetched does not stop the others.
          }
        }
      }
    } catch (const std::exception&) {
      continue;  // the session ended, or the playlist has no key
    }
    // Raised once per playlist, however many of its tracks brought artwork.
    if (self && self->generation_ == generation && arrived) self->raiseArtVersion();
  }
  if (self) self->primeRunning_ = false;
}

}  // namespace plimo
