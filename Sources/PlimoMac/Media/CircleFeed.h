#pragma once

// The progress of the round video that plays in the chat, from 0 to 1, shared
// by its bubble and the player strip. Main thread only.

#include <QObject>

namespace plimo {

class CircleFeed : public QObject {
  Q_OBJECT
  Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)

 public:
  static CircleFeed& shared();

  double progress() const { return progress_; }
  void setProgress(double value);

 signals:
  void progressChanged();

 private:
  double progress_ = 0;
};

}  // namespace plimo
