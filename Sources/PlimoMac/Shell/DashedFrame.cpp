#include "PlimoMac/Shell/DashedFrame.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace plimo {

DashedFrame::DashedFrame(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &DashedFrame::lookChanged, this, [this] { update(); });
}

void DashedFrame::paint(QPainter* painter) {
  if (lineWidth_ <= 0 || color_.alpha() == 0) return;
  painter->setRenderHint(QPainter::Antialiasing);
  QPen pen(color_, lineWidth_, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
  // A pen's dash pattern counts in line widths.
  if (dash_ > 0 && gap_ > 0) pen.setDashPattern({dash_ / lineWidth_, gap_ / lineWidth_});
  else pen.setStyle(Qt::SolidLine);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // The stroke lies inside the bounds: its centre line runs half a width in.
  const double half = lineWidth_ / 2;
  const QRectF outline = QRectF(0, 0, width(), height()).adjusted(half, half, -half, -half);
  if (outline.isEmpty()) return;
  const double corner = std::clamp(radius_ - half, 0.0, std::min(outline.width(), outline.height()) / 2);
  painter->drawRoundedRect(outline, corner, corner);
}

}  // namespace plimo
