#pragma once

// A one-shot timer for QML on the application's clock, in place of QML's own
// Timer wherever a delay of the interface matters to its behaviour: tests and
// screenshot runs then move it with their virtual clock instead of waiting.
// Like a non-repeating Timer: it starts when `running` becomes true, starts
// over when `interval` changes while it runs, and on firing sets `running`
// back to false and emits triggered(). Main thread only.

#include "PlimoTransport/Async.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class ClockTimer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

 public:
  explicit ClockTimer(QObject* parent = nullptr) : QObject(parent) {}
  ~ClockTimer() override { stop(); }

  int interval() const { return interval_; }
  void setInterval(int ms);
  bool running() const { return running_; }
  void setRunning(bool running);

 signals:
  void intervalChanged();
  void runningChanged();
  void triggered();

 private:
  void start();
  void stop();

  int interval_ = 1000;
  bool running_ = false;
  // The clock the pending timer was started on (the app clock may be
  // replaced meanwhile) and its id; none while stopped.
  Clock* clock_ = nullptr;
  Clock::TimerId timer_ = 0;
};

}  // namespace plimo
