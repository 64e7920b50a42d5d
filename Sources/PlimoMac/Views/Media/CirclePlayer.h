#pragma once

// The moving picture of a round video message, drawn as a circle inside its
// bubble. It plays in one of two ways:
// - with sound, while it is the chat's active round video: from the start,
//   writing its progress into the shared CircleFeed every 0.1 s, and telling
//   the application state when it has played to the end;
// - muted and looping in place, while the feed lets it autoplay.
// Otherwise it is paused and rewound, and its poster frame shows.
//
// When the item comes on screen it takes the poster from the shared
// thumbnail cache if it is there, fetches the file through the media loader
// and then, without a poster yet, makes one; a fetched file whose content is
// a picture never plays.
// A fetch that yields nothing leaves the item failed (a cached poster still
// shows) until it comes on screen again, when the fetch is tried anew. A result that arrives after the item moved to another blob is
// dropped. A new id for the same blob (a sent row replaced by the server's
// copy) keeps what is loaded and playing.

#include "PlimoMac/Views/Bubbles/MessageMediaItem.h"
#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

class QAudioOutput;
class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

namespace plimo {

// The base is named in full: the QML type registration of Qt 6.4 finds a
// base class only by its qualified name.
class CirclePlayerItem : public plimo::MessageMediaItem {
  Q_OBJECT
  QML_ELEMENT
  // Plays with sound: the chat's active round video.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY modeChanged)
  // The active video is paused by the user.
  Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY modeChanged)
  // May play muted in place.
  Q_PROPERTY(bool autoplay READ autoplay WRITE setAutoplay NOTIFY modeChanged)
  // A frame is shown and the video is running.
  Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
  Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY playingChanged)
  // The message's media is known.
  Q_PROPERTY(bool hasMedia READ hasMedia NOTIFY mediaChanged)
  // The file is here: the video can play.
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadChanged)
  // Fetching the file failed.
  Q_PROPERTY(bool failed READ failed NOTIFY loadChanged)
  // A poster frame is drawn while no video frame is.
  Q_PROPERTY(bool hasPoster READ hasPoster NOTIFY loadChanged)
  // In the list's view: coming back into it tries a failed fetch again.
  Q_PROPERTY(bool inView READ inView WRITE setInView NOTIFY inViewChanged)

 public:
  explicit CirclePlayerItem(QQuickItem* parent = nullptr);
  ~CirclePlayerItem() override;

  bool active() const { return active_; }
  void setActive(bool active);
  bool paused() const { return paused_; }
  void setPaused(bool paused);
  bool autoplay() const { return autoplay_; }
  void setAutoplay(bool autoplay);
  bool playing() const { return playing_; }
  bool hasFrame() const { return !frame_.isNull(); }
  bool hasMedia() const { return media_.has_value(); }
  bool loaded() const { return !file_.isEmpty(); }
  bool failed() const { return failed_; }
  bool hasPoster() const { return !poster_.isNull(); }
  bool inView() const { return inView_; }
  void setInView(bool inView);

  // Tests and the player strip read where the video stands.
  Q_INVOKABLE qint64 positionMs() const;

  void paint(QPainter* painter) override;

 signals:
  void modeChanged();
  void playingChanged();
  void mediaChanged();
  void loadChanged();
  void inViewChanged();

 protected:
  void reload() override;

 private:
  void apply();
  void setPlaying(bool playing);
  // Fetches the file of the current media (and then a poster, without one).
  void startLoad();
  QCoro::Task<> load(MediaRef media, std::uint64_t generation);
  void makePlayer();
  void dropPlayer();
  void onFrame(const QVideoFrame& frame);
  void onEnded();
  void writeProgress();

  std::optional<MediaRef> media_;
  bool active_ = false;
  bool paused_ = false;
  bool autoplay_ = false;
  bool playing_ = false;
  bool failed_ = false;
  bool inView_ = true;
  // A fetch of the current media is on its way.
  bool loading_ = false;
  QString file_;
  // The fetched file's content is a picture: no player is made for it.
  bool picture_ = false;
  QImage poster_;
  std::uint64_t generation_ = 0;
  std::unique_ptr<QMediaPlayer> player_;
  // The player has not yet opened its file: what it is to do waits.
  bool opening_ = false;
  std::unique_ptr<QAudioOutput> audio_;
  std::unique_ptr<QVideoSink> sink_;
  QTimer progressTick_;
  QImage frame_;
};

}  // namespace plimo
