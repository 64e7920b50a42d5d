// Group calls: starting, joining with the key wait, the group failures,
// answering a group ring, and leaving or ending the call for everyone.

#include "Support/CallWorld.h"

#include "PlimoModels/Base64.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// The world for these tests: alice holds the call manager under test, while bob and carol are
// peers with devices of their own. The CallWorld base is built first, so addPeer and the server
// are ready in this constructor's body, which replaces the null pointers set below.
struct GroupCallWorld : CallWorld {
  GroupCallWorld() {
    bob = &addPeer("bob");
    carol = &addPeer("carol");
    // The role split matters to the tests: alice is a plain member here, so she may end a call for
    // everyone only when she started it herself.
    createGroup(world.server, "g1", {"bob", "alice", "carol"});  // bob owns it
  }
  // Bob's phone starts a call in the group; returns its id.
  std::string bobStarts(bool video = false) {
    // This goes straight to the server's API, so the call exists but no key has been sealed for
    // alice. A test that wants her to reach the active phase must also call sealCallKey; the
    // others rely on her staying in the connecting phase.
    return await(bob->phone->api().startGroupCall("g1", video, "none", {})).call_id;
  }
  TestUser* bob = nullptr;
  TestUser* carol = nullptr;
};

// Gathers the recipient devices from the uploads the server recorded for one call. The result is a
// set, so a device served twice shows up once, and a call without uploads gives an empty set.
std::set<std::string> envelopeDevices(TestServer& server, const std::string& callID) {
  std::set<std::string> out;
  for (const auto& r : server.requests()) {
    // The path is compared whole, with the call id in it, so envelopes of another call in the same
    // world are not mixed in.
    if (r.method != "POST" || r.path != "/v1/calls/" + callID + "/e2ee-envelopes") continue;
    const auto body = r.json();
    for (const auto& e : body["envelopes"]) out.insert(e["recipient_device_id"].get<std::string>());
  }
  return out;
}

TEST(CallGroup, StartingSealsTheKeyForEveryMemberDeviceAndJoinsTheRoom) {
  GroupCallWorld w;
  w.calls->startGroupCall("g1", "Team", false, "all", {});
  // Checked before run is called, so the phase and the starter must be set within startGroupCall
  // itself and not when the server answers.
  EXPECT_EQ(w.calls->phase(), Phase::connecting());
  EXPECT_EQ(Access::starterID(*w.calls), "alice");
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  const std::string callID = w.calls->callID().value_or("");
  ASSERT_FALSE(callID.empty());
  // Three members with two devices each make six, less the mac that runs the call and already has
  // the key: five envelopes.
  const std::set<std::string> expected = {w.bob->mac->deviceId(), w.bob->phone->deviceId(), w.carol->mac->deviceId(),
                                          w.carol->phone->deviceId(), w.self.phone->deviceId()};
  EXPECT_EQ(envelopeDevices(w.world.server, callID), expected);
  // The room takes the key as text. The raw bytes are encoded here in the same way, unpadded and
  // with the URL alphabet, because clients that encoded one key differently would hand their rooms
  // different secrets.
  EXPECT_EQ(w.rooms.last().settings->encryption.sharedKey, base64UrlEncodeUnpadded(*Access::currentKey(*w.calls)));
  EXPECT_TRUE(w.calls->startedAt());
  ASSERT_EQ(w.app.members.count("g1"), 1u) << "the member list is kept for the views";
  EXPECT_EQ(w.app.members["g1"].size(), 3u);
  // The group's live call reaches the board.
  ASSERT_TRUE(w.run([&] { return w.app.board.live.count("g1") == 1; }, 5s));
  EXPECT_EQ(w.app.board.live["g1"].callID, callID);
  EXPECT_TRUE(w.calls->canEndForAll()) << "the starter may end it for everyone";
  EXPECT_FALSE(Access::joinedCalls(*w.calls).count(callID)) << "a started call is not a joined one";
  // The own tile comes first.
  ASSERT_FALSE(w.calls->tiles().empty());
  EXPECT_TRUE(w.calls->tiles()[0].isSelf);
}

TEST(CallGroup, AStartRefusedForARunningCallJoinsItAndAsksForTheKeyOnce) {
  GroupCallWorld w;
  // Bob's call already runs in the group, so the server refuses alice's start and the manager has
  // to turn to joining the call it finds there.
  const std::string callID = w.bobStarts();
  w.calls->startGroupCall("g1", "Team", false, "all", {});
  ASSERT_TRUE(w.run([&] { return w.count("POST", "/v1/calls/" + callID + "/join") == 1; }));
  EXPECT_TRUE(w.calls->toast() == std::nullopt) << "no error is shown";
  EXPECT_EQ(w.calls->phase(), Phase::connecting());
  EXPECT_EQ(w.calls->callID(), callID);

  // Waiting for seven polls and not six makes sure that the request following the sixth has had
  // its turn before it is counted. The comparison is >= because polling goes on while the test
  // waits.
  ASSERT_TRUE(w.run([&] { return w.count("POST", "/v1/calls/*/media-token") >= 7; }));
  EXPECT_EQ(w.count("POST", "/v1/calls/*/request-e2ee"), 1) << "asked once, after the sixth poll";
  const Bytes key = crypto::randomBytes(32);
  // Only now is there an envelope for alice. A later media-token poll brings it, and the manager
  // opens it, keeps the key and enters the room.
  await(w.bob->phone->sealCallKey(callID, "alice", key));
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  // Counted a second time after the join is complete, to show that the polls between the first
  // request and the key did not ask again.
  EXPECT_EQ(w.count("POST", "/v1/calls/*/request-e2ee"), 1);
  EXPECT_EQ(Access::currentKey(*w.calls), key);
  EXPECT_TRUE(Access::joinedCalls(*w.calls).count(callID));
  EXPECT_EQ(Access::starterID(*w.calls), "bob");
  EXPECT_FALSE(w.calls->canEndForAll()) << "a plain member who did not start it";
}

TEST(CallGroup, AJoinWithoutKeyGivesUpAfterFortyPollsAndLeaves) {
  GroupCallWorld w;
  const std::string callID = w.bobStarts();
  w.calls->joinGroupCall(callID, "g1", "Team", false, false);
  // The wait looks at the kind alone, so it stops on any ended phase; a wrong text then fails in
  // the next check with both values printed instead of as a timeout.
  ASSERT_TRUE(w.run([&] { return w.calls->phase().kind == Phase::Case::ended; }));
  EXPECT_EQ(w.calls->phase(), Phase::ended("Не удалось получить ключ шифрования звонка"));
  // Nobody seals a key in this test, so the polls run to their limit. The exact count holds
  // because the ended phase stops them: a forty-first would show up here.
  EXPECT_EQ(w.count("POST", "/v1/calls/*/media-token"), 40);
  EXPECT_EQ(w.count("POST", "/v1/calls/*/request-e2ee"), 1);
  // The leave request is awaited separately, since the ended screen does not have to wait for the
  // server to receive it.
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + "/leave") == 1; }));
}

TEST(CallGroup, AFullCallClosesTheScreenWithANoticeOtherRefusalsShowTheEndedScreen) {
  // The body of the refusal, with the notice and the phase it must lead to.
  struct Case {
    std::string body;
    std::optional<std::string> toast;
    Phase phase;
  };
  // Both refusals carry status 409, so the text of the body is what tells a full call from another
  // conflict.
  const std::vector<Case> cases = {
      {"the call is full", "Групповой звонок заполнен (макс. 16)", Phase::idle()},
      {"conflict", std::nullopt, Phase::ended("Не удалось соединиться")},
  };
  for (const auto& c : cases) {
    // A new world for each case, so that no toast, ended phase or injected fault of the previous
    // one is carried over.
    GroupCallWorld w;
    const std::string callID = w.bobStarts();
    // The fault's path holds the call id, so it can be set only after bob has started the call,
    // and it must be in place before alice joins.
    w.world.server.injectFault("POST", "/v1/calls/" + callID + "/join", 409, c.body);
    w.calls->joinGroupCall(callID, "g1", "Team", false, false);
    // Leaving the in-call state is common to both outcomes, idle and ended, so one wait serves
    // both cases and the exact phase is compared afterwards.
    ASSERT_TRUE(w.run([&] { return !w.calls->inCall(); }, 5s)) << c.body;
    EXPECT_EQ(w.calls->phase(), c.phase) << c.body;
    EXPECT_EQ(w.calls->toast(), c.toast) << c.body;
    if (c.toast) {
      // The notice goes away with time and not through a user action: 3.6 seconds on the test's
      // clock are enough, and settle lets the work that became due run.
      w.clock.advance(3600ms);
      w.settle();
      EXPECT_FALSE(w.calls->toast());
    }
  }
}

TEST(CallGroup, AGroupRingAnsweredByVoiceJoinsAVideoRingOpensThePrejoinSheet) {
  // Whether the ring was for video, whether it is answered with video, and whether that joins at
  // once.
  struct Case {
    bool ringVideo;
    bool answerVideo;
    bool joins;
  };
  // Only voice answered by voice joins directly. Video on either side, in the ring or in the
  // answer, leads to the sheet first.
  for (const auto& c : std::vector<Case>{{false, false, true}, {true, false, false}, {false, true, false}}) {
    GroupCallWorld w;
    const std::string callID = w.bobStarts(c.ringVideo);
    // The ring event is handed to the manager by hand, but it names bob's real call, so the join
    // that follows an answer has a call to reach on the server.
    w.calls->handle("group_call_started",
                    Json{{"call_id", callID}, {"group_id", "g1"}, {"ring", true}, {"group_name", "Team"},
                         {"call_type", c.ringVideo ? "video" : "audio"}},
                    std::nullopt);
    ASSERT_EQ(w.calls->phase(), Phase::incoming());
    w.calls->accept(c.answerVideo);
    if (c.joins) {
      // No key was sealed for alice, so the call cannot get past connecting; the join request is
      // all this case needs to see.
      EXPECT_EQ(w.calls->phase(), Phase::connecting());
      EXPECT_EQ(w.calls->title(), "Team");
      EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + "/join") == 1; }));
    } else {
      // The ring is over, but nothing has been joined yet: the sheet holds the call until the user
      // confirms.
      EXPECT_EQ(w.calls->phase(), Phase::idle());
      ASSERT_TRUE(w.calls->prejoin());
      // Video is on in both sheet cases, although one has it only in the ring and the other only
      // in the answer. Either of the two is enough.
      EXPECT_TRUE(w.calls->prejoin()->video);
      EXPECT_EQ(w.calls->prejoin()->callID, callID);
      EXPECT_EQ(w.calls->prejoin()->groupID, "g1");
    }
  }
}

TEST(CallGroup, OpeningAGroupsCallEntersTheRunningOneOrOffersToStart) {
  GroupCallWorld w;
  // The board has no live call for g2, so there is nothing to enter and the start sheet opens
  // instead.
  w.calls->openGroupCall("g2", "Other", true);
  ASSERT_TRUE(w.calls->startSheet());
  EXPECT_EQ(w.calls->startSheet()->groupID, "g2");
  // The absent call id is what marks the request as a new call and not a running one to join.
  EXPECT_FALSE(w.calls->startSheet()->callID);

  // Written straight into the board without a call on the server, which is enough here because a
  // video call stops at the sheet and sends no join.
  LiveGroupCall live;
  live.callID = "c-video";
  live.groupID = "g3";
  live.video = true;
  w.app.board.live["g3"] = live;
  w.calls->enterGroupCall("g3", "Video group");
  ASSERT_TRUE(w.calls->prejoin());
  EXPECT_EQ(w.calls->prejoin()->callID, "c-video");
  EXPECT_TRUE(w.calls->prejoin()->video);
  EXPECT_EQ(w.calls->phase(), Phase::idle());

  // A voice call on the board is joined at once, with its start time.
  const std::string callID = w.bobStarts();
  // This entry does come from the server, so the join below has a real call behind it and a start
  // time to take over.
  w.calls->refreshGroupCall("g1");
  ASSERT_TRUE(w.run([&] { return w.app.board.live.count("g1") == 1; }, 5s));
  w.calls->openGroupCall("g1", "Team", false);
  EXPECT_EQ(w.calls->phase(), Phase::connecting());
  EXPECT_EQ(w.calls->callID(), callID);
  EXPECT_EQ(w.calls->startedAt(), w.app.board.live["g1"].startedAt);

  // While in a call, nothing new opens.
  w.calls->setStartSheet(std::nullopt);
  w.calls->openGroupCall("g2", "Other", false);
  EXPECT_FALSE(w.calls->startSheet());
  w.calls->setMinimized(true);
  w.calls->enterGroupCall("g1", "Team");
  EXPECT_FALSE(w.calls->minimized()) << "entering the own group's call only brings the screen back";
}

TEST(CallGroup, WhoMayEndTheCallForEveryone) {
  // The member list, the role in the group details if there are any, and whether alice may end the
  // call.
  struct Case {
    std::vector<GroupMemberDTO> members;
    std::optional<std::string> detailsRole;
    bool may;
  };
  // The member list decides when it names alice, whatever the case of her id: owner there beats
  // "member" in the details, and member there beats "owner". The details count only when she is
  // not in the list, as in the fourth case, and with neither source the answer is no.
  const std::vector<Case> cases = {
      {{member("ALICE", "A", "admin")}, std::nullopt, true},
      {{member("alice", "A", "owner")}, "member", true},
      {{member("alice", "A", "member")}, "owner", false},
      {{member("bob", "B", "owner")}, "admin", true},
      {{}, std::nullopt, false},
  };
  CallWorld w;
  for (const auto& c : cases) {
    w.app.members["g1"] = c.members;
    // All cases share one world, so the details of the case before must go; otherwise the last one
    // would still find a role.
    w.app.details.clear();
    if (c.detailsRole) {
      GroupDetailsDTO d;
      d.role = *c.detailsRole;
      w.app.details["g1"] = d;
    }
    // The call is set directly and not started by alice, so the right can come only from her role
    // and not from being the starter.
    Access::setCall(*w.calls, "c1", "g1");
    EXPECT_EQ(w.calls->canEndForAll(), c.may);
  }
  Access::setCall(*w.calls, "c1", std::nullopt);
  EXPECT_FALSE(w.calls->canEndForAll()) << "no group, nothing to end";
}

TEST(CallGroup, LeavingAsksAnOwnerOnlyInAnActiveCallAndEndingForAllEndsOnTheServer) {
  GroupCallWorld w;
  // Alice starts the call herself, which gives a plain member the right to end it and so makes
  // requestLeave ask.
  w.calls->startGroupCall("g1", "Team", false, "none", {});
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  const std::string callID = *w.calls->callID();
  w.calls->requestLeave();
  EXPECT_TRUE(w.calls->leaveConfirm());
  // Asking must not touch the call: it stays active until the user has chosen.
  EXPECT_EQ(w.calls->phase(), Phase::active());
  w.calls->endForAll();
  EXPECT_FALSE(w.calls->leaveConfirm());
  // The screen ends at once, while the request to the server is awaited after it.
  EXPECT_EQ(w.calls->phase(), Phase::ended("Звонок завершён"));
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + "/end") == 1; }));
  EXPECT_GE(w.rooms.last().disconnects, 1);

  // A member who may not end it leaves at once.
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::idle(); }, 3s));
  // A start is refused while the group's call runs, so this depends on the first call having ended
  // on the server, which the wait for the end request above made sure of.
  const std::string second = w.bobStarts();
  w.calls->joinGroupCall(second, "g1", "Team", false, false);
  ASSERT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + second + "/join") == 1; }));
  // Bob started this call and no key was sealed, so alice neither may end it nor is in an active
  // call. There is nothing to ask, and she leaves directly.
  w.calls->requestLeave();
  EXPECT_FALSE(w.calls->leaveConfirm());
  EXPECT_EQ(w.calls->phase(), Phase::ended("Звонок завершён"));
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + second + "/leave") >= 1; }));
}

TEST(CallGroup, LeavingTheGroupLeavesOnlyItsCallOrRingAndIsDoneOnceTheServerHeardIt) {
  // A ring of the group is declined.
  {
    GroupCallWorld w;
    const std::string callID = w.bobStarts();
    w.calls->handle("group_call_started",
                    Json{{"call_id", callID}, {"group_id", "g1"}, {"ring", true}, {"group_name", "Team"}},
                    std::nullopt);
    ASSERT_EQ(w.calls->phase(), Phase::incoming());
    // The phase changes inside leaveGroup, while the returned Completion finishes later, after the
    // server's part.
    const Completion left = w.calls->leaveGroup("g1");
    // A declined ring goes straight back to idle, without the ended screen that leaving a call
    // shows.
    EXPECT_EQ(w.calls->phase(), Phase::idle());
    ASSERT_TRUE(waitUntil([&] { return left.isDone(); }));
    // Counted without another wait: once the Completion is done, the decline must already have
    // reached the server.
    EXPECT_EQ(w.count("POST", "/v1/calls/" + callID + "/decline-group"), 1);
  }
  // Leaving another group closes that group's sheet and leaves the call
  // alone; leaving the call's group leaves the call, and another group's
  // sheet stays.
  GroupCallWorld w;
  w.calls->startGroupCall("g1", "Team", false, "none", {});
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  const std::string callID = *w.calls->callID();
  w.calls->setStartSheet(GroupCallRequest{"r1", "g2", "Other", false, std::nullopt, {}});
  // Done at once, since only a local sheet belonged to g2 and the server has nothing to be told.
  EXPECT_TRUE(w.calls->leaveGroup("g2").isDone());
  EXPECT_EQ(w.calls->phase(), Phase::active());
  EXPECT_FALSE(w.calls->startSheet());
  // A sheet of a third group is opened before leaving g1, to show that closing goes by group id
  // and does not clear every sheet.
  w.calls->setPrejoin(GroupCallRequest{"r2", "g3", "Third", true, "c-3", {}});
  const Completion left = w.calls->leaveGroup("g1");
  EXPECT_TRUE(w.calls->prejoin()) << "a sheet of another group stays";
  EXPECT_EQ(w.calls->phase(), Phase::ended("Звонок завершён"));
  // Done only once the server has answered the leave, the room left before.
  ASSERT_TRUE(waitUntil([&] { return left.isDone(); }));
  // The exact count also rules out a second leave sent by the ordinary end of the call.
  EXPECT_EQ(w.count("POST", "/v1/calls/" + callID + "/leave"), 1);
  EXPECT_EQ(w.rooms.last().disconnects, 1);
}

}  // namespace
}  // namespace plimo::test
