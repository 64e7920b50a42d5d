#pragma once

// What the round videos of the chat share, apart from the application state:
// which of them may play muted where they stand (at most two at a time, the
// first two to ask), and the progress, from 0 to 1, of the one that plays
// with sound, for its bubble and the player strip. Main thread only.
//
// Asking and leaving publish nothing when they change nothing, so bubbles
// that come and go while the list is full leave the others alone.

#include <QObject>
#include <QStringList>

namespace plimo {

class CircleFeed : public QObject {
  Q_OBJECT
  Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
  Q_PROPERTY(QStringList autoplaying READ autoplaying NOTIFY autoplayingChanged)

 public:
  static constexpr qsizetype kMaxAutoplaying = 2;

  static CircleFeed& shared();

  double progress() const { return progress_; }
  void setProgress(double value);

  // Message ids in the order they asked.
  const QStringList& autoplaying() const { return autoplaying_; }
  // Adds the id at the end, unless it is there already, two play, or the
  // desktop asks for reduced motion. A refused request is not remembered.
  Q_INVOKABLE void request(const QString& id);
  // Removes the id when it is there.
  Q_INVOKABLE void release(const QString& id);
  // The message got a new id (a sent row replaced by the server's copy):
  // it keeps its place, and the new id takes nothing when the old had none.
  Q_INVOKABLE void rename(const QString& from, const QString& to);

 signals:
  void progressChanged();
  void autoplayingChanged();

 private:
  double progress_ = 0;
  QStringList autoplaying_;
};

}  // namespace plimo
