// The swipe-away gesture of the conversation pane: a two-finger swipe to the
// right slides the pane out and closes the chat.

#include "PlimoMac/Views/Conversation/ChatThreadView.h"

#include "PlimoMac/Platform/AppClock.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace plimo {

void ChatThreadViewLogic::installSwipeMonitor(QObject* window) {
  if (swipeMonitor_ || !window) return;
  // The tracking flag and distance start over with each installation.
  swipeTracker_ = SwipeAwayTracker();
  QPointer<QObject> watched(window);
  swipeMonitor_ = std::make_unique<SwipeMonitor>(window, [this, watched](SwipeEvent event) {
    if (auto* quick = qobject_cast<QQuickWindow*>(watched.data())) event.windowWidth = quick->contentItem()->width();
    return swipeEvent(event);
  });
  noteMonitor(QStringLiteral("swipe"), true);
}

void ChatThreadViewLogic::removeSwipeMonitor() {
  swipeMonitor_.reset();
  noteMonitor(QStringLiteral("swipe"), false);
}

bool ChatThreadViewLogic::swipeEvent(SwipeEvent event) {
  if (!state_) return false;
  event.chatSelected = state_->navigation()->selectedThreadID().has_value();
  event.inspectorVisible = state_->navigation()->inspectorVisible();
  const SwipeAwayTracker::Outcome outcome = swipeTracker_.handle(event, swipeOffset_);
  switch (outcome.motion) {
    case SwipeAwayTracker::Motion::none: break;
    case SwipeAwayTracker::Motion::follow: setSwipe(outcome.offset, QStringLiteral("follow")); break;
    case SwipeAwayTracker::Motion::springBack: setSwipe(0, QStringLiteral("back")); break;
    case SwipeAwayTracker::Motion::close: {
      setSwipe(outcome.offset, QStringLiteral("out"));
      // Only the chat that was swiped away closes: one selected meanwhile
      // stays open. The pane comes back in place either way.
      QPointer<ChatThreadViewLogic> self(this);
      appClock().startTimer(kSwipeCloseDelay, [self, swiped = state_->navigation()->selectedThreadID()] {
        if (!self) return;
        if (self->state_ && self->state_->navigation()->selectedThreadID() == swiped) self->state_->navigation()->setSelectedThreadID(std::nullopt);
        self->setSwipe(0, QStringLiteral("follow"));
      });
      break;
    }
  }
  return outcome.consume;
}

void ChatThreadViewLogic::setSwipe(double offset, const QString& motion) {
  if (offset == swipeOffset_ && motion == swipeMotion_) return;
  // The motion first, so the offset's animation is chosen before it moves.
  swipeMotion_ = motion;
  swipeOffset_ = offset;
  emit swipeChanged();
}

}  // namespace plimo
