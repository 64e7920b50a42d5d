#pragma once

// The two-finger swipe to the right that closes the open chat, read from the
// window's wheel events the way a trackpad delivers them (with scroll phases
// and pixel deltas). The tracker decides, for each event, whether it belongs
// to a swipe (and is consumed) and what happens to the pane's offset; the
// monitor feeds it the window's wheel events. A mouse wheel, a mainly
// vertical scroll and a swipe that starts over the sidebar or the inspector
// reach the rest of the window unchanged.

#include <QObject>
#include <QPointer>

#include <functional>

class QWheelEvent;

namespace plimo {

struct SwipeEvent {
  enum class Phase { began, changed, ended, momentum, other };
  Phase phase = Phase::other;
  // The device reports precise (pixel) deltas, as a trackpad does.
  bool precise = false;
  double dx = 0;  // horizontal scrolling delta as the device reports it
  double dy = 0;
  // The device direction is inverted (natural scrolling).
  bool inverted = false;
  double x = 0;            // the pointer in the window
  double windowWidth = 0;  // the window content's width
  bool inspectorVisible = false;
  bool chatSelected = false;
};

class SwipeAwayTracker {
 public:
  // The pane follows at 90 % of the distance; past 110 points the release
  // closes the chat, sliding the pane out to 420 points.
  static constexpr double kFollow = 0.9;
  static constexpr double kCloseBeyond = 110;
  static constexpr double kOutOffset = 420;
  static constexpr double kSidebarWidth = 300;
  static constexpr double kInspectorWidth = 320;

  enum class Motion { none, follow, close, springBack };
  struct Outcome {
    bool consume = false;
    Motion motion = Motion::none;
    double offset = 0;  // for follow: the new offset
  };

  // `offset` is the pane's offset now.
  Outcome handle(const SwipeEvent& event, double offset);

  bool tracking() const { return tracking_; }
  double distance() const { return distance_; }

 private:
  bool tracking_ = false;
  double distance_ = 0;
};

// Reads the wheel events of one window (installed as its event filter) and
// hands each, as fromWheel describes it, to `onEvent`, which completes the
// description with what the window knows and answers whether the event is
// consumed.
class SwipeMonitor final : public QObject {
 public:
  using Handler = std::function<bool(SwipeEvent)>;
  SwipeMonitor(QObject* window, Handler onEvent);
  ~SwipeMonitor() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

  // The tracker's event for a Qt wheel event (phase, deltas, direction and
  // the pointer's x in the window): trackpad phases map to the swipe's
  // phases; an event without a phase is no swipe.
  static SwipeEvent fromWheel(const QWheelEvent& wheel);

 private:
  QPointer<QObject> window_;
  Handler onEvent_;
};

}  // namespace plimo
