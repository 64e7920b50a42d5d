#include "PlimoMac/Services/Media/OpeningPlayers.h"

#include <QMimeDatabase>

#include <algorithm>

namespace plimo {

bool holdsVideo(const QString& path) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
  const auto isVideo = [](const QString& name) { return name.startsWith(QLatin1String("video/")); };
  const QStringList ancestors = type.allAncestors();
  return isVideo(type.name()) || std::any_of(ancestors.begin(), ancestors.end(), isVideo);
}

bool isOpening(const QMediaPlayer& player) {
  const QMediaPlayer::MediaStatus status = player.mediaStatus();
  return status == QMediaPlayer::LoadingMedia || (status == QMediaPlayer::NoMedia && !player.source().isEmpty());
}

void letGoOfPlayer(std::unique_ptr<QMediaPlayer> player) {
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

}  // namespace plimo
