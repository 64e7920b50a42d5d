// Operations handed a value that lives in the very state they change: a post
// of the feed, a comment of the pane, a row of the chat list, a story or a
// report of their lists. A view hands them exactly that (the element its row
// shows); each must act on that value, not on whatever takes its place once
// the list has changed, nor read it after it is freed.

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace ownvalues {

std::map<QByteArray, QByteArray> headersOf(const TestDevice& device) {
  return {{"Content-Type", "application/json"}, {"Authorization", QByteArray::fromStdString("Bearer " + device.token)}};
}

// The user's channel "news" with the posts `bodies`, oldest first, and on
// the newest a comment by `author`, whose text is long enough to live on the
// heap; the posts' ids.
std::vector<std::string> seedChannel(ServerSession& s, const TestDevice& author, const std::vector<std::string>& bodies) {
  s.server.hook("POST", "/test/channels",
                Json{{"channel_id", "news"}, {"name", "News"}, {"owner_user_id", s.me.userId},
                     {"subscriber_ids", Json::array({author.userId})}});
  std::vector<std::string> ids;
  for (const std::string& body : bodies) {
    const Json post{{"body", body}, {"media", Json::array()}, {"silent", false}};
    const auto made =
        s.server.call("POST", "/v1/channels/news/posts", QByteArray::fromStdString(post.dump()), headersOf(s.me));
    ids.push_back(Json::parse(made.body.toStdString())["post_id"]);
  }
  const Json comment{{"body", "A comment long enough not to fit in a short string"}};
  s.server.call("POST", QString::fromStdString("/v1/channels/posts/" + ids.back() + "/comments"),
                QByteArray::fromStdString(comment.dump()), headersOf(author));
  s.forget();
  return ids;
}

// The paths of the requests of `method` among `requests`.
std::vector<std::string> paths(const std::vector<RecordedRequest>& requests, const std::string& method) {
  std::vector<std::string> out;
  for (const RecordedRequest& r : requests)
    if (r.method == method) out.push_back(r.path);
  return out;
}

}  // namespace ownvalues

TEST(OwnValues, ChannelOperationsActOnTheFeedsAndThePanesOwnItems) {
  using ownvalues::paths;
  ServerSession s;
  const TestDevice anna = s.server.createAccount("anna");
  const auto ids = ownvalues::seedChannel(s, anna, {"first", "second", "third"});
  AppState& state = s.state();
  ChannelsState& channels = *state.channels();
  await(channels.loadChannel("news", false));
  ASSERT_EQ(channels.channelPosts().at("news").size(), 3u);

  // The first post of the feed, deleted by the feed's own copy: that post
  // goes, here and on the server, and no other.
  channels.deleteChannelPost(channels.channelPosts().at("news").at(0));
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("DELETE", "channels/posts/" + ids[0]).empty(); }));
  s.settle();
  EXPECT_EQ(paths(s.sent(), "DELETE"), std::vector<std::string>{"/v1/channels/posts/" + ids[0]});
  ASSERT_EQ(channels.channelPosts().at("news").size(), 2u);
  EXPECT_EQ(channels.channelPosts().at("news").at(0).body, "second");

  // The pane's own comment, liked: the pane's list is replaced as the like
  // shows, and the server still hears of that comment.
  channels.setCommentsPane(CommentsPane{.postID = lowercased(ids[2]), .channelID = "news"});
  await(channels.loadComments());
  ASSERT_EQ(channels.commentsPane()->items.size(), 1u);
  const std::string commentID = channels.commentsPane()->items.at(0).comment_id;
  s.forget();
  channels.toggleCommentLike(channels.commentsPane()->items.at(0));
  EXPECT_EQ(channels.commentsPane()->items.at(0).liked_by_me, true);
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("PUT", "channels/comments/" + commentID + "/like").empty(); }));
  EXPECT_EQ(channels.commentsPane()->items.at(0).like_count, 1);

  // The pane's own failed comment, sent again: the same text goes.
  s.server.injectFault("POST", "/v1/channels/posts/*/comments", 503, "busy");
  channels.sendComment("A later comment, long enough not to fit in a short string");
  ASSERT_TRUE(s.settleUntil([&] { return !channels.commentsPane()->failed.empty(); }));
  s.forget();
  channels.deliverComment(channels.commentsPane()->items.back());
  ASSERT_TRUE(s.settleUntil([&] { return !channels.commentsPane()->items.back().isLocal(); }));
  const auto sent = s.sent("POST", "channels/posts/" + ids[2] + "/comments");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["body"], "A later comment, long enough not to fit in a short string");
}

TEST(OwnValues, ListsDropTheItemWhoseOwnIdTheyAreHanded) {
  ServerSession s;
  AppState& state = s.state();
  s.settle();

  // A chat dropped by its row's own id: that chat goes, the others stay.
  std::vector<ChatThread> rows;
  for (const char* id : {"peer:a-long-enough-user-id-one", "peer:a-long-enough-user-id-two",
                         "peer:a-long-enough-user-id-three"}) {
    ChatThread row;
    row.id = ThreadID(id);
    row.kind = ThreadKind::peer;
    row.title = id;
    rows.push_back(row);
  }
  state.chatList()->setThreads(rows);
  state.chatList()->dropThread(state.chatList()->threadRows().at(0).id);
  ASSERT_EQ(state.chatList()->threadRows().size(), 2u);
  EXPECT_EQ(state.chatList()->threadRows().at(0).id, rows[1].id);
  EXPECT_EQ(state.chatList()->threadRows().at(1).id, rows[2].id);

  // The user's first story, deleted by its own id: the server hears of it.
  std::vector<StoryItem> mine(2);
  mine[0].id = "story-with-a-long-enough-id-one";
  mine[1].id = "story-with-a-long-enough-id-two";
  state.stories()->setStoryItems({{"me", mine}});
  s.forget();
  state.stories()->deleteStory(state.stories()->storyItems().at("me").at(0).id);
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent().empty(); }));
  s.settle();
  EXPECT_EQ(ownvalues::paths(s.sent(), "DELETE"), std::vector<std::string>{"/v1/stories/items/" + mine[0].id});
  EXPECT_EQ(state.stories()->storyItems().at("me").size(), 1u);

  // A group's first report, resolved by its own ids.
  std::vector<GroupReportDTO> reports(2);
  reports[0].id = "report-with-a-long-enough-id-one";
  reports[1].id = "report-with-a-long-enough-id-two";
  state.directory()->setGroupReports({{"group-with-a-long-enough-id", reports}});
  s.forget();
  const auto held = state.directory()->groupReports().begin();
  state.directory()->resolveReport(held->first, held->second.at(0).id);
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent().empty(); }));
  s.settle();
  EXPECT_EQ(ownvalues::paths(s.sent(), "POST"),
            std::vector<std::string>{"/v1/groups/group-with-a-long-enough-id/reports/" + reports[0].id + "/resolve"});
}
