#pragma once

// The longest stretch in which the main thread did not come back to its
// event loop: a precise 1 ms timer notes every time it gets to run. On a busy
// machine the wall-clock stretches also hold the time the thread waited for a
// processor, so the thread's own processor time is reported beside them.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace plimo::test {

class LoopGapProbe {
 public:
  LoopGapProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
  }
  void start() {
    clock_.start();
    lastWall_ = 0;
    lastCpu_ = threadCpuNs();
    longestWall_ = longestCpu_ = 0;
    timer_.start();
  }
  // Stops; the stretch still open counts too.
  void stop() {
    note();
    timer_.stop();
  }
  double longestWallMs() const { return static_cast<double>(longestWall_) / 1e6; }
  double longestCpuMs() const { return static_cast<double>(longestCpu_) / 1e6; }

 private:
  static qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  void note() {
    const qint64 wall = clock_.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    longestWall_ = std::max(longestWall_, wall - lastWall_);
    longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
    lastWall_ = wall;
    lastCpu_ = cpu;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 lastWall_ = 0;
  qint64 lastCpu_ = 0;
  qint64 longestWall_ = 0;
  qint64 longestCpu_ = 0;
};

}  // namespace plimo::test
