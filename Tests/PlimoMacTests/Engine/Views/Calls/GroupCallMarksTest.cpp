// What a group chat shows of the group's calls: which strip stands above the
// messages, which past calls fall between which messages, what closes the
// list, what each card and invitation line says.

#include "Support/CallWorld.h"

#include "PlimoMac/Views/Calls/GroupCallMarks.h"

#include <gtest/gtest.h>

namespace plimo::group_call_marks_test {
namespace {

using namespace test;
using namespace GroupCallMarks;
using Kind = CallCard::Kind;
using Phase = CallManager::Phase;

// Dates here are small second offsets from one reference point, so a record at 20 lies after one
// at 10 and the bounds in the cases below can be read as plain numbers.
Date at(double seconds) { return Date::sinceReferenceDate(seconds); }

GroupCallInfoDTO callInfo(const std::string& callID, const std::string& groupID) {
  GroupCallInfoDTO info;
  info.call_id = callID;
  info.group_id = groupID;
  return info;
}

LiveGroupCall liveCall(const std::string& callID, const std::string& groupID) {
  LiveGroupCall live;
  live.callID = callID;
  live.groupID = groupID;
  return live;
}

// Each record gets a length of 30, even a missed one. The history test relies on that: a missed
// card without a duration shows that the length was dropped, not that it was absent from the
// start.
GroupCallRecord record(const std::string& id, double createdAt, bool missed = false) {
  return GroupCallRecord{id, "bob", false, at(createdAt), 30, missed};
}

// Reduces the cards to their keys in order, so one comparison checks which calls were picked,
// their sequence and that none came twice.
std::vector<std::string> keys(const std::vector<CallCard>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.key);
  return out;
}

// Walks one board, with running calls in groups a and b and none in c, through the states of the
// call manager. The board stays the same throughout, so every change of layout comes from the
// manager or from the chat being asked about.
TEST(GroupCallMarks, StripShowsTheMinimisedCallEverywhereAndOffersOnlyCallsTheUserIsNotWatching) {
  CallWorld w;
  CallManager* calls = w.calls.get();
  GroupCallBoard board;
  board.live["a"] = liveCall("call-a", "a");
  board.live["b"] = liveCall("call-b", "b");

  EXPECT_EQ(barLayout(nullptr, "a", board), BarLayout::join) << "no call manager yet";
  EXPECT_EQ(barLayout(calls, "a", board), BarLayout::join);
  EXPECT_EQ(barLayout(calls, "c", board), BarLayout::none) << "no call in this group";
  EXPECT_EQ(barLayout(calls, std::nullopt, board), BarLayout::none) << "a one-to-one chat";

  // In A's call with its screen open: A's chat shows nothing, B's offers B's call.
  calls->mockPreview(Phase::active(), "A", true, {}, "a", callInfo("call-a", "a"), std::nullopt, false, 5);
  EXPECT_EQ(barLayout(calls, "a", board), BarLayout::none);
  EXPECT_EQ(barLayout(calls, "b", board), BarLayout::join);

  // Minimised: every chat shows the way back, B's and a one-to-one chat too.
  calls->setMinimized(true);
  for (const auto& group : {std::optional<std::string>("a"), std::optional<std::string>("b"),
                            std::optional<std::string>()})
    EXPECT_EQ(barLayout(calls, group, board), BarLayout::inCall) << group.value_or("(one-to-one)");

  // A one-to-one call is no group call: the group's own call is offered.
  calls->mockPreview(Phase::active(), "Bob", false, {}, std::nullopt, std::nullopt, std::nullopt, false, 5);
  // Minimised here as well, so the missing inCall strip rests on the call having no group and not
  // on its screen being open.
  calls->setMinimized(true);
  EXPECT_EQ(barLayout(calls, "a", board), BarLayout::join);
  EXPECT_EQ(barLayout(calls, std::nullopt, board), BarLayout::none);
}

TEST(GroupCallMarks, StripNamesPeopleWhenKnownElseCounts) {
  LiveGroupCall live = liveCall("c", "g");
  live.count = 0;
  EXPECT_EQ(barPeopleLine(live), "0 участников");
  live.count = 1;
  EXPECT_EQ(barPeopleLine(live), "1 участник");
  // The count stays 1 while five people are added, which shows that names take over from the
  // count. The first two are named and the rest come from the list's own size: 5 - 2 = 3.
  for (const char* name : {"A", "B", "C", "D", "E"}) live.people.push_back({name, std::string(name) + " Фамилия"});
  EXPECT_EQ(barPeopleLine(live), "A, B и ещё 3");
}

TEST(GroupCallMarks, HistoryBetweenMessagesTakesEachRecordOnceAndNeverTheRunningCall) {
  GroupCallBoard board;
  // The record of the running call sits at 25, inside the 20 to 40 gap, so only its id matching
  // the live call keeps it out. It is also listed last, out of date order.
  board.history["g"] = {record("r10", 10), record("r20", 20), record("r30", 30, true), record("live", 25)};
  board.live["g"] = liveCall("live", "g");

  struct Case {
    std::optional<double> from;
    double to;
    std::vector<std::string> keys;
  };
  // Each gap leaves out its lower bound and takes in its upper one. The gaps 10 to 20 and 20 to 40
  // therefore share the edge 20, yet r20 falls only in the first; with both ends included it would
  // be drawn twice.
  const std::vector<Case> cases = {
      {std::nullopt, 20, {"r10", "r20"}},  // no lower bound; one exactly at `to` is in
      {10, 20, {"r20"}},                   // one exactly at `from` is the gap before's
      {20, 40, {"r30"}},                   // the running call's record is the timeline's
      {30, 40, {}},
  };
  for (const auto& c : cases) {
    const auto from = c.from ? std::optional(at(*c.from)) : std::nullopt;
    EXPECT_EQ(keys(historyBetween(board, "g", from, at(c.to))), c.keys) << c.from.value_or(-1) << ".." << c.to;
  }
  EXPECT_TRUE(historyBetween(board, "other", std::nullopt, at(100)).empty());

  // The open lower bound and a late upper one take in the whole history apart from the running
  // call, leaving r10, r20 and r30, the last of them missed.
  const auto cards = historyBetween(board, "g", std::nullopt, at(100));
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].kind, Kind::ended);
  EXPECT_EQ(cards[0].duration, 30);
  EXPECT_EQ(cards[0].starterID, "bob");
  EXPECT_EQ(cards[2].kind, Kind::missed);
  EXPECT_FALSE(cards[2].duration);
}

TEST(GroupCallMarks, TimelineShowsLaterCallsThenTheCurrentOneThenEveryLine) {
  GroupCallBoard board;
  board.history["g"] = {record("old", 10), record("late", 50), record("live", 55)};
  board.live["g"] = liveCall("live", "g");
  // The ended call is on the board from the start, yet the first checks expect no card for it:
  // while a call is running, the live card takes its place.
  board.ended["g"] = EndedGroupCall{"ended", "bob", "Боб", true, 12};
  board.lines["g"] = {CallServiceLine{"l1", "Вы", {"A"}, false}, CallServiceLine{"l2", "X", {}, true}};

  // The running call once, as the live card, though its record is in the history.
  auto t = timeline(board, "g", at(10));
  EXPECT_EQ(keys(t.cards), (std::vector<std::string>{"late", "live"}));
  EXPECT_EQ(t.cards.back().kind, Kind::live);
  ASSERT_TRUE(t.cards.back().live);
  EXPECT_EQ(t.lines.size(), 2u) << "lines are never filtered by date";
  EXPECT_EQ(keys(timeline(board, "g", std::nullopt).cards), (std::vector<std::string>{"old", "late", "live"}));

  // No running call: the last ended call until the history holds it, wherever.
  board.live.erase("g");
  // At 60 all history records lie before the last message, including the one at 55 that is no
  // longer hidden by a running call. The only card left can come from the ended call.
  t = timeline(board, "g", at(60));
  ASSERT_EQ(keys(t.cards), (std::vector<std::string>{"ended"}));
  EXPECT_EQ(t.cards[0].kind, Kind::ended);
  EXPECT_EQ(t.cards[0].starterName, "Боб");
  EXPECT_EQ(t.cards[0].duration, 12);
  // The record is matched by id, not by date. At 5 it is too early for the timeline to show, but
  // its presence alone is enough to withdraw the ended card, since the call now has its place
  // further up among the messages.
  board.history["g"].insert(board.history["g"].begin(), record("ended", 5));
  EXPECT_TRUE(timeline(board, "g", at(60)).cards.empty()) << "its record lies before the last message";

  EXPECT_EQ(timeline(board, "nobody", std::nullopt), Timeline{});
}

TEST(GroupCallMarks, CardsSayWhoStartedWhatAndHowItEnded) {
  struct Case {
    const char* label;
    CallCard card;
    std::optional<std::string> self;
    std::optional<std::string> known;
    CardText text;
  };
  // This card has no starter name of its own, so its texts take the name passed in as known. The
  // three people check how names are shortened: a surname is cut, leading spaces are skipped, and
  // a name of spaces only stays whole.
  CallCard live{"c", "anna", std::nullopt, false, Kind::live, std::nullopt, liveCall("c", "g")};
  live.live->people = {{"a", "Анна Ли"}, {"b", "  Борис"}, {"c", "   "}};
  // The name on the card wins over the known one, and with neither it is "Участник". Lengths are
  // cut to whole seconds, so 59.9 gives 0:59; 3600 brings in an hours field, and -5 is held at
  // 0:00. A call is the user's own only when the self id is given and equals the starter's.
  const std::vector<Case> cases = {
      {"own video call", {"c", "me", std::nullopt, true, Kind::ended, 59.9, std::nullopt}, "me", std::nullopt,
       {true, "Участник", "Вы начали видеозвонок", "Звонок завершён · 0:59", "video", ""}},
      {"no manager: nobody's own", {"c", "me", std::nullopt, false, Kind::ended, 3600, std::nullopt}, std::nullopt,
       std::nullopt, {false, "Участник", "Участник начал(а) звонок", "Звонок завершён · 1:00:00", "phone", ""}},
      {"negative length", {"c", "x", "  Анна Ли", false, Kind::ended, -5, std::nullopt}, "me", "Другое",
       {false, "  Анна Ли", "Анна начал(а) звонок", "Звонок завершён · 0:00", "phone", ""}},
      {"no length", {"c", "x", std::nullopt, true, Kind::ended, std::nullopt, std::nullopt}, "me", "Вера Павлова",
       {false, "Вера Павлова", "Вера начал(а) видеозвонок", "Звонок завершён", "video", ""}},
      {"spaces only", {"c", "x", "   ", false, Kind::missed, std::nullopt, std::nullopt}, "me", std::nullopt,
       {false, "   ", "    начал(а) звонок", "Пропущенный звонок", "phone.arrow.down.left", ""}},
      {"missed video", {"c", "x", "Ян", true, Kind::missed, std::nullopt, std::nullopt}, "me", std::nullopt,
       {false, "Ян", "Ян начал(а) видеозвонок", "Пропущенный звонок", "video.slash", ""}},
      {"live", live, "me", "Анна", {false, "Анна", "Анна начал(а) звонок", "", "phone", "Анна, Борис,    "}},
  };
  for (const auto& c : cases) EXPECT_EQ(cardText(c.card, c.self, c.known), c.text) << c.label;
}

TEST(GroupCallMarks, InvitationLinesJoinTheInvitedInRussian) {
  // The flag on a span sets the invited apart from the plain text between them. The user, as
  // "вас", comes before the others; parts are joined by commas with " и " before the last. With
  // nobody invited only the opening words remain, trailing space included.
  const std::vector<std::pair<CallServiceLine, std::vector<Span>>> cases = {
      {{"1", "Вы", {"A", "B", "C"}, false},
       {{"Вы позвали в звонок ", false}, {"@A", true}, {", ", false}, {"@B", true}, {" и ", false}, {"@C", true}}},
      {{"2", "X", {"A"}, true}, {{"X позвал(а) в звонок ", false}, {"вас", true}, {" и ", false}, {"@A", true}}},
      {{"3", "X", {}, true}, {{"X позвал(а) в звонок ", false}, {"вас", true}}},
      {{"4", "X", {}, false}, {{"X позвал(а) в звонок ", false}}},
  };
  for (const auto& [line, spans] : cases) EXPECT_EQ(serviceLineSpans(line), spans) << line.id;
}

}  // namespace
}  // namespace plimo::group_call_marks_test
