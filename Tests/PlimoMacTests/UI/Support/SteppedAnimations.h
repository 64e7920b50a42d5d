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
//
// When every running animation is a pause (a QML Timer, a transition's
// PauseAnimation), Qt stops the driver and counts the pause on the wall
// clock; an animation that starts then takes the wall time passed since as
// its first step. One endless animation of its own keeps the driver, and
// so this clock, in charge for as long as the object lives.

#include <algorithm>

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QVariantAnimation>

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
    keepDriving_.setStartValue(0.0);
    keepDriving_.setEndValue(1.0);
    keepDriving_.setDuration(1000);
    keepDriving_.setLoopCount(-1);
    keepDriving_.start();
    QCoreApplication::processEvents();
  }
  ~SteppedAnimations() override {
    keepDriving_.stop();
    uninstall();
  }
  SteppedAnimations(const SteppedAnimations&) = delete;
  SteppedAnimations& operator=(const SteppedAnimations&) = delete;

  qint64 elapsed() const override { return now_ - startedAt_; }

  // Moves the clock by `ms` in frames of at most 16 ms, as a window showing
  // an animation does: each frame lets every running animation catch up and
  // delivers the events the changes posted (bindings, layouts); with a
  // window, each frame is laid out and drawn, so a view that lays out again
  // mid-transition does so here too. Animations started meanwhile join the
  // timer two turns of the event loop later (their own timer's, then Qt's
  // shared one), which each frame takes first, and one more last.
  void step(qint64 ms) {
    qint64 left = ms;
    do {
      const qint64 frame = std::min<qint64>(left, 16);
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      now_ += frame;
      left -= frame;
      advance();
      QCoreApplication::processEvents();
      if (window_) {
        QEvent frameDue(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window_, &frameDue);
      }
      QCoreApplication::processEvents();
    } while (left > 0);
    if (window_) window_->grabWindow();
    QCoreApplication::processEvents();
  }

 private:
  QPointer<QQuickWindow> window_;
  QVariantAnimation keepDriving_;
  qint64 now_ = 0;
  qint64 startedAt_ = 0;
};

}  // namespace plimo::test
