/*
 * Paints a filled rounded rectangle with a narrow bar along its left edge. A colour setter that
 * gets a new value emits changed, which the constructor ties to update().
 */
#include "PlimoMac/Views/Bubbles/QuoteBackdrop.h"

#include <QPainter>
#include <QPainterPath>

namespace plimo {

QuoteBackdrop::QuoteBackdrop(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QuoteBackdrop::changed, this, [this] { update(); });
}

void QuoteBackdrop::setFillColor(const QColor& color) {
  if (fill_ == color) return;
  fill_ = color;
  emit changed();
}

void QuoteBackdrop::setBarColor(const QColor& color) {
  if (bar_ == color) return;
  bar_ = color;
  emit changed();
}

void QuoteBackdrop::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  outline.addRoundedRect(QRectF(0, 0, width(), height()), kRadius, kRadius);
  painter->fillPath(outline, fill_);
  QPainterPath bar;
  bar.addRoundedRect(QRectF(0, 0, kBarWidth, height()), kBarRadius, kBarRadius);
  // The bar's corners have radius 2, the outline's 8, so unclipped the bar would stick out at the
  // left corners.
  painter->fillPath(bar.intersected(outline), bar_);
}

}  // namespace plimo
