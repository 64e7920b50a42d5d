/*
 * Holds back what a player is asked until its file is open. FilePlayer notes each request in
 * playing_, seek_ and output_; opened() replays them once, and from then on calls go straight to
 * the player. A file found unplayable also counts as opened, since isOpening() is false for it.
 */
#include "PlimoMac/Services/Media/OpeningPlayers.h"

#include <QAudioOutput>
#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>

namespace plimo {

bool holdsPicture(const QString& path) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
  const auto isPicture = [](const QString& name) { return name.startsWith(QLatin1String("image/")); };
  const QStringList ancestors = type.allAncestors();
  return isPicture(type.name()) || std::any_of(ancestors.begin(), ancestors.end(), isPicture);
}

bool isOpening(const QMediaPlayer& player) {
  const QMediaPlayer::MediaStatus status = player.mediaStatus();
  // NoMedia with a source set is the gap after setSource() in which the status has not moved yet.
  return status == QMediaPlayer::LoadingMedia || (status == QMediaPlayer::NoMedia && !player.source().isEmpty());
}

void letGoOfPlayer(std::unique_ptr<QMediaPlayer> player) {
  // A player that is not opening is deleted here, as the parameter goes out of scope.
  if (!player || !isOpening(*player)) return;
  // Kept alive, with no owner, until its status says the file is open (or
  // unplayable); deleted from the event loop, never inside its own signal.
  QMediaPlayer* opening = player.release();
  QObject::connect(opening, &QMediaPlayer::mediaStatusChanged, opening, [opening] {
    if (isOpening(*opening)) return;
    QObject::disconnect(opening, &QMediaPlayer::mediaStatusChanged, opening, nullptr);
    opening->deleteLater();
  });
}

FilePlayer::FilePlayer(const QString& path, bool sound) : player_(std::make_unique<QMediaPlayer>()) {
  if (sound) {
    audio_ = new QAudioOutput(player_.get());
    player_->setAudioOutput(audio_);
  }
  // Connected before setSource(), so no status change is missed; the check after setSource()
  // covers a file that is already settled by then, and open_ makes a second opened() harmless.
  watch_ = QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(), [this] {
    if (!isOpening(*player_)) opened();
  });
  player_->setSource(QUrl::fromLocalFile(path));
  if (!isOpening(*player_)) opened();
}

FilePlayer::~FilePlayer() {
  // The handler captures this, and the player may outlive this object through letGoOfPlayer().
  QObject::disconnect(watch_);
  if (!open_) {
    letGoOfPlayer(std::move(player_));
    return;
  }
  player_->stop();
  player_->setVideoOutput(static_cast<QObject*>(nullptr));
}

void FilePlayer::opened() {
  if (open_) return;
  open_ = true;
  QObject::disconnect(watch_);
  // The output and position are set before play(), so playback starts in the right place. Only the
  // latest seek was kept.
  if (output_) player_->setVideoOutput(output_.data());
  if (seek_) player_->setPosition(*seek_);
  seek_.reset();
  if (playing_) player_->play();
}

bool FilePlayer::playing() const {
  return open_ ? player_->playbackState() == QMediaPlayer::PlayingState : playing_;
}

void FilePlayer::play() {
  playing_ = true;
  if (open_) player_->play();
}

void FilePlayer::pause() {
  playing_ = false;
  if (open_) player_->pause();
}

void FilePlayer::seek(qint64 positionMs) {
  if (open_) player_->setPosition(positionMs);
  else seek_ = positionMs;
}

void FilePlayer::setVideoOutput(QObject* output) {
  output_ = output;
  if (open_) player_->setVideoOutput(output);
}

}  // namespace plimo
