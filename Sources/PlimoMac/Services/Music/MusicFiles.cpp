/*
 * Fetches sealed music media, decrypts it and keeps the plaintext in a private folder. A request
 * looks in the folder first, then joins a running fetch of the same id, then downloads; stage()
 * decrypts on a worker thread into a temporary file, and commit() renames it into place on the
 * main thread. Uploaded media and extracted artwork take the same temporary-then-rename path.
 * After work that can outlast the object or the session, the coroutines check a QPointer and
 * generation_ before they touch the folder or a member again.
 */
#include "PlimoMac/Services/Music/MusicFiles.h"

#include "PlimoCrypto/PlaylistKeys.h"
#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Services/Music/MusicError.h"
#include "PlimoMac/Services/Music/MusicWorker.h"
#include "PlimoModels/MusicCacheNames.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <coroutine>
#include <cstdio>
#include <exception>

#include <sys/stat.h>
#include <unistd.h>

namespace plimo {

namespace {

// Writes bytes to a new private temporary file of the folder (0600 from its
// first byte; the name starts with "." so it never looks like a media id).
// Empty on failure.
QString writeTemporary(const QString& folder, const Bytes& bytes) {
  // The temporary file sits in the target folder itself, so the later rename stays within one
  // filesystem.
  QTemporaryFile file(folder + QStringLiteral("/.incoming-XXXXXX"));
  // The file must outlive this object, so the failure path below has to delete it by hand.
  file.setAutoRemove(false);
  if (!file.open()) return {};
  const auto size = static_cast<qint64>(bytes.size());
  // The flush belongs to the test: a full disk may show only when buffered bytes are really
  // written.
  const bool written = file.write(reinterpret_cast<const char*>(bytes.data()), size) == size && file.flush();
  const QString path = file.fileName();
  file.close();
  if (!written) {
    QFile::remove(path);
    return {};
  }
  return path;
}

}  // namespace

// One download under way; later askers of the same media id wait for it.
struct MusicFiles::Fetch {
  // The fetch that created this record fills in file and openedKey, or error, and only then calls
  // finish(). It is held by shared_ptr, so it outlives its entry in inflight_.
  bool done = false;
  QString file;
  std::optional<Bytes> openedKey;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  // done is set before anyone is woken, so a later asker does not suspend. The list is emptied as
  // it is taken, so each handle is resumed once, and from the event loop, not inside the finishing
  // fetch.
  void finish() {
    done = true;
    for (const std::coroutine_handle<> waiter : std::exchange(waiters, {}))
      postToEventLoop([waiter] { waiter.resume(); });
  }

  // Holds only a reference, so the awaiting coroutine must keep its own shared_ptr to the Fetch.
  struct Done {
    Fetch& fetch;
    bool await_ready() const noexcept { return fetch.done; }
    void await_suspend(std::coroutine_handle<> waiter) { fetch.waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };

  // The starter and all who joined get the same outcome, including the same exception.
  Opened result() const {
    if (error) std::rethrow_exception(error);
    return Opened{file, openedKey};
  }
};

MusicFiles::MusicFiles(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
  prepareFolder();
}

MusicFiles::~MusicFiles() = default;

MusicFiles& MusicFiles::shared() {
  static MusicFiles* files = new MusicFiles(standardFolder());
  return *files;
}

QString MusicFiles::standardFolder() {
  const QString caches = AppFolders::caches();
  // Empty stays empty; appending the name would otherwise give "/PlimoMusic" at the root of the
  // disk.
  return caches.isEmpty() ? QString() : caches + QStringLiteral("/PlimoMusic");
}

// chmod follows symbolic links, so isUsable() has to be asked first; otherwise the mode of a
// link's target could change.
void MusicFiles::prepareFolder() {
  if (folder_.isEmpty()) return;
  AppFolders::makePrivateFolder(folder_);
  // An existing folder of ours is made private too (an older build may have
  // made it with the umask's mode).
  if (isUsable()) ::chmod(QFile::encodeName(folder_).constData(), 0700);
}

// lstat looks at the link itself, so a symbolic link to a directory fails S_ISDIR. Callers ask
// again before each use, because the folder can change while the program runs.
bool MusicFiles::isUsable() const {
  if (folder_.isEmpty()) return false;
  struct stat info {};
  if (::lstat(QFile::encodeName(folder_).constData(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

std::optional<QString> MusicFiles::cachedAudio(const std::string& mediaID) const {
  if (!isUsable()) return std::nullopt;
  for (const std::string_view extension : MusicCacheNames::kAudioExtensions) {
    const auto name = MusicCacheNames::audioName(mediaID, extension);
    if (!name) return std::nullopt;
    const QString candidate = path(*name);
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return std::nullopt;
}

std::optional<QString> MusicFiles::cachedImage(const std::string& mediaID) const {
  const auto name = MusicCacheNames::imageName(mediaID);
  if (!name || !isUsable()) return std::nullopt;
  const QString candidate = path(*name);
  if (QFileInfo(candidate).isFile()) return candidate;
  return std::nullopt;
}

std::optional<QString> MusicFiles::cachedArtwork(const std::string& mediaID) const {
  const auto name = MusicCacheNames::artworkName(mediaID);
  if (!name || !isUsable()) return std::nullopt;
  const QFileInfo candidate(path(*name));
  // An empty file does not count as artwork here, whereas cachedImage() asks only that the file
  // exists.
  if (candidate.isFile() && candidate.size() > 0) return candidate.filePath();
  return std::nullopt;
}

namespace {

// One try of a key on the sealed file, whose nonce has been read: the
// plaintext in a new temporary file of the folder, with its first bytes
// (enough to tell the audio container). Nothing when the key does not fit;
// the temporary file is removed then. Throws MusicFileError writeFailed.
struct Attempt {
  // Once an Attempt is returned, the file is no longer removed automatically: the receiver must
  // move it or delete it.
  QString temporaryPath;
  Bytes head;
};

std::optional<Attempt> openWithKey(const QString& folder, QIODevice& sealed, const Bytes& nonce, const Bytes& key) {
  std::optional<PlaylistKeys::Opener> opener;
  try {
    opener.emplace(key, nonce);
  } catch (const std::exception&) {
    return std::nullopt;  // not a key at all
  }
  QTemporaryFile out(folder + QStringLiteral("/.incoming-XXXXXX"));
  // Stays on until the tag has been verified, so each early return or throw below also deletes the
  // partial plaintext.
  out.setAutoRemove(true);
  // An earlier key has left the device at its end, so each try goes back to just after the nonce.
  if (!out.open() || !sealed.seek(static_cast<qint64>(PlaylistKeys::kNonceSize)))
    throw MusicFileError(MusicFileError::Kind::writeFailed);
  constexpr qint64 kSlice = 1 << 20;
  std::vector<std::uint8_t> slice(kSlice);
  // The layout is nonce, body, tag. The caller has checked the minimum size, so this is never
  // negative; at zero the loop is skipped and only the tag is checked.
  const qint64 body = sealed.size() - static_cast<qint64>(PlaylistKeys::kNonceSize + PlaylistKeys::kTagSize);
  Attempt attempt;
  for (qint64 done = 0; done < body;) {
    const qint64 n = sealed.read(reinterpret_cast<char*>(slice.data()), std::min(kSlice, body - done));
    if (n <= 0) throw MusicFileError(MusicFileError::Kind::writeFailed);
    // Decrypts in place. The output is not yet authenticated, so it may go only to the temporary
    // file.
    opener->update({slice.data(), static_cast<std::size_t>(n)}, slice.data());
    // Collects the first 16 bytes even across short reads: after a first read of 10 bytes, the
    // next adds at most 6.
    if (attempt.head.size() < 16)
      attempt.head.insert(attempt.head.end(), slice.begin(),
                          slice.begin() + std::min<qint64>(n, 16 - static_cast<qint64>(attempt.head.size())));
    if (out.write(reinterpret_cast<const char*>(slice.data()), n) != n)
      throw MusicFileError(MusicFileError::Kind::writeFailed);
    done += n;
  }
  std::uint8_t tag[PlaylistKeys::kTagSize];
  if (sealed.read(reinterpret_cast<char*>(tag), sizeof tag) != static_cast<qint64>(sizeof tag))
    throw MusicFileError(MusicFileError::Kind::writeFailed);
  try {
    // Only here is it known whether the key fits; until then the written bytes prove nothing.
    opener->finish(tag);
  } catch (const std::exception&) {
    return std::nullopt;  // this key does not fit; the next one may
  }
  if (!out.flush()) throw MusicFileError(MusicFileError::Kind::writeFailed);
  // Given up only after the flush succeeded, so a file that is kept has been written out in full.
  out.setAutoRemove(false);
  attempt.temporaryPath = out.fileName();
  return attempt;
}

}  // namespace

MusicFiles::Staged MusicFiles::stage(const QString& folder, const std::string& mediaID, const QString& sealed,
                                     const std::vector<Bytes>& keys, Kind kind) {
  QFile file(sealed);
  if (!file.open(QIODevice::ReadOnly)) throw MusicFileError(MusicFileError::Kind::writeFailed);
  return stage(folder, mediaID, file, keys, kind);
}

MusicFiles::Staged MusicFiles::stage(const QString& folder, const std::string& mediaID, QIODevice& sealed,
                                     const std::vector<Bytes>& keys, Kind kind) {
  // Too short to be sealed media: no key can fit.
  if (sealed.size() < static_cast<qint64>(PlaylistKeys::kNonceSize + PlaylistKeys::kTagSize))
    throw MusicError(MusicError::Kind::wrongKey);
  Bytes nonce(PlaylistKeys::kNonceSize);
  // The nonce is read once and shared by all tries; the device may stand anywhere when it is
  // handed in.
  if (!sealed.seek(0) || sealed.read(reinterpret_cast<char*>(nonce.data()), static_cast<qint64>(nonce.size())) !=
                             static_cast<qint64>(nonce.size()))
    throw MusicFileError(MusicFileError::Kind::writeFailed);
  // A wrong key is noticed only after the whole body has been read, so putting the likely key
  // first saves full passes. A read or write failure throws and ends the search instead of trying
  // the next key.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::optional<Attempt> opened = openWithKey(folder, sealed, nonce, keys[i]);
    if (!opened) continue;
    // Audio is named by the container seen in its first decrypted bytes, so its name cannot be
    // known before a key has fitted.
    const auto name =
        kind == Kind::audio ? MusicCacheNames::audioName(mediaID, opened->head) : MusicCacheNames::imageName(mediaID);
    if (!name) {
      // Automatic removal is already off, so the plaintext must be deleted here.
      QFile::remove(opened->temporaryPath);
      throw MusicFileError(MusicFileError::Kind::writeFailed);
    }
    return Staged{opened->temporaryPath, QString::fromStdString(*name), i};
  }
  throw MusicError(MusicError::Kind::wrongKey);
}

bool MusicFiles::commit(const QString& folder, const Staged& staged) {
  const QByteArray from = QFile::encodeName(staged.temporaryPath);
  const QByteArray to = QFile::encodeName(folder + QLatin1Char('/') + staged.finalName);
  // rename replaces an existing file in one step: a reader finds the old file or the complete new
  // one.
  if (std::rename(from.constData(), to.constData()) == 0) return true;
  QFile::remove(staged.temporaryPath);
  return false;
}

QCoro::Task<QString> MusicFiles::audio(std::string mediaID, std::vector<Bytes> keys) {
  const Opened opened = co_await openAudio(std::move(mediaID), std::move(keys));
  co_return opened.file;
}

QCoro::Task<QString> MusicFiles::image(std::string mediaID, std::vector<Bytes> keys) {
  const Opened opened = co_await openImage(std::move(mediaID), std::move(keys));
  co_return opened.file;
}

QCoro::Task<MusicFiles::Opened> MusicFiles::openAudio(std::string mediaID, std::vector<Bytes> keys) {
  if (const auto cached = cachedAudio(mediaID)) co_return Opened{*cached, std::nullopt};
  co_return co_await fetch(std::move(mediaID), std::move(keys), Kind::audio);
}

QCoro::Task<MusicFiles::Opened> MusicFiles::openImage(std::string mediaID, std::vector<Bytes> keys) {
  // False means this object is gone, so no member may be touched; the throw leaves before
  // cachedImage() reads folder_.
  if (!co_await waitForFilling()) throw MusicError(MusicError::Kind::offline);
  if (const auto cached = cachedImage(mediaID)) co_return Opened{*cached, std::nullopt};
  co_return co_await fetch(std::move(mediaID), std::move(keys), Kind::image);
}

QCoro::Task<MusicFiles::Opened> MusicFiles::fetch(std::string mediaID, std::vector<Bytes> keys, Kind kind) {
  // Comes before the key and client checks, so a caller without keys can still share a running
  // download. Nothing suspends between this lookup and the insertion below, so two requests on the
  // main thread cannot both start one.
  if (const auto running = inflight_.find(mediaID); running != inflight_.end()) {
    // A copy of the pointer is needed: the map entry is erased before the waiters resume.
    const std::shared_ptr<Fetch> shared = running->second;
    co_await Fetch::Done{*shared};
    co_return shared->result();
  }
  // These refusals come before the fetch is recorded, so they leave no entry that later askers
  // would wait on forever.
  if (keys.empty()) throw MusicError(MusicError::Kind::noKey);
  if (!api_) throw MusicError(MusicError::Kind::offline);
  // An id that could name something outside the folder asks nothing and
  // touches nothing.
  if (!MusicCacheNames::isSafeMediaID(mediaID) || !isUsable())
    throw MusicFileError(MusicFileError::Kind::writeFailed);

  const auto pending = std::make_shared<Fetch>();
  inflight_[mediaID] = pending;
  // From here on the object may be deleted during a wait, so the coroutine works on local copies
  // and reaches members only through self.
  QPointer<MusicFiles> self(this);
  const std::uint64_t generation = generation_;
  const std::shared_ptr<APIClient> api = api_;
  const QString folder = folder_;
  // The media goes to disk as it arrives and is opened from there; its
  // name starts with "." so it never looks like a media id.
  const QString sealed = folder + QStringLiteral("/.sealed-") + QString::fromStdString(mediaID);
  try {
    co_await api->downloadToFile("playlists/audio/" + APIClient::pathSegment(mediaID), sealed);
    // Thrown inside the try, so the catch stores it and joined askers get offline as well.
    if (!self || self->generation_ != generation) {
      QFile::remove(sealed);
      throw MusicError(MusicError::Kind::offline);
    }
    // The task is a named local: GCC 12 destroys a lambda temporary inside co_await twice.
    auto staging = offMainThread([folder, mediaID, sealed, keys, kind] {
      // Deletes the sealed download when the task ends, whether stage() returns or throws.
      struct RemoveSealed {
        const QString& path;
        ~RemoveSealed() { QFile::remove(path); }
      } removeSealed{sealed};
      return stage(folder, mediaID, sealed, keys, kind);
    });
    const Staged staged = co_await std::move(staging);
    // Checked again because a wipe can come during decryption: a fetch begun at generation 3 finds
    // 4 and drops its file. No wait lies between this check and commit(), so a wipe cannot slip in
    // between.
    if (!self || self->generation_ != generation) {
      // Decrypted for a session that has ended: the plaintext never lands.
      QFile::remove(staged.temporaryPath);
      throw MusicError(MusicError::Kind::offline);
    }
    if (!commit(folder, staged)) throw MusicFileError(MusicFileError::Kind::writeFailed);
    pending->file = folder + QLatin1Char('/') + staged.finalName;
    if (staged.keyIndex < keys.size()) pending->openedKey = keys[staged.keyIndex];
  } catch (...) {
    // Kept instead of rethrown, so that the cleanup below runs and the waiters wake on failure
    // too.
    pending->error = std::current_exception();
  }
  if (self) {
    const auto it = self->inflight_.find(mediaID);
    // After a wipe, a new fetch of the same id may hold this entry; comparing with pending keeps
    // the old fetch from removing it.
    if (it != self->inflight_.end() && it->second == pending) self->inflight_.erase(it);
  }
  pending->finish();
  co_return pending->result();
}

QCoro::Task<bool> MusicFiles::waitForFilling() {
  if (!filling_) co_return true;
  QPointer<MusicFiles> self(this);
  // Waits on a copy, since filling_ may be replaced or destroyed with the object meanwhile.
  QFuture<void> filling = *filling_;
  co_await filling;
  if (!self) co_return false;
  // Looked at afresh: another waiter may have cleared it, or a newer filling may have been set,
  // which must stay until it finishes.
  if (filling_ && filling_->isFinished()) filling_.reset();
  co_return true;
}

QCoro::Task<std::optional<QString>> MusicFiles::artwork(std::string mediaID) {
  if (!co_await waitForFilling()) co_return std::nullopt;
  const auto artName = MusicCacheNames::artworkName(mediaID);
  const auto noneName = MusicCacheNames::noArtworkName(mediaID);
  if (!artName || !noneName || !isUsable()) co_return std::nullopt;
  const QString art = path(*artName);
  const QString none = path(*noneName);
  if (QFileInfo(art).isFile()) co_return art;
  if (QFileInfo::exists(none)) co_return std::nullopt;
  const auto audioFile = cachedAudio(mediaID);
  // No marker is written here, so a later call can still extract the artwork once the audio has
  // been cached.
  if (!audioFile) co_return std::nullopt;

  QPointer<MusicFiles> self(this);
  const std::uint64_t generation = generation_;
  const QString folder = folder_;
  // The worker gets copies of the paths and touches no member; an empty result means there is no
  // file to move.
  QFuture<QString> extracting = QtConcurrent::run([folder, file = *audioFile] {
    const MusicTags tags = MusicTags::read(file);
    if (!tags.artwork) return QString();
    return writeTemporary(folder, *tags.artwork);
  });
  const QString temporary = co_await extracting;
  // Returning here also keeps a "none" marker of the old session out of the emptied folder.
  if (!self || self->generation_ != generation) {
    if (!temporary.isEmpty()) QFile::remove(temporary);
    co_return std::nullopt;
  }
  if (!temporary.isEmpty() && commit(folder, Staged{temporary, QString::fromStdString(*artName), 0})) co_return art;
  QFile marker(none);
  // Opening for writing already creates the empty marker; only its mode is left to narrow to the
  // owner.
  if (marker.open(QIODevice::WriteOnly)) marker.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  co_return std::nullopt;
}

QCoro::Task<bool> MusicFiles::storeAudio(std::string mediaID, Bytes plain) {
  co_return co_await store(std::move(mediaID), std::move(plain), Kind::audio);
}

QCoro::Task<bool> MusicFiles::storeImage(std::string mediaID, Bytes plain) {
  co_return co_await store(std::move(mediaID), std::move(plain), Kind::image);
}

QCoro::Task<bool> MusicFiles::storeSealedAudio(std::string mediaID, QByteArray sealed, Bytes key) {
  if (!MusicCacheNames::isSafeMediaID(mediaID) || !isUsable()) co_return false;
  QPointer<MusicFiles> self(this);
  const std::uint64_t generation = generation_;
  const QString folder = folder_;
  // Exceptions become nullopt inside the task, so a key that does not fit gives false instead of a
  // throw. Copying the QByteArray shares its data, not its bytes.
  auto staging = offMainThread([folder, mediaID, sealed, key]() -> std::optional<Staged> {
    QBuffer buffer;
    buffer.setData(sealed);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
      return stage(folder, mediaID, buffer, {key}, Kind::audio);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
  const std::optional<Staged> staged = co_await std::move(staging);
  if (!staged) co_return false;
  if (!self || self->generation_ != generation) {
    QFile::remove(staged->temporaryPath);
    co_return false;
  }
  co_return commit(folder, *staged);
}

QCoro::Task<bool> MusicFiles::store(std::string mediaID, Bytes plain, Kind kind) {
  // The name has to be worked out first: audio needs the bytes, and plain is moved into the worker
  // below.
  const auto name =
      kind == Kind::audio ? MusicCacheNames::audioName(mediaID, plain) : MusicCacheNames::imageName(mediaID);
  if (!name || !isUsable()) co_return false;
  QPointer<MusicFiles> self(this);
  const std::uint64_t generation = generation_;
  const QString folder = folder_;
  QFuture<QString> writing = QtConcurrent::run([folder, plain = std::move(plain)] { return writeTemporary(folder, plain); });
  const QString temporary = co_await writing;
  if (temporary.isEmpty()) co_return false;
  if (!self || self->generation_ != generation) {
    QFile::remove(temporary);
    co_return false;
  }
  co_return commit(folder, Staged{temporary, QString::fromStdString(*name), 0});
}

void MusicFiles::wipe() {
  // Advanced even without a folder, so running work is always invalidated.
  ++generation_;
  // Later requests start afresh instead of joining a doomed fetch. The old fetches keep their
  // records through their own pointers and still wake their waiters.
  inflight_.clear();
  if (folder_.isEmpty()) return;
  // Only a folder of ours is emptied; a planted link is not followed.
  if (isUsable()) QDir(folder_).removeRecursively();
  // removeRecursively() deletes the folder itself too, so it is made again for the next session.
  prepareFolder();
}

}  // namespace plimo
