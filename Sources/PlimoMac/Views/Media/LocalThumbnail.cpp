/*
 * Loads a small picture for a path and paints it so that it covers the item. A change of path or
 * size, or the end of QML construction, runs load, which clears the old picture and starts a
 * coroutine; the result is kept only if generation_ has not moved since.
 */
#include "PlimoMac/Views/Media/LocalThumbnail.h"

#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoTransport/Async.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace plimo {

LocalThumbnail::LocalThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void LocalThumbnail::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  emit pathChanged();
  load();
}

void LocalThumbnail::setMaxPixel(int maxPixel) {
  if (maxPixel == maxPixel_) return;
  maxPixel_ = maxPixel;
  emit pathChanged();
  load();
}

void LocalThumbnail::setRadius(qreal radius) {
  if (radius == radius_) return;
  radius_ = radius;
  emit radiusChanged();
  update();
}

void LocalThumbnail::componentComplete() {
  QQuickPaintedItem::componentComplete();
  load();
}

void LocalThumbnail::load() {
  // Properties set during construction start no decode of their own; componentComplete runs one
  // load with their final values.
  if (!isComponentComplete()) return;
  // Advanced before the empty-path return, so clearing the path also discards a decode still
  // running.
  const std::uint64_t generation = ++generation_;
  const bool had = ready();
  picture_ = QImage();
  update();
  if (had) emit readyChanged();
  if (path_.isEmpty()) return;
  spawn(this, [self = QPointer<LocalThumbnail>(this), path = path_, maxPixel = maxPixel_,
               generation](CancelToken) -> QCoro::Task<> {
    QImage picture = co_await Thumbnails::local(path, maxPixel);
    if (!self || generation != self->generation_ || picture.isNull()) co_return;
    self->picture_ = std::move(picture);
    self->update();
    emit self->readyChanged();
  });
}

void LocalThumbnail::paint(QPainter* painter) {
  if (picture_.isNull()) return;
  const QRectF bounds(0, 0, width(), height());
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath outline;
  outline.addRoundedRect(bounds, radius_, radius_);
  painter->setClipPath(outline);
  // The larger ratio covers the item and the excess is cut evenly. A 400x200 picture in a 100x100
  // item gives max(0.25, 0.5) = 0.5, so the middle 200x200, starting at x = 100, is drawn.
  const double scale = std::max(bounds.width() / picture_.width(), bounds.height() / picture_.height());
  const QSizeF part(bounds.width() / scale, bounds.height() / scale);
  painter->drawImage(bounds, picture_,
                     QRectF((picture_.width() - part.width()) / 2, (picture_.height() - part.height()) / 2,
                            part.width(), part.height()));
}

}  // namespace plimo
