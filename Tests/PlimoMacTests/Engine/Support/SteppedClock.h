#pragma once

// Virtual time that also records every wait it was asked for, so tests can
// read the rhythm of back-offs and retries.

#include "Harness/Await.h"
#include "PlimoTransport/Async.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <vector>

namespace plimo::test {

class SteppedClock final : public Clock {
 public:
  // Waits cancelled by objects that went first end on the next turn and then
  // let go of their timers here: that turn comes now, while the clock exists.
  ~SteppedClock() override { drainPostedEvents(); }

  std::chrono::milliseconds monotonicNow() const override { return clock_.monotonicNow(); }
  QDateTime wallNow() const override { return clock_.wallNow(); }
  TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override {
    waits.push_back(delay);
    return clock_.startTimer(delay, std::move(fire));
  }
  void cancelTimer(TimerId id) override { clock_.cancelTimer(id); }

  void advance(std::chrono::milliseconds by) { clock_.advance(by); }
  std::size_t pendingTimers() const { return clock_.pendingTimers(); }

  // The waits asked for, in order, except those of `excluded` length.
  std::vector<std::chrono::milliseconds> waitsExcept(std::chrono::milliseconds excluded) const {
    return waitsExcept({excluded});
  }
  std::vector<std::chrono::milliseconds> waitsExcept(std::initializer_list<std::chrono::milliseconds> excluded) const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto w : waits) {
      if (std::find(excluded.begin(), excluded.end(), w) == excluded.end()) out.push_back(w);
    }
    return out;
  }

  std::vector<std::chrono::milliseconds> waits;

 private:
  VirtualClock clock_;
};

}  // namespace plimo::test
