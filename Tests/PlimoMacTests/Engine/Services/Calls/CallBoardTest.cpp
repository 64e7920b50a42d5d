// The group call board: each group's live call and last ended call from the
// server's records, and the group call history with its missed calls.

#include "Support/CallWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// Checks how the call manager turns the server's group call records into the board in w.app, where
// live, ended and history are each keyed by group. info and participant build records holding
// little beyond ids, so a test sets just the fields it is about. Some tests hand records to the
// manager through Access; others let it ask the test server or give that server a prepared answer.
// A group's call moves from live to ended when it is over, and a new record for the group clears
// the ended entry again.
GroupCallInfoDTO info(std::string callID, std::string groupID) {
  GroupCallInfoDTO i;
  i.call_id = std::move(callID);
  i.group_id = std::move(groupID);
  return i;
}

// An absent name and an empty one are different input: the first is looked up or replaced by a
// placeholder, the second is kept as it is.
GroupCallInfoDTO::Participant participant(std::string id, std::optional<std::string> name,
                                          std::optional<std::string> avatar = std::nullopt) {
  return {std::move(id), std::move(name), std::move(avatar), std::nullopt};
}

TEST(CallBoard, ARecordForTheSameCallUpdatesItAnotherCallReplacesIt) {
  CallWorld w;
  w.app.names["dave"] = "Dave Known";
  auto first = info("c1", "g1");
  first.call_type = "video";
  // Ids arrive in mixed case here and for the first participant; the board holds them in lower
  // case, so both name the same person.
  first.starter_user_id = "BOB";
  first.starter_display_name = "Bob";
  first.started_at = "2026-09-29T13:00:00Z";
  // One participant for each way to a name: sent in the record, known to the app, unknown
  // anywhere, and sent but empty.
  first.participants = std::vector{participant("Bob", "Bob B", std::string(64, 'a')), participant("dave", std::nullopt),
                                   participant("erin", std::nullopt), participant("fay", "")};
  w.app.board.ended["g1"] = EndedGroupCall{"c0", std::nullopt, std::nullopt, false, std::nullopt};
  Access::apply(*w.calls, first);
  // A copy, so it has to be read again after each record that is applied.
  LiveGroupCall live = w.app.board.live.at("g1");
  EXPECT_TRUE(live.video);
  EXPECT_EQ(live.starterID, "bob");
  EXPECT_EQ(live.count, 4) << "the participants count without participant_count";
  const std::vector<CallPerson> people = {{"bob", "Bob B"}, {"dave", "Dave Known"}, {"erin", "Участник"}, {"fay", ""}};
  EXPECT_EQ(live.people, people);
  EXPECT_FALSE(w.app.board.ended.count("g1")) << "a live call removes the last ended one";
  EXPECT_EQ(w.app.avatars.front(), std::make_pair(std::string("peer:bob"), std::optional(std::string(64, 'a'))));

  // The same call without participants keeps its people and count.
  auto update = info("c1", "g1");
  // Fields missing from a record are not all treated alike: people, count and starter stay, while
  // the call type falls back to voice.
  Access::apply(*w.calls, update);
  live = w.app.board.live.at("g1");
  EXPECT_EQ(live.people, people);
  EXPECT_EQ(live.count, 4);
  EXPECT_EQ(live.starterID, "bob");
  EXPECT_FALSE(live.video) << "an absent call type is a voice call";

  // Another call starts from nothing.
  auto other = info("c2", "g1");
  // The count can come without a list of participants, so 7 stands beside an empty list of people.
  other.participant_count = 7;
  Access::apply(*w.calls, other);
  live = w.app.board.live.at("g1");
  EXPECT_EQ(live.callID, "c2");
  EXPECT_FALSE(live.starterID || live.startedAt);
  EXPECT_TRUE(live.people.empty());
  EXPECT_EQ(live.count, 7);
}

TEST(CallBoard, TheCurrentCallsRecordFeedsItsInvitationsAndEndsTheirRinging) {
  CallWorld w;
  Access::begin(*w.calls, "Team", false, true, Phase::connecting());
  // The ids must match those of the record, or it would not count as news about the current call.
  Access::setCall(*w.calls, "c1", "g1");
  w.calls->invite({"bob", "carol", "dave"});
  auto record = info("c1", "g1");
  Access::apply(*w.calls, record);
  EXPECT_FALSE(w.calls->groupInfo()) << "a record without participants leaves the call alone";
  EXPECT_EQ(w.calls->reinvited().size(), 3u);

  // Bob is already in the call and Carol has a ringing invitation in the record, so both leave the
  // set of three. Dave appears in neither list and remains. Both matches ignore case.
  record.participants = std::vector{participant("BOB", "Bob")};
  record.invites = std::vector<GroupCallInfoDTO::Invite>{{"Carol", "ringing", std::nullopt}};
  Access::apply(*w.calls, record);
  ASSERT_TRUE(w.calls->groupInfo());
  EXPECT_EQ(w.calls->reinvited(), std::set<std::string>{"dave"});
}

TEST(CallBoard, AnEndedLiveCallKeepsItsDurationWhenItsStartWasKnown) {
  CallWorld w;
  LiveGroupCall live;
  live.callID = "c1";
  live.groupID = "g1";
  live.starterID = "bob";
  // Ninety seconds before the test clock's wall time, which is the duration expected below.
  live.startedAt = Date::fromUnixMilliseconds(w.clock.wallNow().toMSecsSinceEpoch()).addingTimeInterval(-90);
  w.app.board.live["g1"] = live;
  // The same call again for g2, now without a start, so no duration can be worked out.
  live.groupID = "g2";
  live.startedAt.reset();
  w.app.board.live["g2"] = live;
  // g3 has an ended call but no live one; ending it must not overwrite that entry.
  w.app.board.ended["g3"] = EndedGroupCall{"old", std::nullopt, std::nullopt, false, std::nullopt};

  for (const char* g : {"g1", "g2", "g3"}) Access::endLive(*w.calls, g);
  EXPECT_TRUE(w.app.board.live.empty());
  ASSERT_TRUE(w.app.board.ended.at("g1").duration);
  EXPECT_NEAR(*w.app.board.ended.at("g1").duration, 90, 0.01);
  EXPECT_EQ(w.app.board.ended.at("g1").starterID, "bob");
  EXPECT_FALSE(w.app.board.ended.at("g2").duration);
  EXPECT_EQ(w.app.board.ended.at("g3").callID, "old") << "no live call, nothing changes";
}

TEST(CallBoard, RefreshingAllEndsTheCallsTheServerNoLongerListsAndReadsTheHistory) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  createGroup(w.world.server, "g1", {"alice", "bob"});
  createGroup(w.world.server, "g2", {"alice", "bob"});
  // Started through Bob's phone, so the board can learn of it only from the server.
  const std::string running = await(bob.phone->api().startGroupCall("g1", true, "all", {})).call_id;
  // The server has no such call in g2, so the refresh has to move it from live to ended.
  LiveGroupCall stale;
  stale.callID = "gone";
  stale.groupID = "g2";
  w.app.board.live["g2"] = stale;

  // Becoming active is what sets off the refresh of both the live calls and the history.
  w.desktop.becomeActive();
  ASSERT_TRUE(w.run([&] { return w.app.board.ended.count("g2") && w.app.board.live.count("g1"); }, 5s));
  EXPECT_EQ(w.app.board.live.at("g1").callID, running);
  EXPECT_TRUE(w.app.board.live.at("g1").video);
  EXPECT_EQ(w.count("GET", "/v1/calls/history"), 1);
  // The history comes by a request of its own and may arrive after the live calls, hence the
  // second wait.
  ASSERT_TRUE(w.run([&] { return w.app.board.history.count("g1"); }, 5s));
  EXPECT_EQ(w.app.board.history.at("g1").size(), 1u);
}

// The board still shows a call that ended while this device did not hear of
// it: «Войти» is refused, and the board learns from the server that nothing
// runs, so the chat stops offering to join.
TEST(CallBoard, AJoinRefusedForACallThatEndedTakesItOffTheBoard) {
  CallWorld w;
  w.addPeer("bob");
  createGroup(w.world.server, "g1", {"alice", "bob"});
  LiveGroupCall stale;
  stale.callID = "gone";
  stale.groupID = "g1";
  w.app.board.live["g1"] = stale;

  w.calls->enterGroupCall("g1", "Team");
  // The refusal ends the attempt first; the board is corrected by a further answer from the
  // server, so it gets its own wait.
  ASSERT_TRUE(w.run([&] { return w.calls->phase().kind == Phase::Case::ended; }, 5s));
  EXPECT_TRUE(w.run([&] { return w.app.board.live.empty() && w.app.board.ended.count("g1"); }, 5s));
  EXPECT_EQ(w.app.board.ended.at("g1").callID, "gone");
}

TEST(CallBoard, HistoryKeepsGroupCallsOldestFirstAndMarksTheMissedOnes) {
  CallWorld w;
  // Marks this call as one the user took part in, which must outweigh its "missed" status below.
  Access::joinedCalls(*w.calls).insert("joined");
  const auto row = [](std::string id, std::string caller, std::string status, std::string created,
                      std::optional<std::string> answered, std::optional<std::string> ended, Json kind = "group",
                      Json group = "g1") {
    Json r{{"call_id", id}, {"caller_id", caller}, {"call_type", "audio"}, {"status", status}, {"created_at", created},
           {"call_kind", kind}, {"group_id", group}};
    if (answered) r["answered_at"] = *answered;
    if (ended) r["ended_at"] = *ended;
    // A null argument removes the key, so the row tests a missing field and not a null value.
    if (kind.is_null()) r.erase("call_kind");
    if (group.is_null()) r.erase("group_id");
    return r;
  };
  // The rows are out of order on purpose. A direct call, one without a kind, one without a group
  // and one with an unreadable time must all be dropped, which leaves five for g1 and one for g2.
  const Json rows = Json::array({
      row("late", "bob", "ended", "2026-09-29T12:00:05Z", "2026-09-29T12:00:10Z", "2026-09-29T12:01:10Z"),
      row("mine", "ALICE", "missed", "2026-09-29T12:00:00Z", std::nullopt, std::nullopt),
      row("same-a", "bob", "ended", "2026-09-29T11:00:00Z", std::nullopt, "2026-09-29T11:00:30Z"),
      row("same-b", "bob", "declined", "2026-09-29T11:00:00Z", "2026-09-29T11:00:01Z", std::nullopt),
      row("joined", "bob", "missed", "2026-09-29T10:00:00Z", std::nullopt, std::nullopt),
      row("direct", "bob", "missed", "2026-09-29T10:00:00Z", std::nullopt, std::nullopt, "direct"),
      row("nokind", "bob", "missed", "2026-09-29T10:00:00Z", std::nullopt, std::nullopt, nullptr),
      row("nogroup", "bob", "missed", "2026-09-29T10:00:00Z", std::nullopt, std::nullopt, "group", nullptr),
      row("badtime", "bob", "missed", "yesterday", std::nullopt, std::nullopt),
      row("answered", "carol", "ended", "2026-09-29T09:00:00Z", "2026-09-29T09:00:02Z", std::nullopt, "group", "g2"),
  });
  w.world.server.injectFault("GET", "/v1/calls/history", 200, rows.dump(), 1,
                             Json{{"content_type", "application/json"}});
  w.app.board.history["stale-group"] = {};
  w.calls->refreshHistory();
  ASSERT_TRUE(w.run([&] { return w.app.board.history.count("g1"); }, 5s));

  std::vector<std::pair<std::string, bool>> g1;
  for (const auto& r : w.app.board.history.at("g1")) g1.push_back({r.id, r.missed});
  // Oldest first, and the two calls from 11:00:00 keep the server's order. A declined call counts
  // as missed even with an answer time, and so does an ended one without an answer. The user's own
  // call does not, whatever its status says.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"joined", false}, {"same-a", true}, {"same-b", true}, {"mine", false}, {"late", false}};
  EXPECT_EQ(g1, expected);
  const auto& late = w.app.board.history.at("g1").back();
  ASSERT_TRUE(late.duration);
  // Answered at 12:00:10 and ended at 12:01:10; counting from the creation at 12:00:05 would give
  // 65.
  EXPECT_EQ(*late.duration, 60) << "from the answer to the end";
  // Index 1 is same-a, created at 11:00:00 and ended at 11:00:30.
  EXPECT_EQ(*w.app.board.history.at("g1")[1].duration, 30) << "from the creation without an answer";
  EXPECT_EQ(w.app.board.history.at("g1")[3].callerID, "alice");
  ASSERT_EQ(w.app.board.history.at("g2").size(), 1u);
  // An answer time together with the status "ended" is enough, even without an end time.
  EXPECT_FALSE(w.app.board.history.at("g2")[0].missed);
  EXPECT_FALSE(w.app.board.history.count("stale-group")) << "the history is replaced whole";
}

}  // namespace
}  // namespace plimo::test
