/*
 * Paints a bubble whose top-left corner has its own radius. paint() fills the outline at full
 * size, then, unless the border is fully transparent, strokes a second outline set slightly
 * inward. A change of any look property asks for a repaint.
 */
#include "PlimoMac/Views/Channels/ChannelFrame.h"

#include <QPainter>
#include <QPainterPath>

namespace plimo {

namespace {

QPainterPath channelFramePath(const QRectF& r, double topLeft, double other) {
  QPainterPath path;
  path.moveTo(r.left() + topLeft, r.top());
  path.lineTo(r.right() - other, r.top());
  // arcTo takes the box of the whole circle and counts angles anticlockwise from three o'clock, so
  // 90 with a sweep of -90 runs clockwise from the top to the right side.
  path.arcTo(QRectF(r.right() - 2 * other, r.top(), 2 * other, 2 * other), 90, -90);
  path.lineTo(r.right(), r.bottom() - other);
  path.arcTo(QRectF(r.right() - 2 * other, r.bottom() - 2 * other, 2 * other, 2 * other), 0, -90);
  path.lineTo(r.left() + other, r.bottom());
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * other, 2 * other, 2 * other), 270, -90);
  path.lineTo(r.left(), r.top() + topLeft);
  path.arcTo(QRectF(r.left(), r.top(), 2 * topLeft, 2 * topLeft), 180, -90);
  path.closeSubpath();
  return path;
}

}  // namespace

ChannelFrame::ChannelFrame(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &ChannelFrame::lookChanged, this, [this] { update(); });
}

void ChannelFrame::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF outer(0, 0, width(), height());
  painter->fillPath(channelFramePath(outer, topLeftRadius_, radius_), fill_);
  if (border_.alpha() == 0) return;
  QPen pen(border_, 1);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // A pen one unit wide reaches half a unit to both sides of its path; at an inset of 0.5 it
  // covers 0 to 1 and is not cut off at the item's edge.
  painter->drawPath(channelFramePath(outer.adjusted(0.5, 0.5, -0.5, -0.5), topLeftRadius_, radius_));
}

}  // namespace plimo
