#pragma once

// The calls slice of the application state: the session's call manager (boot
// makes it, sign-out drops it; demonstration mode's call scenes bring their
// own) and the board of group calls the chat views show, which only the call
// manager writes. Defined in CallsState.cpp.
// Published properties follow AppState's rule: a change signal after every
// write, also of an equal value. Main thread only.

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/GroupCallBoard.h"

#include <QObject>

#include <memory>

namespace plimo {

class AppState;

class CallsState : public QObject {
  Q_OBJECT

 public:
  // `app` owns the slice.
  explicit CallsState(AppState& app);

  // ======== published properties ========
  // The session's call manager; null while there is none.
  CallManager* calls() const { return calls_.get(); }
  void setCalls(std::unique_ptr<CallManager> calls);
  // Each group's running call, last ended call and call history.
  const GroupCallBoard& groupCalls() const { return groupCalls_; }
  void setGroupCalls(GroupCallBoard value);

 signals:
  void callsChanged();
  void groupCallsChanged();

 private:
  // In the order the state always ended them: the board, then the manager.
  std::unique_ptr<CallManager> calls_;
  GroupCallBoard groupCalls_;
};

}  // namespace plimo
