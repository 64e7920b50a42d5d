#pragma once

// The picture of one attachment, as image and album bubbles show it.
//
// MediaThumbnails is the bubbles' view of the shared picture cache
// (Media/Thumbnails.h), keyed by blob id and the longest side asked for
// ("<blob>@1280"), costed by their pixels. Decoding runs off the main thread
// and is bounded before anything is allocated: a header that claims more
// than kMaxSourcePixels is refused, and larger pictures are decoded straight
// to the asked size.
//
// MediaImage is the item: it finds its message's media in the application
// state, shows a cached picture at once (no placeholder frame when a bubble
// scrolls back into view), else the placeholder while the loader fetches and
// the decoder works, or a failure state. A result that arrives after the
// item moved on to another blob is dropped. The picture fills the item and is
// cropped; it may be clipped to a bubble's outline.

#include "PlimoMac/Bubbles/BubbleShape.h"
#include "PlimoModels/ChatModels.h"

#include <QCache>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

#include <cstdint>
#include <optional>

namespace plimo {

class AppState;
class MediaLoader;

class MediaThumbnails {
 public:
  static constexpr int kMaxPixel = 1280;
  // 40 megapixels: larger claims are refused before decoding.
  static constexpr std::int64_t kMaxSourcePixels = 40'000'000;
  static constexpr std::int64_t kCacheBytes = 268'435'456;

  static MediaThumbnails& shared();

  static QString key(const std::string& blobID, int maxPixel);
  // The cached picture under a key; null when there is none.
  QImage cached(const QString& key) const;
  void insert(const QString& key, const QImage& image);
  void clear();

  // Decodes a file to at most `maxPixel` on its longest side; null for a
  // file that is not a picture, or claims too many pixels. Any thread.
  static QImage decode(const QString& path, int maxPixel);

  // The picture of `media`: cached, else loaded and decoded (off the main
  // thread) and cached. Null on any failure.
  QCoro::Task<QImage> image(MediaRef media, QPointer<AppState> state, int maxPixel);
};

class MediaImage : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* state READ stateObject WRITE setStateObject NOTIFY sourceChanged)
  Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY sourceChanged)
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY sourceChanged)
  // The blob the message names now (a sent photo's blob changes once it is
  // uploaded): a change loads again.
  Q_PROPERTY(QString blobId READ blobId WRITE setBlobId NOTIFY sourceChanged)
  // "loading", "ready" or "failed".
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(QColor placeholderColor READ placeholderColor WRITE setPlaceholderColor NOTIFY lookChanged)
  // Clipping to a bubble: the bubble's rectangle in this item's coordinates
  // and its outline; an empty rectangle clips nothing.
  Q_PROPERTY(QRectF clipRect READ clipRect WRITE setClipRect NOTIFY lookChanged)
  Q_PROPERTY(bool clipMine READ clipMine WRITE setClipMine NOTIFY lookChanged)
  Q_PROPERTY(bool clipTail READ clipTail WRITE setClipTail NOTIFY lookChanged)

 public:
  explicit MediaImage(QQuickItem* parent = nullptr);

  QObject* stateObject() const;
  void setStateObject(QObject* state);
  QString threadId() const { return threadId_; }
  void setThreadId(const QString& id);
  QString messageId() const { return messageId_; }
  void setMessageId(const QString& id);
  QString blobId() const { return blobId_; }
  void setBlobId(const QString& id);
  QString status() const { return status_; }
  QColor placeholderColor() const { return placeholder_; }
  void setPlaceholderColor(const QColor& color);
  QRectF clipRect() const { return clipRect_; }
  void setClipRect(const QRectF& rect);
  bool clipMine() const { return clipShape_.mine; }
  void setClipMine(bool mine);
  bool clipTail() const { return clipShape_.tail; }
  void setClipTail(bool tail);

  QImage image() const { return image_; }
  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void statusChanged();
  void lookChanged();

 protected:
  void componentComplete() override;

 private:
  void reload();
  // Reloads once the current change has settled: a message list replacing
  // a sent message's row (new id, new blob) tells its bindings before its
  // own lookup by id knows the new row.
  void scheduleReload();
  void setStatus(const QString& status);
  QCoro::Task<> load(MediaRef media, std::uint64_t generation);

  QPointer<AppState> state_;
  QString threadId_;
  QString messageId_;
  QString blobId_;
  std::string blobKey_;  // the blob the item shows or loads
  QImage image_;
  QString status_ = QStringLiteral("loading");
  QColor placeholder_ = Qt::lightGray;
  QRectF clipRect_;
  BubbleShape clipShape_;
  // Advances with every new source: a load that finds it moved drops its result.
  std::uint64_t generation_ = 0;
  bool reloadScheduled_ = false;
};

}  // namespace plimo
