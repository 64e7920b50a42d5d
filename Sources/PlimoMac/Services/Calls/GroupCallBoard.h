#pragma once

// The call board: each group's running call, its last ended call, the service
// lines of invitations and the group's call history, as the chat views show
// them even when this computer takes no part in a call. The application state
// publishes one board (`groupCalls`); only the call manager writes it. Plain
// values: equality compares every field, dates exactly. Group and call ids are
// the server's texts as received; user ids are lower-cased.

#include "PlimoModels/Dates.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// A person shown in a call: on the board, in a ring banner, in the invite
// panel.
struct CallPerson {
  std::string id;  // lower-cased user id
  std::string name;

  friend bool operator==(const CallPerson&, const CallPerson&) = default;
};

struct LiveGroupCall {
  std::string callID;
  std::string groupID;
  bool video = false;
  std::optional<std::string> starterID{};  // lower-cased
  std::optional<std::string> starterName{};
  std::optional<Date> startedAt{};
  std::int64_t count = 0;
  std::vector<CallPerson> people{};  // in the server's order

  friend bool operator==(const LiveGroupCall&, const LiveGroupCall&) = default;
};

struct EndedGroupCall {
  std::string callID;
  std::optional<std::string> starterID;
  std::optional<std::string> starterName;
  bool video = false;
  // Seconds; none when the start time was not known.
  std::optional<double> duration;

  friend bool operator==(const EndedGroupCall&, const EndedGroupCall&) = default;
};

// One group call of the user's call log.
struct GroupCallRecord {
  std::string id;  // the call id
  std::string callerID;
  bool video = false;
  Date createdAt;
  std::optional<double> duration;  // seconds
  // A call of another member that this user did not take.
  bool missed = false;

  friend bool operator==(const GroupCallRecord&, const GroupCallRecord&) = default;
};

// "<actor> invited <names>" in a group's call.
struct CallServiceLine {
  std::string id;  // made when the line is made
  std::string actor;
  std::vector<std::string> names;
  bool includesMe = false;

  friend bool operator==(const CallServiceLine&, const CallServiceLine&) = default;
};

struct GroupCallBoard {
  std::map<std::string, LiveGroupCall> live;
  std::map<std::string, EndedGroupCall> ended;
  std::map<std::string, std::vector<CallServiceLine>> lines;  // oldest first
  std::map<std::string, std::vector<GroupCallRecord>> history;  // oldest first

  friend bool operator==(const GroupCallBoard&, const GroupCallBoard&) = default;
};

}  // namespace plimo
