// Ringing members into a running group call from the invite panel.

#include "Support/CallWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// Builds a member list, the server's invitations and the tiles by hand, then compares the whole
// list of candidates. The rules at work: ids are lowercased, people in the room are left out, and
// the rest are grouped by the state of their invitation.
TEST(CallInvite, CandidatesAreTheMembersOutsideTheRoomRingingFirst) {
  CallWorld w("alice", false);
  EXPECT_TRUE(w.calls->inviteCandidates().empty()) << "no group call, no candidates";
  // The names differ on purpose: carol has none and gets the placeholder, while dave's empty one
  // is kept as it is. Bob's id is in mixed case and must come out as "bob".
  w.app.members["g1"] = {member("alice", "Me"),        member("Bob", "Bob", "member", true),
                         member("carol", std::nullopt), member("dave", "", "member", false),
                         member("erin", "Erin"),        member("fay", "Fay"),
                         member("gus", "Gus")};
  GroupCallInfoDTO info;
  info.call_id = "c1";
  info.group_id = "g1";
  // Erin appears twice, in different case and with different states, and the first entry wins:
  // declined, which is shown like no answer. Carol is recorded as joined but has no tile, so she
  // is offered again without a state.
  info.invites = std::vector<GroupCallInfoDTO::Invite>{{"ERIN", "declined", std::nullopt},
                                                       {"dave", "ringing", std::nullopt},
                                                       {"erin", "ringing", std::nullopt},
                                                       {"fay", "no_answer", std::nullopt},
                                                       {"carol", "joined", std::nullopt}};
  // A tile alone does not mean presence. Gus has a plain tile and is left out, while fay's carries
  // an invitation state, so she counts as outside the room.
  w.calls->mockPreview(Phase::active(), "Team", true,
                       {CallTile{"alice", "alice", "Вы", nullptr, false, false, true, std::nullopt},
                        CallTile{"gus", "gus", "Gus", nullptr, false, false, false, std::nullopt},
                        CallTile{"fay", "fay", "Fay", nullptr, false, false, false, CallInviteState::noAnswer}},
                       "g1", info, std::nullopt, false, 0);
  Access::setCall(*w.calls, "c1", "g1");

  const auto candidates = w.calls->inviteCandidates();
  std::vector<std::tuple<std::string, std::string, bool, std::optional<CallInviteState>>> got;
  // Flattened into tuples so that a single comparison covers the order as well as id, name, online
  // flag and state.
  for (const auto& c : candidates) got.emplace_back(c.person.id, c.person.name, c.online, c.state);
  // Ringing comes first, then no answer, then those without an invitation. Alice and gus are
  // missing because they are in the room.
  const std::vector<std::tuple<std::string, std::string, bool, std::optional<CallInviteState>>> expected = {
      {"dave", "", false, CallInviteState::ringing},
      {"erin", "Erin", false, CallInviteState::noAnswer},  // the first entry of a user counts
      {"fay", "Fay", false, CallInviteState::noAnswer},    // invited, not in the room
      {"bob", "Bob", true, std::nullopt},
      {"carol", "Участник", false, std::nullopt},
  };
  EXPECT_EQ(got, expected);
}

// Starts where the invite tests begin: alice in an active group call that neither bob nor carol
// has joined. The constructor uses EXPECT_TRUE because gtest's fatal assertions cannot be used in
// a constructor.
struct InviteWorld : CallWorld {
  InviteWorld() {
    bob = &addPeer("bob");
    carol = &addPeer("carol");
    createGroup(world.server, "g1", {"alice", "bob", "carol"});
    calls->startGroupCall("g1", "Team", false, "none", {});
    EXPECT_TRUE(run([&] { return calls->phase() == Phase::active(); }));
    callID = *calls->callID();
  }
  TestUser* bob = nullptr;
  TestUser* carol = nullptr;
  std::string callID;
};

TEST(CallInvite, InvitingSealsTheKeyBeforeTheServerRingsThem) {
  InviteWorld w;
  // Starting the call has already sent requests, among them an envelope upload, so only what comes
  // after this mark is examined.
  const auto before = w.world.server.requests().size();
  // The capital letter is deliberate: the local mark and the tile must both use the lowercase id.
  w.calls->invite({"Carol"});
  EXPECT_EQ(w.calls->reinvited(), std::set<std::string>{"carol"}) << "shown as ringing at once";
  ASSERT_FALSE(w.calls->tiles().empty());
  // The invited person gets a tile at the end of the list before the server has answered.
  EXPECT_EQ(w.calls->tiles().back().userID, "carol");
  EXPECT_EQ(w.calls->tiles().back().invite, CallInviteState::ringing);
  ASSERT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + w.callID + "/invite") == 1; }));

  std::vector<std::string> order;
  const auto all = w.world.server.requests();
  for (std::size_t i = before; i < all.size(); ++i)
    if (all[i].method == "POST") order.push_back(all[i].path);
  // The order protects the invited person: if the ring went first, carol could answer before an
  // envelope for her existed and would have to wait for the key. Comparing the full list also
  // shows that no other POST was sent.
  const std::vector<std::string> expected = {"/v1/calls/" + w.callID + "/e2ee-envelopes",
                                             "/v1/calls/" + w.callID + "/invite"};
  EXPECT_EQ(order, expected);
  // The server's record of the invitation takes over from the local mark.
  ASSERT_TRUE(waitUntil([&] { return w.calls->reinvited().empty(); }));
  // The local mark is gone by now, so the ringing state on the tile can only come from the
  // server's record.
  EXPECT_EQ(w.calls->tiles().back().invite, CallInviteState::ringing);
}

TEST(CallInvite, ARefusedInvitationTakesTheRingingBackAndSaysWhy) {
  InviteWorld w;
  w.world.server.injectFault("POST", "/v1/calls/" + w.callID + "/invite", 409, "the call is full");
  w.calls->invite({"bob"});
  ASSERT_TRUE(waitUntil([&] { return w.calls->toast().has_value(); }));
  EXPECT_EQ(w.calls->toast(), "Групповой звонок заполнен (макс. 16)");
  // The mark set when inviting must be withdrawn on failure, or bob would seem to ring although
  // nobody called him.
  EXPECT_TRUE(w.calls->reinvited().empty());
  EXPECT_EQ(w.calls->phase(), Phase::active()) << "the call goes on";

  w.world.server.injectFault("POST", "/v1/calls/" + w.callID + "/invite", 500);
  w.calls->invite({"bob"});
  // Waits for the exact text, because the toast of the first refusal may still be up and has_value
  // would then be true at once.
  ASSERT_TRUE(waitUntil([&] { return w.calls->toast() == "Не удалось отправить приглашение"; }));
}

TEST(CallInvite, NothingHappensWithoutACallOrAnyone) {
  CallWorld w("alice", false);
  // First there is no call, then a call but an empty list; both must return without a mark or a
  // request.
  w.calls->invite({"bob"});
  Access::setCall(*w.calls, "c1", "g1");
  w.calls->invite({});
  // Gives a request sent by mistake the time to arrive; without it the zero below could simply be
  // too early.
  w.settle();
  EXPECT_TRUE(w.calls->reinvited().empty());
  EXPECT_EQ(w.count("POST", "/v1/calls/c1/invite"), 0);

  // Without a media key the invitation still goes out, unsealed.
  w.calls->invite({"bob"});
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/c1/invite") == 1; }));
  // Sealing comes before the invitation, so once the invitation has arrived a count of zero is
  // final. The call was set without a key, and there was nothing to seal.
  EXPECT_EQ(w.count("POST", "/v1/calls/*/e2ee-envelopes"), 0);
}

}  // namespace
}  // namespace plimo::test
