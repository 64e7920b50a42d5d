#pragma once

// Runs the window's animations on a clock the test moves: while an object
// of this class lives, no animation advances until step() says how much
// time has passed. So a test can look at a transition halfway through
// without waiting for it and without asserting on the machine's speed.
//
// Qt's animation timer adds the time its driver reports since the driver
// last started to the time it had then; the clock here therefore counts
// from its own start, and the constructor takes one tick right away, so
// animations running on real time before it came settle their account
// before the test acts.

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

namespace plimo::test {

class SteppedAnimations : public QAnimationDriver {
 public:
  // With a window, each step also lays it out and draws it, as the window
  // would before its next frame: views that start their transitions while
  // laying out (a list's removals) start them then.
  explicit SteppedAnimations(QQuickWindow* window = nullptr) : window_(window) {
    QObject::connect(this, &QAnimationDriver::started, this, [this] { startedAt_ = now_; });
    install();
    advance();
  }
  ~SteppedAnimations() override { uninstall(); }
  SteppedAnimations(const SteppedAnimations&) = delete;
  SteppedAnimations& operator=(const SteppedAnimations&) = delete;

  qint64 elapsed() const override { return now_ - startedAt_; }

  // Moves the clock by `ms` and lets every running animation catch up; the
  // events the changes posted (bindings, layouts) are delivered after.
  // Animations started meanwhile join the timer on the next turn of the
  // event loop, which each step also takes first and last.
  void step(qint64 ms) {
    QCoreApplication::processEvents();
    now_ += ms;
    advance();
    QCoreApplication::processEvents();
    if (window_) window_->grabWindow();
    QCoreApplication::processEvents();
  }

 private:
  QPointer<QQuickWindow> window_;
  qint64 now_ = 0;
  qint64 startedAt_ = 0;
};

}  // namespace plimo::test
