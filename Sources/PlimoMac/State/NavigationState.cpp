/*
 * Keeps the window's state in plain fields whose setters all go through publish(), which stores
 * the value first and emits second, so a slot that reads the getter sees the new value. Choosing a
 * chat also calls the history slice before and after that write. A notice is taken down by a timer
 * task, and file panels are counted through PanelUp objects rather than set.
 */
#include "PlimoMac/State/NavigationState.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"

#include <QPointer>

namespace plimo {

NavigationState::NavigationState(AppState& app) : QObject(&app), app_(app) {}

void NavigationState::setSelectedThreadID(std::optional<ThreadID> value) {
  if (value) app_.history()->chatOpening(*value);
  // Copied before publish() overwrites the field, because selectionMoved() needs the chat that was
  // left and runs after the listeners have heard of the new one.
  const std::optional<ThreadID> left = selectedThreadID_;
  publish(selectedThreadID_, std::move(value), &NavigationState::selectedThreadIDChanged);
  app_.history()->selectionMoved(left);
}

void NavigationState::setSearchingInChat(bool value) {
  publish(searchingInChat_, value, &NavigationState::searchingInChatChanged);
}

void NavigationState::setReplyTarget(std::optional<ChatMessage> value) {
  publish(replyTarget_, std::move(value), &NavigationState::replyTargetChanged);
}

void NavigationState::setEditTarget(std::optional<ChatMessage> value) {
  publish(editTarget_, std::move(value), &NavigationState::editTargetChanged);
}

void NavigationState::setViewerMessage(std::optional<ChatMessage> value) {
  publish(viewerMessage_, std::move(value), &NavigationState::viewerMessageChanged);
}

void NavigationState::setShowingLibrary(bool value) {
  publish(showingLibrary_, value, &NavigationState::showingLibraryChanged);
}

void NavigationState::setShowingDevices(bool value) {
  publish(showingDevices_, value, &NavigationState::showingDevicesChanged);
}

void NavigationState::setShowingRequests(bool value) {
  publish(showingRequests_, value, &NavigationState::showingRequestsChanged);
}

void NavigationState::setShowingNewChat(bool value) {
  publish(showingNewChat_, value, &NavigationState::showingNewChatChanged);
}

void NavigationState::setAskingSignOut(bool value) {
  publish(askingSignOut_, value, &NavigationState::askingSignOutChanged);
}

void NavigationState::setInspectorVisible(bool value) {
  publish(inspectorVisible_, value, &NavigationState::inspectorVisibleChanged);
}

void NavigationState::setInspectorMode(InspectorMode value) {
  publish(inspectorMode_, value, &NavigationState::inspectorModeChanged);
}

void NavigationState::toggleInspector(InspectorMode mode) {
  if (inspectorVisible_ && inspectorMode_ == mode) {
    setInspectorVisible(false);
    return;
  }
  // The page is set before the inspector opens, so whoever hears inspectorVisibleChanged already
  // reads the right mode. With info open, asking for info hides it and keeps the mode; asking for
  // another page switches and leaves it open.
  setInspectorMode(mode);
  setInspectorVisible(true);
}

NavigationState::PanelUp::PanelUp(NavigationState& navigation) : navigation_(&navigation) {
  // Panels may overlap, so only the step from 0 to 1 is announced here, and only the step back to
  // 0 in the destructor.
  if (navigation_->panelsUp_++ == 0) emit navigation_->panelUpChanged();
}

NavigationState::PanelUp::~PanelUp() {
  // The QPointer is null once the slice is destroyed, which a panel still awaiting its answer can
  // outlive; the count is then left untouched.
  if (navigation_ && --navigation_->panelsUp_ == 0) emit navigation_->panelUpChanged();
}

void NavigationState::showToast(Toast toast) {
  // Passed as a copy, since the timer task below takes the original to compare with later.
  publish(toast_, toast, &NavigationState::toastChanged);
  if (toast.working) return;
  // Each notice hides itself after its own time; a newer one is left alone.
  spawn(this, [this, shown = std::move(toast)](CancelToken cancel) -> QCoro::Task<> {
    QPointer<NavigationState> self(this);
    Clock& clock = *app_.environment().clock;
    co_await sleep(kToastShown, cancel, clock);
    // The slice may be gone after the wait, so self is tested before toast_ is read.
    if (self && toast_ == shown) publish(toast_, std::nullopt, &NavigationState::toastChanged);
  });
}

}  // namespace plimo
