/*
 * Opens a local video in a temporary media player, waits until its status settles, and reads size
 * and length from it. A file that fails or stalls gives no facts.
 */
#include "PlimoMac/Media/VideoProbe.h"

#include <QCoro/QCoroSignal>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QSize>
#include <QUrl>

namespace plimo {

QCoro::Task<std::optional<VideoFacts>> VideoProbe::facts(std::string path, std::chrono::milliseconds limit) {
  QMediaPlayer player;
  player.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
  const auto settled = [&player] {
    const auto status = player.mediaStatus();
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::InvalidMedia ||
           status == QMediaPlayer::BufferedMedia || player.error() != QMediaPlayer::NoError;
  };
  while (!settled()) {
    // The limit covers one wait, not the whole probe: a status change that leaves the player
    // unsettled starts a new full wait.
    const auto changed = co_await qCoro(&player, &QMediaPlayer::mediaStatusChanged, limit);
    if (!changed) co_return std::nullopt;
  }
  if (player.mediaStatus() == QMediaPlayer::InvalidMedia || player.error() != QMediaPlayer::NoError)
    co_return std::nullopt;
  VideoFacts facts;
  const QSize size = player.metaData().value(QMediaMetaData::Resolution).toSize();
  // Without a resolution in the metadata the size is invalid, and width and height keep their
  // defaults.
  if (size.isValid()) {
    facts.width = size.width();
    facts.height = size.height();
  }
  facts.durationMs = player.duration();
  co_return facts;
}

}  // namespace plimo
