// The tiles of the call screens, built from a snapshot of the room.

#include "PlimoMac/Services/Calls/CallTiles.h"

#include <gtest/gtest.h>

namespace plimo {
namespace {

// audioMuted holds one entry for each audio track, true when muted. The default is a single open
// microphone, and an empty list means no audio at all.
RoomParticipant person(std::optional<std::string> identity, std::optional<std::string> name = std::nullopt,
                       bool speaking = false, std::vector<bool> audioMuted = {false}) {
  RoomParticipant p;
  p.identity = std::move(identity);
  p.name = std::move(name);
  p.speaking = speaking;
  p.audioMuted = std::move(audioMuted);
  return p;
}

TEST(CallTiles, UserIDIsTheFirstNonEmptyPieceOfTheIdentity) {
  // Empty pieces between colons are skipped: ":bob:dev1" splits into "", "bob" and "dev1" and
  // gives "bob". When no piece has text, the user id is empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bob", "bob"}, {"bob:dev1", "bob"}, {":bob:dev1", "bob"}, {"::x", "x"}, {"", ""}, {":::", ""},
  };
  for (const auto& [identity, user] : cases) EXPECT_EQ(userIDFromIdentity(identity), user) << identity;
}

TEST(CallTiles, DirectTilesAreSortedByIdentityWithTheFirstUnmutedVideo) {
  RoomSnapshot room;
  auto video = std::make_shared<RoomVideoTrack>();
  auto second = std::make_shared<RoomVideoTrack>();
  RoomParticipant b = person("bob:2", "", true, {true});
  // The muted first entry is passed over and the second is taken, although the third is unmuted
  // too. Two separate tracks are needed to tell these choices apart, as the tile is compared by
  // pointer.
  b.video = {{true, second}, {false, video}, {false, second}};
  room.remoteParticipants = {b, person("Zed:1", "Zed"), person("alice:1", "Alice")};
  const auto tiles = directTiles(room, "Title");
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0].id, "Zed:1") << "plain order: capitals first";
  EXPECT_EQ(tiles[1].id, "alice:1");
  EXPECT_EQ(tiles[2].id, "bob:2");
  EXPECT_EQ(tiles[2].name, "Title") << "an empty display name gives the call's title";
  EXPECT_EQ(tiles[2].video, video);
  EXPECT_TRUE(tiles[2].speaking);
  EXPECT_FALSE(tiles[2].micMuted) << "a one-to-one tile never shows muted";

  // The first unmuted publication without a track gives no video.
  RoomParticipant c = person("c");
  // The choice goes by the muted flag alone, before the track is looked at. The search does not
  // move on to the second entry just because the first one's track is null.
  c.video = {{false, nullptr}, {false, video}};
  room.remoteParticipants = {c};
  EXPECT_EQ(directTiles(room, "T")[0].video, nullptr);
}

TEST(CallTiles, AParticipantWithoutIdentityGetsAFreshIdEverySync) {
  RoomSnapshot room;
  room.remoteParticipants = {person(std::nullopt, "X")};
  const auto first = directTiles(room, "T");
  const auto second = directTiles(room, "T");
  // The id is made up anew on each call, so such a tile cannot be followed from one sync to the
  // next by its id.
  EXPECT_NE(first[0].id, second[0].id);
  EXPECT_EQ(first[0].userID, "");
}

TEST(CallTiles, GroupTilesMergeDevicesSkipSelfAndOrderByName) {
  RoomSnapshot room;
  room.localSpeaking = true;
  auto video = std::make_shared<RoomVideoTrack>();
  RoomParticipant bob1 = person("Bob:phone", "Bobby", false, {true});
  RoomParticipant bob2 = person("bob:mac", "Bobby", true, {false});
  bob2.video = {{false, video}};
  RoomParticipant carol = person("carol:1", "", false, {});
  // Five participants give only two tiles besides the own one. Bob's two devices merge although
  // their ids differ in letter case, this user's phone is skipped, and ":" holds no user id.
  room.remoteParticipants = {bob1, bob2, carol, person("alice:phone", "Me elsewhere"), person(":", "Nobody")};

  GroupTileInput input;
  input.selfUserID = "alice";
  input.micOn = false;
  // The lookup answers only to lowercase "bob", although one device says "Bob", so the id must be
  // lowercased before it is asked. Its answer wins over "Bobby" from the room.
  input.memberName = [](const std::string& id) -> std::optional<std::string> {
    if (id == "bob") return "Ярослав";
    return std::nullopt;
  };
  const GroupTiles out = groupTiles(room, input);
  ASSERT_EQ(out.tiles.size(), 3u);
  EXPECT_TRUE(out.tiles[0].isSelf);
  EXPECT_EQ(out.tiles[0].name, "Вы");
  EXPECT_TRUE(out.tiles[0].speaking);
  EXPECT_TRUE(out.tiles[0].micMuted);
  // The order follows the names shown, not the ids: "Участник" sorts before "Ярослав", which puts
  // carol ahead of bob.
  EXPECT_EQ(out.tiles[1].userID, "carol");
  EXPECT_EQ(out.tiles[1].name, "Участник");
  EXPECT_TRUE(out.tiles[1].micMuted) << "no audio at all counts as muted";
  const CallTile& bob = out.tiles[2];
  EXPECT_EQ(bob.id, "bob");
  EXPECT_EQ(bob.name, "Ярослав");
  EXPECT_TRUE(bob.speaking);
  EXPECT_FALSE(bob.micMuted) << "muted only when every device is";
  EXPECT_EQ(bob.video, video);
  // The own user is speaking as well, but only others can become the speaker.
  EXPECT_EQ(out.speakerID, "bob");
}

TEST(CallTiles, InvitedMembersFollowThePeopleInTheRoom) {
  RoomSnapshot room;
  room.remoteParticipants = {person("dave:1", "Dave")};
  GroupTileInput input;
  input.selfUserID = "alice";
  input.cameraOn = false;
  input.localVideo = std::make_shared<RoomVideoTrack>();
  // The invitations cover each way out of the list: erin declined, dave is already in the room and
  // alice is this user, so none of them gets an invited tile. "Bob" is lowercased before it is
  // compared.
  input.invites = std::vector<GroupCallInfoDTO::Invite>{
      {"Bob", "ringing", std::nullopt}, {"carol", "no_answer", std::nullopt}, {"erin", "declined", std::nullopt},
      {"dave", "ringing", std::nullopt}, {"alice", "ringing", std::nullopt}, {"frank", "no_answer", std::nullopt},
  };
  // A repeated invitation turns frank from no answer back to ringing and adds gina, who has no
  // entry above. Bob is in both lists and must still appear only once.
  input.reinvited = {"frank", "gina", "bob"};
  const auto tiles = groupTiles(room, input).tiles;
  std::vector<std::pair<std::string, std::optional<CallInviteState>>> seen;
  for (const auto& t : tiles) seen.push_back({t.userID, t.invite});
  const std::vector<std::pair<std::string, std::optional<CallInviteState>>> expected = {
      {"alice", std::nullopt},
      {"dave", std::nullopt},
      {"bob", CallInviteState::ringing},
      {"carol", CallInviteState::noAnswer},
      {"frank", CallInviteState::ringing},
      {"gina", CallInviteState::ringing},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(tiles[0].video, nullptr) << "the own picture only while the camera is on";
  // Carol is not in the room and no name lookup is given here, so her tile gets the general name.
  EXPECT_EQ(tiles[3].name, "Участник");
}

}  // namespace
}  // namespace plimo
