/*
 * Answers picture requests from a shared cache and fills it on a miss. Each loader follows the
 * same path: build the key, peek, obtain a local file if needed, decode on the thread pool, store
 * a non-null result. Only the cache and the grabber are shared, both behind one mutex that is held
 * for short steps and never across a co_await. Misses are not merged here, so two callers who miss
 * together both do the work and the later store replaces the earlier.
 */
#include "PlimoMac/Services/Media/Thumbnails.h"

#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/MediaLoader.h"
#include "PlimoMac/Services/Media/MimeTypes.h"

#include <QCache>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <mutex>

namespace plimo {

namespace {

// The mutex guards both other fields. Lookups need it as well, since QCache::object() updates the
// order in which entries are evicted.
struct ThumbnailStore {
  std::mutex mutex;
  QCache<QString, QImage> cache{Thumbnails::kCostLimit};
  Thumbnails::FrameGrabber grabber;
};

ThumbnailStore& thumbnailStore() {
  static ThumbnailStore store;
  return store;
}

// Only shrinks: 1920 × 1080 with side 640 becomes 640 × 360, while a picture already within the
// side comes back unchanged.
QImage fitInto(QImage image, int side) {
  if (image.isNull() || std::max(image.width(), image.height()) <= side) return image;
  return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Decodes the frame at the poster time on the thread pool, turned upright.
QCoro::Task<QImage> pipelineFrame(QString path) {
  // The path is captured by value because the lambda runs on another thread.
  QFuture<QImage> grabbing = QtConcurrent::run([path] { return gstmedia::frameAt(path, Thumbnails::kPosterAtMs); });
  co_return co_await grabbing;
}

QCoro::Task<PictureDecode::Decoded> decodeOffThread(QString path, QSize box) {
  QFuture<PictureDecode::Decoded> decoding = QtConcurrent::run([path, box] {
    // isEmpty() is true when either side is zero or negative; such a box gives a default result
    // without opening the file.
    return box.isEmpty() ? PictureDecode::Decoded{} : PictureDecode::decodeFile(path, box);
  });
  co_return co_await decoding;
}

QSize square(int side) { return QSize(side, side); }

}  // namespace

QString Thumbnails::imageKey(const std::string& blobID, int maxPixel) {
  return QString::fromStdString(blobID) + QLatin1Char('@') + QString::number(maxPixel);
}

QString Thumbnails::imageKey(const std::string& blobID, QSize box) {
  // A square box shares the key of the int overload, so both find the same entry: 320 × 320 gives
  // "<blob>@320", 320 × 200 gives "<blob>@320x200".
  if (box.width() == box.height()) return imageKey(blobID, box.width());
  return QString::fromStdString(blobID) + QLatin1Char('@') + QString::number(box.width()) + QLatin1Char('x') +
         QString::number(box.height());
}

QString Thumbnails::posterKey(const std::string& blobID) {
  // No size is needed in the key, as posters are all fitted into kPosterSide.
  return QStringLiteral("poster:") + QString::fromStdString(blobID);
}

QString Thumbnails::coverKey(const QString& cover, int maxPixel) {
  return QStringLiteral("cover:") + cover + QLatin1Char('@') + QString::number(maxPixel);
}

QString Thumbnails::localKey(const QString& path, int maxPixel) {
  return QStringLiteral("file:") + path + QLatin1Char('@') + QString::number(maxPixel);
}

qsizetype Thumbnails::cost(const QImage& image) {
  if (image.isNull()) return 4;
  // Widened before multiplying, so the product is not computed in int. A 640 × 360 poster costs
  // 921,600.
  return static_cast<qsizetype>(image.width()) * image.height() * 4;
}

QImage Thumbnails::cached(const QString& key) {
  ThumbnailStore& s = thumbnailStore();
  std::lock_guard lock(s.mutex);
  const QImage* image = s.cache.object(key);
  // The entry belongs to the cache and may be evicted as soon as the lock is gone, so a copy is
  // made under it. QImage shares its pixels, which keeps the copy cheap.
  return image ? *image : QImage();
}

QImage Thumbnails::cachedImage(const MediaRef& media, int maxPixel) { return cached(imageKey(media.blobID, maxPixel)); }

QImage Thumbnails::cachedPoster(const MediaRef& media) { return cached(posterKey(media.blobID)); }

QImage Thumbnails::cachedCover(const QString& cover, int maxPixel) { return cached(coverKey(cover, maxPixel)); }

void Thumbnails::store(const QImage& image, const QString& key) {
  ThumbnailStore& s = thumbnailStore();
  std::lock_guard lock(s.mutex);
  // The cache owns the new QImage and replaces any entry under the same key. One that costs more
  // than the whole limit is dropped at once; the caller's picture is unaffected.
  s.cache.insert(key, new QImage(image), cost(image));
}

void Thumbnails::clear() {
  ThumbnailStore& s = thumbnailStore();
  std::lock_guard lock(s.mutex);
  s.cache.clear();
}

void Thumbnails::setCostLimit(qsizetype limit) {
  ThumbnailStore& s = thumbnailStore();
  std::lock_guard lock(s.mutex);
  // Lowering the limit evicts entries immediately until the rest fits.
  s.cache.setMaxCost(limit);
}

QImage Thumbnails::downsample(const QString& path, int maxPixel) { return downsample(path, square(maxPixel)); }

QImage Thumbnails::downsample(const QString& path, QSize box) {
  if (box.isEmpty()) return {};
  return PictureDecode::readFile(path, box);
}

QCoro::Task<QImage> Thumbnails::image(MediaRef media, QPointer<MediaLoader> loader, int maxPixel) {
  co_return co_await image(std::move(media), std::move(loader), square(maxPixel));
}

// Parameters are taken by value because the coroutine outlives the call expression, and a caller's
// reference could be gone after a suspension.
QCoro::Task<PictureDecode::Decoded> Thumbnails::picture(MediaRef media, QPointer<MediaLoader> loader, QSize box) {
  const QString key = imageKey(media.blobID, box);
  if (QImage hit = cached(key); !hit.isNull())
    co_return PictureDecode::Decoded{hit, PictureDecode::Verdict::decoded, QSize()};
  // The QPointer is null once the loader has been destroyed. A cached picture is still served
  // then, because the peek comes first.
  if (!loader) co_return PictureDecode::Decoded{};
  const std::optional<QString> file = co_await loader->localURL(media);
  if (!file) co_return PictureDecode::Decoded{};
  PictureDecode::Decoded decoded = co_await decodeOffThread(*file, box);
  // A refused or failed decode is returned with its verdict but not stored.
  if (!decoded.image.isNull()) store(decoded.image, key);
  co_return decoded;
}

QCoro::Task<QImage> Thumbnails::image(MediaRef media, QPointer<MediaLoader> loader, QSize box) {
  co_return (co_await picture(std::move(media), std::move(loader), box)).image;
}

QCoro::Task<QImage> Thumbnails::poster(MediaRef media, QPointer<MediaLoader> loader) {
  const QString key = posterKey(media.blobID);
  if (QImage hit = cached(key); !hit.isNull()) co_return hit;
  if (!loader) co_return QImage();
  const std::optional<QString> file = co_await loader->localURL(media);
  if (!file) co_return QImage();
  // A grabber may return a frame of any size, so it is fitted before it is stored and charged to
  // the cache.
  QImage frame = fitInto(co_await grabFrame(*file), kPosterSide);
  if (!frame.isNull()) store(frame, key);
  co_return frame;
}

QCoro::Task<QImage> Thumbnails::cover(QString cover, int maxPixel, CoverSource url) {
  if (QImage hit = cachedCover(cover, maxPixel); !hit.isNull()) co_return hit;
  // An empty function means there is nowhere to fetch from; the result is a null picture.
  if (!url) co_return QImage();
  const std::optional<QString> file = co_await url();
  if (!file) co_return QImage();
  QImage decoded = (co_await decodeOffThread(*file, square(maxPixel))).image;
  if (!decoded.isNull()) store(decoded, coverKey(cover, maxPixel));
  co_return decoded;
}

QCoro::Task<QImage> Thumbnails::local(QString path, int maxPixel) {
  const QString key = localKey(path, maxPixel);
  if (QImage hit = cached(key); !hit.isNull()) co_return hit;
  // Only pictures by their extension are opened at all.
  if (!mimeTypeByExtension(path.toStdString()).starts_with("image/")) co_return QImage();
  QImage decoded = (co_await decodeOffThread(path, square(maxPixel))).image;
  if (!decoded.isNull()) store(decoded, key);
  co_return decoded;
}

void Thumbnails::setFrameGrabber(FrameGrabber grabber) {
  ThumbnailStore& s = thumbnailStore();
  std::lock_guard lock(s.mutex);
  s.grabber = std::move(grabber);
}

QCoro::Task<QImage> Thumbnails::grabFrame(QString path) {
  // The grabber is copied out so that the lock is released before the wait. The copy also keeps
  // the callable alive if setFrameGrabber() replaces it while a frame is being taken.
  FrameGrabber grabber;
  {
    ThumbnailStore& s = thumbnailStore();
    std::lock_guard lock(s.mutex);
    grabber = s.grabber;
  }
  // With no grabber set, the frame comes from pipelineFrame().
  if (grabber) co_return co_await grabber(path);
  co_return co_await pipelineFrame(path);
}

}  // namespace plimo
