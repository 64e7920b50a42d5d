#pragma once

// The picture part of a video sent as a file: its frame size from the
// media's measured shape (or the file's, once probed), and the poster frame
// over a black field, clipped to the bubble's outline.
//
// VideoPosterItem finds its message's media in the application state as the
// photo bubbles do (MessageMediaItem). When it comes on screen it fetches
// the file through the media loader, measures its shape when the media did
// not say, and takes the poster from the shared thumbnail cache. A result that arrives after
// the item moved to another blob is dropped; failures leave the black field
// and the play badge.

#include "PlimoMac/Views/Bubbles/BubbleShape.h"
#include "PlimoMac/Views/Bubbles/MessageMediaItem.h"
#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace plimo {

class AppState;

namespace videobubble {

// Width over height for layout: the media's size when both sides are at
// least 1, else the probed ratio, else 16:9; clamped to 0.5…2.2.
double aspect(std::optional<std::int64_t> width, std::optional<std::int64_t> height, std::optional<double> probed);
// 320 wide, or 400 high when that would be taller; rounded half away from zero.
QSizeF frameSize(double aspect);

}  // namespace videobubble

// The base is named in full: the QML type registration of Qt 6.4 finds a
// base class only by its qualified name.
class VideoPosterItem : public plimo::MessageMediaItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool clipMine READ clipMine WRITE setClipMine NOTIFY lookChanged)
  Q_PROPERTY(bool clipTail READ clipTail WRITE setClipTail NOTIFY lookChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadChanged)
  Q_PROPERTY(bool hasPoster READ hasPoster NOTIFY loadChanged)
  Q_PROPERTY(qreal frameWidth READ frameWidth NOTIFY frameChanged)
  Q_PROPERTY(qreal frameHeight READ frameHeight NOTIFY frameChanged)

 public:
  explicit VideoPosterItem(QQuickItem* parent = nullptr);

  bool clipMine() const { return clipShape_.mine; }
  void setClipMine(bool mine);
  bool clipTail() const { return clipShape_.tail; }
  void setClipTail(bool tail);

  bool loading() const { return loading_; }
  bool hasPoster() const { return !poster_.isNull(); }
  qreal frameWidth() const { return frame().width(); }
  qreal frameHeight() const { return frame().height(); }

  void paint(QPainter* painter) override;

 signals:
  void lookChanged();
  void loadChanged();
  void frameChanged();

 protected:
  void reload() override;

 private:
  QSizeF frame() const;
  QCoro::Task<> loadPoster(MediaRef media, std::uint64_t generation);
  void setLoading(bool loading);

  BubbleShape clipShape_;
  std::optional<MediaRef> media_;
  std::optional<double> probedAspect_;
  QImage poster_;
  bool loading_ = false;
  std::string blobKey_;
  std::uint64_t generation_ = 0;
};

}  // namespace plimo
