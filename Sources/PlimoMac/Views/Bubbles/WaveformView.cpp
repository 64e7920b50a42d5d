/*
 * Draws a list of levels as rounded bars, split into played and unplayed by a progress value.
 * Setters store their input and emit changed, which schedules a repaint; paint then asks for bars
 * fitted to the item's current size.
 */
#include "PlimoMac/Views/Bubbles/WaveformView.h"

#include "PlimoMac/Services/Bubbles/MediaRules.h"

#include <QPainter>

#include <cmath>

namespace plimo {

WaveformView::WaveformView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &WaveformView::changed, this, [this] { update(); });
}

void WaveformView::setLevels(const QVariantList& levels) {
  if (levels_ == levels) return;
  levels_ = levels;
  // Bounded here too: the item may be given levels that did not come
  // through the message list.
  std::vector<double> raw;
  raw.reserve(static_cast<std::size_t>(levels.size()));
  for (const QVariant& level : levels) raw.push_back(level.toDouble());
  values_ = bubbles::waveformLevels(raw);
  emit changed();
}

void WaveformView::setProgress(double progress) {
  // NaN never equals itself, so it would pass the check below and repaint on every call;
  // infinities become 0 too.
  if (!std::isfinite(progress)) progress = 0;
  if (progress_ == progress) return;
  progress_ = progress;
  emit changed();
}

void WaveformView::setPlayedColor(const QColor& color) {
  if (played_ == color) return;
  played_ = color;
  emit changed();
}

void WaveformView::setRestColor(const QColor& color) {
  if (rest_ == color) return;
  rest_ = color;
  emit changed();
}

void WaveformView::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  QColor rest = rest_;
  // Scales the colour's own alpha, so a rest colour at 0.8 is drawn at 0.44.
  rest.setAlphaF(rest.alphaF() * 0.55f);
  for (const bubbles::WaveformBar& bar : bubbles::waveformBars(values_, width(), height(), progress_)) {
    painter->setBrush(bar.played ? played_ : rest);
    // Half the width rounds the ends fully: a bar 3 wide gets radius 1.5.
    const double radius = bar.rect.width() / 2;
    painter->drawRoundedRect(bar.rect, radius, radius);
  }
}

}  // namespace plimo
