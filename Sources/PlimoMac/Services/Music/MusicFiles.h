#pragma once

// The decrypted music cache: one flat folder ("PlimoMusic" in the user's
// caches) holding the plain audio, cover images and embedded artwork of the
// music library, each named after its media id (see MusicCacheNames). A media
// object is downloaded once ("playlists/audio/<id>"), opened with the first
// candidate key that authenticates it, and written; afterwards it is answered
// from the folder without keys or network. Two requests for one media id
// while it is fetched share the download.
//
// The folder holds end-to-end content: it is created 0700, files 0600, and it
// is refused (nothing cached, every write fails) when it is a symbolic link
// or another user's. Nothing is evicted; wipe() at sign-out empties it, and a
// fetch that finishes after a wipe throws its plaintext away instead of
// moving it into place.
//
// Lives on the main thread. Decryption and file writes run on worker threads;
// the main thread only records fetches and moves finished files into place.

#include "PlimoMac/Services/Music/MusicTags.h"
#include "PlimoModels/Bytes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QIODevice;

namespace plimo {

class APIClient;

class MusicFiles : public QObject {
 public:
  // Uses `folder` (created when missing); an empty folder caches nothing.
  explicit MusicFiles(QString folder, QObject* parent = nullptr);
  ~MusicFiles() override;

  // The instance of the application, on standardFolder().
  static MusicFiles& shared();
  // "PlimoMusic" in the user's caches folder; never the shared temporary
  // folder. Empty when there is no caches folder.
  static QString standardFolder();

  const QString& folder() const { return folder_; }
  // The folder exists, is a real folder and is ours.
  bool isUsable() const;

  void setApi(std::shared_ptr<APIClient> api) { api_ = std::move(api); }
  const std::shared_ptr<APIClient>& api() const { return api_; }

  // The decrypted audio of a media id, trying mp3, m4a, ogg, flac and wav in
  // that order. File-existence checks only.
  std::optional<QString> cachedAudio(const std::string& mediaID) const;
  std::optional<QString> cachedImage(const std::string& mediaID) const;
  // The artwork already extracted for a media id ("<id>.art", not empty);
  // extracts nothing.
  std::optional<QString> cachedArtwork(const std::string& mediaID) const;

  // The decrypted audio (or cover image) of a media id: from the folder,
  // else by joining a fetch under way, else by a new download opened with
  // the first fitting key of `keys`. Throws MusicError noKey (no keys),
  // offline (no client, or the session ended meanwhile), wrongKey (no key
  // fits; nothing written), the client's APIError, or MusicFileError.
  QCoro::Task<QString> audio(std::string mediaID, std::vector<Bytes> keys);
  QCoro::Task<QString> image(std::string mediaID, std::vector<Bytes> keys);

  // The same, also naming the key that opened a new download (none when the
  // file came from the folder), so the library learns which keys really fit.
  struct Opened {
    QString file;
    std::optional<Bytes> key;
  };
  QCoro::Task<Opened> openAudio(std::string mediaID, std::vector<Bytes> keys);
  QCoro::Task<Opened> openImage(std::string mediaID, std::vector<Bytes> keys);

  // The artwork embedded in the cached audio of a media id: extracted once
  // into "<id>.art", or remembered as absent by the empty "<id>.none". None
  // when the audio is not cached. Never throws.
  QCoro::Task<std::optional<QString>> artwork(std::string mediaID);

  // Puts plaintext the user has just uploaded into the cache under its new
  // media id (audio named by its container, covers as ".img"). False when it
  // could not be written, or the session ended meanwhile.
  QCoro::Task<bool> storeAudio(std::string mediaID, Bytes plain);
  QCoro::Task<bool> storeImage(std::string mediaID, Bytes plain);
  // The same from the sealed media just uploaded, opened with its key a
  // slice at a time: the plaintext is never whole in memory, and what is
  // cached is exactly what was uploaded.
  QCoro::Task<bool> storeSealedAudio(std::string mediaID, QByteArray sealed, Bytes key);

  // Empties the folder (and makes it again), and makes every fetch and store
  // under way drop its result.
  void wipe();

  // Covers still being written into the folder by another thread (the drawn
  // covers of the demonstration): a look for a cover or an image waits until
  // that work is done.
  void setFilling(QFuture<void> filling) { filling_ = std::move(filling); }

  // What one download and decryption leaves behind before it is moved into
  // place: the plaintext in a private temporary file of the folder.
  struct Staged {
    QString temporaryPath;
    QString finalName;
    std::size_t keyIndex = 0;
  };
  enum class Kind { audio, image };
  // Opens the downloaded file `sealed` with the first fitting key, a slice
  // at a time, into a temporary file in `folder`: neither the media nor its
  // plaintext is ever whole in memory. Any thread. Throws MusicError
  // wrongKey or MusicFileError writeFailed.
  static Staged stage(const QString& folder, const std::string& mediaID, const QString& sealed,
                      const std::vector<Bytes>& keys, Kind kind);
  // The same from a device open for reading (the sealed media in memory).
  static Staged stage(const QString& folder, const std::string& mediaID, QIODevice& sealed,
                      const std::vector<Bytes>& keys, Kind kind);
  // Moves a staged file into place (replacing what was there); false when that failed.
  static bool commit(const QString& folder, const Staged& staged);

 private:
  struct Fetch;

  // Waits for a filling under way; false when this object went away meanwhile.
  QCoro::Task<bool> waitForFilling();
  QCoro::Task<Opened> fetch(std::string mediaID, std::vector<Bytes> keys, Kind kind);
  QCoro::Task<bool> store(std::string mediaID, Bytes plain, Kind kind);
  QString path(const std::string& name) const { return folder_ + QLatin1Char('/') + QString::fromStdString(name); }
  void prepareFolder();

  QString folder_;
  std::shared_ptr<APIClient> api_;
  std::map<std::string, std::shared_ptr<Fetch>> inflight_;
  std::optional<QFuture<void>> filling_;
  // Advances at every wipe: work that started before it drops its result.
  std::uint64_t generation_ = 0;
};

}  // namespace plimo
