#include "PlimoMac/State/NavigationState.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"

#include <QPointer>

namespace plimo {

NavigationState::NavigationState(AppState& app) : QObject(&app), app_(app) {}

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
  setInspectorMode(mode);
  setInspectorVisible(true);
}

void NavigationState::showToast(Toast toast) {
  publish(toast_, toast, &NavigationState::toastChanged);
  // Each notice hides itself after its own time; a newer one is left alone.
  spawn(this, [this, shown = std::move(toast)](CancelToken cancel) -> QCoro::Task<> {
    QPointer<NavigationState> self(this);
    Clock& clock = *app_.environment().clock;
    co_await sleep(kToastShown, cancel, clock);
    if (self && toast_ == shown) publish(toast_, std::nullopt, &NavigationState::toastChanged);
  });
}

}  // namespace plimo
