/*
 * Plays one local file at a time and reports through the hooks onProgress, onFinish and onFailure.
 * loadFile() stops the previous file, opens the new one and sets loaded_ once it has settled; the
 * other calls reach the media player only while that flag is set. A timer started by play()
 * reports the position every 100 ms. Each stop raises generation_, which is how a waiting load
 * learns that it was overtaken.
 */
#include "PlimoMac/Music/AudioPlayer.h"

#include <QAudioOutput>
#include <QCoro/QCoroSignal>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <chrono>

namespace plimo {

namespace {

using namespace std::chrono_literals;

// How long a local file may take to open before it counts as broken.
constexpr auto kOpenLimit = 10s;
// Some containers report their length a moment after they open.
constexpr auto kDurationLimit = 500ms;

bool settled(const QMediaPlayer& player) {
  const QMediaPlayer::MediaStatus status = player.mediaStatus();
  return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
         status == QMediaPlayer::InvalidMedia || player.error() != QMediaPlayer::NoError;
}

}  // namespace

AudioPlayer::AudioPlayer() {
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

AudioPlayer::~AudioPlayer() {
  timer_.stop();
  // The hooks belong to whoever owns us; none of them runs from here on.
  onProgress = nullptr;
  onFinish = nullptr;
  onFailure = nullptr;
}

// Later loads reuse the same player. A volume set before the first load waits in volume_ and is
// applied here.
void AudioPlayer::makePlayer() {
  if (player_) return;
  player_ = std::make_unique<QMediaPlayer>();
  audio_ = std::make_unique<QAudioOutput>();
  audio_->setVolume(volume_);
  player_->setAudioOutput(audio_.get());
  connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::EndOfMedia && loaded_) ended();
  });
  connect(player_.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& reason) {
    // A load reports its own failure; this is a file that broke while it played.
    if (loaded_) broke(reason);
  });
}

QCoro::Task<> AudioPlayer::loadFile(QString path) {
  // stop() raises generation_, so it must run before the number is copied. If a load waits with 4
  // and another begins, the counter becomes 5 and the first one gives up.
  stop();
  makePlayer();
  const std::uint64_t generation = generation_;
  QPointer<AudioPlayer> self(this);
  player_->setSource(QUrl::fromLocalFile(path));
  while (!settled(*player_)) {
    QMediaPlayer* player = player_.get();
    const auto changed = co_await qCoro(player, &QMediaPlayer::mediaStatusChanged, kOpenLimit);
    // self is tested first, because reading generation_ of a destroyed object would touch freed
    // memory. The player's source is left alone here: it may already belong to the newer load.
    if (!self || generation != generation_) throw AudioError("the load was overtaken");
    // Running out of time counts only while the status is still open; a player that settled just
    // as the wait ended is accepted.
    if (!changed && !settled(*player_)) {
      player_->setSource(QUrl());
      throw AudioError("the file did not open in time");
    }
  }
  if (player_->mediaStatus() == QMediaPlayer::InvalidMedia || player_->error() != QMediaPlayer::NoError) {
    const QString reason = player_->errorString();
    player_->setSource(QUrl());
    throw AudioError(reason.isEmpty() ? "the file is not playable audio" : reason.toStdString());
  }
  // A length that stays unknown is no failure: the result of this wait is ignored and the load
  // still succeeds.
  if (player_->duration() <= 0) {
    QMediaPlayer* player = player_.get();
    co_await qCoro(player, &QMediaPlayer::durationChanged, kDurationLimit);
    if (!self || generation != generation_) throw AudioError("the load was overtaken");
  }
  loaded_ = true;
}

void AudioPlayer::play() {
  if (loaded_) player_->play();
  timer_.start();
}

void AudioPlayer::pause() {
  if (loaded_) player_->pause();
  timer_.stop();
}

void AudioPlayer::stop() {
  timer_.stop();
  ++generation_;
  // Cleared before the player is stopped and its source removed, so signals raised by those calls
  // reach neither onFinish nor onFailure.
  loaded_ = false;
  if (!player_) return;
  player_->stop();
  player_->setSource(QUrl());
}

void AudioPlayer::seek(std::int64_t ms) {
  if (loaded_) player_->setPosition(ms);
  // Reported at once, so the listener need not wait for the next tick, which does not come while
  // paused.
  if (onProgress) onProgress(ms);
}

std::int64_t AudioPlayer::positionMs() const { return loaded_ ? player_->position() : 0; }

std::int64_t AudioPlayer::durationMs() const { return loaded_ ? player_->duration() : 0; }

bool AudioPlayer::isPlaying() const { return loaded_ && player_->playbackState() == QMediaPlayer::PlayingState; }

void AudioPlayer::setVolume(float value) {
  volume_ = value;
  if (audio_) audio_->setVolume(value);
}

QMediaMetaData AudioPlayer::metaData() const { return loaded_ ? player_->metaData() : QMediaMetaData(); }

void AudioPlayer::tick() {
  if (loaded_ && onProgress) onProgress(player_->position());
}

void AudioPlayer::ended() {
  // loaded_ stays set, so position, length and tags remain readable after the end.
  timer_.stop();
  if (onFinish) onFinish();
}

void AudioPlayer::broke(const QString& reason) {
  // Stopping comes first, so a load begun inside onFailure is not undone by it.
  stop();
  if (onFailure) onFailure(reason);
}

}  // namespace plimo
