#include "PlimoMac/Views/Media/CircleSlot.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/State/AppState.h"

namespace plimo {

CircleSlot::CircleSlot(QObject* parent) : StateView(parent) {}

CircleSlot::~CircleSlot() {
  if (complete_ && onScreen_) leave();
}

void CircleSlot::setMessageId(const QString& id) {
  if (messageId_ == id) return;
  const QString before = messageId_;
  messageId_ = id;
  // On screen the same row got another id: its place goes with it. Off
  // screen there is no place to keep.
  if (complete_ && onScreen_ && !asked_.isEmpty()) {
    CircleFeed::shared().rename(asked_, id);
    asked_ = id;
  }
  emit changed();
}

void CircleSlot::setOnScreen(bool onScreen) {
  if (onScreen_ == onScreen) return;
  onScreen_ = onScreen;
  if (complete_) {
    if (onScreen_) appear();
    else leave();
  }
  emit changed();
}

void CircleSlot::componentComplete() {
  complete_ = true;
  if (onScreen_) appear();
}

void CircleSlot::appear() {
  cancelAsk();
  // Until the event loop turns, the bubble may only be laid out in passing.
  passing_ = true;
  QMetaObject::invokeMethod(this, [this] { passing_ = false; }, Qt::QueuedConnection);
  QPointer<CircleSlot> self(this);
  askClock_ = &appClock();
  ask_ = askClock_->startTimer(kAskDelay, [self] {
    if (!self) return;
    self->ask_.reset();
    if (!self->onScreen_ || self->messageId_.isEmpty()) return;
    self->asked_ = self->messageId_;
    CircleFeed::shared().request(self->asked_);
  });
}

void CircleSlot::leave() {
  cancelAsk();
  if (!asked_.isEmpty()) {
    CircleFeed::shared().release(asked_);
    asked_.clear();
  }
  // Leaving ends the playback at once, unless the bubble never showed: the
  // list lays out the row where a scroll will end to measure it, and moves
  // back before the scroll starts, all in one turn.
  const bool passing = passing_;
  passing_ = false;
  if (!passing && state_ && !messageId_.isEmpty()) {
    const auto& active = state_->player()->activeCircleID();
    if (active && active->rawValue() == messageId_.toStdString()) state_->player()->setActiveCircleID(std::nullopt);
  }
}

void CircleSlot::cancelAsk() {
  if (ask_ && askClock_) askClock_->cancelTimer(*ask_);
  ask_.reset();
  askClock_ = nullptr;
}

}  // namespace plimo
