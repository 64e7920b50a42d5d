#pragma once

// The session's call controller, as far as the application state needs it so
// far: it is made at boot with the session's server client, registers the
// call capabilities once, refreshes the group calls, receives the call
// signalling of the live events and hangs up at sign-out. Calls themselves,
// rooms and the call screens' state come with the call subsystem.

#include "PlimoMac/Engine/SyncAppState.h"
#include "PlimoTransport/APIClient.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plimo {

// Per-group call state; its records are filled by the call subsystem.
struct LiveGroupCall {};
struct EndedGroupCall {};
struct CallServiceLine {};
struct GroupCallRecord {};

// Live calls, ended calls, call service lines and call history, by group id.
struct GroupCallBoard {
  std::map<std::string, LiveGroupCall> live;
  std::map<std::string, EndedGroupCall> ended;
  std::map<std::string, std::vector<CallServiceLine>> lines;
  std::map<std::string, std::vector<GroupCallRecord>> history;
};

class CallManager : public QObject, public CallSignalling {
 public:
  // `app` (the application state) is held weakly.
  CallManager(std::shared_ptr<APIClient> api, std::string selfUserID, QObject* app);

  APIClient& api() { return *api_; }
  const std::string& selfUserID() const { return selfUserID_; }

  // The call capabilities were registered with the server.
  bool capabilitiesSent = false;

  // Loads the group calls of all the user's groups and the call history.
  void refreshAllGroupCalls();
  // Ends any call; without one only resets the call state.
  void hangUp();

  // Call signalling from the live events.
  void handle(const std::string& type, const Json& payload, std::optional<double> ts) override;
  void handleGroupEvent(const Json& payload) override;
  void refreshGroupCall(const std::string& groupID) override;

 private:
  std::shared_ptr<APIClient> api_;
  std::string selfUserID_;
  QPointer<QObject> app_;
};

}  // namespace plimo
