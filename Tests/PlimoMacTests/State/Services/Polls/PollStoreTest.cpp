// The poll cache against the test server: refreshes that store only what
// changed, votes with their outcomes and the busy set, the closing rule and
// the Russian time-left texts.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Services/Polls/PollStore.h"
#include "PlimoTransport/APIClient.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Gives each test a server with alice and bob in group g1, a client for each of them and an empty
// store. Polls are created through alice's client, so the store knows nothing of them until a
// refresh or a vote.
class PollStoreTest : public ::testing::Test {
 protected:
  // Runs after the members below are initialised, so the server and alice's account already exist.
  // The group is set up through a test hook rather than through either client.
  PollStoreTest() {
    api->setDeviceToken(me.token);
    server.createUser("bob");
    bob = server.createDevice("bob");
    bobApi.setDeviceToken(bob.token);
    server.hook("POST", QStringLiteral("/test/groups"),
                Json{{"group_id", "g1"}, {"members", {{{"user_id", "alice"}}, {{"user_id", "bob"}}}}});
  }

  // Returns the server's version of the poll, from which the tests take the poll and option ids.
  Poll create(PollCreateBody body) { return await(api->createPoll(std::move(body))); }
  Poll createPlain() { return create({"Обед?", "single", {"Да", "Нет"}, "group", "g1", true}); }

  // The vote requests the server received, in order.
  std::vector<RecordedRequest> votes() {
    std::vector<RecordedRequest> found;
    // Picks out the votes by method and path ending, which leaves out poll creation and the
    // refreshes.
    for (auto& r : server.requests())
      if (r.method == "POST" && r.path.ends_with("/vote")) found.push_back(std::move(r));
    return found;
  }

  // Comes first because the account, the addresses and both clients are made from it. Members are
  // destroyed in reverse order, so the server also outlives the clients and the store.
  TestServer server;
  TestDevice me = server.createAccount("alice");
  TestDevice bob;
  ServerConfig config{server.apiBase(), server.wsURL()};
  std::shared_ptr<APIClient> api = std::make_shared<APIClient>(config);
  APIClient bobApi{config};
  PollStore store;
};

}  // namespace

TEST_F(PollStoreTest, RefreshStoresANewOrChangedPollAndLeavesAnEqualOneAlone) {
  const Poll poll = createPlain();
  QSignalSpy changed(&store, &PollStore::pollChanged);

  await(store.refresh(poll.id, api));
  ASSERT_NE(store.poll(poll.id), nullptr);
  // The whole poll is compared, so a field lost between creation and refresh would show.
  EXPECT_EQ(*store.poll(poll.id), poll);
  EXPECT_EQ(changed.count(), 1);

  // The same state again: observers are not woken.
  await(store.refresh(poll.id, api));
  // The signal follows a difference, not a finished request: an equal answer leaves the count at
  // 1.
  EXPECT_EQ(changed.count(), 1);

  // Another member's vote changes only the voter count seen by this user.
  await(bobApi.votePoll(poll.id, {poll.options[0].id}));
  await(store.refresh(poll.id, api));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(store.poll(poll.id)->voter_count, 1);
  // The stored poll is alice's view, so bob's vote raises the voter count but leaves her own
  // choice empty.
  EXPECT_TRUE(store.poll(poll.id)->my_option_ids.empty());
}

// A refresh reports no error to its caller. Without a client it sends nothing, and on a failure
// the cached poll stays as it was.
TEST_F(PollStoreTest, RefreshWithoutClientOrWithAFailureKeepsTheCache) {
  const Poll poll = createPlain();
  await(store.refresh(poll.id, nullptr));
  EXPECT_TRUE(store.polls().empty());
  EXPECT_TRUE(server.requests().size() == 1u);  // only the creation

  await(store.refresh(poll.id, api));
  const Poll cached = *store.poll(poll.id);
  QSignalSpy changed(&store, &PollStore::pollChanged);
  server.injectFault("GET", "/v1/polls/" + poll.id, 500, "down");
  await(store.refresh(poll.id, api));
  await(store.refresh("no-such-poll", api));  // 404
  server.injectDrop("GET", "/v1/polls/" + poll.id, 3);  // the network layer retries a dropped request
  await(store.refresh(poll.id, api));
  // A server error, an unknown poll and a dropped connection have passed by now. None of them
  // signalled a change, removed the cached poll or added an entry for the unknown id.
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(*store.poll(poll.id), cached);
  EXPECT_EQ(store.polls().size(), 1u);
}

TEST_F(PollStoreTest, AVoteSendsItsChoiceSortedAndStoresTheServersAnswer) {
  const Poll poll = create({"Что взять?", "multiple", {"A", "B", "C"}, "group", "g1", true});
  const std::string a = poll.options[0].id, b = poll.options[1].id, c = poll.options[2].id;

  // The poll was never refreshed into the store, so the sorting can go only by the ids. The ids
  // are given as b, c, a and expected as a, b, c, which relies on the server's ids sorting in
  // option order.
  auto running = store.vote(poll.id, {b, c, a}, api);
  // Checked before anything is awaited: vote() marks the poll busy as soon as it is called, so a
  // view can block a second click at once.
  EXPECT_TRUE(store.isBusy(poll.id));  // from the start of the request
  EXPECT_EQ(await(std::move(running)), PollStore::VoteOutcome::voted);
  EXPECT_FALSE(store.isBusy(poll.id));
  ASSERT_NE(store.poll(poll.id), nullptr);
  // The vote's answer itself fills the store; no refresh was needed.
  EXPECT_EQ(store.poll(poll.id)->my_option_ids, (std::vector<std::string>{a, b, c}));

  // An empty choice withdraws the vote.
  EXPECT_EQ(await(store.vote(poll.id, {}, api)), PollStore::VoteOutcome::voted);
  EXPECT_TRUE(store.poll(poll.id)->my_option_ids.empty());

  const auto sent = votes();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/v1/polls/" + poll.id + "/vote");
  EXPECT_EQ(sent[0].json(), (Json{{"option_ids", {a, b, c}}}));
  // Withdrawing sends an empty array. Json::array() spells that out, as empty braces would make a
  // null value instead.
  EXPECT_EQ(sent[1].json(), (Json{{"option_ids", Json::array()}}));
}

// After a refusal the store fetches the poll again and decides by its state: closed if it is now
// closed, otherwise a locked answer.
TEST_F(PollStoreTest, ARefusalIsToldApartByThePollsFreshState) {
  // A quiz answer cannot change: the poll is still open.
  PollCreateBody quizBody{"2+2?", "single", {"3", "4"}, "group", "g1", false};
  quizBody.correct_option = 1;
  const Poll quiz = create(quizBody);
  // The first answer counts as voted although it is the wrong one: option 0 is "3", while
  // correct_option points to index 1, "4".
  EXPECT_EQ(await(store.vote(quiz.id, {quiz.options[0].id}, api)), PollStore::VoteOutcome::voted);
  EXPECT_EQ(await(store.vote(quiz.id, {quiz.options[1].id}, api)), PollStore::VoteOutcome::answerLocked);
  EXPECT_FALSE(store.isBusy(quiz.id));

  // A poll closed since it was cached: the refresh after the refusal shows it.
  const Poll plain = createPlain();
  await(store.refresh(plain.id, api));
  EXPECT_FALSE(pollIsClosed(*store.poll(plain.id)));
  // Closes the poll on the server alone, so the cached copy still says open when the vote is sent.
  server.hook("POST", QString::fromStdString("/test/polls/" + plain.id + "/close"));
  EXPECT_EQ(await(store.vote(plain.id, {plain.options[0].id}, api)), PollStore::VoteOutcome::closed);
  // The closing time can only have come from the refresh made after the refusal.
  EXPECT_TRUE(store.poll(plain.id)->closed_at.has_value());
  EXPECT_FALSE(store.isBusy(plain.id));

  // Refused, not cached, and the refresh fails: nothing says closed.
  const Poll other = createPlain();
  // Both requests are made to fail: the vote with a refusal, the refresh with a server error. With
  // neither a fresh nor a cached poll to say closed, the outcome falls back to a locked answer.
  server.injectFault("POST", "/v1/polls/" + other.id + "/vote", 409, "quiz_answer_locked");
  server.injectFault("GET", "/v1/polls/" + other.id, 500, "down");
  EXPECT_EQ(await(store.vote(other.id, {other.options[0].id}, api)), PollStore::VoteOutcome::answerLocked);
  EXPECT_EQ(store.poll(other.id), nullptr);
  EXPECT_TRUE(store.busy().empty());
}

// Bad requests, server errors, unreadable answers, unusable ids, a missing client and lost
// connections all end the same way. The busy set must be empty again after each, or the poll could
// stay blocked.
TEST_F(PollStoreTest, EveryOtherFailureEndsAsFailedWithTheIdNoLongerBusy) {
  const Poll poll = createPlain();
  const std::string path = "/v1/polls/" + poll.id + "/vote";
  server.injectFault("POST", path, 400, "bad");
  EXPECT_EQ(await(store.vote(poll.id, {poll.options[0].id}, api)), PollStore::VoteOutcome::failed);
  server.injectFault("POST", path, 500, "down");
  EXPECT_EQ(await(store.vote(poll.id, {poll.options[0].id}, api)), PollStore::VoteOutcome::failed);
  // The status says success but the body cannot be parsed, so the vote still counts as failed.
  server.injectFault("POST", path, 200, "{not json");
  EXPECT_EQ(await(store.vote(poll.id, {poll.options[0].id}, api)), PollStore::VoteOutcome::failed);
  EXPECT_TRUE(store.busy().empty());
  // Three votes gave exactly three requests, so a vote answered with an error status is not sent
  // again, unlike one whose connection drops.
  EXPECT_EQ(votes().size(), 3u);

  // An id that is no single path segment never reaches the server.
  EXPECT_EQ(await(store.vote("..", {"x"}, api)), PollStore::VoteOutcome::failed);
  EXPECT_TRUE(store.busy().empty());
  EXPECT_EQ(votes().size(), 3u);

  // Without a client nothing is sent and busy is never touched.
  QSignalSpy busyChanged(&store, &PollStore::busyChanged);
  EXPECT_EQ(await(store.vote(poll.id, {poll.options[0].id}, nullptr)), PollStore::VoteOutcome::failed);
  // The client is checked before the id is marked busy, so observers see no brief change.
  EXPECT_EQ(busyChanged.count(), 0);
  EXPECT_EQ(votes().size(), 3u);

  // A lost connection (the network layer retries it, so every try is lost).
  server.injectDrop("POST", path, 3);
  EXPECT_EQ(await(store.vote(poll.id, {poll.options[0].id}, api)), PollStore::VoteOutcome::failed);
  EXPECT_TRUE(store.busy().empty());
  // No vote here succeeded, so nothing was stored, although the poll exists on the server.
  EXPECT_TRUE(store.polls().empty());
}

// Any one of three signs closes a poll: the flag, the presence of closed_at whatever its text, or
// a closes_at that is not later than now. A closing time that cannot be parsed leaves the poll
// open.
TEST(PollClosingRule, ClosedFlagsAndTheClosingTimeAgainstNow) {
  const Date now = Date::sinceUnixEpoch(1790686800);  // 2026-09-29T13:00:00Z
  struct Case {
    const char* name;
    bool closed;
    std::optional<std::string> closedAt;
    std::optional<std::string> closesAt;
    bool expected;
  };
  const Case cases[] = {
      {"open, no closing time", false, std::nullopt, std::nullopt, false},
      {"closed flag", true, std::nullopt, std::nullopt, true},
      {"closed_at with closed false", false, "anything", std::nullopt, true},
      {"closes one second ago", false, std::nullopt, "2026-09-29T12:59:59Z", true},
      {"closes exactly now", false, std::nullopt, "2026-09-29T13:00:00Z", true},
      {"closes in one second", false, std::nullopt, "2026-09-29T13:00:01Z", false},
      {"unparsable closing time", false, std::nullopt, "tomorrow", false},
  };
  for (const auto& c : cases) {
    Poll p;
    p.id = "p";
    p.closed = c.closed;
    p.closed_at = c.closedAt;
    p.closes_at = c.closesAt;
    // Passing now makes the limit testable to the second: 13:00:00 is closed, 13:00:01 still open.
    EXPECT_EQ(pollIsClosed(p, now), c.expected) << c.name;
  }
}

TEST(PollTimeLeft, MinutesHoursAndDaysWithTheirRussianForms) {
  // Seconds round up to minutes, with at least one: 61 gives 2, and 3541 gives 60, shown as 1
  // hour. Hours and days round to the nearest, halves up: 89 minutes is 1 hour and 90 is 2, while
  // 2159 minutes is 1 day and 2160 is 2. Days begin at 1440 minutes, so 1439 still reads as 24
  // hours. The word form follows the number's ending, with 11 and 111 as exceptions: 21 день, but
  // 111 дней.
  const std::pair<double, const char*> cases[] = {
      {-30, "ещё 1 мин"},          {0, "ещё 1 мин"},            {59, "ещё 1 мин"},
      {61, "ещё 2 мин"},           {3540, "ещё 59 мин"},        {3541, "ещё 1 час"},
      {89 * 60, "ещё 1 час"},      {90 * 60, "ещё 2 часа"},     {11 * 3600, "ещё 11 часов"},
      {22 * 3600, "ещё 22 часа"},  {1439 * 60, "ещё 24 часа"},  {1440 * 60, "ещё 1 день"},
      {2159 * 60, "ещё 1 день"},   {2160 * 60, "ещё 2 дня"},    {5 * 86400, "ещё 5 дней"},
      {21 * 86400, "ещё 21 день"}, {111 * 86400, "ещё 111 дней"},
      // Outside the callers' range, but never undefined: NaN reads as no time left.
      {std::nan(""), "ещё 1 мин"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(PollStore::timeLeft(seconds), QString::fromUtf8(text)) << seconds;
  const QString huge = PollStore::timeLeft(1e300);
  // The exact number does not matter for such a value. A minus sign would show that the conversion
  // to a whole number had overflowed.
  EXPECT_TRUE(huge.startsWith(QStringLiteral("ещё ")) && !huge.contains(QLatin1Char('-'))) << huge.toStdString();
}
