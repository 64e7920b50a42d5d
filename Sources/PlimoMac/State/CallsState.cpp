// The session's call manager and the group call board it writes.

#include "PlimoMac/State/CallsState.h"

#include "PlimoMac/State/AppState.h"

namespace plimo {

CallsState::CallsState(AppState& app) : QObject(&app) {}

void CallsState::setCalls(std::unique_ptr<CallManager> calls) {
  calls_ = std::move(calls);
  emit callsChanged();
}

void CallsState::setGroupCalls(GroupCallBoard value) {
  groupCalls_ = std::move(value);
  emit groupCallsChanged();
}

}  // namespace plimo
