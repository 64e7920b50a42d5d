#pragma once

// The full-window viewer of a chat's photos and videos. It shows the
// navigation slice's viewerMessage and keeps only interface state (the
// loaded picture or video, the zoom); paging and closing are changes of
// viewerMessage, every other action a call on the state.
//
// A load belongs to the message it started for: a result that arrives after
// the viewer moved on or closed is dropped, so a late photo never replaces a
// newer one and a late video never starts behind a closed viewer. Each video
// gets a player of its own, made with its file once the file is here, and
// told nothing while it opens the file (OpeningPlayers.h): paging or closing
// lets go of it, and what the user asks of it meanwhile waits. Until a video
// has its player the spinner shows, also over a poster already made; a
// video whose file is a picture never gets one. Pictures
// are decoded off the main thread through the shared thumbnail cache. A
// photo shows at once (its bubble's picture when the cache holds it) and is
// decoded at the size it is fitted to on this screen, in device pixels: a
// 200-megapixel photo costs what the screen shows of it. Only a zoom past
// the fitted size has it decoded again, for the largest zoom (4), never
// beyond the photo's own size nor the decode bound (PictureDecode.h). A
// window that grows past what the picture was decoded for has it decoded
// again too, one decode at a time.
//
// "Open in the default application" copies the file into the application's
// private export folder under "Plimo-<id>.<ext>", with the extension taken
// only from a list of picture and video types, so a sender's MIME type can
// never make it a script or a program.

#include "PlimoMac/Services/Media/OpeningPlayers.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"

#include <QImage>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class PhotoViewerLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(PhotoViewerLogic)
  Q_PROPERTY(bool shown READ shown NOTIFY messageChanged)
  Q_PROPERTY(QString messageId READ messageId NOTIFY messageChanged)
  Q_PROPERTY(bool isVideo READ isVideo NOTIFY messageChanged)
  Q_PROPERTY(bool copyOffered READ copyOffered NOTIFY messageChanged)
  Q_PROPERTY(QString senderLine READ senderLine NOTIFY linesChanged)
  Q_PROPERTY(QString dateLine READ dateLine NOTIFY linesChanged)
  Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY linesChanged)
  Q_PROPERTY(bool hasNext READ hasNext NOTIFY linesChanged)
  // The decoded photo; null until it is ready (the spinner shows).
  Q_PROPERTY(QImage picture READ picture NOTIFY mediaChanged)
  // The shown video's player: null until its file is here, and for a file
  // that is a picture. To read from; what it is to do goes through the
  // viewer. A QMediaPlayer, which QML's linter knows by no name.
  Q_PROPERTY(QObject* player READ playerObject NOTIFY mediaChanged)
  // Where the player's picture goes (a VideoOutput).
  Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
  // The level and muting of the player's sound.
  Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY soundChanged)
  Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY soundChanged)
  // The video's first frame, shown with the player until playback draws.
  Q_PROPERTY(QImage poster READ poster NOTIFY mediaChanged)
  Q_PROPERTY(bool pictureReady READ pictureReady NOTIFY mediaChanged)
  Q_PROPERTY(bool posterReady READ posterReady NOTIFY mediaChanged)
  Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)
  // Where the photo is fitted, in the window's units, and the screen's
  // device pixels per unit: the size photos are decoded at follows them.
  Q_PROPERTY(QSizeF pictureArea READ pictureArea WRITE setPictureArea NOTIFY pictureAreaChanged)
  Q_PROPERTY(double pixelRatio READ pixelRatio WRITE setPixelRatio NOTIFY pictureAreaChanged)

 public:
  static constexpr double kMaxZoom = 4;

  explicit PhotoViewerLogic(QObject* parent = nullptr);

  // ---- the rules, without a state ----
  // The photos and videos of a thread's messages, in order.
  static std::vector<ChatMessage> photos(const std::vector<ChatMessage>& messages);
  static std::optional<std::size_t> indexOf(const std::vector<ChatMessage>& photos, const MessageID& id);
  // The zoom after a pinch that ended at `magnification`: within 1…4.
  static double endPinch(double zoom, double magnification);
  // A double click toggles between fitted and twice.
  static double doubleClickZoom(double zoom);
  // The box a photo is decoded into for an area, a pixel ratio and a zoom:
  // the area at that zoom, in device pixels. Empty until all are known.
  static QSize pictureBox(QSizeF area, double pixelRatio, double zoom);
  // "Plimo-" + the id's last 8 characters (letters, digits, "-" and "_"
  // only) + "." + an extension from the MIME type's last part ("jpeg" is
  // written "jpg", "jpg" when there is none); none when that extension is
  // not a picture or video type.
  static std::optional<QString> openName(const std::string& messageID, const std::string& mime);

  bool shown() const { return message_.has_value(); }
  QString messageId() const;
  bool isVideo() const;
  bool copyOffered() const;
  QString senderLine() const;
  QString dateLine() const;
  bool hasPrevious() const;
  bool hasNext() const;
  QImage picture() const { return picture_; }
  QObject* playerObject() const;
  QObject* videoOutput() const { return videoOutput_; }
  void setVideoOutput(QObject* output);
  double volume() const { return volume_; }
  void setVolume(double volume);
  bool muted() const { return muted_; }
  void setMuted(bool muted);
  QImage poster() const { return poster_; }
  bool pictureReady() const { return !picture_.isNull(); }
  bool posterReady() const { return !poster_.isNull(); }
  double zoom() const { return zoom_; }
  QSizeF pictureArea() const { return pictureArea_; }
  void setPictureArea(QSizeF area);
  double pixelRatio() const { return pixelRatio_; }
  void setPixelRatio(double ratio);

  Q_INVOKABLE void close();
  Q_INVOKABLE void previous();
  Q_INVOKABLE void next();
  Q_INVOKABLE void copy();
  Q_INVOKABLE void save();
  Q_INVOKABLE void forward();
  Q_INVOKABLE void openExternally();
  // What a drag of the shown photo out of the window carries: the URL of a
  // readable, private copy of it (as a bubble's drag does). Empty for a
  // video, another message than the shown one, a message not yet sent or a
  // photo not yet loaded: such a drag carries nothing.
  Q_INVOKABLE QString exportUrl(const QString& messageId) const;
  // The shown video plays, or pauses when it plays (or is to, once open).
  Q_INVOKABLE void togglePlayback();
  Q_INVOKABLE void seek(qint64 positionMs);
  Q_INVOKABLE void pinchEnded(double magnification);
  Q_INVOKABLE void doubleClicked();

 signals:
  void messageChanged();
  void linesChanged();
  void mediaChanged();
  void zoomChanged();
  void pictureAreaChanged();
  void videoOutputChanged();
  void soundChanged();

 protected:
  void watch(AppState& state) override;
  // Takes the state's viewer message; another one loads.
  void refresh() override;

 private:
  std::vector<ChatMessage> currentPhotos() const;
  std::optional<std::size_t> currentIndex() const;
  void page(int step);
  void setZoom(double zoom);
  void load();
  // Decodes the shown photo for the current box, unless the one shown is
  // already as sharp as the box allows or a decode is on its way.
  void requestPicture();
  QCoro::Task<> loadPicture(MediaRef media, std::uint64_t generation, QSize box);
  QCoro::Task<> loadVideo(MediaRef media, std::uint64_t generation);
  void applySound();

  std::optional<ChatMessage> message_;
  QImage picture_;
  std::unique_ptr<FilePlayer> player_;
  QPointer<QObject> videoOutput_;
  double volume_ = 1;
  bool muted_ = false;
  QImage poster_;
  double zoom_ = 1;
  QSizeF pictureArea_;
  double pixelRatio_ = 1;
  // The box the shown picture was decoded for.
  QSize pictureBox_;
  // A decode of the shown photo is on its way; the box grew meanwhile.
  bool decoding_ = false;
  bool decodeAgain_ = false;
  // Advances with every shown message and on close: a load that finds it
  // moved drops its result.
  std::uint64_t generation_ = 0;
};

// Draws a picture fitted into the item with its aspect kept, smoothly.
class FittedPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
  // The fitted picture's size in this item, for hit areas and zoom.
  Q_PROPERTY(QSizeF paintedSize READ paintedSize NOTIFY imageChanged)

 public:
  explicit FittedPicture(QQuickItem* parent = nullptr);
  QImage image() const { return image_; }
  void setImage(const QImage& image);
  QSizeF paintedSize() const;
  void paint(QPainter* painter) override;

 signals:
  void imageChanged();

 private:
  QImage image_;
};

}  // namespace plimo
