#pragma once

// Every square of music artwork: the generated gradient, a track's embedded
// artwork, and a playlist's cover (its uploaded picture, else a mosaic of up
// to four tracks' artwork, else one track's artwork, else the gradient).
// Nothing here ever shows an error: whatever is missing falls back to the
// gradient.
//
// Pictures are asked for at three fixed pixel sizes chosen from the side in
// points, so covers of nearby sizes share entries of the thumbnail cache. A
// cover loads again only when its key changes: the media ids it shows or the
// library's artwork version. The previous picture stays until the new load
// has finished, and a load that a newer one overtook is dropped.

#include "PlimoModels/MusicModels.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <string>
#include <utility>

namespace plimo {

class MusicLibrary;

namespace MusicCover {

// Cover pixels for a side of `points`: 128 up to 64 points, 320 up to 160,
// 640 above.
int coverPixels(double points);
// Mosaic tiles are half the side, so half the cover pixels.
int tilePixels(double points);
// The two colours of the gradient seeded by `seed`: the lighter one at the
// top-leading corner, the darker one at the bottom-trailing corner.
std::pair<QColor, QColor> gradientColors(const QString& seed);
// The point size of the symbol over a gradient of side `size`.
int iconPoints(double size);
// Which of `count` tiles the mosaic cell in `row` and `column` shows.
int mosaicTile(int row, int column, int count);
// What a cover's load depends on; the same key never loads twice.
QString trackKey(const QString& mediaID, std::int64_t artVersion);
QString playlistKey(const Playlist& playlist, std::int64_t artVersion);

// A track's embedded artwork at `maxPixel`, from the memory cache or
// extracted from its decrypted audio; null when the audio is not cached or
// carries none. Never downloads.
QCoro::Task<QImage> trackArt(MusicLibrary& library, std::string mediaID, int maxPixel);

// The images a playlist cover shows after one load.
struct PlaylistArt {
  QImage image;          // the uploaded cover
  QList<QImage> tiles;   // track artwork for the mosaic, in preview order
  bool lookedForTiles = false;
};
// Steps of one playlist cover load: the uploaded image first; without an
// image cover the artwork of the first four preview tracks, one after the
// other, and then the priming of the playlist's preview tracks.
QCoro::Task<PlaylistArt> loadPlaylistArt(MusicLibrary& library, Playlist playlist, int pixels, int tilePixels);

}  // namespace MusicCover

// The painted square shared by the cover items: a picture scaled to fill,
// the mosaic, or the gradient with its symbol, clipped to the radius.
class MusicCoverItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY appearanceChanged)
  Q_PROPERTY(QString seed READ seed WRITE setSeed NOTIFY appearanceChanged)
  Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY appearanceChanged)
  // Draws the middle band of a square as wide as the item (a cover used
  // as a banner) instead of filling the item.
  Q_PROPERTY(bool band READ band WRITE setBand NOTIFY appearanceChanged)
  // Whether the gradient shows (nothing better is loaded).
  Q_PROPERTY(bool showsGradient READ showsGradient NOTIFY shownChanged)

 public:
  explicit MusicCoverItem(QQuickItem* parent = nullptr);

  qreal radius() const { return radius_; }
  void setRadius(qreal radius);
  QString seed() const { return seed_; }
  void setSeed(const QString& seed);
  QString icon() const { return icon_; }
  void setIcon(const QString& icon);
  bool band() const { return band_; }
  void setBand(bool band);
  bool showsGradient() const { return showsGradient_; }

  void paint(QPainter* painter) override;

 signals:
  void appearanceChanged();
  void shownChanged();
  // A load has finished and its result is drawn (tests wait for it).
  void loaded();

 protected:
  // The picture to draw when there is one; tiles for the mosaic otherwise.
  virtual QImage picture() const = 0;
  virtual QList<QImage> mosaic() const { return {}; }
  virtual QString fallbackSeed() const { return seed_; }
  virtual QString fallbackIcon() const { return icon_; }
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  // Called when the side changed; covers that look up by size reload there.
  virtual void sideChanged() {}
  void redraw();

 private:
  qreal radius_ = 0;
  bool band_ = false;
  QString seed_;
  QString icon_;
  bool showsGradient_ = true;
};

// The artwork of one track; the gradient while there is none.
// The base is named in full: the QML type registration of Qt 6.4 finds a
// base class only by its qualified name.
class MusicTrackCoverItem : public plimo::MusicCoverItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(MusicTrackCoverItem)
  Q_PROPERTY(QString mediaId READ mediaId WRITE setMediaId NOTIFY mediaIdChanged)

 public:
  explicit MusicTrackCoverItem(QQuickItem* parent = nullptr);

  QString mediaId() const { return mediaId_; }
  void setMediaId(const QString& mediaId);

 signals:
  void mediaIdChanged();

 protected:
  QImage picture() const override;
  void sideChanged() override;
  void componentComplete() override;

 private:
  void reloadIfKeyChanged();

  QString mediaId_;
  QString loadedKey_;
  QImage image_;
  std::uint64_t generation_ = 0;
};

// The cover of a playlist of the library, by its id.
// The base is named in full: the QML type registration of Qt 6.4 finds a
// base class only by its qualified name.
class MusicPlaylistCoverItem : public plimo::MusicCoverItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(MusicPlaylistCoverItem)
  Q_PROPERTY(QString playlistId READ playlistId WRITE setPlaylistId NOTIFY playlistIdChanged)

 public:
  explicit MusicPlaylistCoverItem(QQuickItem* parent = nullptr);

  QString playlistId() const { return playlistId_; }
  void setPlaylistId(const QString& playlistId);

 signals:
  void playlistIdChanged();

 protected:
  QImage picture() const override;
  QList<QImage> mosaic() const override;
  QString fallbackSeed() const override;
  QString fallbackIcon() const override { return QStringLiteral("music.note.list"); }
  void sideChanged() override;
  void componentComplete() override;

 private:
  void reloadIfKeyChanged();

  QString playlistId_;
  std::optional<Playlist> playlist_;
  QString loadedKey_;
  QImage image_;
  QList<QImage> tiles_;
  std::uint64_t generation_ = 0;
};

}  // namespace plimo
