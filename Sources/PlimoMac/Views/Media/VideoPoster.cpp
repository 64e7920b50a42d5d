/*
 * Works out the frame of a video message, loads its poster in a coroutine and paints it. reload()
 * picks the media and, when the blob changed, resets the item and tries the cached poster before
 * it starts loadPoster(). The two share a generation number: each change of blob raises it, and a
 * load that wakes up with an older number stops without touching the item. The frame is computed
 * afresh from the media and the probed ratio, so code that changes either compares it before and
 * after to decide on the signal.
 */
#include "PlimoMac/Views/Media/VideoPoster.h"

#include "PlimoMac/Services/Media/MediaLoader.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Media/VideoProbe.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plimo {

namespace videobubble {

double aspect(std::optional<std::int64_t> width, std::optional<std::int64_t> height, std::optional<double> probed) {
  double value = 16.0 / 9.0;
  if (width && height && *width >= 1 && *height >= 1)
    value = static_cast<double>(*width) / static_cast<double>(*height);
  else if (probed && std::isfinite(*probed) && *probed > 0)
    value = *probed;
  // A 1080 by 1920 video keeps its 0.5625, while 3000 by 1000 is 3.0 and becomes 2.2.
  return std::clamp(value, 0.5, 2.2);
}

QSizeF frameSize(double aspect) {
  // The switch lies at an aspect of 0.8. For 0.5625 the height would be about 569, so the frame is
  // 225 by 400; 16:9 gives 320 by 180. The aspect must be above zero, which the clamp in aspect()
  // ensures.
  if (320.0 / aspect > 400.0) return QSizeF(std::round(aspect * 400.0), 400);
  return QSizeF(320, std::round(320.0 / aspect));
}

}  // namespace videobubble

VideoPosterItem::VideoPosterItem(QQuickItem* parent) : MessageMediaItem(parent) { setAntialiasing(true); }

void VideoPosterItem::setClipMine(bool mine) {
  if (mine == clipShape_.mine) return;
  clipShape_.mine = mine;
  emit lookChanged();
  update();
}

void VideoPosterItem::setClipTail(bool tail) {
  if (tail == clipShape_.tail) return;
  clipShape_.tail = tail;
  emit lookChanged();
  update();
}

QSizeF VideoPosterItem::frame() const {
  return videobubble::frameSize(videobubble::aspect(media_ ? media_->width : std::nullopt,
                                                    media_ ? media_->height : std::nullopt, probedAspect_));
}

void VideoPosterItem::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  emit loadChanged();
}

void VideoPosterItem::reload() {
  const QSizeF before = frame();
  media_ = findMedia();
  const std::string blob = media_ ? media_->blobID : std::string();
  // With the same blob nothing is loaded again, but the media's width or height may have changed,
  // so the frame is still compared at the end.
  if (blob != blobKey_) {
    // Another video: what was measured and shown belongs to the old one.
    blobKey_ = blob;
    ++generation_;
    probedAspect_.reset();
    poster_ = QImage();
    setLoading(false);
    // Emitted even if setLoading() had nothing to change, because hasPoster shares this signal and
    // the poster was just dropped.
    emit loadChanged();
    update();
    if (media_ && !blob.empty()) {
      poster_ = Thumbnails::cachedPoster(*media_);
      if (poster_.isNull()) {
        const std::uint64_t generation = generation_;
        spawn(this, [this, media = *media_, generation](CancelToken) -> QCoro::Task<> {
          co_await loadPoster(media, generation);
        });
      }
    }
  }
  if (frame() != before) emit frameChanged();
}

QCoro::Task<> VideoPosterItem::loadPoster(MediaRef media, std::uint64_t generation) {
  QPointer<VideoPosterItem> self(this);
  QPointer<AppState> state(appState());
  if (!state || !poster_.isNull()) co_return;
  setLoading(true);
  QPointer<MediaLoader> loader(&state->mediaLoader());
  const std::optional<QString> file = co_await loader->localURL(media);
  // The item may be gone after any await, so self is tested before generation_ is read. A stale
  // load leaves loading_ alone, since it may already belong to a newer one.
  if (!self || generation != generation_) co_return;
  if (!file) {
    setLoading(false);
    co_return;
  }
  const bool measured = media.width && media.height && *media.width >= 1 && *media.height >= 1;
  if (!measured) {
    const auto facts = co_await VideoProbe::facts(file->toStdString());
    if (!self || generation != generation_) co_return;
    if (facts && facts->width && facts->height && *facts->height > 0) {
      const QSizeF before = frame();
      // A probed width of 0 gives 0 here, which aspect() rejects in favour of 16:9.
      probedAspect_ = std::abs(static_cast<double>(*facts->width) / static_cast<double>(*facts->height));
      if (frame() != before) emit frameChanged();
    }
  }
  const QImage poster = co_await Thumbnails::poster(media, loader);
  if (!self || generation != generation_) co_return;
  poster_ = poster;
  setLoading(false);
  emit loadChanged();
  update();
}

void VideoPosterItem::paint(QPainter* painter) {
  const QRectF bounds(0, 0, width(), height());
  if (bounds.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setClipPath(clipShape_.path(bounds));
  painter->fillRect(bounds, QColor::fromRgbF(0, 0, 0, 0.85));
  if (poster_.isNull()) return;
  // Fill the frame, cropping the overhang evenly on both sides.
  const double scale = std::max(bounds.width() / poster_.width(), bounds.height() / poster_.height());
  const QSizeF shown(bounds.width() / scale, bounds.height() / scale);
  const QRectF source((poster_.width() - shown.width()) / 2, (poster_.height() - shown.height()) / 2, shown.width(),
                      shown.height());
  painter->drawImage(bounds, poster_, source);
}

}  // namespace plimo
