/*
 * Gives the local path of an attachment's decrypted file, fetching it only when neither the path
 * map nor the folder has it. Callers asking for a blob already under way wait on the same
 * download. Network waits suspend the coroutine, while decrypting and writing run on a worker.
 * Each wipe advances a generation, and work begun under an older one removes its file instead of
 * recording it. The maps are touched without a lock, so calls belong on the loader's own thread.
 */
#include "PlimoMac/Bubbles/MediaLoader.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Platform/SafeFileName.h"
#include "PlimoCrypto/BlobCipher.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <vector>

namespace plimo {

namespace {

// A file extension made only of letters and digits, at most 16 of them.
QString cleanExtension(const QString& text) {
  if (text.isEmpty() || text.size() > 16) return {};
  for (const QChar c : text)
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80)) return {};
  return text.toLower();
}

// The file name's suffix comes first, then the one the MIME type prefers, then "bin". "Photo.JPG"
// gives "jpg" whatever its MIME type says.
QString extensionOf(const MediaRef& media) {
  if (media.fileName) {
    if (QString ext = cleanExtension(QFileInfo(QString::fromStdString(*media.fileName)).suffix()); !ext.isEmpty())
      return ext;
  }
  if (!media.mime.empty()) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromStdString(media.mime));
    if (QString ext = cleanExtension(type.preferredSuffix()); !ext.isEmpty()) return ext;
  }
  return QStringLiteral("bin");
}

bool writeFile(const QString& path, const Bytes& bytes) {
  // The bytes go to a temporary file that commit renames into place. localURL takes a file's
  // existence as proof that it is complete, so a half-written one must not appear under this path.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const auto size = static_cast<qint64>(bytes.size());
  if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) return false;
  return file.commit();
}

}  // namespace

// One download of a blob; later askers wait for it instead of fetching again.
struct MediaLoader::Fetch {
  bool done = false;
  std::optional<QString> file;
  std::vector<std::coroutine_handle<>> waiters;

  void finish(std::optional<QString> result) {
    done = true;
    file = std::move(result);
    // The list is emptied before anyone resumes, and each waiter resumes from the event loop, not
    // inside finish, where it could run code in the middle of the downloader's last steps.
    for (const std::coroutine_handle<> waiter : std::exchange(waiters, {}))
      postToEventLoop([waiter] { waiter.resume(); });
  }

  struct Done {
    Fetch& fetch;
    // An asker arriving after the end does not suspend; no one would resume it.
    bool await_ready() const noexcept { return fetch.done; }
    void await_suspend(std::coroutine_handle<> waiter) { fetch.waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };
};

QString MediaLoader::standardFolder() {
  const QString caches = AppFolders::caches();
  return (caches.isEmpty() ? QDir::tempPath() : caches) + QStringLiteral("/PlimoMedia");
}

MediaLoader::MediaLoader(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
  AppFolders::makePrivateFolder(folder_);
}

QString MediaLoader::cacheURL(const MediaRef& media) const {
  // The blob id and extension pass through safeFileSegment as one name, and the same media yields
  // the same path in later runs, which lets localURL find earlier files.
  const std::string name = media.blobID + "." + extensionOf(media).toStdString();
  return folder_ + QLatin1Char('/') + QString::fromStdString(safeFileSegment(name));
}

std::optional<QString> MediaLoader::knownFile(const std::string& blobID) const {
  const auto it = files_.find(blobID);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

QCoro::Task<> MediaLoader::store(Bytes bytes, MediaRef media) {
  const QString path = cacheURL(media);
  QPointer<MediaLoader> self(this);
  const std::uint64_t generation = generation_;
  // The future is kept in a variable: awaiting a temporary one frees its
  // result twice.
  QFuture<bool> writing = QtConcurrent::run([path, bytes = std::move(bytes)] { return writeFile(path, bytes); });
  const bool written = co_await writing;
  if (!written) co_return;
  // A file that lands after a sign-out is not kept.
  if (!self || self->generation_ != generation) QFile::remove(path);
  else self->files_[media.blobID] = path;
}

void MediaLoader::wipe() {
  // Comes with the clearing below, so work suspended now sees on waking that its result is no
  // longer wanted.
  ++generation_;
  // With no client, localURL can start no download; one already running holds its own reference.
  api_.reset();
  files_.clear();
  // Askers of a running download still get its answer; a new request starts over.
  fetches_.clear();
  if (folder_.isEmpty()) return;
  QDir(folder_).removeRecursively();
  AppFolders::makePrivateFolder(folder_);
}

QCoro::Task<std::optional<QString>> MediaLoader::localURL(MediaRef media) {
  // The map alone is not trusted: a file deleted from the cache folder since then is fetched
  // again.
  if (const auto known = knownFile(media.blobID); known && QFileInfo::exists(*known)) co_return known;
  const QString path = cacheURL(media);
  if (QFileInfo::exists(path)) {
    files_[media.blobID] = path;
    co_return path;
  }
  if (const auto running = fetches_.find(media.blobID); running != fetches_.end()) {
    // This copy keeps the fetch alive while waiting, as its map entry is erased at the end or by a
    // wipe.
    const std::shared_ptr<Fetch> fetch = running->second;
    co_await Fetch::Done{*fetch};
    co_return fetch->file;
  }
  if (!api_) co_return std::nullopt;

  const auto fetch = std::make_shared<Fetch>();
  // Entered before the first suspension, so a second asker finds it and does not download the blob
  // again.
  fetches_[media.blobID] = fetch;
  QPointer<MediaLoader> self(this);
  const std::uint64_t generation = generation_;
  const std::shared_ptr<APIClient> api = api_;
  std::optional<QString> file;
  try {
    Bytes blob = co_await api->download("attachments/" + APIClient::pathSegment(media.blobID));
    // Decrypting and writing a large file stays off the main thread.
    QFuture<bool> writing = QtConcurrent::run([path, blob = std::move(blob), key = media.keyB64, iv = media.ivB64] {
      try {
        return writeFile(path, BlobCipher::decryptAttachment(blob, key, iv));
      } catch (const std::exception&) {
        // A failed decryption becomes an ordinary false, handled like a failed write.
        return false;
      }
    });
    const bool written = co_await writing;
    if (written) file = path;
  } catch (const std::exception&) {
  }
  // After a wipe the entry under this blob may belong to a newer download, so it is erased only
  // when the generation still matches.
  if (self && self->generation_ == generation) {
    self->fetches_.erase(media.blobID);
    if (file) self->files_[media.blobID] = *file;
  } else if (file) {
    // Downloaded for an account that signed out meanwhile.
    QFile::remove(*file);
    file.reset();
  }
  // Reached after failures too, since the exceptions are caught above; otherwise the waiters would
  // stay suspended. They get the same answer as this caller.
  fetch->finish(file);
  co_return file;
}

}  // namespace plimo
