/*
 * Finds a message's or channel post's picture in the application state and paints it, going
 * through the shared thumbnail cache. A changed source property queues one reload, which looks up
 * the media, shows a cached picture at once or starts a coroutine to load it, and moves the status
 * along. A generation counter ties each load to the source that started it, so a late result
 * cannot replace a newer picture. Changes of look only repaint.
 */
#include "PlimoMac/Bubbles/MediaImage.h"

#include "PlimoMac/Bubbles/MediaLoader.h"
#include "PlimoMac/Media/Thumbnails.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageListModel.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace plimo {

MediaThumbnails& MediaThumbnails::shared() {
  static MediaThumbnails thumbnails;
  return thumbnails;
}

QString MediaThumbnails::key(const std::string& blobID, int maxPixel) { return Thumbnails::imageKey(blobID, maxPixel); }

QImage MediaThumbnails::cached(const QString& key) const { return Thumbnails::cached(key); }

void MediaThumbnails::insert(const QString& key, const QImage& image) {
  // A null image means a miss to the readers of the cache, so a failed decode is not stored and
  // can be tried again.
  if (!image.isNull()) Thumbnails::store(image, key);
}

void MediaThumbnails::clear() { Thumbnails::clear(); }

QImage MediaThumbnails::decode(const QString& path, int maxPixel) { return Thumbnails::downsample(path, maxPixel); }

QCoro::Task<QImage> MediaThumbnails::image(MediaRef media, QPointer<AppState> state, int maxPixel) {
  // The cache is asked before the state is checked, so a known picture is served even after the
  // state is gone.
  if (QImage hit = Thumbnails::cachedImage(media, maxPixel); !hit.isNull()) co_return hit;
  if (!state) co_return QImage();
  co_return co_await Thumbnails::image(std::move(media), &state->mediaLoader(), maxPixel);
}

MediaImage::MediaImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &MediaImage::lookChanged, this, [this] { update(); });
}

QObject* MediaImage::stateObject() const { return state_; }

void MediaImage::setStateObject(QObject* state) {
  // An object of another type casts to null and so clears the state, which makes the next reload
  // fail.
  auto* typed = qobject_cast<AppState*>(state);
  if (state_ == typed) return;
  state_ = typed;
  emit sourceChanged();
  scheduleReload();
}

void MediaImage::setThreadId(const QString& id) {
  if (threadId_ == id) return;
  threadId_ = id;
  emit sourceChanged();
  scheduleReload();
}

void MediaImage::setMessageId(const QString& id) {
  if (messageId_ == id) return;
  messageId_ = id;
  emit sourceChanged();
  scheduleReload();
}

void MediaImage::setBlobId(const QString& id) {
  if (blobId_ == id) return;
  blobId_ = id;
  emit sourceChanged();
  scheduleReload();
}

void MediaImage::setPlaceholderColor(const QColor& color) {
  if (placeholder_ == color) return;
  placeholder_ = color;
  emit lookChanged();
}

void MediaImage::setClipRect(const QRectF& rect) {
  if (clipRect_ == rect) return;
  clipRect_ = rect;
  emit lookChanged();
}

void MediaImage::setClipMine(bool mine) {
  if (clipShape_.mine == mine) return;
  clipShape_.mine = mine;
  emit lookChanged();
}

void MediaImage::setClipTail(bool tail) {
  if (clipShape_.tail == tail) return;
  clipShape_.tail = tail;
  emit lookChanged();
}

void MediaImage::componentComplete() {
  QQuickPaintedItem::componentComplete();
  // The reloads asked for while QML sets the initial properties do nothing before completion, so
  // this call makes the first lookup.
  reload();
}

void MediaImage::setStatus(const QString& status) {
  if (status_ == status) return;
  status_ = status;
  emit statusChanged();
}

namespace {

// Finds the post first and then the item in it, since a post can carry several media; none when
// the channel's feed, the post or the blob is not there.
std::optional<MediaRef> channelPostMedia(const AppState& state, const std::string& channelID,
                                         const std::string& postID, const std::string& blobID) {
  const auto feed = state.channelPosts().find(channelID);
  if (feed == state.channelPosts().end()) return std::nullopt;
  for (const ChannelPostDTO& post : feed->second) {
    if (post.id() != postID) continue;
    for (const ChannelMediaDTO& item : post.media.value_or(std::vector<ChannelMediaDTO>{}))
      if (item.id && *item.id == blobID) return AppState::mediaRef(item);
  }
  return std::nullopt;
}

}  // namespace

void MediaImage::scheduleReload() {
  // Several properties changed in one go, such as thread, message and blob, share a single queued
  // reload.
  if (reloadScheduled_) return;
  reloadScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared first, so a change made during the reload can queue another.
        reloadScheduled_ = false;
        reload();
      },
      Qt::QueuedConnection);
}

void MediaImage::reload() {
  if (!isComponentComplete()) return;
  std::optional<MediaRef> media;
  if (state_ && !threadId_.isEmpty() && !messageId_.isEmpty()) {
    // An ordinary message is looked up by its id alone; there blobId serves only to trigger the
    // reload. A channel post needs it to pick the item.
    const ThreadID thread(threadId_.toStdString());
    if (threadId_.startsWith(QLatin1String("channel:"))) {
      // A channel post's photo: the post by its id, the item by its blob.
      media = channelPostMedia(*state_, threadId_.mid(8).toStdString(), messageId_.toStdString(), blobId_.toStdString());
    } else if (state_->hasMessageList(thread)) {
      MessageListModel* list = state_->messagesModel(thread);
      if (const auto at = list->indexOfId(MessageID(messageId_.toStdString()))) media = list->at(*at).media;
    }
  }
  const std::string blob = media ? media->blobID : std::string();
  // The same picture, shown or on its way: nothing to do. A failed one is
  // tried again.
  if (!blob.empty() && blob == blobKey_ && status_ != QStringLiteral("failed")) return;
  blobKey_ = blob;
  // Advanced even when no media was found, so a load still running for the previous source is
  // dropped too.
  const std::uint64_t generation = ++generation_;
  if (!media) {
    image_ = QImage();
    setStatus(QStringLiteral("failed"));
    update();
    return;
  }
  image_ = MediaThumbnails::shared().cached(MediaThumbnails::key(blob, MediaThumbnails::kMaxPixel));
  update();
  if (!image_.isNull()) {
    setStatus(QStringLiteral("ready"));
    return;
  }
  // The image is null here, so the placeholder shows until the load ends.
  setStatus(QStringLiteral("loading"));
  spawn(this, [this, media = *media, generation](CancelToken) -> QCoro::Task<> { co_await load(media, generation); });
}

QCoro::Task<> MediaImage::load(MediaRef media, std::uint64_t generation) {
  // The item may be destroyed while the load is suspended; the guard is tested before any member
  // is touched.
  QPointer<MediaImage> self(this);
  const QImage image = co_await MediaThumbnails::shared().image(media, state_, MediaThumbnails::kMaxPixel);
  // The item moved on to another message (or was reused) meanwhile.
  if (!self || generation != generation_) co_return;
  image_ = image;
  setStatus(image.isNull() ? QStringLiteral("failed") : QStringLiteral("ready"));
  update();
}

void MediaImage::paint(QPainter* painter) {
  const QRectF bounds(0, 0, width(), height());
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // The clip is set before the fill, so the placeholder is cut to the bubble's outline as well as
  // the picture.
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
