#pragma once

// Draws one sticker (or custom emoji) scaled to fit its bounds with its
// aspect ratio kept, and plays its frames. It loads the art at the smallest
// of the three pixel sizes that covers its on-screen size, shows the first
// frame at once and, while playing in a window with motion allowed, loops
// the frames with their own delays. It takes no clicks: they reach the items
// around it. Main thread.

#include "PlimoMac/Services/Stickers/StickerFiles.h"

#include <QQuickPaintedItem>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace plimo {

class StickerLayerView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString stickerId READ stickerId NOTIFY pictureChanged)
  Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)
  Q_PROPERTY(int frameIndex READ frameIndex NOTIFY pictureChanged)
  Q_PROPERTY(int frameCount READ frameCount NOTIFY pictureChanged)
  Q_PROPERTY(bool animating READ animating NOTIFY pictureChanged)
  Q_PROPERTY(int pixelSize READ pixelSize NOTIFY pictureChanged)

 public:
  explicit StickerLayerView(QQuickItem* parent = nullptr);

  // Shows another sticker: the same id again changes nothing (a new fallback
  // included); any other id clears the picture and loads anew. An empty
  // fallback means none.
  Q_INVOKABLE void show(const QString& id, const QString& fallback);
  // Starts the animation from the first frame, or stops it when it may not
  // run (not playing, no window, one frame, motion reduced, no delays).
  Q_INVOKABLE void play();

  QString stickerId() const { return id_; }
  bool playing() const { return playing_; }
  void setPlaying(bool playing);
  int frameIndex() const { return frame_; }
  int frameCount() const { return art_ ? int(art_->frames.size()) : 0; }
  bool animating() const { return timer_.isActive(); }
  // The pixel size of the art shown or being loaded; 0 before any load.
  int pixelSize() const { return pixel_; }

  // 64, 200 or 384: the smallest that covers the longer side at the scale.
  static int pixelBucket(double longerSide, double scale);

  // The desktop's reduce-motion preference: only first frames are shown.
  static bool reduceMotion();
  static void setReduceMotion(bool reduce);

  void paint(QPainter* painter) override;

 signals:
  void pictureChanged();
  void playingChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void load();
  void showArt(StickerArtPtr art);
  void step();

  QString id_;
  std::optional<QString> fallback_;
  QString loadedKey_;
  int pixel_ = 0;
  StickerArtPtr art_;
  int frame_ = 0;
  bool playing_ = true;
  QTimer timer_;
  std::uint64_t generation_ = 0;
};

}  // namespace plimo
