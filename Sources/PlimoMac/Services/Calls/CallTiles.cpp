/*
 * Converts one room snapshot into the list of tiles to draw, keeping nothing between calls. Both
 * builders read user ids out of participant identities and sort the result, because the snapshot
 * has no order of its own. The group builder first merges devices into people keyed by lower-cased
 * user id, then uses that same map to decide which invitations are still open.
 */
#include "PlimoMac/Services/Calls/CallTiles.h"

#include "PlimoModels/UnicodeText.h"
#include "PlimoModels/Uuid.h"

#include <algorithm>
#include <map>

namespace plimo {

namespace {

// The track of the first unmuted video publication; later ones are not tried.
std::shared_ptr<RoomVideoTrack> firstVideo(const RoomParticipant& p) {
  for (const auto& publication : p.video) {
    // The result may still be null, since an unmuted publication need not have a subscribed track.
    if (!publication.muted) return publication.track;
  }
  return nullptr;
}

bool allMuted(const RoomParticipant& p) {
  // True for an empty list as well, so somebody who publishes no audio counts as muted.
  return std::all_of(p.audioMuted.begin(), p.audioMuted.end(), [](bool muted) { return muted; });
}

const std::string kMember = "Участник";

}  // namespace

std::string userIDFromIdentity(std::string_view identity) {
  std::size_t start = 0;
  // Empty pieces are skipped: ":abc:phone" gives "abc". After the last piece `start` passes the
  // size, which ends the loop.
  while (start <= identity.size()) {
    const std::size_t end = std::min(identity.find(':', start), identity.size());
    if (end > start) return std::string(identity.substr(start, end - start));
    start = end + 1;
  }
  return {};
}

bool textLess(std::string_view a, std::string_view b) { return nfc(a) < nfc(b); }

std::vector<CallTile> directTiles(const RoomSnapshot& room, const std::string& title) {
  std::vector<CallTile> tiles;
  for (const auto& p : room.remoteParticipants) {
    CallTile tile;
    tile.id = p.identity ? *p.identity : Uuid::random().uppercased();
    tile.userID = userIDFromIdentity(p.identity.value_or(std::string()));
    tile.name = p.name && !p.name->empty() ? *p.name : title;
    tile.video = firstVideo(p);
    tile.speaking = p.speaking;
    tiles.push_back(std::move(tile));
  }
  // Sorting by id keeps tiles in place from one snapshot to the next. Two devices of one user
  // remain two tiles here.
  std::stable_sort(tiles.begin(), tiles.end(), [](const CallTile& a, const CallTile& b) { return textLess(a.id, b.id); });
  return tiles;
}

GroupTiles groupTiles(const RoomSnapshot& room, const GroupTileInput& input) {
  const auto nameOf = [&](const std::string& userID) -> std::optional<std::string> {
    return input.memberName ? input.memberName(userID) : std::nullopt;
  };

  // The people in the room, one tile per person however many devices.
  std::map<std::string, CallTile> remote;
  for (const auto& p : room.remoteParticipants) {
    const std::string userID = lowercased(userIDFromIdentity(p.identity.value_or(std::string())));
    // Drops this user's other devices too, since they carry the same user id.
    if (userID.empty() || userID == input.selfUserID) continue;
    const auto video = firstVideo(p);
    const bool muted = allMuted(p);
    if (const auto it = remote.find(userID); it != remote.end()) {
      CallTile& tile = it->second;
      // Merging devices: the first available picture wins, one speaking device is enough, and the
      // person is muted only if every device is. A muted phone beside an unmuted laptop gives an
      // unmuted tile. The name stays the one found for the first device.
      if (!tile.video) tile.video = video;
      tile.speaking = tile.speaking || p.speaking;
      tile.micMuted = tile.micMuted && muted;
      continue;
    }
    CallTile tile;
    tile.id = userID;
    tile.userID = userID;
    if (auto name = nameOf(userID)) tile.name = std::move(*name);
    else if (p.name && !p.name->empty()) tile.name = *p.name;
    else tile.name = kMember;
    tile.video = video;
    tile.micMuted = muted;
    tile.speaking = p.speaking;
    remote.emplace(userID, std::move(tile));
  }

  std::vector<CallTile> people;
  for (auto& [id, tile] : remote) people.push_back(std::move(tile));
  // The map hands people over in id order and the sort is stable, so people with equal names keep
  // a fixed order.
  std::stable_sort(people.begin(), people.end(),
                   [](const CallTile& a, const CallTile& b) { return textLess(a.name, b.name); });

  GroupTiles out;
  // Has to run before the tiles are moved into `out`. This user is not in `people`, so own speech
  // never sets the speaker.
  for (const auto& tile : people) {
    if (tile.speaking) {
      out.speakerID = tile.userID;
      break;
    }
  }

  CallTile self;
  self.id = input.selfUserID;
  self.userID = input.selfUserID;
  self.name = "Вы";
  if (input.cameraOn) self.video = input.localVideo;
  self.speaking = room.localSpeaking;
  self.micMuted = !input.micOn;
  self.isSelf = true;

  const auto invitedTile = [&](const std::string& userID, CallInviteState state) {
    CallTile tile;
    tile.id = userID;
    tile.userID = userID;
    tile.name = nameOf(userID).value_or(kMember);
    tile.invite = state;
    return tile;
  };

  std::vector<CallTile> invited;
  if (input.invites) {
    for (const auto& entry : *input.invites) {
      const std::string userID = lowercased(entry.user_id);
      // A declined member who was rung again is skipped here but picked up by the loop over
      // `reinvited` below, and so shows as ringing.
      if (remote.count(userID) || userID == input.selfUserID || entry.status == "declined") continue;
      const CallInviteState state = entry.status == "ringing" || input.reinvited.count(userID)
                                        ? CallInviteState::ringing
                                        : CallInviteState::noAnswer;
      invited.push_back(invitedTile(userID, state));
    }
  }
  // Members rung again whom the server does not list yet.
  for (const auto& userID : input.reinvited) {
    // These ids are compared as they stand, so they must already be lower-cased like the keys of
    // `remote`.
    if (remote.count(userID)) continue;
    if (std::any_of(invited.begin(), invited.end(), [&](const CallTile& t) { return t.userID == userID; })) continue;
    invited.push_back(invitedTile(userID, CallInviteState::ringing));
  }

  out.tiles.reserve(1 + people.size() + invited.size());
  out.tiles.push_back(std::move(self));
  for (auto& tile : people) out.tiles.push_back(std::move(tile));
  for (auto& tile : invited) out.tiles.push_back(std::move(tile));
  return out;
}

}  // namespace plimo
