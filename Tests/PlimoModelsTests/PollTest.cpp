/*
 * Covers two forms of a poll. ChatPoll is the small form with a lenient reader that replaces bad
 * members with defaults, while Poll is the server form, whose reader throws a JsonError of a
 * definite kind on a wrong type. The tests read and write both, convert between them through
 * fromSnapshot and snapshot, and then check the vote figures. Percentages get a table of their
 * own, since their rounding depends on whether the counts add up to the number of voters, and
 * extreme 64-bit values must not overflow.
 */
#include "JsonErrorKind.h"
#include "PlimoModels/Poll.h"

#include <gtest/gtest.h>

#include <limits>

using namespace plimo;

namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// One option has an empty label and another an empty id, so every round trip through this sample
// also shows that such options are kept.
ChatPoll samplePoll() {
  return ChatPoll{"p1", "Где встречаемся?", "multiple", {{"o1", "Кафе"}, {"o2", ""}, {"", "без id"}}};
}

}  // namespace

// ---- ChatPoll wire dictionary ----------------------------------------------

TEST(ChatPollWire, ReadsLenientlyButNeedsAnId) {
  struct Case {
    const char* wire;
    std::optional<ChatPoll> expected;
  };
  // Only a missing, mistyped or empty poll_id, or a value that is not an object, gives no poll. A
  // missing or mistyped mode becomes "single", but any text is kept as it stands, including an
  // unknown "quiz" and the empty one.
  const Case cases[] = {
      {"{}", std::nullopt},
      {R"({"poll_id": 7})", std::nullopt},
      {R"({"poll_id": ""})", std::nullopt},
      {R"({"poll_id": null, "question": "q"})", std::nullopt},
      {"[]", std::nullopt},
      {R"({"poll_id": "p"})", ChatPoll{"p", "", "single", {}}},
      {R"({"poll_id": "p", "question": 5, "mode": false, "options": "x"})", ChatPoll{"p", "", "single", {}}},
      {R"({"poll_id": "p", "mode": "quiz"})", ChatPoll{"p", "", "quiz", {}}},
      {R"({"poll_id": "p", "mode": ""})", ChatPoll{"p", "", "", {}}},
      // One element that is not a map empties the whole list.
      {R"({"poll_id": "p", "options": [{"id": "a", "label": "A"}, 3]})", ChatPoll{"p", "", "single", {}}},
      {R"({"poll_id": "p", "options": [{"id": "a", "label": "A"}, null]})", ChatPoll{"p", "", "single", {}}},
      // Options are never dropped for a missing or mistyped id or label.
      {R"({"poll_id": "p", "options": [{"id": "a"}, {"label": 1, "x": 2}, {}]})",
       ChatPoll{"p", "", "single", {{"a", ""}, {"", ""}, {"", ""}}}},
      {R"({"poll_id": "p", "pollId": "ignored", "extra": [1], "question": "Q?"})", ChatPoll{"p", "Q?", "single", {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChatPoll::fromWire(json::parse(c.wire)), c.expected) << c.wire;
  }
}

TEST(ChatPollWire, WritesExactlyTheFourSnakeCaseMembers) {
  EXPECT_EQ(json::dump(samplePoll().wire()),
            R"({"mode":"multiple","options":[{"id":"o1","label":"Кафе"},{"id":"o2","label":""},)"
            R"({"id":"","label":"без id"}],"poll_id":"p1","question":"Где встречаемся?"})");
  EXPECT_EQ(ChatPoll::fromWire(samplePoll().wire()), samplePoll());
  // The empty mode has to survive the trip; a reader that treated it as missing would return
  // "single" and break the equality.
  const ChatPoll bare{"p", "", "", {}};
  EXPECT_EQ(ChatPoll::fromWire(json::parse(json::dump(bare.wire()))), bare);
}

// ---- ChatPoll JSON form -----------------------------------------------------

TEST(ChatPollJson, UsesCamelCaseIdAndRoundTrips) {
  // The two forms differ in the name of the id key: pollId here, poll_id on the wire. Neither
  // reader accepts the other's spelling.
  const Json j = samplePoll().toJson();
  EXPECT_TRUE(j.contains("pollId"));
  EXPECT_FALSE(j.contains("poll_id"));
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(ChatPoll::fromJson(json::parse(json::dump(j))), samplePoll());
  // Unlike fromWire, fromJson accepts a poll without an id, so an empty one comes back instead of
  // nothing.
  const ChatPoll empty{"", "", "single", {}};
  EXPECT_EQ(ChatPoll::fromJson(empty.toJson()), empty);
}

TEST(ChatPollJson, EveryMemberFallsBackToItsDefault) {
  struct Case {
    const char* json;
    ChatPoll expected;
  };
  const Case cases[] = {
      {"{}", {"", "", "single", {}}},
      {R"({"pollId": null, "question": null, "mode": null, "options": null})", {"", "", "single", {}}},
      {R"({"pollId": 1, "question": [], "mode": 2, "options": {}})", {"", "", "single", {}}},
      {R"({"poll_id": "wire-key-is-not-read"})", {"", "", "single", {}}},
      {R"({"pollId": "p", "options": [{"id": "a", "label": "A"}, "b"]})", {"p", "", "single", {}}},
      {R"({"pollId": "p", "options": [{"id": 1, "label": null}, {"label": "L"}]})",
       {"p", "", "single", {{"", ""}, {"", "L"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChatPoll::fromJson(json::parse(c.json)), c.expected) << c.json;
}

TEST(ChatPollJson, OnlyANonObjectFails) {
  for (const char* bad : {"[]", "\"p\"", "null", "1"}) {
    // The helper returns the kind of the error that the lambda raises, so the test can tell a type
    // mismatch from other failures, which EXPECT_THROW alone could not.
    EXPECT_EQ(test::jsonErrorKind([&] { ChatPoll::fromJson(json::parse(bad)); }), JsonError::Kind::typeMismatch) << bad;
  }
  EXPECT_THROW(ChatPoll::Option::fromJson(Json::array()), JsonError);
  EXPECT_EQ(ChatPoll::Option::fromJson(json::parse(R"({"id": 3})")), (ChatPoll::Option{"", ""}));
}

// ---- Poll (server form) -----------------------------------------------------

TEST(ServerPoll, MissingAndNullMembersTakeTheirDefaults) {
  // The id is the one member that must be present; this poll then serves as the reference for the
  // all-null one below.
  const Poll minimal = Poll::fromJson(json::parse(R"({"id": "p1"})"));
  EXPECT_EQ(minimal.id, "p1");
  EXPECT_EQ(minimal.question, "");
  EXPECT_EQ(minimal.mode, "single");
  EXPECT_EQ(minimal.author_user_id, "");
  EXPECT_TRUE(minimal.options.empty());
  EXPECT_TRUE(minimal.my_option_ids.empty());
  EXPECT_EQ(minimal.voter_count, 0);
  EXPECT_FALSE(minimal.results.has_value());
  EXPECT_TRUE(minimal.anonymous);
  EXPECT_FALSE(minimal.is_quiz);
  // The four optionals are joined with "or", so a single one holding a value would fail the check.
  EXPECT_FALSE(minimal.correct_option_id || minimal.explanation || minimal.closes_at || minimal.closed_at);
  EXPECT_FALSE(minimal.closed);

  const Poll nulls = Poll::fromJson(json::parse(
      R"({"id": "p1", "question": null, "mode": null, "author_user_id": null, "options": null,
          "my_option_ids": null, "voter_count": null, "results": null, "anonymous": null, "is_quiz": null,
          "correct_option_id": null, "explanation": null, "closes_at": null, "closed_at": null, "closed": null})"));
  EXPECT_EQ(nulls, minimal);

  // An empty results list is not the same as withheld results.
  const Poll emptyResults = Poll::fromJson(json::parse(R"({"id": "p1", "results": []})"));
  // ASSERT stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(emptyResults.results.has_value());
  EXPECT_TRUE(emptyResults.results->empty());
  EXPECT_NE(emptyResults, minimal);
}

TEST(ServerPoll, ReadsEveryMember) {
  const Poll p = Poll::fromJson(json::parse(R"({
      "id": "p1", "question": "Q", "mode": "multiple", "author_user_id": "u1",
      "options": [{"id": "a", "label": "A", "position": 0, "extra": 1}],
      "my_option_ids": ["a"], "voter_count": 4, "results": [{"option_id": "a", "count": 3}],
      "anonymous": false, "is_quiz": true, "correct_option_id": "a", "explanation": "E",
      "closes_at": "2026-01-01T00:00:00Z", "closed_at": "2026-01-02T00:00:00.5+03:00", "closed": true,
      "unknown": {"x": []}})"));
  // The values follow the declaration order of the members, so a new or moved member of Poll means
  // changing this list too. Both times are compared as the text received, with fraction and offset
  // intact.
  const Poll expected{"p1",  "Q",  "multiple", "u1", {{"a", "A", 0}}, {"a"}, 4, std::vector<Poll::Result>{{"a", 3}},
                      false, true, "a",        "E",  "2026-01-01T00:00:00Z", "2026-01-02T00:00:00.5+03:00", true};
  EXPECT_EQ(p, expected);
  EXPECT_TRUE(p.isMultiple());
  EXPECT_TRUE(p.hasVoted());
}

TEST(ServerPoll, WrongTypesAndIncompleteEntriesFailTheWholePoll) {
  struct Case {
    const char* json;
    JsonError::Kind kind;
  };
  // The kind tells what went wrong: a required key that is absent gives keyNotFound, one that is
  // null gives valueNotFound, and any other type gives typeMismatch. Nothing is converted: 3.5 and
  // true are no integers, and 1 is no boolean. Within an option the position is required, and one
  // incomplete entry in a list fails the whole poll.
  const Case cases[] = {
      {R"({})", JsonError::Kind::keyNotFound},
      {R"({"id": null})", JsonError::Kind::valueNotFound},
      {R"({"id": 5})", JsonError::Kind::typeMismatch},
      {R"([])", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "question": 1})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "voter_count": "3"})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "voter_count": 3.5})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "voter_count": true})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "anonymous": 1})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "closed": "false"})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "results": {}})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "my_option_ids": ["a", 1]})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "closes_at": 1700000000})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "options": [{"id": "a", "label": "A"}]})", JsonError::Kind::keyNotFound},
      {R"({"id": "p", "options": [{"id": "a", "label": "A", "position": null}]})", JsonError::Kind::valueNotFound},
      {R"({"id": "p", "options": [{"id": "a", "label": "A", "position": "0"}]})", JsonError::Kind::typeMismatch},
      {R"({"id": "p", "results": [{"option_id": "a"}]})", JsonError::Kind::keyNotFound},
      {R"({"id": "p", "results": [{"option_id": "a", "count": 1}, {"count": 2}]})", JsonError::Kind::keyNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(test::jsonErrorKind([&] { Poll::fromJson(json::parse(c.json)); }), c.kind) << c.json;
}

TEST(ServerPoll, OptionsAreStablySortedByPosition) {
  // Positions 2, 0, 1, 0 and the 64-bit minimum sort to n, x, y, b, c. The options x and y share
  // position 0 and keep the order in which they arrived, which an unstable sort would not promise.
  // The minimum also rules out comparing by subtraction, since 2 minus that value overflows.
  const Poll p = Poll::fromJson(json::parse(R"({"id": "p", "options": [
      {"id": "c", "label": "C", "position": 2}, {"id": "x", "label": "X", "position": 0},
      {"id": "b", "label": "B", "position": 1}, {"id": "y", "label": "Y", "position": 0},
      {"id": "n", "label": "N", "position": -9223372036854775808}]})"));
  std::vector<std::string> ids;
  for (const auto& o : p.options) ids.push_back(o.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"n", "x", "y", "b", "c"}));
}

TEST(ServerPoll, SnapshotRoundTrips) {
  const Poll fresh = Poll::fromSnapshot(samplePoll());
  EXPECT_EQ(fresh.snapshot(), samplePoll());
  // Positions are not part of a snapshot, so fromSnapshot numbers the options by index; the third
  // one gets 2.
  EXPECT_EQ(fresh.options[2], (Poll::Option{"", "без id", 2}));
  EXPECT_EQ(fresh, (Poll{"p1", "Где встречаемся?", "multiple", "", {{"o1", "Кафе", 0}, {"o2", "", 1}, {"", "без id", 2}},
                         {}, 0, std::nullopt, true, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         false}));
  EXPECT_FALSE(fresh.hasVoted());
  // Without voters the result still has one entry per option, all zero, so it can be read
  // alongside the options.
  EXPECT_EQ(fresh.percents(), (std::vector<std::int64_t>{0, 0, 0}));

  // The snapshot follows the current order and drops positions and votes.
  Poll server = Poll::fromJson(json::parse(R"({"id": "p", "mode": "single", "voter_count": 2,
      "options": [{"id": "b", "label": "B", "position": 5}, {"id": "a", "label": "A", "position": 1}],
      "results": [{"option_id": "a", "count": 2}]})"));
  // Reading has already sorted a (position 1) before b (position 5), and the snapshot takes over
  // that order.
  EXPECT_EQ(server.snapshot(), (ChatPoll{"p", "", "single", {{"a", "A"}, {"b", "B"}}}));
  EXPECT_FALSE(server.isMultiple());
}

TEST(ServerPoll, CountTakesTheFirstResultOfAnOption) {
  Poll p = Poll::fromSnapshot(ChatPoll{"p", "", "single", {{"a", "A"}, {"b", "B"}, {"c", "C"}}});
  // Withheld results count as zero votes rather than as an error.
  EXPECT_EQ(p.count("a"), 0);
  p.results = std::vector<Poll::Result>{{"a", 2}, {"b", 1}, {"a", 7}};
  p.voter_count = 3;
  EXPECT_EQ(p.count("a"), 2);
  EXPECT_EQ(p.count("c"), 0);
  EXPECT_EQ(p.count("A"), 0);
  // The counts used are 2, 1 and 0, which add up to the 3 voters. Shares of 66.67, 33.33 and 0 are
  // cut to 66, 33 and 0, and the missing point goes to the largest remainder, giving 67. Taking
  // the later entry of 7 for a would break that sum.
  EXPECT_EQ(p.percents(), (std::vector<std::int64_t>{67, 33, 0}));
}

TEST(PollPercents, LargestRemainderOrIndependentRounding) {
  struct Case {
    std::vector<std::int64_t> counts;
    std::int64_t voters;
    std::vector<std::int64_t> expected;
  };
  // If the counts add up to the voters, shares are cut to whole numbers and the points missing to
  // 100 go to the largest remainders. With 1, 1, 1, 4 of 7 the cut shares 14, 14, 14, 57 make 99,
  // and the first option gets the last point, as 14.29 has a larger remainder than 57.14.
  // Otherwise each share is rounded alone. Voters of zero or below give zeros before the sum
  // matters: kMax and kMin do add up to -1, yet the result is 0, 0.
  const Case cases[] = {
      {{1, 1, 1}, 3, {34, 33, 33}},
      {{2, 1}, 3, {67, 33}},
      {{1, 1, 1, 4}, 7, {15, 14, 14, 57}},
      {{1, 2, 0}, 4, {25, 50, 0}},      // sum differs: each rounded alone
      {{1, 1, 1}, 2, {50, 50, 50}},     // several choices per voter
      {{1, 3}, 8, {13, 38}},            // 12.5 and 37.5 go up
      {{5, 0}, 0, {0, 0}},
      {{5, 0}, -1, {0, 0}},
      {{}, 3, {}},
      {{}, 0, {}},
      {{0, 0}, 0, {0, 0}},
      {{1, 1, 1, 1, 1, 1}, 6, {17, 17, 17, 17, 16, 16}},  // equal remainders: lower index first
      {{3}, 3, {100}},
      {{-1, 2}, 1, {-100, 200}},        // nonsense from a server still yields a value
      {{1, -3}, 4, {25, -75}},          // rounding halves away from zero: -75 exactly
      {{1, -1}, 8, {13, -13}},          // -12.5 rounds to -13
      {{kMax}, kMax, {100}},
      // Sums that do not fit in 64 bits take the independent branch.
      {{kMax, kMax}, 1, {kMax, kMax}},
      {{kMin, kMin}, 1, {kMin, kMin}},
      // The counts sum to the voters although single shares are far out of range.
      {{kMax, -kMax + 1}, 1, {kMax, kMin + 1}},
      {{kMax, kMin}, -1, {0, 0}},
  };
  for (const auto& c : cases) {
    // A vector has no stream operator, so GoogleTest's own printer turns it into text.
    EXPECT_EQ(Poll::percents(c.counts, c.voters), c.expected)
        << "counts " << ::testing::PrintToString(c.counts) << " voters " << c.voters;
  }
}

TEST(PollPercents, HostileServerNumbersAreSafe) {
  const Poll p = Poll::fromJson(json::parse(R"({"id": "p", "voter_count": 9223372036854775807,
      "options": [{"id": "a", "label": "A", "position": 0}, {"id": "b", "label": "B", "position": 1}],
      "results": [{"option_id": "a", "count": 9223372036854775807}, {"option_id": "b", "count": 9223372036854775807}]})"));
  // Two counts of 2^63 - 1 have a sum beyond 64 bits, so each share is worked out alone and comes
  // to 100. Multiplying such a count by 100 in 64 bits would overflow as well.
  EXPECT_EQ(p.percents(), (std::vector<std::int64_t>{100, 100}));
  // One above the largest signed 64-bit value is refused, not wrapped to a negative number.
  EXPECT_THROW(Poll::fromJson(json::parse(R"({"id": "p", "voter_count": 9223372036854775808})")), JsonError);
}
