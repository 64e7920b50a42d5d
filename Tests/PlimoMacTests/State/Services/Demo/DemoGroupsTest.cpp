// The demo team group's administration data, the polls, the invite previews
// and the demo channel of the channel scenes: every record decodes through
// the real transfer types, and every reference between them resolves.

#include "DemoSupport.h"

#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoModels/PlimoLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace plimo {
namespace {

using demotest::screenshotTime;

// Cross-checks the records of the demo team group and the demo channel: counts against the lists
// they count, and ids against the records they name. The set built here holds the team's member
// ids, which senders, reporters and reported users must be in and people asking to join must not.
// The channel tests work at two levels: on the JSON posts, which a scene name changes in place,
// and on the finished setup, which combines channel, chat row, posts and details. Builders that
// depend on time get the same fixed moment, so texts and intervals can be compared exactly.
std::set<std::string> memberIDs() {
  std::set<std::string> ids;
  for (const GroupMemberDTO& m : MockData::teamMembers()) ids.insert(m.user_id);
  return ids;
}

// Keeps the order and any repeats of the posts, which the scene test needs to check the first id,
// the last id and uniqueness. A post without "post_id" makes at() throw, and the test fails.
std::vector<std::string> postIDs(const Json& posts) {
  std::vector<std::string> ids;
  for (const Json& p : posts) ids.push_back(p.at("post_id").get<std::string>());
  return ids;
}

TEST(DemoGroups, TeamDetailsAgreeWithItsMembers) {
  const auto details = MockData::teamDetails();
  const auto members = MockData::teamMembers();
  // The details are optional, so this must hold before anything is read through them.
  ASSERT_TRUE(details.has_value());
  ASSERT_EQ(members.size(), 6u);
  EXPECT_EQ(details->member_count, 6);
  // The stored figure is compared with a fresh count of the members, so a change to either has to
  // be made in both.
  EXPECT_EQ(details->online_count, std::count_if(members.begin(), members.end(),
                                                 [](const GroupMemberDTO& m) { return m.is_online == true; }));
  // Exactly the first three are online; only the designer has a badge.
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].is_online, i < 3) << i;
    EXPECT_EQ(members[i].badge.has_value(), members[i].user_id == MockPeople::designer.id) << i;
  }
  // The user is the first member listed, under the id "me", and owns the group.
  EXPECT_EQ(members[0].user_id, "me");
  EXPECT_EQ(members[0].role, "owner");
}

TEST(DemoGroups, TeamMessagesAndReportsNameTeamMembers) {
  const MockTime time = screenshotTime();
  const auto members = memberIDs();
  const auto messages = MockData::messages(ThreadID(MockPeople::teamChat), time, false);
  for (const ChatMessage& m : messages)
    if (m.senderID) {
      // Own messages have no sender id and are skipped above; any other sender must belong to the
      // team.
      EXPECT_TRUE(members.count(m.senderID->rawValue())) << m.id.rawValue();
    }

  const auto reports = MockData::teamReports(time);
  ASSERT_EQ(reports.size(), 2u);
  // The number in the details has to follow the length of the report list.
  EXPECT_EQ(MockData::teamDetails()->pending_reports, 2);
  for (const GroupReportDTO& r : reports) {
    EXPECT_EQ(r.status, "open");
    EXPECT_TRUE(members.count(r.reporter_id.value_or(""))) << r.id;
    EXPECT_TRUE(members.count(r.target_user_id.value_or(""))) << r.id;
  }
  // The spam report points at the spam message, written by its target.
  ASSERT_TRUE(reports[0].message_key.has_value());
  const auto spam = std::find_if(messages.begin(), messages.end(),
                                 [&](const ChatMessage& m) { return m.id.rawValue() == *reports[0].message_key; });
  // The iterator is read on the next line, so the test must stop here if no message has the
  // reported key.
  ASSERT_NE(spam, messages.end());
  EXPECT_EQ(spam->senderID->rawValue(), reports[0].target_user_id);
  // A report may concern a member without pointing at a message.
  EXPECT_FALSE(reports[1].message_key.has_value());
}

TEST(DemoGroups, JoinRequestsAreNewestFirstAndNotMembersYet) {
  const auto requests = MockData::teamJoinRequests(screenshotTime());
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(MockData::teamDetails()->pending_join_requests, 3);
  const auto members = memberIDs();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Someone still waiting to be let in must not appear among the members already.
    EXPECT_FALSE(members.count(requests[i].user_id));
    if (i > 0) {
      EXPECT_GT(requests[i - 1].created_at, requests[i].created_at);  // ISO texts sort as times
    }
    EXPECT_TRUE(requests[0].message.has_value());
    }
  // The message is optional; the second request comes without one.
  EXPECT_FALSE(requests[1].message.has_value());
}

TEST(DemoGroups, PollsReferToTheirOwnOptions) {
  const auto polls = MockData::polls(screenshotTime());
  ASSERT_EQ(polls.size(), 3u);
  for (const auto& [id, poll] : polls) {
    SCOPED_TRACE(id);
    // The map key repeats the poll's own id, so a lookup by either finds the same poll.
    EXPECT_EQ(poll.id, id);
    std::set<std::string> options;
    for (std::size_t i = 0; i < poll.options.size(); ++i) {
      // Positions count from 0 without gaps, in the order the options are listed.
      EXPECT_EQ(poll.options[i].position, std::int64_t(i));
      options.insert(poll.options[i].id);
    }
    // An empty list of own choices passes, as for a poll the user has not voted in.
    for (const std::string& mine : poll.my_option_ids) EXPECT_TRUE(options.count(mine));
    if (poll.correct_option_id) {
      EXPECT_TRUE(options.count(*poll.correct_option_id));
    }
    // Results are optional, and the tally is checked only where they are present.
    if (poll.results) {
      std::int64_t votes = 0;
      for (const Poll::Result& r : *poll.results) {
        EXPECT_TRUE(options.count(r.option_id));
        votes += r.count;
      }
      // With one choice each, the votes add up to the number of voters. In a multiple-choice poll
      // one voter can add to several options, so the sum may be larger and is not compared.
      if (!poll.isMultiple()) {
        EXPECT_EQ(votes, poll.voter_count);
      }
    }
  }
  // The quiz was answered wrongly and is closed.
  const Poll& quiz = polls.at("poll-3");
  EXPECT_TRUE(quiz.closed && quiz.is_quiz);
  // The user's answer has to stay different from the correct option, or the quiz would no longer
  // show a wrong answer.
  EXPECT_NE(quiz.my_option_ids.front(), *quiz.correct_option_id);
  // The open poll closes 47 h 50 min from now.
  EXPECT_EQ(polls.at("poll-1").closes_at, MockTime::iso(screenshotTime().ago(-172'200)));
}

TEST(DemoGroups, PollMessagesCarryThePollsTheyAsk) {
  const MockTime time = screenshotTime();
  const auto polls = MockData::polls(time);
  const auto messages = MockData::pollMessages(time);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_FALSE(messages[0].poll.has_value());
  for (const ChatMessage& m : messages) {
    EXPECT_EQ(m.threadID.rawValue(), MockPeople::teamChat);
    if (!m.poll) continue;
    // at() throws on an unknown id, so a message asking a poll that does not exist fails here.
    const Poll& poll = polls.at(m.poll->pollID);
    // The message carries its own copy of the poll's content, which must equal what the poll
    // itself would produce now.
    EXPECT_EQ(*m.poll, poll.snapshot());
    EXPECT_EQ(m.body, poll.question);
    // The user's own poll message is the poll the user wrote.
    EXPECT_EQ(m.isMine, poll.author_user_id == "me") << m.id.rawValue();
  }
  EXPECT_EQ(messages[2].reactionByUser.size(), 2u);
  EXPECT_TRUE(std::is_sorted(messages.begin(), messages.end(),
                             [](const ChatMessage& a, const ChatMessage& b) { return a.sentAt < b.sentAt; }));
}

TEST(DemoGroups, InviteMessagesLinkToPreviewsOnlyOfWhichOneIsDead) {
  const auto previews = MockData::invitePreviews();
  const auto messages = MockData::inviteMessages(screenshotTime());
  ASSERT_EQ(messages.size(), 3u);
  for (const ChatMessage& m : messages) {
    const auto link = PlimoLink::parse(m.body);
    // Must hold before the link is read below; on failure the body that did not parse is printed.
    ASSERT_TRUE(link.has_value()) << m.body;
    std::string token;
    // The token comes from whichever of the two invite kinds the link holds; both kinds are looked
    // up in the same table.
    if (const auto* group = link->groupInvite()) token = group->token;
    if (const auto* channel = link->channelInvite()) token = channel->token;
    ASSERT_TRUE(previews.count(token)) << token;
  }
  // Two different cases: a dead invite has an entry without a ready preview, while an unknown
  // token has no entry at all.
  EXPECT_FALSE(previews.at("mockDead").ready.has_value());
  EXPECT_FALSE(previews.count("unknown"));
  const MockInvitePreview& group = *previews.at("mockGroup").ready;
  EXPECT_EQ(group.mutual.size(), 3u);
  // The count is larger than the list: 3 mutual members are given and 2 more are only counted.
  EXPECT_EQ(group.mutualCount, 5);
  // The channel invite resolves to the verified demo channel.
  const MockInvitePreview& channel = *previews.at("mockChannel").ready;
  const auto verified = MockData::verifiedChannel();
  ASSERT_TRUE(verified.has_value());
  // Id, name and member count are repeated in the preview, so an edit to the verified channel has
  // to be made there too.
  EXPECT_EQ(channel.id, verified->channel_id);
  EXPECT_EQ(channel.name, verified->name);
  EXPECT_EQ(channel.members, verified->subscriber_count);
}

TEST(DemoChannel, SceneAdjustmentsOfThePosts) {
  // Each row gives a scene, the number of posts it leaves, and the first and last post ids.
  // "Comments" with a capital gets the plain three posts, because scene names are matched by exact
  // case.
  struct Case {
    std::optional<std::string> scene;
    std::size_t count;
    std::string first, last;
  } cases[] = {
      {std::nullopt, 3, "p1", "p3"},         {"channel", 3, "p1", "p3"},
      {"channel-long", 64, "f1", "p9"},      {"channel-comments", 4, "p1", "p4"},
      {"comments", 4, "p1", "p4"},           {"comments-failed", 4, "p1", "p4"},
      {"Comments", 3, "p1", "p3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene.value_or("(none)"));
    // Taken anew for each scene, since the call below changes the posts in place and one scene's
    // edits would carry into the next.
    Json posts = MockData::channelBasePostsJson();
    MockData::channelScene(c.scene, posts);
    const auto ids = postIDs(posts);
    ASSERT_EQ(ids.size(), c.count);
    EXPECT_EQ(ids.front(), c.first);
    EXPECT_EQ(ids.back(), c.last);
    // A set drops repeats, so equal sizes mean that no post id occurs twice.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  }

  Json posts = MockData::channelBasePostsJson();
  MockData::channelScene("channel-long", posts);
  EXPECT_EQ(posts[2].at("comment_count"), 3);
  EXPECT_GT(posts[2].at("body").get<std::string>().size(), posts[1].at("body").get<std::string>().size());
  EXPECT_EQ(posts[3].at("comment_count"), 0);
  EXPECT_EQ(posts[0].at("created_at"), "2026-09-10T15:00:00Z");
  // From the first post to this one there are 59 steps and 354 hours, which fits one post every 6
  // hours.
  EXPECT_EQ(posts[59].at("created_at"), "2026-09-25T09:00:00Z");

  // Starts again from the base posts, because the long scene has already altered this variable.
  posts = MockData::channelBasePostsJson();
  MockData::channelScene("comments", posts);
  EXPECT_EQ(posts[0].at("comment_count"), 5);
  EXPECT_EQ(posts[2].at("comments_enabled"), false);
  EXPECT_EQ(posts[3].at("comments_enabled"), false);
}

TEST(DemoChannel, CommentsPaneOnlyForCommentScenes) {
  EXPECT_FALSE(MockData::commentsPane(std::nullopt).has_value());
  // This scene adds a post to the feed but opens no comments pane.
  EXPECT_FALSE(MockData::commentsPane("channel-comments").has_value());
  EXPECT_FALSE(MockData::commentsPane("channel").has_value());

  for (const char* scene : {"comments", "comments-failed"}) {
    SCOPED_TRACE(scene);
    const auto pane = MockData::commentsPane(scene);
    ASSERT_TRUE(pane.has_value());
    std::set<std::string> ids;
    std::int64_t shown = 0;
    for (const ChannelCommentDTO& c : pane->items) {
      EXPECT_EQ(c.post_id, pane->postID);
      // The id is added before the reply check below, so at that point the set holds only this
      // comment and the ones before it. A reply placed ahead of the comment it answers fails.
      EXPECT_TRUE(ids.insert(c.comment_id).second);
      if (c.reply_to) {
        EXPECT_TRUE(ids.count(*c.reply_to)) << c.comment_id << " answers an earlier comment";
      }
      // The total leaves out deleted comments and those that failed to send, although both stay in
      // the list.
      if (c.deleted != true && !pane->failed.count(c.comment_id)) ++shown;
      EXPECT_EQ(c.deleted == true, !c.body.has_value());
    }
    EXPECT_EQ(pane->total, shown);
  }
  const auto failed = MockData::commentsPane("comments-failed");
  ASSERT_EQ(failed->items.size(), 7u);
  // The failed comment is the last of the 7; the scene without a failure has 6.
  EXPECT_EQ(failed->failed.count(failed->items.back().comment_id), 1u);
  EXPECT_EQ(MockData::commentsPane("comments")->items.size(), 6u);
}

TEST(DemoChannel, SetupDecodesEveryPieceAndSharesItsTexts) {
  const MockTime time = screenshotTime();
  const MockChannelSetup setup = MockData::channelSetup("channel", time);
  // The parts are optional, and the rest of the test reads through them, so all four must be there
  // first.
  ASSERT_TRUE(setup.channels && setup.channelThreads && setup.posts && setup.details);
  ASSERT_EQ(setup.channels->size(), 1u);
  const ChannelDTO& channel = setup.channels->front();
  const ChatThread& row = setup.channelThreads->front();
  EXPECT_EQ(row.id.rawValue(), MockPeople::channelChat);
  // The setup selects the channel's own chat row.
  EXPECT_EQ(setup.select, row.id);
  EXPECT_EQ(row.unreadCount, 2);
  // The row was last active 600 s, or 10 minutes, before the fixed moment.
  EXPECT_EQ(time.now().timeIntervalSince(row.lastActivity), 600.0);
  EXPECT_FALSE(setup.focusPost.has_value());
  EXPECT_FALSE(setup.commentsPane.has_value());
  EXPECT_FALSE(setup.lastPostLater);

  // One title and description in the list and the details; one headline in
  // the latest post, the chat row and the start of the release post.
  EXPECT_EQ(channel.name, setup.details->name);
  EXPECT_EQ(channel.description, setup.details->description);
  ASSERT_TRUE(channel.latest_post.has_value());
  const std::string headline = channel.latest_post->body.value_or("");
  EXPECT_EQ(row.lastMessagePreview, headline);
  ASSERT_EQ(setup.posts->size(), 3u);
  // The post may continue after the headline, so only its beginning is compared.
  EXPECT_TRUE(setup.posts->at(2).body.value_or("").starts_with(headline));
  EXPECT_EQ(setup.posts->at(2).post_id, channel.latest_post->post_id);
  // A fixed UTC text that does not move with the moment passed in, unlike the row's last activity.
  EXPECT_EQ(setup.posts->at(1).updated_at, "2026-09-28T09:40:00Z");
  EXPECT_EQ(setup.posts->at(0).reactions->at(0).reacted_by_me, true);
  EXPECT_EQ(setup.posts->at(2).media->at(0).byte_size, 2'400'000);
}

TEST(DemoChannel, ScenesChangeFocusPollAndTiming) {
  const MockTime time = screenshotTime();
  const auto post = MockData::channelSetup("channel-post", time);
  ASSERT_TRUE(post.focusPost.has_value());
  // The second half of the pair is the post id, here that of the first post in the list.
  EXPECT_EQ(post.focusPost->second, post.posts->front().post_id);

  const auto poll = MockData::channelSetup("poll-channel", time);
  // The poll card comes after the three base posts, so it is read from the back.
  ASSERT_EQ(poll.posts->size(), 4u);
  const ChannelMediaDTO& card = poll.posts->back().media->front();
  ASSERT_TRUE(card.poll().has_value());
  const auto polls = MockData::polls(time);
  // Checked first because at() on the next line throws for a missing id.
  ASSERT_TRUE(polls.count(card.poll()->pollID));
  EXPECT_EQ(card.poll()->question, polls.at(card.poll()->pollID).question);

  const auto longFeed = MockData::channelSetup("channel-long", time);
  EXPECT_TRUE(longFeed.lastPostLater);
  EXPECT_EQ(longFeed.posts->size(), 64u);

  const auto comments = MockData::channelSetup("comments-failed", time);
  ASSERT_TRUE(comments.commentsPane.has_value());
  // The pane belongs to the first post of the same setup, so the comments shown have their post in
  // the feed.
  EXPECT_EQ(comments.commentsPane->postID, comments.posts->front().post_id);
}

}  // namespace
}  // namespace plimo
