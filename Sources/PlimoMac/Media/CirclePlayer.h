#pragma once

// The moving picture of a round video message, drawn as a circle inside its
// bubble. It plays in one of two ways:
// - with sound, while it is the chat's active round video: from the start,
//   writing its progress into the shared CircleFeed every 0.1 s, and telling
//   the application state when it has played to the end;
// - muted and looping in place, while the feed lets it autoplay.
// Otherwise it is paused and rewound, and the bubble's still shows through.
//
// The file comes through the media loader the first time the video is to
// play; a result that arrives after the item moved on is dropped.

#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>

#include <cstdint>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

namespace plimo {

class AppState;

class CirclePlayerItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* state READ stateObject WRITE setStateObject NOTIFY sourceChanged)
  Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY sourceChanged)
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY sourceChanged)
  // Plays with sound: the chat's active round video.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY modeChanged)
  // The active video is paused by the user.
  Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY modeChanged)
  // May play muted in place.
  Q_PROPERTY(bool autoplay READ autoplay WRITE setAutoplay NOTIFY modeChanged)
  // A frame is shown and the video is running.
  Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
  Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY playingChanged)

 public:
  explicit CirclePlayerItem(QQuickItem* parent = nullptr);
  ~CirclePlayerItem() override;

  QObject* stateObject() const;
  void setStateObject(QObject* state);
  QString threadId() const { return threadId_; }
  void setThreadId(const QString& id);
  QString messageId() const { return messageId_; }
  void setMessageId(const QString& id);
  bool active() const { return active_; }
  void setActive(bool active);
  bool paused() const { return paused_; }
  void setPaused(bool paused);
  bool autoplay() const { return autoplay_; }
  void setAutoplay(bool autoplay);
  bool playing() const { return playing_; }
  bool hasFrame() const { return !frame_.isNull(); }

  // Tests and the player strip read where the video stands.
  Q_INVOKABLE qint64 positionMs() const;

  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void modeChanged();
  void playingChanged();

 protected:
  void componentComplete() override;

 private:
  void apply();
  void setPlaying(bool playing);
  QCoro::Task<> fetch(MediaRef media, std::uint64_t generation);
  void onFrame(const QVideoFrame& frame);
  void onEnded();
  void writeProgress();
  std::optional<ChatMessage> message() const;

  QPointer<AppState> state_;
  QString threadId_;
  QString messageId_;
  bool active_ = false;
  bool paused_ = false;
  bool autoplay_ = false;
  bool playing_ = false;
  bool fetching_ = false;
  bool hasSource_ = false;
  std::uint64_t generation_ = 0;
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QAudioOutput> audio_;
  std::unique_ptr<QVideoSink> sink_;
  QTimer progressTick_;
  QImage frame_;
};

}  // namespace plimo
