#pragma once

// What the call manager needs of the application state: the group call board
// it writes, the group member lists and details it reads (and fills when it
// had to fetch a list), the known names, and the avatar registry. The
// application state implements this beside its other interfaces; the call
// manager holds it weakly and, once it is gone, reads nothing and writes
// nothing. Main thread only.

#include "PlimoMac/Services/Calls/GroupCallBoard.h"
#include "PlimoTransport/GroupAdminAPI.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class CallAppState {
 public:
  virtual ~CallAppState() = default;

  // The published call board; every set is one published change.
  virtual const GroupCallBoard& groupCalls() const = 0;
  virtual void setGroupCalls(GroupCallBoard value) = 0;

  // Group id -> the group's members as last loaded.
  virtual const std::map<std::string, std::vector<GroupMemberDTO>>& groupMembers() const = 0;
  virtual void setGroupMembers(std::map<std::string, std::vector<GroupMemberDTO>> value) = 0;
  // Group id -> the group's details (this user's role among them).
  virtual const std::map<std::string, GroupDetailsDTO>& groupDetails() const = 0;
  // User id -> display name.
  virtual const std::map<std::string, std::string>& knownNames() const = 0;
  virtual void setKnownNames(std::map<std::string, std::string> value) = 0;

  // Records an avatar hash for a key ("peer:" + lower-cased user id) in the
  // shared avatar cache, which ignores a missing or malformed hash.
  virtual void registerAvatar(const std::string& key, const std::optional<std::string>& hash) = 0;
};

}  // namespace plimo
