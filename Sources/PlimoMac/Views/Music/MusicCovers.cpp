/*
 * Loads and paints the covers of tracks and playlists as Qt Quick items. The base item paints the
 * first thing available: a picture, a mosaic of tiles, or a gradient with a symbol, and gets these
 * from overridable getters. The track and playlist items build a key from their ID and the
 * library's art version and start a load when that key changes. Loads are asynchronous, so each
 * carries a generation number, and a result is stored only while its number is still the latest.
 * The helpers in MusicCover choose sizes, colours and keys and fetch the images.
 */
#include "PlimoMac/Views/Music/MusicCovers.h"

#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Shell/SymbolImageProvider.h"
#include "PlimoModels/MusicHelpers.h"
#include "PlimoTransport/Async.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace plimo {

namespace MusicCover {

// Rounds up to one of three sizes, so covers of similar size ask for the same image: 40 points
// give 128, 65 give 320 and 161 give 640.
int coverPixels(double points) {
  if (points <= 64) return 128;
  if (points <= 160) return 320;
  return 640;
}

// A mosaic tile covers half the side, so it needs half the pixels: 100 points give 320 for the
// cover and 160 for a tile.
int tilePixels(double points) { return coverPixels(points) / 2; }

// The hues come in degrees, while fromHsvF expects 0 to 1; 180 becomes 0.5.
std::pair<QColor, QColor> gradientColors(const QString& seed) {
  const auto [h1, h2] = CoverGradient::hues(seed.toStdString());
  return {QColor::fromHsvF(static_cast<float>(h1 / 360.0), 0.6842105263157894f, 0.6384f),
          QColor::fromHsvF(static_cast<float>(h2 / 360.0), 0.7341772151898733f, 0.474f)};
}

// A side of 100 gives 36 and one of 44 gives 16 (15.84 rounded). A side of 1 gives 0, for which
// paint() draws no symbol.
int iconPoints(double size) { return static_cast<int>(std::lround(size * 0.36)); }

// Spreads the tiles over four cells, row by row, and repeats them when there are fewer: two give
// 0, 1, 0, 1, three give 0, 1, 2, 0. The test for 0 avoids a modulo by zero.
int mosaicTile(int row, int column, int count) { return count <= 0 ? 0 : (2 * row + column) % count; }

// The version is part of the key so that a change of artwork in the library causes a reload
// although the ID is the same.
QString trackKey(const QString& mediaID, std::int64_t artVersion) {
  return mediaID + QLatin1Char('|') + QString::number(artVersion);
}

// The preview IDs enter in their order, so rearranging the first tracks changes the key as well.
QString playlistKey(const Playlist& playlist, std::int64_t artVersion) {
  QString previews;
  for (const std::string& id : playlist.previewMediaIDs) previews += QString::fromStdString(id);
  return QString::fromStdString(playlist.coverMediaID.value_or("")) + QLatin1Char('|') + previews +
         QLatin1Char('|') + QString::number(artVersion);
}

// The lookup of the artwork file is passed on as a callback and runs when Thumbnails calls it. By
// then the library may be gone, hence the guard, which yields no file.
QCoro::Task<QImage> trackArt(MusicLibrary& library, std::string mediaID, int maxPixel) {
  QPointer<MusicLibrary> guard(&library);
  Thumbnails::CoverSource source = [guard, mediaID]() -> QCoro::Task<std::optional<QString>> {
    if (!guard) co_return std::nullopt;
    co_return co_await guard->files().artwork(mediaID);
  };
  co_return co_await Thumbnails::cover(QString::fromStdString(mediaID), maxPixel, std::move(source));
}

// The playlist is taken by value because the coroutine outlasts the call that started it. If the
// library disappears during a wait, whatever has been loaded so far is returned.
QCoro::Task<PlaylistArt> loadPlaylistArt(MusicLibrary& library, Playlist playlist, int pixels, int tilePixels) {
  QPointer<MusicLibrary> guard(&library);
  PlaylistArt art;
  art.image = co_await library.playlistImage(playlist, pixels);
  if (!guard) co_return art;
  // A playlist with its own picture needs no mosaic. lookedForTiles stays false, which tells the
  // caller to leave its present tiles alone.
  if (playlist.coverKind == "image" && playlist.coverMediaID) co_return art;
  art.lookedForTiles = true;
  const std::size_t count = std::min<std::size_t>(playlist.previewMediaIDs.size(), 4);
  for (std::size_t i = 0; i < count; ++i) {
    QImage tile = co_await trackArt(*guard, playlist.previewMediaIDs[i], tilePixels);
    if (!guard) co_return art;
    // Tiles without an image are left out, so the list can be shorter than count; mosaicTile()
    // fills the gaps by repeating.
    if (!tile.isNull()) art.tiles.append(std::move(tile));
  }
  guard->primeCover(playlist);
  co_return art;
}

}  // namespace MusicCover

namespace {

// Draws `image` scaled to fill `target` (aspect kept, centred, the overflow
// cut off).
void paintFilled(QPainter* painter, const QImage& image, const QRectF& target) {
  const QSizeF source = image.size();
  if (source.isEmpty()) return;
  // The larger ratio makes the image cover the target on both axes. For 400 by 200 into 100 by 100
  // the scale is 0.5, the visible part 200 by 200, and it starts at x = 100, y = 0.
  const double scale = std::max(target.width() / source.width(), target.height() / source.height());
  const QSizeF shown(target.width() / scale, target.height() / scale);
  const QRectF from((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(),
                    shown.height());
  painter->save();
  // Intersecting keeps the rounded corners that paint() has set as clip; replacing the clip would
  // let the image spill over them.
  painter->setClipRect(target, Qt::IntersectClip);
  painter->drawImage(target, image, from);
  painter->restore();
}

}  // namespace

// ======== MusicCoverItem ========

MusicCoverItem::MusicCoverItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setRenderTarget(QQuickPaintedItem::Image);
}

// Like the other setters, returns early on an equal value, so a binding that yields the same
// result causes no repaint.
void MusicCoverItem::setRadius(qreal radius) {
  if (radius_ == radius) return;
  radius_ = radius;
  emit appearanceChanged();
  update();
}

void MusicCoverItem::setBand(bool band) {
  if (band_ == band) return;
  band_ = band;
  emit appearanceChanged();
  update();
}

void MusicCoverItem::setSeed(const QString& seed) {
  if (seed_ == seed) return;
  seed_ = seed;
  emit appearanceChanged();
  update();
}

void MusicCoverItem::setIcon(const QString& icon) {
  if (icon_ == icon) return;
  icon_ = icon;
  emit appearanceChanged();
  update();
}

// Calls sideChanged() for a new size; a mere move needs no new painting.
void MusicCoverItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) sideChanged();
}

// shownChanged goes out just when the cover switches between gradient and artwork. The repaint is
// requested regardless, since one picture may have replaced another.
void MusicCoverItem::redraw() {
  const bool gradient = picture().isNull() && mosaic().isEmpty();
  if (gradient != showsGradient_) {
    showsGradient_ = gradient;
    emit shownChanged();
  }
  update();
}

void MusicCoverItem::paint(QPainter* painter) {
  const QRectF frame(0, 0, width(), height());
  if (frame.isEmpty()) return;
  // A band shows the middle of a square as wide as the item: at 300 by 100 the square starts at y
  // = -100 and is 300 high, and the clip below cuts off the rest.
  const QRectF square = band_ ? QRectF(0, (height() - width()) / 2, width(), width()) : frame;
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(frame, radius_, radius_);
  painter->setClipPath(clip);

  if (const QImage image = picture(); !image.isNull()) {
    paintFilled(painter, image, square);
    return;
  }
  const QList<QImage> tiles = mosaic();
  if (tiles.size() == 1) {
    paintFilled(painter, tiles.front(), square);
    return;
  }
  if (tiles.size() >= 2) {
    const double half = square.width() / 2;
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 2; ++column)
        paintFilled(painter, tiles[MusicCover::mosaicTile(row, column, static_cast<int>(tiles.size()))],
                    QRectF(square.x() + column * half, square.y() + row * half, half, square.height() / 2));
    return;
  }
  const auto [first, second] = MusicCover::gradientColors(fallbackSeed());
  QLinearGradient gradient(square.topLeft(), square.bottomRight());
  gradient.setColorAt(0, first);
  gradient.setColorAt(1, second);
  painter->fillRect(square, gradient);
  const QString symbol = fallbackIcon();
  if (symbol.isEmpty()) return;
  const int points = MusicCover::iconPoints(square.width());
  if (points <= 0) return;
  QColor white(Qt::white);
  white.setAlphaF(0.92f);
  // Rendered at twice the size and drawn into a rectangle of the plain size, which keeps the
  // symbol sharp on high-density screens: 18 points are rendered as 36 pixels.
  const QImage glyph = SymbolImageProvider::render(symbol, QSize(points, points) * 2, white, QFont::Medium);
  const QRectF where(square.center().x() - points / 2.0, square.center().y() - points / 2.0, points, points);
  painter->drawImage(where, glyph);
}

// ======== MusicTrackCoverItem ========

MusicTrackCoverItem::MusicTrackCoverItem(QQuickItem* parent) : MusicCoverItem(parent) {
  connect(&MusicLibrary::shared(), &MusicLibrary::artVersionChanged, this, &MusicTrackCoverItem::reloadIfKeyChanged);
}

void MusicTrackCoverItem::setMediaId(const QString& mediaId) {
  if (mediaId_ == mediaId) return;
  mediaId_ = mediaId;
  emit mediaIdChanged();
  reloadIfKeyChanged();
}

// Until a load has delivered an image, a cover already cached at this size is shown in place of
// the gradient.
QImage MusicTrackCoverItem::picture() const {
  if (!image_.isNull()) return image_;
  if (mediaId_.isEmpty()) return {};
  return Thumbnails::cachedCover(mediaId_, MusicCover::coverPixels(width()));
}

void MusicTrackCoverItem::sideChanged() { redraw(); }

void MusicTrackCoverItem::componentComplete() {
  MusicCoverItem::componentComplete();
  reloadIfKeyChanged();
}

void MusicTrackCoverItem::reloadIfKeyChanged() {
  // While QML is still creating the item, its ID and width may not be set yet; componentComplete()
  // calls this again when they are.
  if (!isComponentComplete()) return;
  MusicLibrary& library = MusicLibrary::shared();
  const QString key = MusicCover::trackKey(mediaId_, library.artVersion());
  redraw();
  if (key == loadedKey_) return;
  // Set before the load starts, so signals arriving meanwhile with the same key don't start a
  // second one. An image that fails to load is not asked for again until the key changes.
  loadedKey_ = key;
  const std::uint64_t generation = ++generation_;
  const std::string mediaID = mediaId_.toStdString();
  const int pixels = MusicCover::coverPixels(width());
  QPointer<MusicTrackCoverItem> self(this);
  spawn(this, [self, generation, mediaID, pixels](CancelToken) -> QCoro::Task<> {
    // Not a conditional expression: GCC 12 destroys the temporary of a
    // co_await inside one twice.
    QImage image;
    // An empty ID loads nothing but still goes on, which clears the previous image and emits
    // loaded().
    if (!mediaID.empty()) image = co_await MusicCover::trackArt(MusicLibrary::shared(), mediaID, pixels);
    // If the ID changes from A to B during the wait, A's load returns with generation 1 while the
    // item is at 2, and its image is dropped.
    if (!self || self->generation_ != generation) co_return;
    self->image_ = std::move(image);
    self->redraw();
    emit self->loaded();
  });
}

// ======== MusicPlaylistCoverItem ========

MusicPlaylistCoverItem::MusicPlaylistCoverItem(QQuickItem* parent) : MusicCoverItem(parent) {
  MusicLibrary& library = MusicLibrary::shared();
  connect(&library, &MusicLibrary::artVersionChanged, this, &MusicPlaylistCoverItem::reloadIfKeyChanged);
  connect(&library, &MusicLibrary::playlistsChanged, this, &MusicPlaylistCoverItem::reloadIfKeyChanged);
}

void MusicPlaylistCoverItem::setPlaylistId(const QString& playlistId) {
  if (playlistId_ == playlistId) return;
  playlistId_ = playlistId;
  emit playlistIdChanged();
  reloadIfKeyChanged();
}

QImage MusicPlaylistCoverItem::picture() const { return image_; }
QList<QImage> MusicPlaylistCoverItem::mosaic() const { return tiles_; }

// A known playlist supplies its own seed; before that the seed set on the item is used, and
// failing that the playlist's ID.
QString MusicPlaylistCoverItem::fallbackSeed() const {
  if (playlist_) return QString::fromStdString(playlist_->effectiveCoverSeed());
  return seed().isEmpty() ? playlistId_ : seed();
}

void MusicPlaylistCoverItem::sideChanged() { redraw(); }

void MusicPlaylistCoverItem::componentComplete() {
  MusicCoverItem::componentComplete();
  reloadIfKeyChanged();
}

void MusicPlaylistCoverItem::reloadIfKeyChanged() {
  if (!isComponentComplete()) return;
  MusicLibrary& library = MusicLibrary::shared();
  // Copied afresh on each call and followed by a repaint, so a changed seed shows even when the
  // key is unchanged and no load follows.
  playlist_ = library.playlist(playlistId_.toStdString());
  redraw();
  // An unknown playlist leaves loadedKey_ untouched; when it turns up in the library,
  // playlistsChanged leads back here and the load starts.
  if (!playlist_) return;
  // The ID goes in front because two playlists without cover and tracks would otherwise share a
  // key, such as "||5" at art version 5.
  const QString key = playlistId_ + QLatin1Char('#') + MusicCover::playlistKey(*playlist_, library.artVersion());
  if (key == loadedKey_) return;
  loadedKey_ = key;
  const std::uint64_t generation = ++generation_;
  const int pixels = MusicCover::coverPixels(width());
  const int tiles = MusicCover::tilePixels(width());
  QPointer<MusicPlaylistCoverItem> self(this);
  spawn(this, [self, generation, playlist = *playlist_, pixels, tiles](CancelToken) -> QCoro::Task<> {
    MusicCover::PlaylistArt art = co_await MusicCover::loadPlaylistArt(MusicLibrary::shared(), playlist, pixels, tiles);
    if (!self || self->generation_ != generation) co_return;
    self->image_ = std::move(art.image);
    // Tiles are replaced only if the load looked for them. After a load for a playlist with its
    // own picture the old ones stay, but paint() tries the picture first.
    if (art.lookedForTiles) self->tiles_ = std::move(art.tiles);
    self->redraw();
    emit self->loaded();
  });
}

}  // namespace plimo
