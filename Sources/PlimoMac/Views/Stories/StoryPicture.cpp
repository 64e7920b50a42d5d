/*
 * Paints an image so that it covers the whole item, by choosing the centred part of the source
 * with the item's proportions and drawing it scaled. The setters request a repaint only on a real
 * change, and paint() asks fillSource() for the part to draw.
 */
#include "PlimoMac/Views/Stories/StoryPicture.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace plimo {

StoryPicture::StoryPicture(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void StoryPicture::setImage(const QImage& image) {
  // Equal cache keys mean the same image data, so the pixels need no comparison.
  if (image_.cacheKey() == image.cacheKey()) return;
  image_ = image;
  emit imageChanged();
  update();
}

void StoryPicture::setRadius(double radius) {
  if (radius_ == radius) return;
  radius_ = radius;
  emit imageChanged();
  update();
}

QRectF StoryPicture::fillSource(QSizeF source, QSizeF target) {
  if (source.isEmpty() || target.isEmpty()) return {};
  // The larger ratio leaves no gap. For a 400 by 300 picture in 100 by 200 the scale is 2/3, so
  // the part is 150 by 300, starting at x 125.
  const double scale = std::max(target.width() / source.width(), target.height() / source.height());
  const QSizeF shown(target.width() / scale, target.height() / scale);
  return QRectF(QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown);
}

void StoryPicture::paint(QPainter* painter) {
  if (image_.isNull()) return;
  const QRectF source = fillSource(image_.size(), size());
  if (source.isEmpty()) return;
  painter->setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
  if (radius_ > 0) {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), size()), radius_, radius_);
    painter->setClipPath(outline);
  }
  painter->drawImage(QRectF(QPointF(0, 0), size()), image_, source);
}

}  // namespace plimo
