/*
 * Loads a sticker's art at a suitable pixel size, steps through its frames with a single-shot
 * timer and paints the current one. A new id, a new size or a move to another window leads to
 * load(), which passes the art to showArt() and so to play(). loadedKey_ names the art shown or
 * awaited, and generation_ numbers the loads, so that a slow answer cannot replace newer art.
 */
#include "PlimoMac/Views/Stickers/StickerLayerView.h"

#include "PlimoMac/Shell/MotionPreference.h"
#include "PlimoTransport/Async.h"

#include <QPainter>
#include <QPointer>
#include <QQuickWindow>

#include <cmath>
#include <numeric>

namespace plimo {

StickerLayerView::StickerLayerView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &StickerLayerView::step);
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
}

bool StickerLayerView::reduceMotion() { return motion::reduced(); }

void StickerLayerView::setReduceMotion(bool reduce) { motion::setReduced(reduce); }

// At scale 2, a side of 40 needs 80 pixels and gets 200, while a side of 100 needs exactly 200 and
// still gets 200. Anything above that gets 384, even when more pixels are needed.
int StickerLayerView::pixelBucket(double longerSide, double scale) {
  const double pixels = longerSide * scale;
  if (pixels <= 64) return 64;
  if (pixels <= 200) return 200;
  return 384;
}

void StickerLayerView::show(const QString& id, const QString& fallback) {
  if (id == id_) return;
  id_ = id;
  fallback_ = fallback.isEmpty() ? std::nullopt : std::optional<QString>(fallback);
  loadedKey_.clear();
  pixel_ = 0;
  art_.reset();
  frame_ = 0;
  timer_.stop();
  ++generation_;  // a load still running is for the old sticker
  emit pictureChanged();
  update();
  load();
}

// Only records the flag and signals it; the timer takes it into account at the next play().
void StickerLayerView::setPlaying(bool playing) {
  if (playing_ == playing) return;
  playing_ = playing;
  emit playingChanged();
}

void StickerLayerView::play() {
  timer_.stop();
  frame_ = 0;
  // The sum of the delays must be positive, or the timer would run through the frames without a
  // pause. Delays are in seconds: 0.04 becomes 40 ms.
  if (art_ && playing_ && window() && art_->frames.size() > 1 && !motion::reduced() &&
      std::accumulate(art_->delays.begin(), art_->delays.end(), 0.0) > 0) {
    timer_.start(int(std::lround(art_->delays[0] * 1000)));
  }
  emit pictureChanged();
  update();
}

void StickerLayerView::step() {
  if (!art_ || art_->frames.empty()) return;
  frame_ = (frame_ + 1) % int(art_->frames.size());
  // The timer fires once per start, so each frame sets its own delay here.
  timer_.start(int(std::lround(art_->delays[std::size_t(frame_)] * 1000)));
  emit pictureChanged();
  update();
}

void StickerLayerView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) load();
}

void StickerLayerView::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemSceneChange) {
    play();
    load();  // the screen's scale may differ
  }
}

void StickerLayerView::load() {
  if (id_.isEmpty() || width() <= 0) return;
  const double scale = window() ? window()->effectiveDevicePixelRatio() : 2.0;
  const int pixel = pixelBucket(std::max(width(), height()), scale);
  const std::string id = id_.toStdString();
  const QString key = StickerFiles::cacheKey(id, pixel);
  // A resize within one bucket ends here, before the generation moves on, so a running load stays
  // valid. At scale 2, sides of 40 and 90 need 80 and 180 pixels, and both use 200.
  if (key == loadedKey_) return;
  loadedKey_ = key;
  pixel_ = pixel;
  const std::uint64_t generation = ++generation_;
  if (StickerArtPtr held = StickerFiles::cached(key)) {
    showArt(std::move(held));
    return;
  }
  std::optional<std::string> fallback;
  if (fallback_) fallback = fallback_->toStdString();
  QPointer<StickerLayerView> self(this);
  spawn(this, [self, id, pixel, fallback, key, generation](CancelToken) -> QCoro::Task<> {
    StickerArtPtr art = co_await StickerFiles::art(id, pixel, fallback);
    // A late answer for a sticker or size no longer wanted is dropped.
    if (!self || self->generation_ != generation || self->loadedKey_ != key) co_return;
    if (!art) {
      self->loadedKey_.clear();  // a later layout tries again
      co_return;
    }
    self->showArt(std::move(art));
  });
}

void StickerLayerView::showArt(StickerArtPtr art) {
  art_ = std::move(art);
  play();
}

void StickerLayerView::paint(QPainter* painter) {
  if (!art_ || art_->frames.empty()) return;
  const QImage& frame = art_->frames[std::size_t(frame_) % art_->frames.size()];
  // A 512 by 256 frame in a 100 by 100 item becomes 100 by 50, with 25 left above and below.
  const QSizeF fitted = QSizeF(frame.size()).scaled(size(), Qt::KeepAspectRatio);
  const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                      fitted.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, frame);
}

}  // namespace plimo
