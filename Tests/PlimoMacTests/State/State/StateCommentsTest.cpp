// The comments pane of a channel post: paged loading, pending comments and
// their confirmation, failures and retries, likes, and the delayed reload
// after comment-count events.

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

namespace {

// The post id is held lower-cased, the form in which the tests put it in the pane and in request
// paths.
struct CommentedPost {
  std::string channel;
  std::string post;
};

// A channel of the signed-in user with one post; `comments` comments on it
// by `author` ("c1", "c2", ...).
CommentedPost seedPost(ServerSession& s, int comments, const TestDevice& author) {
  s.server.hook("POST", "/test/channels",
                Json{{"channel_id", "news"}, {"name", "News"}, {"owner_user_id", s.me.userId},
                     {"subscriber_ids", Json::array({author.userId})}});
  // The post is made with the owner's token and the comments with the author's, so the comments
  // come from someone other than the signed-in user.
  const auto headers = [](const TestDevice& d) {
    return std::map<QByteArray, QByteArray>{{"Content-Type", "application/json"},
                                            {"Authorization", QByteArray::fromStdString("Bearer " + d.token)}};
  };
  const Json post{{"body", "post"}, {"media", Json::array()}, {"silent", false}};
  const auto made = s.server.call("POST", "/v1/channels/news/posts", QByteArray::fromStdString(post.dump()), headers(s.me));
  // The paths below use the id as the server spelled it; only the returned copy is lower-cased.
  const std::string postID = Json::parse(made.body.toStdString())["post_id"];
  for (int i = 1; i <= comments; ++i) {
    const Json comment{{"body", "c" + std::to_string(i)}};
    const auto answer = s.server.call("POST", QString::fromStdString("/v1/channels/posts/" + postID + "/comments"),
                                      QByteArray::fromStdString(comment.dump()), headers(author));
    if (answer.status != 200) throw std::runtime_error("comment not made: " + answer.body.toStdString());
  }
  s.forget();
  return {"news", lowercased(postID)};
}

// This replaces any open pane with a fresh one that has no items and counts as loading until a
// load for its post ends.
void openPane(AppState& state, const CommentedPost& p) {
  state.channels()->setCommentsPane(CommentsPane{.postID = p.post, .channelID = p.channel});
}

std::vector<std::string> bodies(const CommentsPane& pane) {
  std::vector<std::string> out;
  for (const auto& c : pane.items) out.push_back(c.body.value_or(""));
  return out;
}

}  // namespace

TEST(Comments, LoadsEveryPageAndSummarisesTheNewestAuthors) {
  ServerSession s;
  const TestDevice anna = s.server.createAccount("anna");
  const CommentedPost p = seedPost(s, 100, anna);
  AppState& state = s.state();
  // The channel is loaded first because loading comments also updates the post in the feed, and
  // the checks on its count and commenters need it there.
  await(state.channels()->loadChannel(p.channel, false));
  openPane(state, p);

  await(state.channels()->loadComments());
  // Exactly one full page needs a second request, which brings nothing.
  EXPECT_EQ(s.sent("GET", "channels/posts/" + p.post + "/comments").size(), 2u);
  const CommentsPane& pane = *state.channels()->commentsPane();
  EXPECT_EQ(pane.items.size(), 100u);
  EXPECT_FALSE(pane.loading);
  EXPECT_FALSE(pane.loadFailed);
  EXPECT_EQ(pane.total, 100);
  const ChannelPostDTO& post = state.channels()->channelPosts().at(p.channel).at(0);
  EXPECT_EQ(post.comment_count, 100);
  ASSERT_TRUE(post.commenters);
  ASSERT_EQ(post.commenters->size(), 1u);  // one author, named once
  // All 100 comments are Anna's, so the summary must join them by author: one entry, not one for
  // each comment.
  EXPECT_EQ(post.commenters->at(0).user_id, "anna");
}

TEST(Comments, PendingCommentsSurviveLoadsAndAreConfirmedOnce) {
  ServerSession s;
  const TestDevice anna = s.server.createAccount("anna");
  const CommentedPost p = seedPost(s, 2, anna);
  AppState& state = s.state();
  openPane(state, p);
  await(state.channels()->loadComments());

  // The text is trimmed and shown at once under a "local-" id. That id marks the comment as
  // pending until the server's copy takes its place.
  state.channels()->sendComment("  mine \n");
  ASSERT_EQ(state.channels()->commentsPane()->items.size(), 3u);
  const ChannelCommentDTO pending = state.channels()->commentsPane()->items.back();
  EXPECT_TRUE(pending.comment_id.starts_with("local-"));
  EXPECT_EQ(pending.body, "mine");
  EXPECT_EQ(pending.author_id, "me-user");

  // The published copy may arrive with a reload before the confirmation: it
  // is then not counted twice.
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("POST", "channels/posts/" + p.post + "/comments").empty(); }));
  ASSERT_TRUE(s.settleUntil([&] { return !state.channels()->commentsPane()->items.back().isLocal(); }));
  EXPECT_EQ(bodies(*state.channels()->commentsPane()), (std::vector<std::string>{"c1", "c2", "mine"}));
  // Two seeded comments and the confirmed one make 3. The pending copy is replaced, not kept
  // beside the published one.
  EXPECT_EQ(state.channels()->commentsPane()->total, 3);
  // This load brings the published comment again. It has to be recognised as the one already
  // shown, or the pane would hold 4.
  await(state.channels()->loadComments());
  EXPECT_EQ(state.channels()->commentsPane()->items.size(), 3u);
  EXPECT_EQ(state.channels()->commentsPane()->total, 3);

  // A pending comment sent while a load runs stays after the server's ones.
  s.server.injectFault("POST", "/v1/channels/posts/*/comments", 503, "busy");
  state.channels()->sendComment("later");
  // The load replaces the server's comments but must carry the pending one over, since the server
  // does not know it yet.
  await(state.channels()->loadComments());
  ASSERT_TRUE(s.settleUntil([&] { return !state.channels()->commentsPane()->failed.empty(); }));
  // A comment that failed stays in the list so that it can be retried or discarded. Its reason is
  // kept separately in `failed`.
  EXPECT_EQ(bodies(*state.channels()->commentsPane()), (std::vector<std::string>{"c1", "c2", "mine", "later"}));
  EXPECT_EQ(state.navigation()->toast()->title, "Не отправилось");

  // A retry clears the reason at once and sends the same text again.
  const ChannelCommentDTO failed = state.channels()->commentsPane()->items.back();
  s.forget();
  // The injected fault was used up by the first attempt, so this one reaches the server. The
  // pending entry itself is passed, and no second entry is added.
  state.channels()->deliverComment(failed);
  EXPECT_TRUE(state.channels()->commentsPane()->failed.empty());
  ASSERT_TRUE(s.settleUntil([&] { return !state.channels()->commentsPane()->items.back().isLocal(); }));
  const auto sent = s.sent("POST", "channels/posts/" + p.post + "/comments");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["body"], "later");

  // A failed delivery still shows its toast when the pane was closed.
  s.server.injectFault("POST", "/v1/channels/posts/*/comments", 503, "busy");
  state.channels()->sendComment("gone");
  // The pane goes away while the comment is still being delivered, so the delivery must not depend
  // on it. The second call covers closing a pane that is already closed.
  state.channels()->setCommentsPane(std::nullopt);
  state.channels()->setCommentsPane(std::nullopt);
  ASSERT_TRUE(s.settleUntil(
      [&] { return state.navigation()->toast() && state.navigation()->toast()->title == "Не отправилось"; }));
}

TEST(Comments, LoadsForAnotherPostAreDroppedAndFailedLoadsMarkAnEmptyPane) {
  ServerSession s;
  const TestDevice anna = s.server.createAccount("anna");
  const CommentedPost p = seedPost(s, 1, anna);
  AppState& state = s.state();
  openPane(state, p);
  auto load = state.channels()->loadComments();
  // The pane moves to another post between starting the load and awaiting it, so the comments that
  // arrive belong to a post no longer shown.
  state.channels()->setCommentsPane(CommentsPane{.postID = "other", .channelID = p.channel});
  await(std::move(load));
  EXPECT_TRUE(state.channels()->commentsPane()->items.empty());
  // The dropped load must leave this flag alone as well. The new pane is still waiting for its own
  // load, and clearing it would show an empty pane as finished.
  EXPECT_TRUE(state.channels()->commentsPane()->loading);

  openPane(state, p);
  s.server.injectFault("GET", "/v1/channels/posts/*/comments", 500);
  await(state.channels()->loadComments());
  // A failed load also ends the loading state. The separate loadFailed flag tells an empty pane
  // with an error from a post without comments.
  EXPECT_FALSE(state.channels()->commentsPane()->loading);
  EXPECT_TRUE(state.channels()->commentsPane()->loadFailed);
}

TEST(Comments, LikesShowAtOnceAndRollBackOnFailure) {
  ServerSession s;
  const TestDevice anna = s.server.createAccount("anna");
  const CommentedPost p = seedPost(s, 1, anna);
  AppState& state = s.state();
  openPane(state, p);
  await(state.channels()->loadComments());
  const ChannelCommentDTO comment = state.channels()->commentsPane()->items.at(0);

  state.channels()->toggleCommentLike(comment);
  EXPECT_EQ(state.channels()->commentsPane()->items.at(0).liked_by_me, true);
  // The count goes from 0 to 1 before anything settles, so both fields change without the server's
  // answer.
  EXPECT_EQ(state.channels()->commentsPane()->items.at(0).like_count, 1);
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("PUT", "channels/comments/" + comment.comment_id + "/like").empty(); }));

  s.server.injectFault("DELETE", "/v1/channels/comments/*/like", 500);
  // This copy is used twice: it is the liked comment to toggle, which sends a DELETE, and the
  // exact state expected after the rollback.
  const ChannelCommentDTO liked = state.channels()->commentsPane()->items.at(0);
  state.channels()->toggleCommentLike(liked);
  EXPECT_EQ(state.channels()->commentsPane()->items.at(0).liked_by_me, false);
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось поставить лайк. Проверьте связь.");
  // The whole comment is compared, so the rollback has to restore both the flag and the count.
  EXPECT_EQ(state.channels()->commentsPane()->items.at(0), liked);

  // Pending and deleted comments cannot be liked.
  s.forget();
  // Both variants are copies of a real comment, so the "local-" id or the deleted flag is the only
  // thing that can stop the request.
  ChannelCommentDTO pending = comment;
  pending.comment_id = "local-1";
  ChannelCommentDTO deleted = comment;
  deleted.deleted = true;
  state.channels()->toggleCommentLike(pending);
  state.channels()->toggleCommentLike(deleted);
  s.settle();
  EXPECT_TRUE(s.sent().empty());
  EXPECT_EQ(state.channels()->commentsPane()->items.at(0), liked);
}

TEST(Comments, ABurstOfCountEventsGivesOneReloadOfThePaneAndTheChannel) {
  ServerSession s;
  const TestDevice anna = s.server.createAccount("anna");
  const CommentedPost p = seedPost(s, 1, anna);
  AppState& state = s.state();
  await(state.channels()->loadChannel(p.channel, false));
  // With the channel selected and the pane open, one burst concerns both the feed and the
  // comments, and each should be reloaded once.
  state.navigation()->setSelectedThreadID(ThreadID("channel:" + p.channel));
  openPane(state, p);
  s.forget();

  for (int i = 0; i < 20; ++i) {
    // The upper-case channel id must still match "news". The counts run from 0 to 19, so the last
    // event leaves 19 on the post.
    state.channelCommentsChanged(Json{{"channel_id", "NEWS"}, {"post_id", p.post}, {"count", i}});
    // The settle comes before the clock moves so that work started by the event gets its turn
    // first. The events are 100 ms apart over 2 seconds, and a single reload at the end means that
    // each event puts the reload off again.
    s.world.settle();
    s.world.clock.advance(100ms);
  }
  // Counts apply at once; a count of 0 empties the commenters.
  EXPECT_EQ(state.channels()->channelPosts().at(p.channel).at(0).comment_count, 19);
  s.world.settle();
  s.world.clock.advance(300ms);
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("GET", "channels/" + p.channel + "/posts").empty(); }));
  // Further requests get time to arrive before the counts are checked, since the wait above ends
  // at the first one.
  s.settle();
  EXPECT_EQ(s.sent("GET", "channels/posts/" + p.post + "/comments").size(), 1u);
  EXPECT_EQ(s.sent("GET", "channels/" + p.channel + "/posts").size(), 1u);

  // An event of another channel changes its counts but not the open pane.
  s.forget();
  state.channelCommentsChanged(Json{{"channel_id", "elsewhere"}, {"post_id", "x"}, {"count", 1}});
  s.world.settle();
  s.world.clock.advance(300ms);
  s.settle();
  EXPECT_TRUE(s.sent("GET", "channels/posts/" + p.post + "/comments").empty());
}

TEST(Comments, AvatarKeysOfUsers) {
  // No server session is needed here, because the key is worked out from the user id alone.
  StateWorld world;
  AppState& state = world.bootSignedIn("me-user");
  // Ids are compared without regard to case, so "ME-USER" is the signed-in "me-user" and gives
  // "me". Another user gives "peer:" with the lower-cased id, and no user gives no key.
  EXPECT_EQ(state.channels()->avatarKey(std::string("ME-USER")), "me");
  EXPECT_EQ(state.channels()->avatarKey(std::string("Anna")), "peer:anna");
  EXPECT_FALSE(state.channels()->avatarKey(std::nullopt));
}

TEST(Comments, DeletingDiscardingAndSwitchingComments) {
  ServerSession s;
  const TestDevice anna = s.server.createAccount("anna");
  const CommentedPost p = seedPost(s, 2, anna);
  AppState& state = s.state();
  await(state.channels()->loadChannel(p.channel, false));
  openPane(state, p);
  await(state.channels()->loadComments());
  const ChannelCommentDTO first = state.channels()->commentsPane()->items.at(0);

  // A refused deletion keeps the comment and says why.
  s.server.injectFault("DELETE", "/v1/channels/comments/*", 500);
  state.channels()->deleteComment(first);
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Комментарий не удалён");
  // Unlike a channel post, a comment is not removed ahead of the server's answer, so a refusal
  // leaves nothing to restore.
  EXPECT_EQ(state.channels()->commentsPane()->items.size(), 2u);
  // A deletion shows once the reload brings the server's state.
  s.forget();
  // The fault was used up by the refused attempt, so the same call now goes through and is
  // followed by a reload.
  state.channels()->deleteComment(first);
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("GET", "channels/posts/" + p.post + "/comments").empty(); }));
  // Either form of the server's state is accepted: the comment still in place but marked deleted,
  // or gone from the list.
  ASSERT_TRUE(s.settleUntil([&] {
    return state.channels()->commentsPane()->items.at(0).deleted == true ||
           state.channels()->commentsPane()->items.size() == 1u;
  }));

  // A failed pending comment is dropped with its reason, without a request.
  s.server.injectFault("POST", "/v1/channels/posts/*/comments", 503);
  state.channels()->sendComment("draft");
  ASSERT_TRUE(s.settleUntil([&] { return !state.channels()->commentsPane()->failed.empty(); }));
  s.forget();
  // The failed comment is the last item, because pending ones stay behind the server's.
  state.channels()->discardComment(state.channels()->commentsPane()->items.back());
  EXPECT_TRUE(state.channels()->commentsPane()->failed.empty());
  // back() is valid here because a comment from the server is still in the list.
  EXPECT_FALSE(state.channels()->commentsPane()->items.back().isLocal());
  s.settle();
  EXPECT_TRUE(s.sent().empty());

  // Switching a post's comments reloads the channel; a refusal does not.
  const ChannelPostDTO post = state.channels()->channelPosts().at(p.channel).at(0);
  state.channels()->setPostComments(post, false);
  // The flag is waited for in the feed, which takes it from the reload that follows the accepted
  // request.
  ASSERT_TRUE(
      s.settleUntil([&] { return state.channels()->channelPosts().at(p.channel).at(0).comments_enabled == false; }));
  EXPECT_EQ(s.sent("PUT", "channels/posts/" + post.post_id + "/comments-enabled").at(0).json(),
            (Json{{"enabled", false}}));
  s.forget();
  s.server.injectFault("PUT", "/v1/channels/posts/*/comments-enabled", 500);
  state.channels()->setPostComments(post, true);
  // A toast from an earlier failure is already set, so the wait compares the title.
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast()->title == "Не удалось изменить комментарии"; }));
  s.settle();
  EXPECT_TRUE(s.sent("GET", "channels/" + p.channel + "/posts").empty());
}
