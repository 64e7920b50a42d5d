/*
 * Reads wheel events as a rightward swipe and answers how the pane should move. SwipeMonitor turns
 * each wheel event of its window into a SwipeEvent for the handler, and the tracker turns such an
 * event into an outcome. A gesture is accepted or refused when it begins, and its later events
 * follow that decision. fromWheel leaves the window width and the chat flag at their defaults,
 * with which the tracker ignores the event, so the handler must fill them in.
 */
#include "PlimoMac/Views/Conversation/SwipeAway.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace plimo {

SwipeAwayTracker::Outcome SwipeAwayTracker::handle(const SwipeEvent& event, double offset) {
  if (!event.precise || !event.chatSelected || event.windowWidth <= 0) return {};
  // Rightward travel is positive whichever way the system scrolls.
  const double travel = event.inverted ? event.dx : -event.dx;
  switch (event.phase) {
    case SwipeEvent::Phase::began: {
      tracking_ = false;
      distance_ = 0;
      const double rightEdge = event.windowWidth - (event.inspectorVisible ? kInspectorWidth : 0);
      if (event.x > kSidebarWidth && event.x < rightEdge) tracking_ = std::abs(event.dy) < std::abs(event.dx);
      if (!tracking_) return {};
      distance_ = travel;
      return {.consume = true};
    }
    case SwipeEvent::Phase::changed:
      if (!tracking_) return {};
      // The distance may go below zero while the offset is held at 0, so leftward travel must be
      // made up before the pane moves. A distance of 100 gives an offset of 90.
      distance_ += travel;
      return {.consume = true, .motion = Motion::follow, .offset = std::max(0.0, kFollow * distance_)};
    case SwipeEvent::Phase::ended:
      if (!tracking_) return {};
      tracking_ = false;
      // Exactly 110 springs back; only more closes.
      return {.consume = true,
              .motion = distance_ > kCloseBeyond ? Motion::close : Motion::springBack,
              .offset = distance_ > kCloseBeyond ? kOutOffset : 0};
    case SwipeEvent::Phase::momentum:
      // The glide after the fingers lift must not scroll the list while the
      // pane is shifted.
      return {.consume = offset != 0};
    case SwipeEvent::Phase::other: return {};
  }
  return {};
}

SwipeMonitor::SwipeMonitor(QObject* window, Handler onEvent) : window_(window), onEvent_(std::move(onEvent)) {
  if (window_) window_->installEventFilter(this);
}

SwipeMonitor::~SwipeMonitor() {
  if (window_) window_->removeEventFilter(this);
}

bool SwipeMonitor::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::Wheel) return false;
  return onEvent_(fromWheel(*static_cast<QWheelEvent*>(event)));
}

SwipeEvent SwipeMonitor::fromWheel(const QWheelEvent& wheel) {
  SwipeEvent e;
  switch (wheel.phase()) {
    case Qt::ScrollBegin: e.phase = SwipeEvent::Phase::began; break;
    case Qt::ScrollUpdate: e.phase = SwipeEvent::Phase::changed; break;
    case Qt::ScrollEnd: e.phase = SwipeEvent::Phase::ended; break;
    case Qt::ScrollMomentum: e.phase = SwipeEvent::Phase::momentum; break;
    case Qt::NoScrollPhase: e.phase = SwipeEvent::Phase::other; break;
  }
  // An end event may carry no pixel delta; its phase keeps it precise, so the tracker still sees
  // the swipe end.
  e.precise = !wheel.pixelDelta().isNull() || wheel.phase() != Qt::NoScrollPhase;
  e.dx = wheel.pixelDelta().x();
  e.dy = wheel.pixelDelta().y();
  e.inverted = wheel.inverted();
  e.x = wheel.scenePosition().x();
  return e;
}

}  // namespace plimo
