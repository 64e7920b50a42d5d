// The call manager's own state: its initial values, the begin, reset and
// finish transitions with their timers, notices, member names and the
// demonstration preview.

#include "Support/CallWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

TEST(CallState, FreshManagerIsIdleWithEverythingEmpty) {
  CallWorld w;
  const CallManager& m = *w.calls;
  EXPECT_EQ(m.phase(), Phase::idle());
  // The microphone is the one switch that starts on. The camera and all the flags checked below
  // start off.
  EXPECT_TRUE(m.micOn());
  EXPECT_FALSE(m.isVideo() || m.isGroup() || m.cameraOn() || m.minimized() || m.showInvite() || m.forceGrid() ||
               m.leaveConfirm() || m.inCall() || m.inGroupCall());
  EXPECT_TRUE(m.tiles().empty() && m.reinvited().empty());
  EXPECT_FALSE(m.startedAt() || m.ring() || m.groupInfo() || m.lastSpeakerID() || m.pinnedUserID() || m.toast() ||
               m.startSheet() || m.prejoin() || m.callID() || m.localVideo());
}

TEST(CallState, InCallCoversRingingToActiveAndGroupCallOnlyOnceConnecting) {
  CallWorld w;
  struct Case {
    Phase phase;
    bool group;
    bool inCall;
    bool inGroupCall;
  };
  // An incoming group call counts as a call but not yet as a group call, since this user has not
  // joined it. An ended one counts as neither, although its group flag is still set.
  const std::vector<Case> cases = {
      {Phase::idle(), false, false, false},        {Phase::ended("x"), true, false, false},
      {Phase::incoming(), true, true, false},      {Phase::outgoing(), false, true, false},
      {Phase::connecting(), true, true, true},     {Phase::active(), true, true, true},
      {Phase::active(), false, true, false},
  };
  for (const auto& c : cases) {
    w.calls->mockPreview(c.phase, "t", c.group, {}, std::nullopt, std::nullopt, std::nullopt, false, 0);
    EXPECT_EQ(w.calls->inCall(), c.inCall) << static_cast<int>(c.phase.kind);
    EXPECT_EQ(w.calls->inGroupCall(), c.inGroupCall) << static_cast<int>(c.phase.kind);
  }
}

TEST(CallState, BeginPreparesANewCallButKeepsTheIdsResetForgetsThem) {
  CallWorld w;
  CallManager& m = *w.calls;
  Access::setCall(m, "call-1", "group-1", "bob");
  m.pin("carol");
  // The pin set before belongs to the previous call and is dropped, while the ids set before begin
  // survive it.
  Access::begin(m, "Bob", true, false, Phase::outgoing());
  EXPECT_TRUE(m.isVideo());
  EXPECT_FALSE(m.cameraOn()) << "the camera comes on with the room";
  EXPECT_FALSE(m.pinnedUserID());
  EXPECT_EQ(m.callID(), "call-1");
  EXPECT_EQ(Access::groupID(m), "group-1");
  EXPECT_EQ(w.desktop.broughtToFront, 1);

  Access::reset(m);
  EXPECT_EQ(m.phase(), Phase::idle());
  EXPECT_FALSE(m.callID() || Access::groupID(m) || Access::peerUserID(m));
  // reset leaves the title and the video flag in place. That does no harm, as the next begin sets
  // both from its arguments.
  EXPECT_EQ(m.title(), "Bob");
  EXPECT_TRUE(m.isVideo());
}

TEST(CallState, FinishShowsItsTextThenReturnsToIdleUnlessANewCallBegan) {
  CallWorld w;
  CallManager& m = *w.calls;
  Access::setCall(m, "call-1", std::nullopt);
  Access::finish(m, "Звонок завершён");
  EXPECT_EQ(m.phase(), Phase::ended("Звонок завершён"));
  EXPECT_EQ(m.callID(), "call-1") << "the ended screen still knows its call";
  // The ended screen lasts 1,500 ms. At 1,400 it must still stand, and the run below lets the
  // remaining time pass.
  w.clock.advance(1400ms);
  w.settle();
  EXPECT_EQ(m.phase().kind, Phase::Case::ended);
  EXPECT_TRUE(w.run([&] { return m.phase() == Phase::idle(); }, 1s));
  EXPECT_FALSE(m.callID());

  // A call that begins within the 1.5 seconds is left alone.
  Access::finish(m, "Нет ответа");
  // The settle lets the timer of this finish start before the new call begins, so the test covers
  // a timer that is already waiting.
  w.settle();
  Access::begin(m, "Carol", false, false, Phase::incoming());
  w.clock.advance(2s);
  w.settle();
  EXPECT_EQ(m.phase(), Phase::incoming());
}

TEST(CallState, TwoFinishesResetOnTheFirstOnesClock) {
  CallWorld w;
  CallManager& m = *w.calls;
  Access::finish(m, "a");
  w.settle();
  w.clock.advance(1000ms);
  // The first finish starts its timer at 0 ms, due at 1,500. This second one, at 1,000, changes
  // the text but does not push the reset back to 2,500, so at 1,600 the manager is idle.
  Access::finish(m, "b");
  w.settle();
  w.clock.advance(600ms);
  w.settle();
  EXPECT_EQ(m.phase(), Phase::idle());
}

TEST(CallState, ASecondNoticeReplacesTheFirstForAFullThreeAndAHalfSeconds) {
  CallWorld w;
  CallManager& m = *w.calls;
  m.showToast("first");
  w.settle();
  w.clock.advance(3000ms);
  // Notices differ from finish: a new one starts the time again. The first would have gone at
  // 3,500 ms, but the second, shown at 3,000, still stands at 6,000 and is gone at 6,600, past its
  // own end at 6,500.
  m.showToast("second");
  w.settle();
  w.clock.advance(3000ms);
  w.settle();
  EXPECT_EQ(m.toast(), "second");
  w.clock.advance(600ms);
  w.settle();
  EXPECT_FALSE(m.toast());
}

TEST(CallState, MemberNamesComeFromTheMemberListThenTheKnownNames) {
  CallWorld w;
  // Two members differ only in the letter case of their ids, so the order of the list decides
  // between them. Each source gives a different name, which shows where an answer came from.
  w.app.members["g1"] = {member("Bob", "Bob Member"), member("carol", std::nullopt), member("bob", "Second Bob")};
  w.app.names = {{"carol", "Carol Known"}, {"dave", "Dave Known"}, {"bob", "Bob Known"}};
  CallManager& m = *w.calls;
  struct Case {
    std::string user;
    std::optional<std::string> group;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"bob", "g1", "Bob Member"},     // the first member whose id matches in any case
      {"carol", "g1", "Carol Known"},  // a member without a name
      {"dave", "g1", "Dave Known"},    // not a member
      {"erin", "g1", std::nullopt},    // nobody knows
      {"bob", "other", "Bob Known"},   // a group without a list
  };
  for (const auto& c : cases) EXPECT_EQ(m.memberName(c.user, c.group), c.name) << c.user;

  // Without a group id the current call's group counts.
  Access::setCall(m, "call", "g1");
  EXPECT_EQ(m.memberName("bob"), "Bob Member");
}

TEST(CallState, PreviewSetsAFixedCallWithItsClock) {
  CallWorld w;
  CallManager& m = *w.calls;
  GroupCallInfoDTO info;
  info.call_id = "c9";
  info.group_id = "g1";
  info.starter_user_id = "bob";
  std::vector<CallTile> tiles(2);
  // The own tile comes first and differs from Bob's only in its id, its name and the flag that
  // marks it as the user's own. If own tiles were not skipped, it would be picked as the last
  // speaker.
  tiles[0] = {"alice", "alice", "Вы", nullptr, true, false, true, std::nullopt};
  tiles[1] = {"bob", "bob", "Bob", nullptr, true, false, false, std::nullopt};
  m.mockPreview(Phase::active(), "Team", true, tiles, "g1", info, std::nullopt, true, 94);
  ASSERT_TRUE(m.startedAt());
  const Date now = Date::fromUnixMilliseconds(w.clock.wallNow().toMSecsSinceEpoch());
  // The start is set 94 seconds before the test clock's present time. The small tolerance covers
  // the conversion to seconds in floating point.
  EXPECT_NEAR(now.timeIntervalSince(*m.startedAt()), 94, 0.01);
  EXPECT_EQ(m.callID(), "c9");
  EXPECT_EQ(m.lastSpeakerID(), "bob") << "the own tile never counts as a speaker";
  EXPECT_TRUE(m.cameraOn());

  // A ringing call has no start time, even though 94 seconds are passed again. With no group info
  // given, the id from the earlier preview is cleared too.
  m.mockPreview(Phase::incoming(), "Team", true, {}, std::nullopt, std::nullopt, std::nullopt, false, 94);
  EXPECT_FALSE(m.startedAt());
  EXPECT_FALSE(m.callID());
}

}  // namespace
}  // namespace plimo::test
