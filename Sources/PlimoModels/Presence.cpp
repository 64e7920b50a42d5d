/*
 * Maps a Presence to a JSON object and back under the same three keys, with lastSeenAt the only
 * optional one.
 */
#include "PlimoModels/Presence.h"

namespace plimo {

Json Presence::toJson() const {
  Json o = Json::object();
  json::put(o, "userID", userID);
  json::put(o, "online", online);
  json::putOpt(o, "lastSeenAt", lastSeenAt);
  return o;
}

Presence Presence::fromJson(const Json& j) {
  return Presence{json::req<UserID>(j, "userID"), json::req<bool>(j, "online"), json::opt<Date>(j, "lastSeenAt")};
}

}  // namespace plimo
