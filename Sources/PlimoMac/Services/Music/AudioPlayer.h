#pragma once

// The application's audio output: a GStreamer playbin that plays one local
// file at a time through the desktop's sound server. A load prerolls the
// file (decoded up to its first samples, paused), so its length is known and
// play starts without delay. A file prerolled without a sound device to play
// on (no sound server, say) fails its load instead of playing into nothing.
// The pipeline's messages are handed to the main thread, where everything
// here runs.

#include "PlimoMac/Services/Music/AudioOutput.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <deque>
#include <mutex>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace plimo {

class AudioPlayer final : public QObject, public AudioOutput {
  Q_OBJECT
 public:
  // The tags found in the loaded file.
  struct Tags {
    std::optional<QString> title;
    std::optional<QString> artist;
    QByteArray image;  // the embedded cover as stored, if any
  };

  AudioPlayer();
  ~AudioPlayer() override;

  QCoro::Task<> loadFile(QString path) override;
  void play() override;
  void pause() override;
  void stop() override;
  void seek(std::int64_t ms) override;

  std::int64_t positionMs() const override;
  std::int64_t durationMs() const override;
  bool isPlaying() const override { return loaded_ && playing_; }
  float volume() const override { return volume_; }
  void setVolume(float value) override;

  const Tags& tags() const { return tags_; }

 signals:
  // A load has prerolled or failed (see loadState_).
  void loadSettled();
  // A seek (also the return to the start when a finished file is played
  // again) has reached its place: the file is decoded from there.
  void seekSettled();

 private:
  enum class LoadState { idle, loading, ready, failed };

  void drainBus();
  void dropPosted();
  void handle(GstMessage* message);
  void noteTags(GstMessage* message);
  void fail(const QString& reason, AudioError::Kind kind);
  bool ensurePipeline();
  // A flushing, accurate seek of the loaded file.
  void seekTo(std::int64_t ms);

  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;  // the pipeline's audio sink, our reference
  // The pipeline's messages, in the order its threads posted them, taken
  // from the bus as they are posted: a drain never runs ahead of the message
  // whose post asked for it (a message left on the bus would wait there for
  // the next post, an end of file among them).
  std::mutex postedLock_;
  std::deque<GstMessage*> posted_;
  QTimer timer_;
  float volume_ = 1;
  bool loaded_ = false;
  bool playing_ = false;
  bool ended_ = false;
  // A seek is under way: until it settles the pipeline may still report the
  // old place, so the target is reported instead.
  bool seeking_ = false;
  LoadState loadState_ = LoadState::idle;
  QString loadError_;
  AudioError::Kind loadErrorKind_ = AudioError::Kind::file;
  mutable std::int64_t lastPositionMs_ = 0;
  mutable std::int64_t durationMs_ = 0;
  Tags tags_;
  // Raised by every load and stop, so a load that was overtaken gives up.
  std::uint64_t generation_ = 0;
};

}  // namespace plimo
