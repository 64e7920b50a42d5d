// Poll endpoints: the exact bodies of new polls and quizzes and of votes, the
// poll's state as the server answers it, and the refusals a vote can meet.

#include "ApiTestSupport.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Runs poll calls from two signed-in clients against the test server and checks both ends: the
// decoded replies and the requests the server recorded. The fixture adds bob with a device of his
// own and puts alice and bob in group g1, which the bodies from plain() name as their context.
// Tests create polls through client, vote through either client, then read server.requests(),
// whose order follows the awaited calls. Replies that have to be incomplete or malformed are
// supplied with injectFault.
class PollsTest : public ApiTest {
 protected:
  PollsTest() {
    server.createUser("bob", "Боб");
    bob = server.createDevice("bob");
    bobClient.setDeviceToken(bob.token);
    // None of this set-up shows up in server.requests(), and the tests rely on that: three
    // createPoll calls must give exactly three recorded requests.
    server.hook("POST", QStringLiteral("/test/groups"),
                Json{{"group_id", "g1"}, {"members", {{{"user_id", "alice"}}, {{"user_id", "bob"}}}}});
  }

  // The members after anonymous stay unset, so a test sets just the optional ones it is about.
  static PollCreateBody plain() { return {"Обед?", "single", {"Да", "Нет"}, "group", "g1", true}; }

  TestDevice bob;
  APIClient bobClient{config};
};

}  // namespace

TEST_F(PollsTest, NewPollsWriteTheirOptionalMembersOnlyWhenGiven) {
  const Poll created = await(client.createPoll(plain()));
  EXPECT_FALSE(created.id.empty());
  EXPECT_EQ(created.question, "Обед?");
  ASSERT_EQ(created.options.size(), 2u);
  EXPECT_EQ(created.options[1].label, "Нет");
  EXPECT_FALSE(created.is_quiz);

  PollCreateBody quiz = plain();
  quiz.mode = "single";
  // Index 0 is a real answer, "Да". It has to be written like any other index, so being set must
  // decide, not being non-zero.
  quiz.correct_option = 0;
  quiz.anonymous = false;
  await(client.createPoll(quiz));
  quiz.explanation = "Потому что";
  quiz.closes_at = "2026-01-31T18:00:00Z";
  quiz.context_kind = "group";
  await(client.createPoll(quiz));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/polls");
    EXPECT_EQ(r.header("content-type"), "application/json");
  }
  // Whole bodies are compared, so an optional member sent as null would fail here just as a wrong
  // value would.
  const Json base{{"question", "Обед?"},  {"mode", "single"},   {"options", {"Да", "Нет"}},
                  {"context_kind", "group"}, {"context_id", "g1"}, {"anonymous", true}};
  EXPECT_EQ(seen[0].json(), base);
  Json withAnswer = base;
  withAnswer["anonymous"] = false;
  withAnswer["correct_option"] = 0;
  EXPECT_EQ(seen[1].json(), withAnswer);
  // The third body gains just these two members, because context_kind was already "group" in
  // plain().
  withAnswer["explanation"] = "Потому что";
  withAnswer["closes_at"] = "2026-01-31T18:00:00Z";
  EXPECT_EQ(seen[2].json(), withAnswer);
}

TEST_F(PollsTest, VotesAndTheStateTheyLeave) {
  PollCreateBody multi = plain();
  multi.mode = "multiple";
  multi.options = {"A", "B", "C"};
  const Poll poll = await(client.createPoll(multi));
  // Votes name options by the ids in the server's reply, not by index, so they can be taken only
  // after the poll exists.
  const std::string a = poll.options[0].id, c = poll.options[2].id;

  const Poll after = await(bobClient.votePoll(poll.id, {a, c}));
  EXPECT_EQ(after.my_option_ids, (std::vector<std::string>{a, c}));
  // Voters are counted, not marks: bob chose two options, yet voter_count is 1.
  EXPECT_EQ(after.voter_count, 1);
  EXPECT_EQ(after.count(c), 1);
  // my_option_ids depends on who asks. Alice has not voted, so her view of the same poll is empty.
  EXPECT_TRUE(await(client.poll(poll.id)).my_option_ids.empty());
  // An empty vote is accepted and takes back the earlier choice of a and c.
  EXPECT_TRUE(await(bobClient.votePoll(poll.id, {})).my_option_ids.empty());

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].path, "/v1/polls/" + poll.id + "/vote");
  EXPECT_EQ(seen[1].json(), (Json{{"option_ids", {a, c}}}));
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].path, "/v1/polls/" + poll.id);
  EXPECT_FALSE(seen[2].hasHeader("content-type"));
  // The empty list must still be sent as a member. Json::array() is spelled out because empty
  // braces would not give an empty array.
  EXPECT_EQ(seen[3].json(), (Json{{"option_ids", Json::array()}}));
}

TEST_F(PollsTest, ARefusedVoteReachesTheCallerAs409WithTheServersText) {
  PollCreateBody quiz = plain();
  quiz.correct_option = 1;
  const Poll poll = await(client.createPoll(quiz));
  const Poll answered = await(bobClient.votePoll(poll.id, {poll.options[0].id}));
  // Option 0 was the wrong answer. The reply to the vote reveals the right one as an id, although
  // the quiz was created with index 1.
  EXPECT_EQ(answered.correct_option_id, poll.options[1].id);

  // A quiz takes one answer per voter, so even switching to the right option is refused.
  const APIError locked = apiErrorOf(bobClient.votePoll(poll.id, {poll.options[1].id}));
  EXPECT_EQ(locked.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(locked.status(), 409);
  EXPECT_NE(locked.text().find("quiz_answer_locked"), std::string::npos);

  server.hook("POST", QStringLiteral("/test/polls/%1/close").arg(QString::fromStdString(poll.id)));
  // Alice votes here because she has not answered yet; with bob the lock on his first answer could
  // be the cause of the refusal.
  const APIError closed = apiErrorOf(client.votePoll(poll.id, {poll.options[0].id}));
  EXPECT_EQ(closed.status(), 409);
  EXPECT_NE(closed.text().find("poll_closed"), std::string::npos);
  EXPECT_TRUE(await(client.poll(poll.id)).closed);
}

TEST_F(PollsTest, PollRepliesDecodeByThePollRules) {
  server.injectFault("GET", "/v1/polls/p1", 200, R"({"id":"p1","options":[{"id":"b","label":"B","position":2},{"id":"a","label":"A","position":1}]})");
  const Poll sparse = await(client.poll("p1"));
  EXPECT_EQ(sparse.mode, "single");
  EXPECT_TRUE(sparse.anonymous);
  EXPECT_EQ(sparse.options[0].id, "a");  // by position
  EXPECT_FALSE(sparse.results.has_value());

  // In turn: the id is missing, a number arrives as a string, and a flag arrives as a number. None
  // of them is converted or given a default.
  for (const std::string body : {R"({"question":"?"})", R"({"id":"p1","voter_count":"2"})", R"({"id":"p1","closed":1})"}) {
    server.injectFault("GET", "/v1/polls/p1", 200, body);
    EXPECT_EQ(apiErrorOf(client.poll("p1")).kind(), APIError::Kind::decoding) << body;
  }
}
