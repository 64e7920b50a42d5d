/*
 * Setting a picture stores it, signals the change even when it equals the old one, and schedules a
 * repaint that stretches it over the item's current width and height.
 */
#include "PlimoMac/Shell/PixelImage.h"

#include <QPainter>

namespace plimo {

PixelImage::PixelImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(false);
  setSmooth(false);
}

void PixelImage::setImage(const QImage& image) {
  image_ = image;
  emit imageChanged();
  update();
}

void PixelImage::paint(QPainter* painter) {
  if (image_.isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->drawImage(QRectF(0, 0, width(), height()), image_);
}

}  // namespace plimo
