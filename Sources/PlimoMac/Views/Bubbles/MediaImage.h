#pragma once

// The picture of one attachment, as image and album bubbles show it: the
// item finds its message's media in the application state, shows a cached
// picture at once (no placeholder frame when a bubble scrolls back into
// view), else the placeholder while the loader fetches and the shared
// picture cache (Media/Thumbnails.h) decodes off the main thread, or a
// failure state. A result that arrives after the item moved on to another
// blob is dropped. The picture fills the item and is cropped; it may be
// clipped to a bubble's outline.

#include "PlimoMac/Views/Bubbles/BubbleShape.h"
#include "PlimoMac/Views/Bubbles/MessageMediaItem.h"
#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <string>

namespace plimo {

// The base is named in full: the QML type registration of Qt 6.4 finds a
// base class only by its qualified name.
class MediaImageItem : public plimo::MessageMediaItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(MediaImageItem)
  // "loading", "ready" or "failed".
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(QColor placeholderColor READ placeholderColor WRITE setPlaceholderColor NOTIFY lookChanged)
  // Clipping to a bubble: the bubble's rectangle in this item's coordinates
  // and its outline; an empty rectangle clips nothing.
  Q_PROPERTY(QRectF clipRect READ clipRect WRITE setClipRect NOTIFY lookChanged)
  Q_PROPERTY(bool clipMine READ clipMine WRITE setClipMine NOTIFY lookChanged)
  Q_PROPERTY(bool clipTail READ clipTail WRITE setClipTail NOTIFY lookChanged)

 public:
  // The longest side a bubble's picture is decoded to.
  static constexpr int kMaxPixel = 1280;

  explicit MediaImageItem(QQuickItem* parent = nullptr);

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
  void statusChanged();
  void lookChanged();

 protected:
  void reload() override;

 private:
  void setStatus(const QString& status);
  QCoro::Task<> load(MediaRef media, std::uint64_t generation);

  std::string blobKey_;  // the blob the item shows or loads
  QImage image_;
  QString status_ = QStringLiteral("loading");
  QColor placeholder_ = Qt::lightGray;
  QRectF clipRect_;
  BubbleShape clipShape_;
  // Advances with every new source: a load that finds it moved drops its
  // result.
  std::uint64_t generation_ = 0;
};

}  // namespace plimo
