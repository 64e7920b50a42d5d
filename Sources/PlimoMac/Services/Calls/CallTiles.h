#pragma once

// The tiles of the call screens, built whole from a snapshot of the room:
// one tile per remote participant in a one-to-one call; in a group call one
// tile per person (several devices of one user merge), this user's own tile,
// and the invited members who have not joined. Pure functions, so every rule
// is tested without a room.

#include "PlimoMac/Services/Calls/CallRoom.h"
#include "PlimoTransport/CallAPI.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

// The state of an invited group member who has not joined.
enum class CallInviteState { ringing, noAnswer };

struct CallTile {
  // One-to-one: the participant's identity (a fresh random UUID text when it
  // has none); group: the lower-cased user id.
  std::string id;
  std::string userID;
  std::string name;
  std::shared_ptr<RoomVideoTrack> video;
  bool speaking = false;
  bool micMuted = false;
  bool isSelf = false;
  std::optional<CallInviteState> invite;  // none for everybody in the room

  friend bool operator==(const CallTile&, const CallTile&) = default;
};

// The user id in a participant identity: the first non-empty piece when the
// identity is split at ":"; empty when there is none.
std::string userIDFromIdentity(std::string_view identity);

// Plain text order: by code points of the canonical (NFC) forms, case
// sensitive, no locale rules.
bool textLess(std::string_view a, std::string_view b);

// One tile per remote participant, in identity order. `title` names a
// participant without a display name.
std::vector<CallTile> directTiles(const RoomSnapshot& room, const std::string& title);

struct GroupTileInput {
  std::string selfUserID;  // lower-cased
  bool micOn = true;
  bool cameraOn = false;
  std::shared_ptr<RoomVideoTrack> localVideo;
  // The current call's invitations as the server listed them; none without
  // a record.
  std::optional<std::vector<GroupCallInfoDTO::Invite>> invites;
  // Members rung again during this call.
  std::set<std::string> reinvited;
  // The member-name lookup of the call's group.
  std::function<std::optional<std::string>(const std::string&)> memberName;
};

struct GroupTiles {
  // This user's tile, the people in the room by name, then the invited.
  std::vector<CallTile> tiles;
  // The first speaking person of the room in that order, if any.
  std::optional<std::string> speakerID;
};

GroupTiles groupTiles(const RoomSnapshot& room, const GroupTileInput& input);

}  // namespace plimo
