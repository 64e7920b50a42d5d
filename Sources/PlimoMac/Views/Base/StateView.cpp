/*
 * Moves a view from one state to another and recomputes it when its state, thread or message
 * changes; setting an equal value does nothing.
 */
#include "PlimoMac/Views/Base/StateView.h"

namespace plimo {

StateView::StateView(QObject* parent) : QObject(parent) {}

void StateView::setState(AppState* state) {
  if (state_ == state) return;
  // Otherwise signals of the former state would still refresh the view.
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  state_ = state;
  if (state_) watch(*state_);
  emit stateChanged();
  // Runs for a null state too, so refresh() must cope with one.
  update();
}

void StateView::watch(AppState&) {}

void StateView::update() {
  refresh();
  emit changed();
}

void ThreadView::setThreadId(const QString& id) {
  if (threadId_ == id) return;
  threadId_ = id;
  update();
}

void MessageView::setMessageId(const QString& id) {
  if (messageId_ == id) return;
  messageId_ = id;
  update();
}

}  // namespace plimo
