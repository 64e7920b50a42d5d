#include "PlimoMac/Views/Bubbles/MediaImage.h"

#include "PlimoMac/Services/Media/MediaLoader.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"

#include <QPainter>

#include <algorithm>

namespace plimo {

MediaImageItem::MediaImageItem(QQuickItem* parent) : MessageMediaItem(parent) {
  setAntialiasing(true);
  connect(this, &MediaImageItem::lookChanged, this, [this] { update(); });
}

void MediaImageItem::setPlaceholderColor(const QColor& color) {
  if (placeholder_ == color) return;
  placeholder_ = color;
  emit lookChanged();
}

void MediaImageItem::setClipRect(const QRectF& rect) {
  if (clipRect_ == rect) return;
  clipRect_ = rect;
  emit lookChanged();
}

void MediaImageItem::setClipMine(bool mine) {
  if (clipShape_.mine == mine) return;
  clipShape_.mine = mine;
  emit lookChanged();
}

void MediaImageItem::setClipTail(bool tail) {
  if (clipShape_.tail == tail) return;
  clipShape_.tail = tail;
  emit lookChanged();
}

void MediaImageItem::setStatus(const QString& status) {
  if (status_ == status) return;
  status_ = status;
  emit statusChanged();
}

void MediaImageItem::reload() {
  const std::optional<MediaRef> media = findMedia();
  const std::string blob = media ? media->blobID : std::string();
  // The same picture, shown or on its way: nothing to do. A failed one is
  // tried again.
  if (!blob.empty() && blob == blobKey_ && status_ != QStringLiteral("failed")) return;
  blobKey_ = blob;
  const std::uint64_t generation = ++generation_;
  if (!media) {
    image_ = QImage();
    setStatus(QStringLiteral("failed"));
    update();
    return;
  }
  image_ = Thumbnails::cachedImage(*media, kMaxPixel);
  update();
  if (!image_.isNull()) {
    setStatus(QStringLiteral("ready"));
    return;
  }
  setStatus(QStringLiteral("loading"));
  spawn(this, [this, media = *media, generation](CancelToken) -> QCoro::Task<> { co_await load(media, generation); });
}

QCoro::Task<> MediaImageItem::load(MediaRef media, std::uint64_t generation) {
  QPointer<MediaImageItem> self(this);
  AppState* state = appState();
  QPointer<MediaLoader> loader(state ? &state->mediaLoader() : nullptr);
  const PictureDecode::Decoded picture =
      co_await Thumbnails::picture(std::move(media), loader, QSize(kMaxPixel, kMaxPixel));
  // The item moved on to another message (or was reused) meanwhile.
  if (!self || generation != generation_) co_return;
  image_ = picture.image;
  setStatus(image_.isNull() ? QStringLiteral("failed") : QStringLiteral("ready"));
  update();
  // A picture too large to decode is a file: its message is shown as one
  // from now on. The row then makes a file bubble in place of this item, so
  // that happens after this load has ended.
  AppState* now = appState();
  if (picture.verdict != PictureDecode::Verdict::tooLarge || !now) co_return;
  QMetaObject::invokeMethod(
      now->messageState(),
      [state = QPointer<AppState>(now), thread = ThreadID(threadId().toStdString()),
       id = MessageID(messageId().toStdString())] {
        if (state) state->messageState()->takePictureAsFile(thread, id);
      },
      Qt::QueuedConnection);
}

void MediaImageItem::paint(QPainter* painter) {
  const QRectF bounds(0, 0, width(), height());
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (!clipRect_.isEmpty()) painter->setClipPath(clipShape_.path(clipRect_));
  painter->fillRect(bounds, placeholder_);
  if (image_.isNull() || bounds.isEmpty()) return;
  // Fill the item, cropping the picture's overhang evenly on both sides.
  const double scale = std::max(bounds.width() / image_.width(), bounds.height() / image_.height());
  const QSizeF shown(bounds.width() / scale, bounds.height() / scale);
  const QRectF source((image_.width() - shown.width()) / 2, (image_.height() - shown.height()) / 2, shown.width(),
                      shown.height());
  painter->drawImage(bounds, image_, source);
}

}  // namespace plimo
