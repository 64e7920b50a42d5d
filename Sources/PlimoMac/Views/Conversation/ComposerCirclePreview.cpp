/*
 * Paints a recorder's camera picture into an ellipse that fills the item. Each previewChanged
 * signal of the watched recorder leads to refresh(), which stores the current frame and asks for a
 * repaint; paint() then works from that stored frame.
 */
#include "PlimoMac/Views/Conversation/ComposerCirclePreview.h"

#include "PlimoMac/Services/Media/VideoCircleRecorder.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace plimo {

ComposerCirclePreview::ComposerCirclePreview(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

QObject* ComposerCirclePreview::recorderObject() const { return recorder_; }

void ComposerCirclePreview::setRecorderObject(QObject* recorder) {
  auto* typed = qobject_cast<VideoCircleRecorder*>(recorder);
  if (typed == recorder_) return;
  disconnect(watch_);
  recorder_ = typed;
  if (recorder_) watch_ = connect(recorder_, &VideoCircleRecorder::previewChanged, this, &ComposerCirclePreview::refresh);
  refresh();
  emit recorderChanged();
}

void ComposerCirclePreview::setEmptyColor(const QColor& color) {
  if (color == emptyColor_) return;
  emptyColor_ = color;
  emit emptyColorChanged();
  update();
}

void ComposerCirclePreview::refresh() {
  // Taken before the frame is replaced, so pictureChanged goes out when a picture appears or
  // vanishes, not with each new frame.
  const bool had = hasPicture();
  frame_ = recorder_ ? recorder_->previewFrame() : QImage();
  if (had != hasPicture()) emit pictureChanged();
  update();
}

// A 640 by 480 picture gives side 480 at x 80, y 0, so the wider direction loses equal strips at
// both ends.
QRect ComposerCirclePreview::centredSquare(QSize size) {
  const int side = std::min(size.width(), size.height());
  return QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

void ComposerCirclePreview::paint(QPainter* painter) {
  const QRectF box(0, 0, width(), height());
  QPainterPath circle;
  circle.addEllipse(box);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->fillPath(circle, emptyColor_);
  if (frame_.isNull()) return;
  painter->save();
  painter->setClipPath(circle);
  // Mirrored, so the user sees themselves as in a mirror.
  painter->translate(box.width(), 0);
  // The flip alone would draw to the left of the item; with the translation set before it, x lands
  // at width - x, inside the box.
  painter->scale(-1, 1);
  painter->drawImage(box, frame_, centredSquare(frame_.size()));
  painter->restore();
}

}  // namespace plimo
