#include "PlimoMac/Shell/AvatarCache.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Platform/SafeFileName.h"
#include "PlimoMac/Shell/ImageSignature.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/Async.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QImageReader>
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <vector>

namespace plimo {

// One lookup under way: the callers that wait for it are resumed on the next
// turn of the event loop once its result is in.
struct detail::AvatarLookup {
  bool done = false;
  std::optional<QImage> result;
  std::vector<std::coroutine_handle<>> waiters;

  void finish(std::optional<QImage> image) {
    done = true;
    result = std::move(image);
    for (auto waiter : std::exchange(waiters, {})) postToEventLoop([waiter] { waiter.resume(); });
  }
};

namespace {

struct WaitForLookup {
  std::shared_ptr<detail::AvatarLookup> lookup;
  bool await_ready() const noexcept { return lookup->done; }
  void await_suspend(std::coroutine_handle<> h) const { lookup->waiters.push_back(h); }
  void await_resume() const noexcept {}
};

// Avatars come from the server and from peers: decoded only as the format
// their signature names, never by asking every installed image plugin.
std::optional<QImage> decode(const QByteArray& bytes) {
  const QByteArray format = imageFormatOf(bytes);
  if (format.isEmpty()) return std::nullopt;
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  // An avatar is never a photo's size: a larger claim is refused unread.
  QImage image = PictureDecode::read(reader, {}, PictureDecode::kMaxArtPixels);
  if (image.isNull()) return std::nullopt;
  return image;
}

// A large avatar takes its turn among the large decodes (PictureDecode.h),
// which the window's thread never waits for.
QCoro::Task<std::optional<QImage>> decodeOffThread(QByteArray bytes) {
  // The future is named: GCC 12 destroys a temporary awaited in place twice.
  QFuture<std::optional<QImage>> decoding = QtConcurrent::run([bytes] { return decode(bytes); });
  co_return co_await decoding;
}

constexpr std::size_t kHashLength = 64;

}  // namespace

AvatarCache& AvatarCache::shared() {
  static AvatarCache* cache = new AvatarCache(AppFolders::appCaches() + QStringLiteral("/avatars"));
  return *cache;
}

AvatarCache::AvatarCache(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
  AppFolders::makePrivateFolder(folder_);
}

void AvatarCache::registerHash(std::string_view key, const std::optional<std::string>& hash) {
  if (!hash) return;
  std::string lowerHash = lowercased(*hash);
  // Swift counts characters; a hash of 64 characters is what the server sends.
  if (graphemeCount(lowerHash) != kHashLength) return;
  const std::string lowerKey = lowercased(key);
  const auto it = hashes_.find(lowerKey);
  if (it != hashes_.end() && it->second == lowerHash) return;
  hashes_[lowerKey] = std::move(lowerHash);
  emit hashesChanged();
}

std::optional<std::string> AvatarCache::hashFor(std::string_view key) const {
  const auto it = hashes_.find(lowercased(key));
  if (it == hashes_.end()) return std::nullopt;
  return it->second;
}

std::optional<QImage> AvatarCache::memoryImage(const std::string& hash) const {
  QMutexLocker lock(&imagesMutex_);
  const auto it = images_.find(hash);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

QString AvatarCache::filePath(std::string_view hash) const {
  return folder_ + QLatin1Char('/') + QString::fromStdString(safeFileSegment(hash));
}

QCoro::Task<std::optional<QImage>> AvatarCache::image(std::string hash) {
  if (hash.empty()) co_return std::nullopt;
  if (auto held = memoryImage(hash)) co_return held;
  if (failed_.count(hash)) co_return std::nullopt;

  if (const auto running = inFlight_.find(hash); running != inFlight_.end()) {
    WaitForLookup wait{running->second};  // named: GCC 12 destroys a braced temporary awaiter twice
    co_await wait;
    // A copy: co_return of a shared value would move it away from the others.
    std::optional<QImage> shared = wait.lookup->result;
    co_return shared;
  }

  auto shared = std::make_shared<detail::AvatarLookup>();
  inFlight_[hash] = shared;
  QPointer<AvatarCache> self(this);
  std::optional<QImage> result = co_await lookup(hash, api_);
  if (self) {
    inFlight_.erase(hash);
    if (result) {
      QMutexLocker lock(&imagesMutex_);
      images_[hash] = *result;
    }
  }
  shared->finish(result);
  co_return result;
}

QCoro::Task<std::optional<QImage>> AvatarCache::lookup(std::string hash, std::shared_ptr<APIClient> api) {
  const QString path = filePath(hash);
  {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      if (auto stored = co_await decodeOffThread(file.readAll())) co_return stored;
    }
  }
  if (!api) co_return std::nullopt;

  QByteArray data;
  QPointer<AvatarCache> self(this);
  try {
    // The body as received: decoded and written from there, never copied.
    data = co_await api->downloadBody("users/avatars/" + APIClient::pathSegment(hash));
  } catch (const APIError&) {
    co_return std::nullopt;  // not marked failed: the next request tries again
  }
  if (!self) co_return std::nullopt;

  auto image = co_await decodeOffThread(data);
  if (!image) {
    failed_.insert(hash);
    co_return std::nullopt;
  }
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(data);
    file.commit();  // a failed write only means the next launch downloads again
  }
  co_return image;
}

}  // namespace plimo
