#include "PlimoMac/Views/Bubbles/BubbleShape.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plimo {

namespace bubbles {

double bubbleMaxWidth(double listWidth) {
  // std::round rounds halves away from zero.
  const double raw = std::round((listWidth - 56) * 0.45);
  return std::clamp(raw, kMaxWidthFloor, kMaxWidthCeiling);
}

double frameOpacity(DeliveryState state) { return state == DeliveryState::failed ? 0.75 : 1.0; }

}  // namespace bubbles

BubbleShape::Radii BubbleShape::radii() const {
  Radii r;
  if (tail && mine) r.bottomRight = kTailRadius;
  if (tail && !mine) r.bottomLeft = kTailRadius;
  return r;
}

BubbleShape BubbleShape::insetBy(double amount) const {
  BubbleShape copy = *this;
  copy.inset += amount;
  return copy;
}

namespace {

// One corner from the edge it comes from to the edge it goes to. The curve
// starts 1.3 radii from the corner (less when the bubble is small) with
// little curvature, so it eases out of the straight edge; its middle sits
// about where a quarter circle of the radius would.
void addCorner(QPainterPath& path, QPointF corner, QPointF towardsPrevious, QPointF towardsNext, double radius,
               double limit) {
  const double extent = std::min(1.3 * radius, limit);
  if (extent <= 0) {
    path.lineTo(corner);
    return;
  }
  // The curve's midpoint lies extent × (0.5 − 0.375 s) from the corner on
  // each axis; a quarter circle's lies 0.29 r away, a smooth corner's a
  // little closer.
  const double pull = std::clamp((0.5 - 0.27 * radius / extent) / 0.375, 0.55, 0.8);
  const QPointF start = corner + towardsPrevious * extent;
  const QPointF end = corner + towardsNext * extent;
  path.lineTo(start);
  path.cubicTo(corner + towardsPrevious * extent * (1 - pull), corner + towardsNext * extent * (1 - pull), end);
}

}  // namespace

QPainterPath BubbleShape::path(const QRectF& rect) const {
  const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
  QPainterPath path;
  if (r.width() <= 0 || r.height() <= 0) return path;
  const Radii radius = radii();
  const double limit = std::min(r.width(), r.height()) / 2;
  const QPointF left(-1, 0), right(1, 0), up(0, -1), down(0, 1);
  path.moveTo(r.left() + std::min(1.3 * radius.topLeft, limit), r.top());
  addCorner(path, r.topRight(), left, down, radius.topRight, limit);
  addCorner(path, r.bottomRight(), up, left, radius.bottomRight, limit);
  addCorner(path, r.bottomLeft(), right, up, radius.bottomLeft, limit);
  addCorner(path, r.topLeft(), down, right, radius.topLeft, limit);
  path.closeSubpath();
  return path;
}

BubbleBackground::BubbleBackground(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &BubbleBackground::shapeChanged, this, [this] { update(); });
  connect(this, &BubbleBackground::colorsChanged, this, [this] { update(); });
}

void BubbleBackground::setMine(bool mine) {
  if (shape_.mine == mine) return;
  shape_.mine = mine;
  emit shapeChanged();
}

void BubbleBackground::setTail(bool tail) {
  if (shape_.tail == tail) return;
  shape_.tail = tail;
  emit shapeChanged();
}

void BubbleBackground::setFillColor(const QColor& color) {
  if (fill_ == color) return;
  fill_ = color;
  emit colorsChanged();
}

void BubbleBackground::setBorderColor(const QColor& color) {
  if (border_ == color) return;
  border_ = color;
  emit colorsChanged();
}

void BubbleBackground::paint(QPainter* painter) {
  const QRectF bounds(0, 0, width(), height());
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(shape_.path(bounds), fill_);
  if (border_.alpha() == 0) return;
  // The 1-point line lies wholly inside the outline: the shape is inset by
  // half the line and stroked there.
  QPen pen(border_, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter->strokePath(shape_.insetBy(0.5).path(bounds), pen);
}

}  // namespace plimo
