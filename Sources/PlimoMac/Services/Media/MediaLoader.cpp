#include "PlimoMac/Services/Media/MediaLoader.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Platform/SafeFileName.h"
#include "PlimoMac/Services/Media/LocalFile.h"
#include "PlimoCrypto/BlobCipher.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <coroutine>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace plimo {

namespace {

// An extension taken from a file name: at most 16 characters, none of them a
// separator, a control character or white space (a longer or stranger one
// could leave the folder or make the name too long to write).
bool isPlainExtension(const QString& text) {
  if (text.size() > 16) return false;
  for (const QChar c : text)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control || c.isSpace())
      return false;
  return true;
}

bool writeFile(const QString& path, const Bytes& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const auto size = static_cast<qint64>(bytes.size());
  if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) return false;
  return file.commit();
}

// `to` becomes the same file as `from` (a second name for it, which costs no
// space), else a copy of it. Either way it appears whole or not at all: the
// new name is made aside and renamed into place. Runs on a worker thread.
bool sameFileOrCopy(const QString& from, const QString& to) {
  const QString aside = to + QStringLiteral(".part");
  QFile::remove(aside);
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(aside);
  if (::link(source.constData(), target.constData()) != 0) {
    if (!replaceWithCopy(from, aside)) {
      QFile::remove(aside);
      return false;
    }
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  if (std::rename(target.constData(), QFile::encodeName(to).constData()) == 0) return true;
  QFile::remove(aside);
  return false;
}

// Decrypts a downloaded blob (the file `sealed`) into the cache file a slice
// at a time, so neither the blob nor the plaintext is ever whole in memory.
// The file is saved aside and replaces nothing until the blob's tag has
// checked out: a forged or damaged blob leaves no file behind. Runs on a
// worker thread.
bool writeOpenedBlob(const QString& path, const QString& sealed, std::string_view keyB64, std::string_view ivB64) {
  try {
    QFile blob(sealed);
    if (!blob.open(QIODevice::ReadOnly) || blob.size() < static_cast<qint64>(BlobCipher::kTagSize)) return false;
    BlobCipher::Opener opener(keyB64, ivB64);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    constexpr qint64 kSlice = 1 << 20;
    std::vector<std::uint8_t> slice(kSlice);
    const qint64 body = blob.size() - static_cast<qint64>(BlobCipher::kTagSize);
    for (qint64 done = 0; done < body;) {
      const qint64 n = blob.read(reinterpret_cast<char*>(slice.data()), std::min(kSlice, body - done));
      if (n <= 0) return false;
      opener.update({slice.data(), static_cast<std::size_t>(n)}, slice.data());
      if (file.write(reinterpret_cast<const char*>(slice.data()), n) != n) return false;
      done += n;
    }
    std::uint8_t tag[BlobCipher::kTagSize];
    if (blob.read(reinterpret_cast<char*>(tag), sizeof tag) != static_cast<qint64>(sizeof tag)) return false;
    opener.finish(tag);
    return file.commit();
  } catch (const std::exception&) {
    return false;
  }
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
    for (const std::coroutine_handle<> waiter : std::exchange(waiters, {}))
      postToEventLoop([waiter] { waiter.resume(); });
  }

  struct Done {
    Fetch& fetch;
    bool await_ready() const noexcept { return fetch.done; }
    void await_suspend(std::coroutine_handle<> waiter) { fetch.waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };
};

QString MediaLoader::standardFolder() {
  // Never the shared temporary folder: other users could read the plaintext
  // there or plant files under the names the cache will look for.
  const QString caches = AppFolders::caches();
  return caches.isEmpty() ? QString() : caches + QStringLiteral("/PlimoMedia");
}

MediaLoader::MediaLoader(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
  if (!folder_.isEmpty()) AppFolders::makePrivateFolder(folder_);
}

QString MediaLoader::fileExtension(const MediaRef& media) {
  if (media.fileName) {
    const QString name = QString::fromStdString(*media.fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
      const QString extension = name.mid(dot);
      if (isPlainExtension(extension)) return extension;
    }
  }
  static const std::map<std::string, const char*, std::less<>> byMime{
      {"audio/mpeg", ".mp3"}, {"audio/mp4", ".m4a"},  {"audio/x-m4a", ".m4a"}, {"audio/m4a", ".m4a"},
      {"audio/aac", ".m4a"},  {"audio/wav", ".wav"},  {"audio/x-wav", ".wav"}, {"audio/ogg", ".ogg"},
      {"image/jpeg", ".jpg"}, {"image/png", ".png"},  {"image/gif", ".gif"},   {"image/webp", ".webp"},
      {"image/heic", ".heic"}, {"video/mp4", ".mp4"}};
  const auto found = byMime.find(media.mime);
  return QString::fromLatin1(found == byMime.end() ? ".bin" : found->second);
}

bool MediaLoader::isUsableBlobID(std::string_view id) {
  if (id.empty() || id.size() > 200 || id.front() == '.') return false;
  return std::none_of(id.begin(), id.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
  });
}

QString MediaLoader::cacheURL(const MediaRef& media) const {
  if (folder_.isEmpty() || !isUsableBlobID(media.blobID)) return {};
  const std::string name = media.blobID + fileExtension(media).toStdString();
  return folder_ + QLatin1Char('/') + QString::fromStdString(safeFileSegment(name));
}

std::optional<QString> MediaLoader::knownFile(const std::string& blobID) const {
  const auto it = files_.find(blobID);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

QCoro::Task<> MediaLoader::store(Bytes bytes, MediaRef media) {
  co_await store(std::make_shared<const Bytes>(std::move(bytes)), std::move(media));
}

QCoro::Task<> MediaLoader::store(std::shared_ptr<const Bytes> bytes, MediaRef media) {
  const QString path = cacheURL(media);
  if (path.isEmpty() || !bytes) co_return;
  // The future is kept in a variable: awaiting a temporary one frees its
  // result twice.
  QFuture<bool> writing = QtConcurrent::run([path, bytes = std::move(bytes)] { return writeFile(path, *bytes); });
  co_await record(std::move(writing), path, media.blobID);
}

QCoro::Task<> MediaLoader::store(QFuture<Bytes> making, MediaRef media) {
  const QString path = cacheURL(media);
  if (path.isEmpty()) co_return;
  // Written on the thread that made the bytes, as soon as they are there;
  // work dropped before it made them (its promise gone) writes nothing.
  QFuture<bool> writing =
      making.then([path](QFuture<Bytes> made) { return made.resultCount() > 0 && writeFile(path, made.result()); })
          .onCanceled([] { return false; });
  co_await record(std::move(writing), path, media.blobID);
}

QCoro::Task<> MediaLoader::storeSame(QString from, MediaRef media) {
  const QString path = cacheURL(media);
  if (path.isEmpty() || from.isEmpty() || path == from) co_return;
  QFuture<bool> linking = QtConcurrent::run([from, path] { return sameFileOrCopy(from, path); });
  co_await record(std::move(linking), path, media.blobID);
}

QCoro::Task<> MediaLoader::record(QFuture<bool> writing, QString path, std::string blobID) {
  QPointer<MediaLoader> self(this);
  const std::shared_ptr<const std::uint64_t> wipes = generation_;
  const std::uint64_t generation = *wipes;
  const auto pending = std::make_shared<Fetch>();
  writes_[blobID] = pending;
  const bool written = co_await writing;
  const bool wiped = *wipes != generation;
  const bool current = self && !wiped;
  if (current) {
    if (const auto it = self->writes_.find(blobID); it != self->writes_.end() && it->second == pending)
      self->writes_.erase(it);
  }
  if (written) {
    // A file that lands after a sign-out is not kept. One that lands after
    // a quit is: the next start finds it under its name (a file being sent
    // goes out from there).
    if (current) self->files_[blobID] = path;
    else if (wiped) QFile::remove(path);
  }
  pending->finish(written && current ? std::optional<QString>(path) : std::nullopt);
}

QCoro::Task<std::optional<QString>> MediaLoader::storedFile(std::string blobID) {
  if (const auto running = writes_.find(blobID); running != writes_.end()) {
    // The loader may end while its write does (the app quits during a send).
    QPointer<MediaLoader> self(this);
    const std::shared_ptr<Fetch> write = running->second;
    co_await Fetch::Done{*write};
    if (!self) co_return std::nullopt;
  }
  // Looked up again: the write may have been replaced or wiped meanwhile.
  const std::optional<QString> known = knownFile(blobID);
  if (known && QFileInfo::exists(*known)) co_return known;
  co_return std::nullopt;
}

void MediaLoader::wipe() {
  ++*generation_;
  api_.reset();
  files_.clear();
  // Askers of a running download still get its answer; a new request starts over.
  fetches_.clear();
  writes_.clear();
  if (folder_.isEmpty()) return;
  QDir(folder_).removeRecursively();
  AppFolders::makePrivateFolder(folder_);
}

QCoro::Task<std::optional<QString>> MediaLoader::localURL(MediaRef media) {
  // A refused id touches no file and asks the server nothing.
  if (!isUsableBlobID(media.blobID)) co_return std::nullopt;
  // A write under way brings the file sooner than a download, and before
  // it ends the cache may hold an older copy or none.
  if (const auto running = writes_.find(media.blobID); running != writes_.end()) {
    QPointer<MediaLoader> self(this);
    const std::shared_ptr<Fetch> write = running->second;
    co_await Fetch::Done{*write};
    if (write->file) co_return std::optional<QString>(write->file);
    if (!self) co_return std::nullopt;
  }
  if (const auto known = knownFile(media.blobID); known && QFileInfo::exists(*known)) co_return known;
  const QString path = cacheURL(media);
  if (path.isEmpty()) co_return std::nullopt;
  if (QFileInfo::exists(path)) {
    files_[media.blobID] = path;
    co_return path;
  }
  if (const auto running = fetches_.find(media.blobID); running != fetches_.end()) {
    const std::shared_ptr<Fetch> fetch = running->second;
    co_await Fetch::Done{*fetch};
    // A copy: QCoro moves out of a named member handed to co_return, which
    // would leave the next asker of this download an empty answer.
    co_return std::optional<QString>(fetch->file);
  }
  if (!api_) co_return std::nullopt;

  const auto fetch = std::make_shared<Fetch>();
  fetches_[media.blobID] = fetch;
  QPointer<MediaLoader> self(this);
  const std::shared_ptr<const std::uint64_t> wipes = generation_;
  const std::uint64_t generation = *wipes;
  const std::shared_ptr<APIClient> api = api_;
  std::optional<QString> file;
  // The blob goes to disk as it arrives, beside the file it opens into (a
  // leading dot: no blob id names it), and is removed once opened.
  const QString sealed = folder_ + QStringLiteral("/.sealed-") + QFileInfo(path).fileName();
  try {
    co_await api->downloadToFile("attachments/" + APIClient::pathSegment(media.blobID), sealed);
    // Decrypting and writing a large file stays off the main thread.
    QFuture<bool> writing = QtConcurrent::run([path, sealed, key = media.keyB64, iv = media.ivB64] {
      const bool opened = writeOpenedBlob(path, sealed, key, iv);
      QFile::remove(sealed);
      return opened;
    });
    const bool written = co_await writing;
    if (written) file = path;
  } catch (const std::exception&) {
  }
  if (*wipes == generation) {
    if (self) {
      self->fetches_.erase(media.blobID);
      if (file) self->files_[media.blobID] = *file;
    }
  } else if (file) {
    // Downloaded for an account that signed out meanwhile.
    QFile::remove(*file);
    file.reset();
  }
  fetch->finish(file);
  co_return file;
}

}  // namespace plimo
