// The channel endpoints against the test server: every request as the server
// saw it, paging with encoded cursors, handles as one path segment, and the
// replies the client refuses.

#include "ApiTestSupport.h"

#include <cmath>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Alice owns channel "news" (handle "plimo_news"), Bob subscribes to it.
class ChannelsTest : public ApiTest {
 protected:
  // GoogleTest runs this before each test body. Bob, his device and the channel are made through
  // the server's own helpers, and none of that shows up in server.requests(): the exact request
  // lists further down begin with the first client call.
  ChannelsTest() {
    server.createUser("bob", "Боб");
    // The device comes after the user it belongs to, and its token is what later signs bobClient
    // in.
    bob = server.createDevice("bob");
    // Alice is the owner and Bob the one listed subscriber, yet the channel counts two
    // subscribers, because the owner is counted as well; the header test relies on that number.
    server.hook("POST", QStringLiteral("/test/channels"),
                Json{{"channel_id", "news"},
                     {"name", "Новости"},
                     {"handle", "plimo_news"},
                     {"owner_user_id", "alice"},
                     {"subscriber_ids", {"bob"}}});
    // bobClient is built as a member before this body runs, when Bob has no device yet, so its
    // token can only be set here.
    bobClient.setDeviceToken(bob.token);
  }

  // Kept in the fixture so that bobClient can take its token; the fixture's own client acts as
  // Alice.
  TestDevice bob;
  APIClient bobClient{config};
};

// What one recorded request must be: method, raw path and query, and the
// JSON body (nothing for a request without a body).
struct Expected {
  // Compared exactly, so a right path under a wrong verb still fails.
  std::string method;
  // Still percent-encoded, as the server received it, so a wrongly escaped identifier shows up
  // here.
  std::string path;
  // Without the leading "?"; an empty string means the request had no query.
  std::string query;
  // std::nullopt and Json::object() are different expectations. The first wants no body and no
  // content type, as for joinChannel; the second wants a JSON body of "{}", as for
  // viewChannelPost.
  std::optional<Json> body;
};

// Compares the recorded requests with the wanted rows one by one, in the order they were sent.
// Besides the row itself, each request must ask for JSON and carry a bearer token, and its content
// type must be there exactly when the row has a body.
void expectRequests(const std::vector<RecordedRequest>& seen, const std::vector<Expected>& want) {
  // Stops before the loop when the counts differ, since seen[i] would otherwise run past the end.
  // ASSERT_EQ returns from this helper only, so the calling test goes on after it.
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Puts the method and path of the current row on each failure in the loop, which would
    // otherwise name no row.
    SCOPED_TRACE(want[i].method + " " + want[i].path);
    EXPECT_EQ(seen[i].method, want[i].method);
    EXPECT_EQ(seen[i].path, want[i].path);
    EXPECT_EQ(seen[i].query, want[i].query);
    EXPECT_EQ(seen[i].header("accept"), "application/json");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. Only
    // the start of the token is compared, so rows sent by Alice and by Bob pass alike.
    EXPECT_EQ(seen[i].header("authorization").rfind("Bearer tok-", 0), 0u);
    if (want[i].body) {
      EXPECT_EQ(seen[i].header("content-type"), "application/json");
      // Compared as parsed JSON: the order of keys does not matter, but an extra key, or a null
      // where the row leaves the key out, fails.
      EXPECT_EQ(seen[i].json(), *want[i].body);
    } else {
      EXPECT_FALSE(seen[i].hasHeader("content-type"));
      EXPECT_TRUE(seen[i].body.isEmpty());
    }
  }
}

}  // namespace

// Walks one post through its whole life, with Alice as client and Bob as bobClient, checking each
// reply on the way. The requests are compared at the end in one table, so the calls here and the
// rows there must stay in the same order.
TEST_F(ChannelsTest, EveryOperationSendsItsMethodPathAndBody) {
  // A post with nothing in it still goes out, shaped as any other, and the
  // server's refusal reaches the caller.
  const APIError nothing = apiErrorOf(client.createChannelPost("news", std::nullopt, {}, false));
  // The refused post is recorded too and takes the first row of the table: no "body" key, an empty
  // "media" array and "silent" false.
  EXPECT_EQ(nothing.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(nothing.status(), 400);
  // One option is enough here; its id and label come back in the poll comparison and in the
  // request row.
  const ChatPoll poll{"q1", "Куда?", "single", {{"a", "Туда"}}};
  const ChannelPostDTO withPoll =
      await(client.createChannelPost("news", "Голосуем", {ChannelMediaDTO::poll(poll)}, false));
  EXPECT_EQ(withPoll.media->front().poll(), poll);
  // The empty media list is not left out of the edit: the PATCH row expects "media" as an empty
  // array next to the new text.
  const ChannelPostDTO edited = await(client.editChannelPost(withPoll.post_id, "Итоги", {}));
  EXPECT_EQ(edited.body, "Итоги");
  EXPECT_TRUE(edited.updated_at.has_value());

  await(bobClient.viewChannelPost(edited.post_id));
  // The reply carries the caller's own reaction, so setting and clearing can be checked without
  // reading the post again.
  EXPECT_EQ(await(bobClient.reactChannelPost(edited.post_id, "👍")).my_reaction, "👍");
  // Clearing uses the same PUT as setting, only with "{}" for a body; there is no DELETE for
  // reactions.
  EXPECT_FALSE(await(bobClient.reactChannelPost(edited.post_id, std::nullopt)).my_reaction.has_value());
  // A comment that answers nothing has no "reply_to" key in its row, while Alice's answer names
  // this comment's id there.
  const ChannelCommentDTO question = await(bobClient.addChannelComment(edited.post_id, "Когда?", std::nullopt));
  const ChannelCommentDTO answer = await(client.addChannelComment(edited.post_id, "Завтра", question.comment_id));
  // The server fills in the quoted text from the comment being answered; the client sent only its
  // id.
  EXPECT_EQ(answer.reply_to_body, "Когда?");
  EXPECT_EQ(answer.author_badge, "owner");
  // The flag picks the verb: true sends PUT and false sends DELETE to the same path, both without
  // a body. The count goes from 0 to 1 and back to 0.
  const ChannelCommentDTO liked = await(bobClient.likeChannelComment(answer.comment_id, true));
  EXPECT_EQ(liked.liked_by_me, true);
  EXPECT_EQ(liked.like_count, 1);
  EXPECT_EQ(await(bobClient.likeChannelComment(answer.comment_id, false)).like_count, 0);
  // The question goes only after the answer that quotes it has been checked. Bob deletes his own
  // comment here.
  await(bobClient.deleteChannelComment(question.comment_id));
  await(client.setChannelPostComments(edited.post_id, false));
  await(bobClient.setChannelMuted("news", true));
  // The mute is read back through the channel list, which is why a GET of "/v1/channels" stands
  // between the mute and leave rows.
  EXPECT_EQ(await(bobClient.myChannels()).front().muted, true);
  // Leaving must come before joining, as Bob is already a subscriber from the fixture.
  await(bobClient.leaveChannel("news"));
  await(bobClient.joinChannel("news"));
  // The call gives no limit, yet the row expects "max_uses" 100: the client adds that value by
  // itself.
  EXPECT_FALSE(await(client.createChannelInvite("news")).empty());
  await(client.deleteChannelPost(edited.post_id));

  // The PATCH was sent with withPoll.post_id but is compared with this path, so the table also
  // holds that an edit keeps the post's id.
  const std::string p = "/v1/channels/posts/" + edited.post_id;
  const std::string answerPath = "/v1/channels/comments/" + answer.comment_id;
  // A call added above needs its row at the same place here, since the rows are matched by
  // position and the counts must agree.
  expectRequests(server.requests(),
                 {
                     {"POST", "/v1/channels/news/posts", "", Json{{"media", Json::array()}, {"silent", false}}},
                     {"POST", "/v1/channels/news/posts", "",
                      Json{{"body", "Голосуем"},
                           {"media",
                            {{{"kind", "poll"},
                              {"poll_id", "q1"},
                              {"question", "Куда?"},
                              {"mode", "single"},
                              {"options", {{{"id", "a"}, {"label", "Туда"}}}}}}},
                           {"silent", false}}},
                     {"PATCH", p, "", Json{{"body", "Итоги"}, {"media", Json::array()}}},
                     {"PUT", p + "/view", "", Json::object()},
                     {"PUT", p + "/reaction", "", Json{{"emoji", "👍"}}},
                     {"PUT", p + "/reaction", "", Json::object()},
                     {"POST", p + "/comments", "", Json{{"body", "Когда?"}}},
                     {"POST", p + "/comments", "", Json{{"body", "Завтра"}, {"reply_to", question.comment_id}}},
                     {"PUT", answerPath + "/like", "", std::nullopt},
                     {"DELETE", answerPath + "/like", "", std::nullopt},
                     {"DELETE", "/v1/channels/comments/" + question.comment_id, "", std::nullopt},
                     {"PUT", p + "/comments-enabled", "", Json{{"enabled", false}}},
                     {"PUT", "/v1/channels/news/mute", "", Json{{"muted", true}}},
                     {"GET", "/v1/channels", "", std::nullopt},
                     {"POST", "/v1/channels/news/leave", "", std::nullopt},
                     {"POST", "/v1/channels/news/join", "", std::nullopt},
                     {"POST", "/v1/channels/news/invites", "", Json{{"max_uses", 100}}},
                     {"DELETE", p, "", std::nullopt},
                 });
}

// Posts page backwards with "before" and comments page forwards with "after". Both cursors are the
// created_at of an item already read, and both leave that item out of the next page.
TEST_F(ChannelsTest, PagesOfPostsAndCommentsFollowTheirCursors) {
  std::vector<ChannelPostDTO> made;
  // These three creations are requests 0 to 2 in the record, so the first page read is request 3.
  for (const char* text : {"один", "два", "три"}) made.push_back(await(client.createChannelPost("news", text, {}, false)));

  // Two of three posts fit: the limit keeps the newest ones, "два" and "три", and leaves "один"
  // for the next page.
  const auto newest = await(bobClient.channelPosts("news", std::nullopt, 2));
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].body, "два");  // oldest first within the page
  EXPECT_EQ(newest[1].body, "три");
  // The first item is the oldest of its page, so its time is the cursor for what came before.
  // "два" itself is not returned again, which leaves "один" alone.
  const auto older = await(bobClient.channelPosts("news", newest.front().created_at, 50));
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0].post_id, made[0].post_id);

  const std::string post = made[2].post_id;
  const auto first = await(bobClient.addChannelComment(post, "первый", std::nullopt));
  await(bobClient.addChannelComment(post, "второй", std::nullopt));
  const ChannelCommentsDTO all = await(bobClient.channelComments(post, std::nullopt));
  EXPECT_EQ(all.total, 2);
  EXPECT_EQ(all.comments_enabled, true);
  // The cursor is the first comment's time, so only the second one is left.
  const ChannelCommentsDTO later = await(bobClient.channelComments(post, first.created_at));
  ASSERT_EQ(later.comments.size(), 1u);
  EXPECT_EQ(later.comments[0].body, "второй");

  // The cursors travel with everything but letters and digits escaped; on
  // the wire, escaped unreserved characters ("-", ".") read as themselves.
  const auto encoded = [](const std::string& time) {
    // Builds the expected wire form of a cursor, not what the client writes: a ":" becomes "%3A",
    // while "-" and "." stay as they are.
    std::string out;
    for (const char c : time) {
      // The cast matters because std::isalnum is undefined for negative values, which a plain char
      // can hold for bytes above 127.
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
        out += c;
      } else {
        // Room for "%", two hex digits and the terminating zero. The cast below keeps the byte
        // within 00 to FF, so two digits are enough.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
        out += buf;
      }
    }
    return out;
  };
  auto seen = server.requests();
  // Three posts, two post pages, two new comments and two comment pages make nine. The indexes
  // below depend on this order: 3 and 4 are the post pages, 7 and 8 the comment pages.
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen[3].path, "/v1/channels/news/posts");
  EXPECT_EQ(seen[3].query, "limit=2");
  EXPECT_EQ(seen[4].query, "limit=50&before=" + encoded(newest.front().created_at));
  EXPECT_EQ(seen[7].path, "/v1/channels/posts/" + post + "/comments");
  // The caller passes no limit for comments; 100 comes from the client.
  EXPECT_EQ(seen[7].query, "limit=100");
  EXPECT_EQ(seen[8].query, "limit=100&after=" + encoded(first.created_at));

  // A cursor with every kind of character.
  server.injectFault("GET", "/v1/channels/news/posts", 200, R"({"posts":[]})");
  // The injected reply lets "p1" be used although no such post was made. Requests answered this
  // way are still recorded, as numbers 9 and 10.
  server.injectFault("GET", "/v1/channels/posts/p1/comments", 200, R"({"comments":[]})");
  EXPECT_TRUE(await(client.channelPosts("news", "2024-05-01T10:00:00.123Z", 50)).empty());
  EXPECT_TRUE(await(client.channelComments("p1", "2024+05")).comments.empty());
  seen = server.requests();
  EXPECT_EQ(seen[9].query, "limit=50&before=2024-05-01T10%3A00%3A00.123Z");
  // An unescaped "+" in a query is commonly read as a space, so it has to travel as "%2B".
  EXPECT_EQ(seen[10].query, "limit=100&after=2024%2B05");

  // A cursor that is not UTF-8 cannot be encoded: the page goes without it.
  server.injectFault("GET", "/v1/channels/news/posts", 200, R"({"posts":[]})");
  await(client.channelPosts("news", std::string("\xFF\xFE"), 50));
  // The whole "before" parameter is dropped, not sent empty, and the call still succeeds.
  EXPECT_EQ(server.requests().back().query, "limit=50");
}

TEST_F(ChannelsTest, AHandleIsOneEncodedPathSegment) {
  // Each handle with the raw path it must produce. What would end or split the segment is escaped
  // ("/", "?", "#", "%"), as are spaces and non-ASCII bytes, while "=", ":" and "@" may stand in a
  // segment as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"plimo_news", "/v1/channels/by-handle/plimo_news"},
      {"two words", "/v1/channels/by-handle/two%20words"},
      {"a/../../users/me", "/v1/channels/by-handle/a%2F..%2F..%2Fusers%2Fme"},
      {"q?x=1#f", "/v1/channels/by-handle/q%3Fx=1%23f"},
      {"50%", "/v1/channels/by-handle/50%25"},
      {"новости", "/v1/channels/by-handle/%D0%BD%D0%BE%D0%B2%D0%BE%D1%81%D1%82%D0%B8"},
      {"a:b@c", "/v1/channels/by-handle/a:b@c"},
  };
  EXPECT_EQ(await(bobClient.channelByHandle("plimo_news")).channel_id, "news");
  // Starts at 1 because the first handle is the one that exists. The 404s show that the odd
  // handles arrived as unknown names and did not reach another endpoint.
  for (std::size_t i = 1; i < std::size(cases); ++i)
    EXPECT_EQ(apiErrorOf(bobClient.channelByHandle(cases[i].first)).status(), 404) << cases[i].first;
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(seen[i].path, cases[i].second) << cases[i].first;

  // An empty segment or a dot segment would change which URL is meant, and escaping cannot help
  // with dots. The client fails with a transport error instead, and the request count below stays
  // the same.
  for (const char* refused : {"", ".", ".."})
    EXPECT_EQ(apiErrorOf(bobClient.channelByHandle(refused)).kind(), APIError::Kind::transport) << refused;
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(ChannelsTest, TheChannelsHeaderAndListReadAsRecords) {
  const ChannelDetailsDTO mine = await(client.channelDetails("news"));
  EXPECT_EQ(mine.role, "owner");
  // Alice as owner and Bob as subscriber.
  EXPECT_EQ(mine.subscriber_count, 2);
  // Compared as a list, so the order of the rights counts too.
  EXPECT_EQ(mine.my_rights,
            (std::vector<std::string>{"post_messages", "edit_messages", "delete_messages", "moderate_comments"}));
  const ChannelDetailsDTO theirs = await(bobClient.channelDetails("news"));
  EXPECT_EQ(theirs.already_member, true);
  EXPECT_EQ(theirs.my_rights, std::vector<std::string>{});

  // Posted before the list is read, so that latest_post has something to show.
  await(client.createChannelPost("news", "свежий", {}, false));
  const auto list = await(bobClient.myChannels());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id(), "news");
  ASSERT_TRUE(list[0].latest_post.has_value());
  EXPECT_EQ(list[0].latest_post->body, "свежий");
  // Bob only subscribes; the server refuses his post with 403, and the client passes that status
  // on.
  EXPECT_EQ(apiErrorOf(bobClient.createChannelPost("news", "нельзя", {}, false)).status(), 403);
}

TEST_F(ChannelsTest, AnInviteTokenOpensTheChannelForSomeoneNew) {
  server.createUser("carol");
  APIClient carol(config);
  // Carol's client shares the server configuration but starts without a token, so she must be
  // given a device before any call.
  carol.setDeviceToken(server.createDevice("carol").token);
  const std::string token = await(client.createChannelInvite("news"));
  // The token shows the channel's name before Carol has joined; accepting is a separate step.
  EXPECT_EQ(await(carol.resolveChannelInvite(token)).name, "Новости");
  await(carol.acceptChannelInvite(token));
  const auto list = await(carol.myChannels());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].role, "subscriber");
  // Alice, Bob and now Carol.
  EXPECT_EQ(list[0].subscriber_count, 3);
}

// Feeds the client replies that have a good status but a wrong shape, then replies it must accept,
// then a plain refusal, and checks which kind of error, if any, reaches the caller.
TEST_F(ChannelsTest, RepliesTheClientRefuses) {
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    // Held as a function because a QCoro task starts running as soon as it is made. Storing tasks
    // would send the requests while the table is built, before their replies are injected.
    std::function<QCoro::Task<>()> call;
  };
  // Turns tasks with different results into QCoro::Task<> so they fit one table. The task is taken
  // by value and so lives in the coroutine's frame; its exception still passes through.
  const auto drop = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
  // Missing lists, a misnamed key, records without required fields and a number sent as a string.
  // viewChannelPost returns nothing, but its reply is read all the same: an empty body and a text
  // "view_count" are both refused.
  const Case cases[] = {
      {"GET", "/v1/channels", "{}", [&] { return drop(client.myChannels()); }},
      {"GET", "/v1/channels", R"({"channels":[{"channel_id":"c","name":"n"}]})", [&] { return drop(client.myChannels()); }},
      {"GET", "/v1/channels/news/posts", R"({"post":[]})", [&] { return drop(client.channelPosts("news", std::nullopt, 50)); }},
      {"POST", "/v1/channels/news/invites", R"({"max_uses":100})", [&] { return drop(client.createChannelInvite("news")); }},
      {"PUT", "/v1/channels/posts/p/view", "", [&] { return client.viewChannelPost("p"); }},
      {"PUT", "/v1/channels/posts/p/view", R"({"view_count":"3"})", [&] { return client.viewChannelPost("p"); }},
      {"PUT", "/v1/channels/comments/c/like", "{}", [&] { return drop(client.likeChannelComment("c", true)); }},
      {"PATCH", "/v1/channels/posts/p", R"({"post_id":"p"})", [&] { return drop(client.editChannelPost("p", std::nullopt, {})); }},
  };
  for (const auto& c : cases) {
    // The status is 200 throughout, so the error can come only from reading the body.
    server.injectFault(c.method, c.path, 200, c.body);
    EXPECT_EQ(apiErrorOf(c.call()).kind(), APIError::Kind::decoding) << c.method << " " << c.path << " " << c.body;
  }

  // Operations without a result take any 2xx, whatever its body.
  server.injectFault("PUT", "/v1/channels/posts/p/view", 200, R"({})");
  // An empty object passes here, so "view_count" may be absent; only a wrong type or a body that
  // is not JSON was refused above.
  EXPECT_NO_THROW(await(client.viewChannelPost("p")));
  const Case empty[] = {
      {"DELETE", "/v1/channels/posts/p", "", [&] { return client.deleteChannelPost("p"); }},
      {"DELETE", "/v1/channels/comments/c", "", [&] { return client.deleteChannelComment("c"); }},
      {"PUT", "/v1/channels/news/mute", "", [&] { return client.setChannelMuted("news", false); }},
      {"PUT", "/v1/channels/posts/p/comments-enabled", "", [&] { return client.setChannelPostComments("p", true); }},
      {"POST", "/v1/channels/news/join", "", [&] { return client.joinChannel("news"); }},
      {"POST", "/v1/channels/news/leave", "not json", [&] { return client.leaveChannel("news"); }},
  };
  for (const auto& c : empty) {
    // The body of these replies is not read: the leave row carries text that is not JSON and must
    // pass like the empty ones.
    server.injectFault(c.method, c.path, 204, c.body);
    EXPECT_NO_THROW(await(c.call())) << c.path;
  }

  // Refusals reach the caller with the server's status and text.
  server.injectFault("PATCH", "/v1/channels/posts/p", 403, "not yours");
  const APIError refused = apiErrorOf(client.editChannelPost("p", "x", {}));
  EXPECT_EQ(refused.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(refused.status(), 403);
  // The text is the reply body as it came, with no JSON expected in an error.
  EXPECT_EQ(refused.text(), "not yours");
}

TEST_F(ChannelsTest, AMediaItemThatCannotBeWrittenSendsNothing) {
  // The last argument mixes a plain 0.5 with a NaN. JSON has no number for NaN, so this one value
  // makes the whole item impossible to write.
  ChannelMediaDTO voice("audio", "b", "k", "i", "audio/mp4", 1, std::nullopt, std::nullopt, std::nullopt, 100,
                        std::vector<double>{0.5, std::nan("")});
  for (int i = 0; i < 2; ++i) {
    // The task is made outside the try block, so the error must come out of the await; one thrown
    // by the call itself would end the test.
    auto task = i == 0 ? client.createChannelPost("news", "x", {voice}, false) : client.editChannelPost("p", "x", {voice});
    try {
      await(std::move(task));
      // Reached only when no exception came. Another type than JsonError, such as an APIError, is
      // not caught below and fails the test as well.
      ADD_FAILURE() << "sent";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kind(), JsonError::Kind::dataCorrupted);
    }
  }
  // The body is written before anything is sent, so neither the POST nor the PATCH reached the
  // server.
  EXPECT_TRUE(server.requests().empty());
}
