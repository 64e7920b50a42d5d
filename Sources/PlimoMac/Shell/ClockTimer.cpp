/*
 * Runs a single pending timer on the application clock, restarting or cancelling it as the
 * interval and running properties change.
 */
#include "PlimoMac/Shell/ClockTimer.h"

#include "PlimoMac/Platform/AppClock.h"

#include <QPointer>

#include <utility>

namespace plimo {

void ClockTimer::setInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  emit intervalChanged();
  if (running_) start();
}

void ClockTimer::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  if (running_) start();
  else stop();
  emit runningChanged();
}

void ClockTimer::start() {
  stop();
  clock_ = &appClock();
  timer_ = clock_->startTimer(std::chrono::milliseconds(interval_), [self = QPointer<ClockTimer>(this)] {
    if (!self) return;
    // State is cleared before the signals go out, so a handler that sets running to true starts a
    // new timer instead of being ignored as unchanged.
    self->timer_ = 0;
    self->clock_ = nullptr;
    self->running_ = false;
    emit self->runningChanged();
    emit self->triggered();
  });
}

void ClockTimer::stop() {
  if (timer_ != 0) clock_->cancelTimer(std::exchange(timer_, 0));
  clock_ = nullptr;
}

}  // namespace plimo
