// The channel list rules: merging fetched comments with the ones still being
// sent, confirming an optimistic comment, comment-count events and refreshed
// post pages.

#include "PlimoTransport/ChannelLists.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::ChannelLists;

namespace {

// Post, author and time are the same for each comment built here, so the list rules can only tell
// them apart by id. The default body is a present but empty text, not an absent one.
ChannelCommentDTO comment(const std::string& id, const std::string& body = "") {
  return ChannelCommentDTO(id, "p1", "u1", std::nullopt, body, std::nullopt, std::nullopt, std::nullopt,
                           "2026-05-01T10:00:00Z");
}

// Sets just the members the list rules and the assertions look at; the body stays absent unless
// given. The creation time is taken as free text, so short values such as "t1" serve where only
// the order matters.
ChannelPostDTO post(const std::string& id, const std::string& createdAt, std::optional<std::string> body = {}) {
  ChannelPostDTO p;
  p.post_id = id;
  p.channel_id = "c1";
  p.created_at = createdAt;
  p.body = std::move(body);
  return p;
}

// The comment ids of a list, with the bodies where given ("id:body").
std::vector<std::string> ids(const std::vector<ChannelCommentDTO>& list) {
  std::vector<std::string> out;
  // Both checks are needed: the body is optional, and the helper above stores an empty text when
  // no body was passed. Either way the id stands alone.
  for (const auto& c : list) out.push_back(c.body && !c.body->empty() ? c.comment_id + ":" + *c.body : c.comment_id);
  return out;
}

std::vector<std::string> ids(const std::vector<ChannelPostDTO>& list) {
  std::vector<std::string> out;
  // Absence alone is tested here, so a post with an empty body would come out as "id:" with
  // nothing after the colon.
  for (const auto& p : list) out.push_back(p.body ? p.post_id + ":" + *p.body : p.post_id);
  return out;
}

using Ids = std::vector<std::string>;

}  // namespace

// The result is the server's list without repeated ids, followed by those current comments whose
// id starts with "local-", in their old order. Current comments without that prefix survive only
// if the server lists them, and then with the server's text.
TEST(ChannelLists, MergedTakesTheServersListThenTheCommentsStillBeingSent) {
  struct Case {
    const char* name;
    std::vector<ChannelCommentDTO> current;
    std::vector<ChannelCommentDTO> server;
    Ids want;
  };
  // In the echo case both entries have the id local-1 and both stay, since the duplicate check
  // does not reach from the server's part into the pending part. LOCAL-1 vanishes with an empty
  // server list because the prefix test is case-sensitive, although ids are otherwise compared
  // without regard to case.
  const Case cases[] = {
      {"empty server list keeps only the optimistic ones",
       {comment("a"), comment("local-1"), comment("b"), comment("local-2")},
       {},
       {"local-1", "local-2"}},
      {"the first of ids differing in case wins",
       {},
       {comment("A1", "first"), comment("b"), comment("a1", "second")},
       {"A1:first", "b"}},
      {"a confirmed comment the server no longer lists is dropped",
       {comment("gone"), comment("kept", "old"), comment("local-1")},
       {comment("kept", "new")},
       {"kept:new", "local-1"}},
      {"optimistic comments are not matched against the server",
       {comment("local-1", "mine")},
       {comment("local-1", "echo")},
       {"local-1:echo", "local-1:mine"}},
      {"only the exact prefix marks a comment optimistic", {comment("LOCAL-1"), comment("local-2")}, {}, {"local-2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(merged(c.current, c.server)), c.want) << c.name;
}

// Confirming swaps the optimistic comment for the server's copy. Three situations differ: the copy
// is not in the list yet, a reload has already brought it in, or neither the local comment nor the
// copy is there.
TEST(ChannelLists, ConfirmingPutsTheServersCopyBeforeTheCommentsStillBeingSent) {
  struct Case {
    const char* name;
    std::vector<ChannelCommentDTO> current;
    std::string local;
    ChannelCommentDTO copy;
    Ids want;
  };
  // The copy does not simply take over the old slot: from local-1, b, local-2 the local one is
  // removed and s goes in before local-2, giving b, s, local-2. When S-1 is already loaded, the
  // loaded text "reloaded" stays and the answer's text is discarded. Duplicates of the local id
  // are all removed in that situation, but only the first one goes when the copy has to be
  // inserted.
  const Case cases[] = {
      {"empty list", {}, "local-1", comment("s"), {"s"}},
      {"after confirmed, before the next pending",
       {comment("a"), comment("local-1"), comment("local-2")},
       "local-1",
       comment("s"),
       {"a", "s", "local-2"}},
      {"a comment that arrived meanwhile stays before it",
       {comment("local-1"), comment("b"), comment("local-2")},
       "local-1",
       comment("s"),
       {"b", "s", "local-2"}},
      {"no pending comment left: appended", {comment("a"), comment("local-1")}, "local-1", comment("s"), {"a", "s"}},
      {"copy already there (other letter case): only the local one goes",
       {comment("local-1"), comment("S-1", "reloaded"), comment("local-2")},
       "local-1",
       comment("s-1", "answer"),
       {"S-1:reloaded", "local-2"}},
      {"copy there: every comment with the local id goes",
       {comment("local-1"), comment("s"), comment("local-1")},
       "local-1",
       comment("s"),
       {"s"}},
      {"neither there: appended", {comment("a"), comment("local-9")}, "local-1", comment("s"), {"a", "local-9", "s"}},
      {"only the first local match is replaced",
       {comment("local-1", "x"), comment("local-1", "y")},
       "local-1",
       comment("s"),
       {"s", "local-1:y"}},
      {"the local id is matched lower-cased",
       {comment("local-ABC"), comment("local-2")},
       "local-abc",
       comment("s"),
       {"s", "local-2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(confirming(c.current, c.local, c.copy)), c.want) << c.name;
}

TEST(ChannelLists, CommentCountEventsChangeTheFirstMatchingPostOnly) {
  // Gives each post a count and one commenter, so that a test can see whether an event touched
  // either of them.
  const auto withCommenters = [](ChannelPostDTO p) {
    p.comment_count = 2;
    p.commenters = std::vector<ChannelCommenterDTO>{{"u2", "Боб", std::nullopt}};
    return p;
  };
  // P-2 and p-2 are the same post once lower-cased, which makes the second and third entries
  // duplicates for the lookup.
  const std::vector<ChannelPostDTO> start = {withCommenters(post("p-1", "t1")), withCommenters(post("P-2", "t2")),
                                             withCommenters(post("p-2", "t3"))};

  auto posts = start;
  // The event says P-1 while the list holds p-1, so the match ignores case. The additional
  // channel_id does no harm.
  EXPECT_TRUE(setCommentCount(posts, Json{{"post_id", "P-1"}, {"count", 5}, {"channel_id", "c1"}}));
  EXPECT_EQ(posts[0].comment_count, 5);
  EXPECT_EQ(posts[0].commenters, start[0].commenters);  // kept for a non-zero count

  posts = start;
  // A count of zero also clears the commenters, as nobody is left to show.
  EXPECT_TRUE(setCommentCount(posts, Json{{"post_id", "p-2"}, {"count", 0}}));
  EXPECT_EQ(posts[1].comment_count, 0);
  EXPECT_EQ(posts[1].commenters, std::vector<ChannelCommenterDTO>{});  // present and empty
  EXPECT_EQ(posts[2], start[2]);  // the same post listed twice: the first only

  posts = start;
  // Negative counts are stored as they come, without clamping to zero.
  EXPECT_TRUE(setCommentCount(posts, Json{{"post_id", "p-1"}, {"count", -1}}));
  EXPECT_EQ(posts[0].comment_count, -1);

  // Covers a missing or non-text post id, a missing count, a count that is text, a fraction or a
  // boolean, an unknown post, and a payload that is an array instead of an object.
  for (const Json& payload : {Json::object(), Json{{"count", 1}}, Json{{"post_id", 1}, {"count", 1}},
                              Json{{"post_id", "p-1"}}, Json{{"post_id", "p-1"}, {"count", "5"}},
                              Json{{"post_id", "p-1"}, {"count", 5.5}}, Json{{"post_id", "p-1"}, {"count", true}},
                              Json{{"post_id", "p-9"}, {"count", 1}}, Json::array()}) {
    posts = start;
    EXPECT_FALSE(setCommentCount(posts, payload)) << payload.dump();
    // Returning false must also mean that the list was left untouched, so the whole list is
    // compared and not just the count.
    EXPECT_EQ(posts, start) << payload.dump();
  }
  std::vector<ChannelPostDTO> none;
  EXPECT_FALSE(setCommentCount(none, Json{{"post_id", "p-1"}, {"count", 1}}));
}

// The page is the truth from its oldest post onwards. Older posts come from pages loaded earlier
// and stay in front, unless the page itself contains them.
TEST(ChannelLists, ARefreshedPageReplacesWhatItCoversAndKeepsOlderPages) {
  struct Case {
    const char* name;
    std::vector<ChannelPostDTO> current;
    std::vector<ChannelPostDTO> page;
    Ids want;
  };
  // In the deletion case the page starts at 2026-01-03: p1 is earlier and stays, while gone1 at
  // exactly that time and gone2 after it are dropped. P1 shows that the id check comes on top of
  // the time check: its time is older than the page, yet it leaves its old place because the page
  // has p1.
  const Case cases[] = {
      {"empty page empties the list", {post("p1", "t1")}, {}, {}},
      {"fresh copies win, older posts stay",
       {post("p1", "2026-01-01"), post("p2", "2026-01-02"), post("p3", "2026-01-03", "old")},
       {post("p3", "2026-01-03", "new"), post("p4", "2026-01-04")},
       {"p1", "p2", "p3:new", "p4"}},
      {"posts at or after the page start that it lacks were deleted",
       {post("p1", "2026-01-01"), post("gone1", "2026-01-03"), post("gone2", "2026-01-05")},
       {post("p3", "2026-01-03"), post("p4", "2026-01-04")},
       {"p1", "p3", "p4"}},
      {"a post on the page never stays in its old place, whatever its case or time",
       {post("P1", "2025-12-01", "old"), post("p0", "2025-12-02")},
       {post("p1", "2026-01-03", "new")},
       {"p0", "p1:new"}},
      {"duplicates inside the page all stay",
       {},
       {post("p5", "2026-01-05"), post("p5", "2026-01-05", "again")},
       {"p5", "p5:again"}},
      {"times compare as text",
       {post("p1", "2026-01-02T09:00:00Z"), post("p2", "2026-01-02T10:00:00.5Z")},
       {post("p3", "2026-01-02T10:00:00Z")},
       {"p1", "p2", "p3"}},  // "...00.5Z" is before "...00Z" as text
  };
  for (const auto& c : cases) EXPECT_EQ(ids(refreshed(c.current, c.page)), c.want) << c.name;
}

// Scrolling back puts the page in front of the loaded posts. Unlike a refresh, it neither replaces
// nor removes what is already there.
TEST(ChannelLists, AnOlderPageAddsOnlyPostsNotLoadedYet) {
  struct Case {
    const char* name;
    std::vector<ChannelPostDTO> current;
    std::vector<ChannelPostDTO> page;
    Ids want;
  };
  // With p3 and p4 loaded, the page p2, P3 adds p2 alone, since P3 equals p3 without regard to
  // case and the loaded body wins. Repeats inside the page are filtered too, whereas a refresh
  // keeps them.
  const Case cases[] = {
      {"a plain older page goes first",
       {post("p3", "t3"), post("p4", "t4")},
       {post("p1", "t1"), post("p2", "t2")},
       {"p1", "p2", "p3", "p4"}},
      {"a cursor that includes the oldest loaded post does not double it; the loaded copy stays",
       {post("p3", "t3", "loaded"), post("p4", "t4")},
       {post("p2", "t2"), post("P3", "t3", "again")},
       {"p2", "p3:loaded", "p4"}},
      {"a page repeating a post keeps its first copy",
       {post("p9", "t9")},
       {post("p1", "t1"), post("p1", "t1", "twice"), post("p2", "t2")},
       {"p1", "p2", "p9"}},
      {"a page of loaded posts only changes nothing",
       {post("p1", "t1"), post("p2", "t2")},
       {post("p1", "t1", "x"), post("p2", "t2", "y")},
       {"p1", "p2"}},
      {"an empty page keeps the feed", {post("p1", "t1")}, {}, {"p1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(prepended(c.current, c.page)), c.want) << c.name;
}
