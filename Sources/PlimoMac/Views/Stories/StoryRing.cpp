/*
 * Strokes a circle whose brush is either a conical sweep or one flat colour, depending on the
 * unseen flag. Each setter ignores an equal value and otherwise emits changed(), which the
 * constructor ties to a repaint, so a new property needs only that signal to be redrawn.
 */
#include "PlimoMac/Views/Stories/StoryRing.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPen>

namespace plimo {

StoryRing::StoryRing(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &StoryRing::changed, this, [this] { update(); });
}

void StoryRing::setUnseen(bool v) {
  if (unseen_ == v) return;
  unseen_ = v;
  emit changed();
}
void StoryRing::setLineWidth(double v) {
  if (lineWidth_ == v) return;
  lineWidth_ = v;
  emit changed();
}
void StoryRing::setAccent(const QColor& c) {
  if (accent_ == c) return;
  accent_ = c;
  emit changed();
}
void StoryRing::setOnline(const QColor& c) {
  if (online_ == c) return;
  online_ = c;
  emit changed();
}
void StoryRing::setSeen(const QColor& c) {
  if (seen_ == c) return;
  seen_ = c;
  emit changed();
}

void StoryRing::paint(QPainter* painter) {
  // In a 40 by 40 item with line width 2 the circle is 38 across, and its stroke covers 36 to 40.
  const QRectF box(0, 0, width(), height());
  // The stroke lies wholly inside the item.
  const QRectF circle = box.adjusted(lineWidth_ / 2, lineWidth_ / 2, -lineWidth_ / 2, -lineWidth_ / 2);
  QPen pen;
  pen.setWidthF(lineWidth_);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  if (unseen_) {
    // From the top round to the top again: accent, online at the bottom, accent.
    QConicalGradient sweep(box.center(), 90);
    // Positions 0 and 1 meet at the top, so they need the same colour to hide the seam.
    sweep.setColorAt(0, accent_);
    sweep.setColorAt(0.5, online_);
    sweep.setColorAt(1, accent_);
    pen.setBrush(sweep);
  } else {
    pen.setColor(seen_);
  }
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawEllipse(circle);
}

}  // namespace plimo
