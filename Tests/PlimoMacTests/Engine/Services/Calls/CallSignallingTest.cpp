// The call frames of the live events: freshness, matching, the busy
// rejection, the group frames on the board, the group ring, key requests
// and the service lines of invitations.

#include "Support/CallWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// The time comes from the test world's clock, not the computer's, so a frame's age is measured
// against the clock the manager uses. With that clock at 1,000,000 ms, msAgo(w, 45) gives 955,000.
// A negative number of seconds gives a time still to come.
double msAgo(CallWorld& w, double seconds) {
  return static_cast<double>(w.clock.wallNow().toMSecsSinceEpoch()) - seconds * 1000.0;
}

TEST(CallSignalling, AnIncomingCallRingsOnlyWhileItsFrameIsFresh) {
  struct Case {
    std::optional<double> ageSeconds;
    bool rings;
  };
  // The limit lies between 44 and 45 seconds: at 45 a frame is already stale. A frame without a
  // time counts as fresh, and so does one stamped ten minutes ahead, so a sender whose clock runs
  // fast can still ring.
  for (const auto& c : std::vector<Case>{{std::nullopt, true}, {44, true}, {45, false}, {90, false}, {-600, true}}) {
    // Each case needs its own world. A ring left over from the 44-second case would still show as
    // incoming when the 45-second frame is checked.
    CallWorld w("alice", false);
    std::optional<double> ts;
    if (c.ageSeconds) ts = msAgo(w, *c.ageSeconds);
    w.calls->handle("incoming_call", Json{{"call_id", "c1"}, {"caller_id", "bob"}}, ts);
    EXPECT_EQ(w.calls->phase(), c.rings ? Phase::incoming() : Phase::idle()) << c.ageSeconds.value_or(-1);
    if (c.rings) {
      // The frame carries neither a display name nor a call type, so the title is the general one
      // and the call counts as voice only.
      EXPECT_EQ(w.calls->title(), "Звонок");
      EXPECT_FALSE(w.calls->isVideo());
      EXPECT_EQ(Access::peerUserID(*w.calls), "bob");
    }
  }
}

TEST(CallSignalling, ACallForSomeoneBusyIsRejectedWhileTheSameCallIsIgnored) {
  CallWorld w("alice", false);
  w.calls->handle("incoming_call", Json{{"call_id", "c1"}, {"call_type", "video"}, {"caller_display_name", "Bob"}},
                  std::nullopt);
  ASSERT_EQ(w.calls->phase(), Phase::incoming());
  EXPECT_TRUE(w.calls->isVideo());
  // The ringing call's own frame may arrive twice. The manager is busy by then, but with this very
  // call, so the repeat must not lead to a rejection.
  w.calls->handle("incoming_call", Json{{"call_id", "c1"}}, std::nullopt);
  // This frame is 100 seconds old, far too stale to ring, and is still answered with a rejection:
  // while the manager is busy, age does not excuse it from replying.
  w.calls->handle("incoming_call", Json{{"call_id", "c2"}}, msAgo(w, 100));
  w.settle();
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/c2/reject") == 1; }));
  // This zero is checked only after the rejection of c2 has arrived. The repeat of c1 was handled
  // before that frame, so a rejection of it would have had its chance to show.
  EXPECT_EQ(w.count("POST", "/v1/calls/c1/reject"), 0);
  EXPECT_EQ(w.calls->callID(), "c1");
  EXPECT_EQ(w.calls->phase(), Phase::incoming());

  // During the ended screen a new call rings.
  w.calls->handle("call_ended", Json{{"call_id", "c1"}}, std::nullopt);
  // Only the kind is compared, because an ended phase also carries its text, which does not matter
  // here.
  ASSERT_EQ(w.calls->phase().kind, Phase::Case::ended);
  // The ended phase does not count as busy, though the manager still holds the id c1. The new call
  // takes over the phase and the id at once.
  w.calls->handle("incoming_call", Json{{"call_id", "c3"}}, std::nullopt);
  EXPECT_EQ(w.calls->phase(), Phase::incoming());
  EXPECT_EQ(w.calls->callID(), "c3");
}

TEST(CallSignalling, FramesActOnlyOnTheCallTheyName) {
  CallWorld w("alice", false);
  CallManager& m = *w.calls;
  // Access puts the manager into an outgoing call directly, so no request to the server is needed
  // to reach this state.
  Access::begin(m, "Bob", false, false, Phase::outgoing());
  Access::setCall(m, "c1", std::nullopt, "bob");
  // None of these three frames may change the phase. The first names another call, the second has
  // the right id but does nothing to an outgoing call, and the third has an id that is not text.
  m.handle("call_accepted", Json{{"call_id", "c2"}}, std::nullopt);
  m.handle("call_taken", Json{{"call_id", "c1"}}, std::nullopt);
  m.handle("call_accepted", Json{{"call_id", 7}}, std::nullopt);
  EXPECT_EQ(m.phase(), Phase::outgoing());
  m.handle("call_accepted", Json{{"call_id", "c1"}}, std::nullopt);
  EXPECT_EQ(m.phase(), Phase::connecting());

  // begin keeps the ids, so c1 is still the current call. The acceptance below is therefore
  // ignored because of the incoming phase and not because of a mismatched id.
  Access::begin(m, "Bob", false, false, Phase::incoming());
  m.handle("call_accepted", Json{{"call_id", "c1"}}, std::nullopt);
  EXPECT_EQ(m.phase(), Phase::incoming());
  // When another device has taken the call, the ringing goes straight to idle, without an ended
  // screen and its text.
  m.handle("call_taken", Json{{"call_id", "c1"}}, std::nullopt);
  EXPECT_EQ(m.phase(), Phase::idle());

  // Without a call id on either side the frame matches.
  m.handle("call_rejected", Json::object(), std::nullopt);
  EXPECT_EQ(m.phase(), Phase::ended("Звонок отклонён"));
  // A frame of an unknown kind is dropped even at the ended screen, leaving both the phase and its
  // text as they were.
  m.handle("unknown_frame", Json{{"call_id", "c1"}}, std::nullopt);
  EXPECT_EQ(m.phase(), Phase::ended("Звонок отклонён"));
}

TEST(CallSignalling, AGroupCallStartGoesOnTheBoardAndRingsOnlyWhenFreshAndFree) {
  CallWorld w("alice", false);
  // Bob's name here differs from the "Bob B" in the frames, so the checks below can tell which
  // source a name came from.
  w.app.members["g1"] = {member("bob", "Bob Builder"), member("carol", "Carol")};
  // The board already knows this call, with values the frame lacks: a count of 3, Carol among the
  // people, and the starter "zed". An ended call of the same group stands beside it.
  LiveGroupCall known;
  known.callID = "c1";
  known.groupID = "g1";
  known.count = 3;
  known.people = {{"carol", "Carol"}};
  known.starterID = "zed";
  w.app.board.live["g1"] = known;
  w.app.board.ended["g1"] = EndedGroupCall{"c0", std::nullopt, std::nullopt, false, std::nullopt};

  // A stale ring: the board only.
  w.calls->handle("group_call_started",
                  Json{{"call_id", "c1"}, {"group_id", "g1"}, {"ring", true}, {"starter_display_name", "Bob B"}},
                  msAgo(w, 60));
  EXPECT_EQ(w.calls->phase(), Phase::idle());
  // The frame has no count and no people, so the values known for the same call stay. The
  // starter's id and name are replaced together: keeping "zed" would pair one person's id with
  // another's name.
  const LiveGroupCall& live = w.app.board.live.at("g1");
  EXPECT_EQ(live.count, 3);
  EXPECT_EQ(live.people, known.people);
  EXPECT_FALSE(live.starterID) << "the frame's starter fields replace the board's";
  EXPECT_EQ(live.starterName, "Bob B");
  // The group's ended entry goes when a live call is reported, even though it belonged to a
  // different call, c0.
  EXPECT_FALSE(w.app.board.ended.count("g1"));

  // A fresh ring names whoever invited this user.
  w.calls->handle("group_call_started",
                  Json{{"call_id", "c1"}, {"group_id", "g1"}, {"ring", true}, {"invited_by", "BOB"},
                       {"starter_display_name", "Bob B"}, {"call_type", "video"}},
                  std::nullopt);
  // The stale frame for c1 only reached the board and does not block this one: the same id can
  // still ring. The frame gives no group name, and the title is the general one.
  EXPECT_EQ(w.calls->phase(), Phase::incoming());
  EXPECT_EQ(w.calls->title(), "Групповой звонок");
  EXPECT_TRUE(w.calls->isGroup() && w.calls->isVideo());
  ASSERT_TRUE(w.calls->ring());
  // "BOB" finds the member "bob" whatever the letter case, and the member's name wins over the
  // starter's name in the frame. People and count start empty although the board has 3, because
  // the ring gets them later with its details.
  EXPECT_EQ(*w.calls->ring(), (RingInfo{"Bob Builder", {}, 0}));
  EXPECT_TRUE(w.desktop.notifications.empty()) << "a group ring's own notification comes with its details";

  // Busy: another group's call only reaches the board.
  w.calls->handle("group_call_started", Json{{"call_id", "c9"}, {"group_id", "g9"}, {"ring", true}}, std::nullopt);
  EXPECT_EQ(w.calls->callID(), "c1");
  // A call new to the board, reported without a count, starts with one person.
  EXPECT_EQ(w.app.board.live.at("g9").count, 1);
  w.settle();
  // Unlike a one-to-one call, a group call that finds this user busy is not rejected. The settle
  // before this gives a wrongly sent rejection time to reach the server.
  EXPECT_EQ(w.count("POST", "/v1/calls/c9/reject"), 0);
}

TEST(CallSignalling, AGroupCallEndMovesItOffTheBoardAndEndsItHereWhenItIsOurs) {
  CallWorld w("alice", false);
  LiveGroupCall live;
  live.callID = "c1";
  live.groupID = "g1";
  w.app.board.live["g1"] = live;
  // The manager is in call c2 of g2, while the board holds c1 of g1, so the two end frames below
  // can be told apart by their effects.
  Access::begin(*w.calls, "Team", false, true, Phase::connecting());
  Access::setCall(*w.calls, "c2", "g2");
  w.calls->handle("group_call_ended", Json{{"call_id", "c1"}, {"group_id", "g1"}}, std::nullopt);
  EXPECT_EQ(w.app.board.ended.at("g1").callID, "c1");
  EXPECT_EQ(w.calls->phase(), Phase::connecting());
  // This frame has no group id. The call id alone is enough to end the manager's own call.
  w.calls->handle("group_call_ended", Json{{"call_id", "c2"}}, std::nullopt);
  EXPECT_EQ(w.calls->phase(), Phase::ended("Звонок завершён"));
  // The two requests are the total over both end frames, so the history is loaded again for a call
  // this user was not in as well.
  EXPECT_TRUE(waitUntil([&] { return w.count("GET", "/v1/calls/history") == 2; }));
}

TEST(CallSignalling, TheKeyIsSealedAgainOnlyForMembersOfTheCallsGroup) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  // Mallory has an account on the server but is not in g1, so a refusal can come only from the
  // group's membership and not from an unknown user.
  w.world.server.createUser("mallory");
  createGroup(w.world.server, "g1", {"alice", "bob"});
  w.calls->startGroupCall("g1", "Team", false, "none", {});
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  const std::string callID = *w.calls->callID();
  // Starting the call may post envelopes of its own, so the later checks count from this number
  // and not from zero.
  const int before = w.count("POST", "/v1/calls/*/e2ee-envelopes");

  // The two requests fail on different grounds: the first names the right call but an outsider,
  // the second a member but another call.
  w.calls->handle("group_call_e2ee_needed", Json{{"call_id", callID}, {"requester_user_id", "mallory"}}, std::nullopt);
  w.calls->handle("group_call_e2ee_needed", Json{{"call_id", "other"}, {"requester_user_id", "bob"}}, std::nullopt);
  w.settle();
  EXPECT_EQ(w.count("POST", "/v1/calls/*/e2ee-envelopes"), before) << "nobody outside the group gets the key";
  // The outsider's devices are not even asked for, so membership is decided before any work on
  // sealing begins.
  EXPECT_EQ(w.count("GET", "/v1/users/mallory/devices"), 0);

  // A member is answered (the name in any letter case), and only once.
  w.calls->handle("group_call_e2ee_needed", Json{{"call_id", callID}, {"requester_user_id", "BOB"}}, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/*/e2ee-envelopes") == before + 1; }));
  // The wait above ends as soon as the first envelope arrives. This settle gives a second one time
  // to show up, without which "only once" would not be tested.
  w.settle();
  EXPECT_EQ(w.count("POST", "/v1/calls/*/e2ee-envelopes"), before + 1);
  EXPECT_EQ(w.count("GET", "/v1/users/mallory/devices"), 0);
  (void)bob;
}

TEST(CallSignalling, WithoutAKeyARequestIsIgnored) {
  CallWorld w("alice", false);
  // The call is set up directly as a connecting group call, without the start that would give it a
  // key.
  Access::begin(*w.calls, "Team", false, true, Phase::connecting());
  Access::setCall(*w.calls, "c1", "g1");
  w.calls->handle("group_call_e2ee_needed", Json{{"call_id", "c1"}, {"requester_user_id", "bob"}}, std::nullopt);
  w.settle();
  // Neither the devices nor the member list is requested, so a manager without a key stops before
  // the membership check.
  EXPECT_EQ(w.count("GET", "/v1/users/bob/devices"), 0);
  EXPECT_EQ(w.count("GET", "/v1/groups/g1/members"), 0);
}

TEST(CallSignalling, InvitationEventsBecomeServiceLinesWithFirstNames) {
  CallWorld w("alice", false);
  w.app.members["g1"] = {member("bob", "Bob  Builder"), member("carol", "Carol Singer")};
  struct Case {
    Json event;
    std::optional<CallServiceLine> line;  // id ignored
  };
  // In the first case the list of names is shorter than the ids. Carol's empty name falls back to
  // the member list, Dave's keeps its first word despite the extra spaces, and erin, whom nobody
  // knows, becomes "участник". This user, "ALICE", is left out of the names and sets the flag at
  // the end instead. An actor who is this user reads "Вы", a missing one "Участник" with a
  // capital.
  const std::vector<Case> cases = {
      {Json{{"kind", "call_invited"},
            {"actor_id", "BOB"},
            {"data", {{"user_ids", {"Carol", "dave", "ALICE", "erin"}}, {"names", {"", "  Dave  Smith"}}}}},
       CallServiceLine{"", "Bob", {"Carol", "Dave", "участник"}, true}},
      {Json{{"kind", "call_invited"}, {"actor_id", "alice"}, {"data", {{"user_ids", {"alice"}}}}},
       CallServiceLine{"", "Вы", {}, true}},
      // A name that is not text counts as empty, and the names after it stay
      // with their own people.
      {Json{{"kind", "call_invited"},
            {"data", {{"user_ids", {"erin", "carol", "dave"}}, {"names", {nullptr, 5, "Dave Smith"}}}}},
       CallServiceLine{"", "Участник", {"участник", "Carol", "Dave"}, false}},
      // An id that is not text is nobody; the ids after it keep their names.
      {Json{{"kind", "call_invited"},
            {"data", {{"user_ids", {"carol", nullptr, 7, "dave", "alice"}},
                      {"names", {"Carla", "Lost One", "Lost Two", "Dave Smith", "Alice"}}}}},
       CallServiceLine{"", "Участник", {"Carla", "Dave"}, true}},
      {Json{{"kind", "call_invited"}, {"data", 5}}, CallServiceLine{"", "Участник", {}, false}},
      {Json{{"kind", "member_joined"}}, std::nullopt},
      {Json("not an object"), std::nullopt},
  };
  for (const auto& c : cases) {
    // All cases write to the same group, so lines left from the case before would spoil both the
    // count of one and the check for none.
    w.app.board.lines.clear();
    w.calls->handleGroupEvent(Json{{"group_id", "g1"}, {"event", c.event}});
    if (!c.line) {
      EXPECT_TRUE(w.app.board.lines.empty()) << c.event.dump();
      continue;
    }
    ASSERT_EQ(w.app.board.lines["g1"].size(), 1u) << c.event.dump();
    CallServiceLine got = w.app.board.lines["g1"][0];
    // The line's id must exist but its value is not fixed, so it is cleared before the line is
    // compared as a whole.
    EXPECT_FALSE(got.id.empty());
    got.id.clear();
    EXPECT_EQ(got, *c.line) << c.event.dump();
  }
  // The board is not cleared before this event. The check relies on the last case above leaving no
  // line, so a case that expects one must not be put at the end.
  w.calls->handleGroupEvent(Json{{"event", {{"kind", "call_invited"}}}});
  EXPECT_TRUE(w.app.board.lines.empty()) << "no group, no line";
}

TEST(CallSignalling, AGroupRingLearnsWhoIsInTheCallAndPostsItsNotification) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  TestUser& carol = w.addPeer("carol");
  createGroup(w.world.server, "g1", {"alice", "bob", "carol"});
  // The call really runs on the test server with bob and carol in it, which is where the count of
  // 2 and the two people below come from. The frame itself carries neither.
  const std::string callID = await(bob.phone->api().startGroupCall("g1", false, "all", {})).call_id;
  await(carol.phone->api().joinGroupCall(callID));
  w.calls->handle("group_call_started",
                  Json{{"call_id", callID}, {"group_id", "g1"}, {"ring", true}, {"group_name", "Team"},
                       {"starter_display_name", "Bob Starter"}},
                  std::nullopt);
  // The notification is posted once the ring's details are in, so waiting for it also makes the
  // checks of count and people below safe to run.
  ASSERT_TRUE(w.run([&] { return !w.desktop.notifications.empty(); }, 5s));
  ASSERT_TRUE(w.calls->ring());
  EXPECT_EQ(w.calls->ring()->count, 2);
  ASSERT_EQ(w.calls->ring()->people.size(), 2u);
  EXPECT_EQ(w.calls->ring()->people[0].id, "bob");
  EXPECT_EQ(w.desktop.notifications[0].first, "Team");
  // Only the start and the count are compared: the first word of the name, and "участника", the
  // form that goes with 2.
  EXPECT_EQ(w.desktop.notifications[0].second.substr(0, std::string("Bob").size()), "Bob");
  EXPECT_NE(w.desktop.notifications[0].second.find(" · уже 2 участника"), std::string::npos);
  EXPECT_TRUE(w.app.members.count("g1")) << "the members were loaded for their names";
}

TEST(CallSignalling, ARingAnsweredBeforeItsDetailsArriveStaysAnswered) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  createGroup(w.world.server, "g1", {"alice", "bob"});
  const std::string callID = await(bob.phone->api().startGroupCall("g1", false, "all", {})).call_id;
  // The prepared answer comes 200 ms late, which leaves time to decline first. Its count of 5
  // differs from the real call, where only bob takes part, so a 5 on the board proves that this
  // answer was the one handled.
  w.world.server.injectFault("GET", "/v1/groups/g1/calls/active", 200,
                             Json{{"call_id", callID}, {"group_id", "g1"}, {"participant_count", 5}}.dump(), 1,
                             Json{{"delay_ms", 200}, {"content_type", "application/json"}});
  w.calls->handle("group_call_started",
                  Json{{"call_id", callID}, {"group_id", "g1"}, {"ring", true}, {"starter_display_name", "Bob"}},
                  std::nullopt);
  // The decline follows the frame directly. Any wait between them could let the details arrive
  // while the call still rings.
  w.calls->decline();
  // Waiting for the late answer to reach the board comes first. Without it, the missing
  // notification below could simply mean that nothing had arrived yet.
  ASSERT_TRUE(waitUntil([&] { return w.app.board.live.count("g1") && w.app.board.live.at("g1").count == 5; }));
  w.settle();
  EXPECT_TRUE(w.desktop.notifications.empty());
  EXPECT_FALSE(w.calls->ring());
}

}  // namespace
}  // namespace plimo::test
