#pragma once

// The playback position of the one player, shared by the player and every
// view that shows progress. Main thread only.

#include <QObject>

#include <cstdint>

namespace plimo {

class PlaybackClock : public QObject {
  Q_OBJECT
  Q_PROPERTY(qint64 positionMs READ positionMs WRITE setPositionMs NOTIFY positionMsChanged)

 public:
  static PlaybackClock& shared();

  std::int64_t positionMs() const { return positionMs_; }
  void setPositionMs(std::int64_t value);

 signals:
  void positionMsChanged();

 private:
  std::int64_t positionMs_ = 0;
};

}  // namespace plimo
