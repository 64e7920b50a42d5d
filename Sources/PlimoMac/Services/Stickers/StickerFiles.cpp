#include "PlimoMac/Services/Stickers/StickerFiles.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Services/Stickers/AnimatedPng.h"
#include "PlimoMac/Services/Stickers/StickerDownloads.h"
#include "PlimoMac/Shell/EmojiFont.h"
#include "PlimoMac/Shell/ImageSignature.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoTransport/APIClient.h"

#include <QBuffer>
#include <QCache>
#include <QCoro/QCoroFuture>
#include <QFont>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace plimo {

std::int64_t StickerArt::cost() const {
  std::int64_t total = 0;
  for (const QImage& frame : frames) total += std::int64_t{frame.width()} * frame.height() * 4;
  return total;
}

namespace StickerFiles {

namespace {

using AnimatedPng::fitted;

// Decodes run on a few threads of their own: a chat full of large stickers
// from peers must not hold a decoded canvas on every core at once (nor keep
// the shared pool from other work).
constexpr int kConcurrentDecodes = 2;

QThreadPool& decodePool() {
  static QThreadPool* pool = [] {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(kConcurrentDecodes);
    return made;
  }();
  return *pool;
}

struct ArtCache {
  QMutex mutex;
  // QCache owns what it holds; each entry holds one more reference to the art.
  QCache<QString, StickerArtPtr> art{kCacheCostLimit};
  // Every animation stored, alive as long as something holds it.
  std::unordered_map<QString, std::weak_ptr<const StickerArt>> held;
};

ArtCache& artCache() {
  static ArtCache* cache = new ArtCache;
  return *cache;
}

// The PNG decoder shows only an animated PNG's first picture; its frames
// come from our own reader, scaled as they are made.
StickerArtPtr decodeAnimatedPng(const QByteArray& data, int pixel) {
  auto art = std::make_shared<StickerArt>();
  for (AnimatedPng::Frame& frame : AnimatedPng::frames(data, kMaxFrames, pixel)) {
    art->frames.push_back(std::move(frame.image));
    art->delays.push_back(frameDelay(frame.delay));
  }
  if (art->frames.empty()) return nullptr;
  return art;
}

}  // namespace

namespace {

struct OriginHolder {
  std::mutex mutex;
  std::string value = APIClient::origin(ServerConfig::production());
};

OriginHolder& originHolder() {
  static OriginHolder* holder = new OriginHolder;  // read until the very end
  return *holder;
}

}  // namespace

std::string origin() {
  OriginHolder& holder = originHolder();
  std::lock_guard lock(holder.mutex);
  return holder.value;
}

void setOrigin(std::string value) {
  OriginHolder& holder = originHolder();
  std::lock_guard lock(holder.mutex);
  holder.value = std::move(value);
}

QString dirFor(bool demonstration) {
  // The demonstration folder sits in the user's own caches, never in the
  // shared temporary folder where another user could plant files first.
  if (demonstration) return AppFolders::caches() + QStringLiteral("/PlimoMockStickers");
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) data = AppFolders::caches();
  return data + QStringLiteral("/PlimoMac/Stickers");
}

const QString& dir() {
  static const QString value = dirFor(qEnvironmentVariableIsSet("PLIMO_MOCK"));
  return value;
}

bool isValidID(std::string_view id) {
  return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
         });
}

QString cacheKey(std::string_view id, int pixel) {
  return QString::fromUtf8(id.data(), qsizetype(id.size())) + QLatin1Char('@') + QString::number(pixel);
}

StickerArtPtr cached(const QString& key) {
  ArtCache& cache = artCache();
  QMutexLocker lock(&cache.mutex);
  if (const StickerArtPtr* art = cache.art.object(key)) return *art;
  const auto found = cache.held.find(key);
  if (found == cache.held.end()) return nullptr;
  StickerArtPtr alive = found->second.lock();
  if (!alive) cache.held.erase(found);
  return alive;
}

void storeInCache(const QString& key, StickerArtPtr art) {
  if (!art) return;
  ArtCache& cache = artCache();
  const auto cost = qsizetype(art->cost());
  QMutexLocker lock(&cache.mutex);
  if (art->frames.size() > 1) {
    std::erase_if(cache.held, [](const auto& entry) { return entry.second.expired(); });
    cache.held.insert_or_assign(key, art);
  }
  cache.art.insert(key, new StickerArtPtr(std::move(art)), cost);
}

double frameDelay(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0.02) return 0.1;
  return *seconds;
}

StickerArtPtr decode(const QByteArray& data, int pixel) {
  if (pixel <= 0) return nullptr;
  if (data.size() >= 2 && uchar(data[0]) == 0x1F && uchar(data[1]) == 0x8B) return nullptr;  // gzip
  // Only the formats stickers come in, by signature: no other installed
  // image plugin is ever tried on server bytes.
  const QByteArray format = imageFormatOf(data);
  if (format.isEmpty()) return nullptr;
  if (format == "png" && AnimatedPng::isAnimated(data)) return decodeAnimatedPng(data, pixel);

  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  if (!reader.canRead()) return nullptr;
  const QSize full = reader.size();
  // A sticker is never a photo's size: a larger claim is refused unread.
  if (full.isValid() && std::int64_t{full.width()} * full.height() > PictureDecode::kMaxArtPixels) return nullptr;
  if (full.isValid()) reader.setScaledSize(fitted(full, pixel));

  auto art = std::make_shared<StickerArt>();
  const int count = std::clamp(reader.imageCount(), 1, kMaxFrames);
  for (int i = 0; i < count; ++i) {
    QImage frame;
    const bool ok = reader.read(&frame) && !frame.isNull();
    const int delayMs = reader.nextImageDelay();
    if (!ok) {
      if (!reader.canRead()) break;
      continue;  // a broken frame goes together with its delay
    }
    if (std::max(frame.width(), frame.height()) > pixel)
      frame = frame.scaled(fitted(frame.size(), pixel), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    art->frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    art->delays.push_back(frameDelay(delayMs > 0 ? std::optional<double>(delayMs / 1000.0) : std::nullopt));
  }
  if (art->frames.empty()) return nullptr;
  return art;
}

StickerArtPtr emojiArt(const QString& text, int requested) {
  if (requested <= 0 || text.isEmpty()) return nullptr;
  // Colour emoji fonts are bitmaps without outlines, so the ink is measured
  // on a scratch drawing (twice the size, so nothing is cut) and then
  // copied centred into the square. Their bitmaps are drawn at the font's
  // own size at most and the square is enlarged after: drawn larger, they
  // would only be scaled up on the way, and the painter keeps every glyph it
  // drew, at the size it drew it, for the rest of the run.
  const int pixel = std::min(requested, kEmojiDrawnSide);
  QFont font(QString::fromLatin1(kColorEmojiFamily));
  font.setPixelSize(std::max(1, int(std::lround(0.78 * pixel))));
  QImage scratch(pixel * 2, pixel * 2, QImage::Format_ARGB32_Premultiplied);
  if (scratch.isNull()) return nullptr;
  scratch.fill(Qt::transparent);
  {
    QPainter painter(&scratch);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, pixel * 2, pixel * 2), Qt::AlignCenter | Qt::TextSingleLine, text);
  }
  QRect ink;
  for (int y = 0; y < scratch.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    for (int x = 0; x < scratch.width(); ++x)
      if (qAlpha(line[x]) != 0) ink |= QRect(x, y, 1, 1);
  }
  QImage square(requested, requested, QImage::Format_ARGB32_Premultiplied);
  if (square.isNull()) return nullptr;
  square.fill(Qt::transparent);
  if (!ink.isEmpty()) {
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = QSizeF(ink.size()) * (double(requested) / pixel);
    painter.drawImage(QRectF(QPointF((requested - size.width()) / 2, (requested - size.height()) / 2), size), scratch,
                      ink);
  }
  auto art = std::make_shared<StickerArt>();
  art->frames.push_back(std::move(square));
  art->delays.push_back(0);
  return art;
}

QCoro::Task<StickerArtPtr> art(std::string id, int pixel, std::optional<std::string> fallback) {
  co_return co_await art(std::move(id), pixel, std::move(fallback), StickerDownloads::shared());
}

QCoro::Task<StickerArtPtr> art(std::string id, int pixel, std::optional<std::string> fallback,
                               StickerDownloads& downloads) {
  const QString key = cacheKey(id, pixel);
  if (StickerArtPtr held = cached(key)) co_return held;
  if (!isValidID(id)) co_return StickerArtPtr();

  const std::optional<QByteArray> bytes = co_await downloads.data(id);
  // Decoding and drawing run off the main thread; the cache is shared safely.
  QFuture<StickerArtPtr> work = QtConcurrent::run(&decodePool(), [bytes, pixel, fallback, key]() -> StickerArtPtr {
    if (bytes) {
      if (StickerArtPtr decoded = decode(*bytes, pixel)) {
        storeInCache(key, decoded);
        return decoded;
      }
    }
    if (fallback) return emojiArt(QString::fromStdString(*fallback), pixel);
    return nullptr;
  });
  co_return co_await work;
}

}  // namespace StickerFiles

}  // namespace plimo
