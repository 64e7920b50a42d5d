/*
 * Turns an avatar key into an image URL for QML and serves the pixels behind that URL. A new key
 * or the cache's hashesChanged() leads to refresh(), which resolves the hash, publishes a picture
 * already in memory, or else awaits the cache's lookup and publishes afterwards. The URL carries
 * only the hash; the provider decodes it and reads memory without starting a download, so loader
 * and provider must share one cache.
 */
#include "PlimoMac/Shell/AvatarLoader.h"

#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoTransport/Async.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cctype>

namespace plimo {

AvatarLoader::AvatarLoader(QObject* parent) : AvatarLoader(AvatarCache::shared(), parent) {}

AvatarLoader::AvatarLoader(AvatarCache& cache, QObject* parent) : QObject(parent), cache_(cache) {
  connect(&cache_, &AvatarCache::hashesChanged, this, &AvatarLoader::refresh);
}

void AvatarLoader::setKey(const QString& key) {
  if (key == key_) return;
  key_ = key;
  emit keyChanged();
  refresh();
}

// The bytes of "ab" become "6162"; hashFromId() reverses this.
QUrl AvatarLoader::urlFor(const std::string& hash) {
  return QUrl(QStringLiteral("image://avatar/") + QString::fromLatin1(QByteArray::fromStdString(hash).toHex()));
}

std::optional<std::string> AvatarLoader::hashFromId(const QString& id) {
  const QByteArray hex = id.toLatin1();
  // QByteArray::fromHex() skips characters it does not know, so a malformed id must be rejected
  // first or it would decode to some other hash.
  if (hex.isEmpty() || hex.size() % 2 != 0) return std::nullopt;
  for (const char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return QByteArray::fromHex(hex).toStdString();
}

void AvatarLoader::refresh() {
  std::optional<std::string> hash;
  if (!key_.isEmpty()) hash = cache_.hashFor(key_.toStdString());
  // The lookup is keyed by the hash: a registry change that leaves this key's
  // hash alone starts nothing.
  if (hash == hash_ && generation_ != 0) return;
  hash_ = hash;
  // Raising the counter makes results of earlier lookups stale; it also leaves 0, which marks a
  // loader that has never refreshed.
  const std::uint64_t generation = ++generation_;
  updateSource();
  if (!hash_ || cache_.memoryImage(*hash_)) return;

  spawn(this, [self = QPointer<AvatarLoader>(this), cache = &cache_, hash = *hash_,
               generation](CancelToken) -> QCoro::Task<> {
    co_await cache->image(hash);
    // The loader may have been destroyed or refreshed to another hash during the wait, so both are
    // checked before touching it.
    if (self && self->generation_ == generation) self->updateSource();
  });
}

void AvatarLoader::updateSource() {
  const QUrl next = hash_ && cache_.memoryImage(*hash_) ? urlFor(*hash_) : QUrl();
  if (next == source_) return;
  source_ = next;
  emit sourceChanged();
}

AvatarImageProvider::AvatarImageProvider(AvatarCache& cache)
    : QQuickImageProvider(QQuickImageProvider::Image), cache_(cache) {}

QImage AvatarImageProvider::circular(const QImage& image, QSize pixels) {
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  if (image.isNull() || pixels.isEmpty()) return out;
  const QImage scaled = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  // Centres the crop: a 200×100 picture for 50×50 scales to 100×50, giving offset (25, 0).
  const QPoint offset((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(QPointF(0, 0), QSizeF(pixels)));
  painter.setClipPath(circle);
  painter.drawImage(QPoint(0, 0), scaled, QRect(offset, pixels));
  return out;
}

QImage AvatarImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  std::optional<QImage> image;
  if (const auto hash = AvatarLoader::hashFromId(id)) image = cache_.memoryImage(*hash);
  QSize pixels = requestedSize;
  // Without a usable requested size the picture's own size serves, or one transparent pixel when
  // there is no picture.
  if (pixels.width() <= 0 || pixels.height() <= 0) pixels = image ? image->size() : QSize(1, 1);
  if (size) *size = pixels;
  return circular(image.value_or(QImage()), pixels);
}

}  // namespace plimo
