#pragma once

// The application's audio output on Qt Multimedia (its GStreamer backend on
// Linux). The media player is made at the first load, so a session that
// never plays anything never starts the media framework. Main thread only.

#include "PlimoMac/Music/AudioOutput.h"

#include <QMediaMetaData>
#include <QObject>
#include <QTimer>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace plimo {

class AudioPlayer final : public QObject, public AudioOutput {
 public:
  AudioPlayer();
  ~AudioPlayer() override;

  QCoro::Task<> loadFile(QString path) override;
  void play() override;
  void pause() override;
  void stop() override;
  void seek(std::int64_t ms) override;

  std::int64_t positionMs() const override;
  std::int64_t durationMs() const override;
  bool isPlaying() const override;
  float volume() const override { return volume_; }
  void setVolume(float value) override;

  // The tags of the loaded file (title, artists, cover art); empty without one.
  QMediaMetaData metaData() const;

 private:
  void makePlayer();
  void tick();
  void ended();
  void broke(const QString& reason);

  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QAudioOutput> audio_;
  QTimer timer_;
  float volume_ = 1;
  // True from a successful load until stop(): only then is the media
  // player's file ours to play, seek or report.
  bool loaded_ = false;
  // Raised by every load and stop, so a load that was overtaken gives up.
  std::uint64_t generation_ = 0;
};

}  // namespace plimo
