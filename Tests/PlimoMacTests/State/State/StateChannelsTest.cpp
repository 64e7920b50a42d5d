// The channel half of the state: chat-list rows of channels, the feed and its
// paging, live channel events, viewed marks, reactions, deletion, invite
// links, and the texts that describe a post.

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Only the three descriptive fields are set. The id, key and iv stay at their defaults, so a test
// that needs a file reference fills them in itself.
ChannelMediaDTO mediaItem(std::optional<std::string> kind, std::optional<std::string> mime,
                          std::optional<std::string> fileName = std::nullopt) {
  ChannelMediaDTO m;
  m.kind = std::move(kind);
  m.mime = std::move(mime);
  m.file_name = std::move(fileName);
  return m;
}

// The ids and the date are fixed because the preview checks depend only on body and media. An
// empty media list leaves p.media at its default instead of assigning an empty list.
ChannelPostDTO postWith(std::optional<std::string> body, std::vector<ChannelMediaDTO> media) {
  ChannelPostDTO p;
  p.post_id = "p";
  p.channel_id = "c";
  p.created_at = "2026-09-29T10:00:00Z";
  p.body = std::move(body);
  if (!media.empty()) p.media = std::move(media);
  return p;
}

// A channel owned by the signed-in user, with `count` posts "post 1".. in
// order, made through the server's own API as the owner.
std::string seedChannel(ServerSession& s, const std::string& name, int count, const Json& extra = Json::object()) {
  Json body{{"channel_id", "chan-" + lowercased(name)}, {"name", name}, {"owner_user_id", s.me.userId}};
  // Fields in extra replace the defaults above when the keys are the same, because update()
  // overwrites existing keys.
  body.update(extra);
  const std::string id = s.server.hook("POST", "/test/channels", body)["channel_id"];
  for (int i = 1; i <= count; ++i) {
    const Json post{{"body", "post " + std::to_string(i)}, {"media", Json::array()}, {"silent", false}};
    // Posts are made one at a time, so the last one made, "post <count>", is the newest. The tests
    // rely on this when they check the end of the feed and the row's preview.
    const auto answer =
        s.server.call("POST", QString::fromStdString("/v1/channels/" + id + "/posts"), QByteArray::fromStdString(post.dump()),
                      {{"Content-Type", "application/json"}, {"Authorization", QByteArray::fromStdString("Bearer " + s.me.token)}});
    // Throwing stops the test at the failed setup. The fatal gtest assertions cannot be used here,
    // since they need a function that returns void.
    if (answer.status != 200) throw std::runtime_error("post not made: " + answer.body.toStdString());
  }
  // Clears the record that s.sent() reads, so a test that counts requests starts after the
  // seeding.
  s.forget();
  return id;
}

// A post without a body becomes an empty string instead of being skipped, so the result keeps the
// length and order of the feed.
std::vector<std::string> bodies(const std::vector<ChannelPostDTO>& posts) {
  std::vector<std::string> out;
  for (const auto& p : posts) out.push_back(p.body.value_or(""));
  return out;
}

}  // namespace

TEST(ChannelTexts, SubscriberLinePluralsAndPostDescriptions) {
  // The word follows the Russian plural rule. 21 ends in 1 and takes the first form, and 1004 ends
  // in 4 and takes the second. 11, 12 and 111 take the third, because the last two digits (111 %
  // 100 = 11) are decided before the last one. A negative number takes the third form whatever its
  // digits: -3 is not treated like 3.
  const std::vector<std::pair<std::int64_t, std::string>> lines = {
      {1, "подписчик"},    {21, "подписчик"},    {3, "подписчика"},   {22, "подписчика"},  {1004, "подписчика"},
      {0, "подписчиков"},  {11, "подписчиков"},  {12, "подписчиков"}, {111, "подписчиков"}, {25, "подписчиков"},
      {-3, "подписчиков"}};
  for (const auto& [n, word] : lines)
    EXPECT_EQ(ChannelsState::subscriberLine(n), "Канал · " + std::to_string(n) + " " + word) << n;

  // The order of precedence matters here. A body with text wins, trimmed and with each run of
  // whitespace made one space; a blank body counts as none. A poll or a voice message then names
  // the whole post even beside other media, which is why those two-item posts are not albums.
  // Other posts with several items give "Альбом (2)". A single item is judged by kind or mime, so
  // a "file" of type video/mp4 is still a video. The file name is used only after that, and "Файл"
  // is the last resort.
  const std::vector<std::pair<ChannelPostDTO, std::string>> previews = {
      {postWith("  first\n\n  second   third \t", {}), "first second third"},
      {postWith(" \n ", {}), "Файл"},
      {postWith(std::nullopt, {mediaItem("image", "image/png"), mediaItem("poll", std::nullopt)}), "Опрос"},
      {postWith(std::nullopt, {mediaItem("voice", "audio/ogg"), mediaItem("file", "application/pdf", "a.pdf")}),
       "Голосовое сообщение"},
      {postWith(std::nullopt, {mediaItem(std::nullopt, "image/jpeg"), mediaItem("video", std::nullopt)}),
       "Альбом (2)"},
      {postWith(std::nullopt, {mediaItem("file", "video/mp4")}), "Видео"},
      {postWith(std::nullopt, {mediaItem("image", std::nullopt)}), "Фото"},
      {postWith(std::nullopt, {mediaItem("file", "audio/mpeg")}), "Аудио"},
      {postWith(std::nullopt, {mediaItem("file", "application/pdf", "report.pdf")}), "report.pdf"},
      {postWith(std::nullopt, {mediaItem("file", "application/pdf")}), "Файл"},
  };
  for (const auto& [post, text] : previews) EXPECT_EQ(ChannelsState::channelPreview(post), text) << text;

  EXPECT_FALSE(ChannelsState::mediaRef(ChannelMediaDTO::poll(ChatPoll{})));
  ChannelMediaDTO file = mediaItem("file", std::nullopt, "x.bin");
  // With id, key and iv present the reference is made even though mime and size are missing. They
  // fall back to a generic binary type and 0.
  file.id = "blob";
  file.key = "k";
  file.iv = "i";
  const auto ref = ChannelsState::mediaRef(file);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->mime, "application/octet-stream");
  EXPECT_EQ(ref->byteSize, 0);
  EXPECT_EQ(ref->fileName, "x.bin");

  // Only the "channel:" prefix is removed and the case of the rest is kept. A caller that needs
  // the lower-cased key used by the channel maps has to convert it.
  EXPECT_EQ(ChannelsState::channelID(ChatThread{.id = ThreadID("channel:AbC")}), "AbC");
  EXPECT_FALSE(ChannelsState::channelID(ChatThread{.id = ThreadID("peer:x")}));
}

TEST(ChannelState, ListRowsFeedPagingAndLinkedPostSearch) {
  ServerSession s;
  const std::string busy = seedChannel(s, "Busy", 120);
  seedChannel(s, "Quiet", 0);
  // Channel info, details and posts are looked up by the lower-cased channel id, and the row's
  // thread id is built from it too.
  const std::string lower = lowercased(busy);
  // Pins are kept in the defaults as a JSON array of lower-cased ids. The value is written before
  // the first call of s.state(), so it is there however early the state reads it.
  s.world.defaults.setString(QStringLiteral("plimo.channels.pinned"),
                             QString::fromStdString(Json::array({lower}).dump()));
  AppState& state = s.state();

  await(state.channels()->refreshChannels());
  ASSERT_EQ(state.channels()->channelThreads().size(), 2u);
  // The rows are picked by title, so the test does not depend on the order in which the two
  // channels are listed.
  const ChatThread& busyRow = state.channels()->channelThreads()[0].title == "Busy"
                                  ? state.channels()->channelThreads()[0]
                                  : state.channels()->channelThreads()[1];
  // Comparing addresses works only while channelThreads() hands out the same stored vector. Both
  // references point into that vector, so they must not be used after the list has been replaced.
  const ChatThread& quietRow = &busyRow == &state.channels()->channelThreads()[0]
                                   ? state.channels()->channelThreads()[1]
                                   : state.channels()->channelThreads()[0];
  EXPECT_EQ(busyRow.id.rawValue(), "channel:" + lower);
  EXPECT_EQ(busyRow.kind, ThreadKind::channel);
  EXPECT_EQ(busyRow.lastMessagePreview, "post 120");
  EXPECT_TRUE(busyRow.isPinned);
  // With no posts to preview, the row falls back to the subscriber line. The channel was seeded
  // with nobody but its owner, and the count is 1.
  EXPECT_EQ(quietRow.lastMessagePreview, "Канал · 1 подписчик");
  EXPECT_FALSE(quietRow.isPinned);
  EXPECT_EQ(state.channels()->channelInfo().count(lower), 1u);

  await(state.channels()->loadChannel(lower, false));
  EXPECT_EQ(state.channels()->channelDetails().count(lower), 1u);
  // The first load brings only the newest page, posts 71 to 120. The feed is stored oldest first,
  // so the newest post is at the back.
  EXPECT_EQ(state.channels()->channelPosts().at(lower).size(), 50u);
  EXPECT_EQ(state.channels()->channelPosts().at(lower).back().body, "post 120");
  // Passing true pages backwards: the first call adds posts 21 to 70 and the second the remaining
  // 20, so 50 + 50 + 20 = 120.
  await(state.channels()->loadChannel(lower, true));
  await(state.channels()->loadChannel(lower, true));
  std::vector<std::string> expected;
  for (int i = 1; i <= 120; ++i) expected.push_back("post " + std::to_string(i));
  // Comparing the whole list shows that no post is repeated or lost where two pages meet.
  EXPECT_EQ(bodies(state.channels()->channelPosts().at(lower)), expected);

  // A post already loaded is found without a request.
  s.forget();
  const std::string oldest = lowercased(state.channels()->channelPosts().at(lower).front().post_id);
  EXPECT_TRUE(await(state.channels()->loadUntilPost(lower, oldest)));
  EXPECT_TRUE(s.sent().empty());

  // From an empty feed the search loads the details and the newest page
  // first, then pages back until the post is there.
  state.channels()->setChannelPosts({});
  EXPECT_TRUE(await(state.channels()->loadUntilPost(lower, oldest)));
  // s.sent() matches the whole path, so the requests for "/posts" below are not counted here.
  EXPECT_EQ(s.sent("GET", "channels/" + busy).size(), 1u);
  // The wanted post is "post 1", which lies in the third page: 120 to 71, 70 to 21, then 20 to 1.
  EXPECT_EQ(s.sent("GET", "channels/" + busy + "/posts").size(), 3u);

  // A post that does not exist ends the search once a load adds nothing.
  s.forget();
  // The whole feed is already loaded, so one request for older posts comes back with nothing new.
  // That must end the search, or an unknown id would keep it asking forever.
  EXPECT_FALSE(await(state.channels()->loadUntilPost(lower, "no-such-post")));
  EXPECT_EQ(s.sent("GET", "channels/" + busy + "/posts").size(), 1u);
}

TEST(ChannelState, FreshPageDropsPostsGoneFromTheServerAndKeepsOlderOnes) {
  ServerSession s;
  const std::string id = lowercased(seedChannel(s, "Feed", 3));
  AppState& state = s.state();
  await(state.channels()->loadChannel(id, false));
  ASSERT_EQ(state.channels()->channelPosts().at(id).size(), 3u);

  // An older post the server did not send again stays in front; a post as
  // new as the page that the page no longer has is dropped.
  std::vector<ChannelPostDTO> loaded = state.channels()->channelPosts().at(id);
  ChannelPostDTO older = loaded.front();
  older.post_id = "older";
  // This date is far before the oldest post of the fresh page, so the page says nothing about
  // whether the post still exists. The vanished post keeps the date of the newest one, where its
  // absence from the page does mean that it is gone.
  older.created_at = "2000-01-01T00:00:00Z";
  ChannelPostDTO vanished = loaded.back();
  vanished.post_id = "vanished";
  loaded.insert(loaded.begin(), older);
  loaded.push_back(vanished);
  state.channels()->setChannelPosts({{id, loaded}});
  await(state.channels()->loadChannel(id, false));
  // Both extra posts are copies and keep their bodies. The first "post 1" is therefore the one
  // renamed "older", which the id check below confirms, and a vanished post that was kept would
  // show up as a second "post 3".
  EXPECT_EQ(bodies(state.channels()->channelPosts().at(id)),
            (std::vector<std::string>{"post 1", "post 1", "post 2", "post 3"}));
  EXPECT_EQ(state.channels()->channelPosts().at(id).front().post_id, "older");
}

TEST(ChannelState, ViewedReactionsDeletionAndInviteLinks) {
  ServerSession s;
  const std::string raw = seedChannel(s, "News", 2);
  const std::string id = lowercased(raw);
  AppState& state = s.state();
  await(state.channels()->refreshChannels());
  await(state.channels()->loadChannel(id, false));
  ChatThread row = state.channels()->channelThreads().at(0);
  // Starting from 2 tells the outcomes apart: lowering once gives 1, lowering twice would give 0.
  row.unreadCount = 2;
  state.channels()->setChannelThreads({row});
  const ChannelPostDTO first = state.channels()->channelPosts().at(id).at(0);

  // Viewed once per run: one request, the unread count lowered once.
  s.forget();
  // Nothing settles between the two calls, so the repeat has to be recognised from the first call
  // on, not from the server's answer.
  state.channels()->markChannelPostViewed(first);
  state.channels()->markChannelPostViewed(first);
  EXPECT_TRUE(s.settleUntil([&] { return !s.sent("PUT", "channels/posts/" + first.post_id + "/view").empty(); }));
  // settleUntil() returns at the first request. The extra settle gives a second one time to appear
  // before they are counted.
  s.settle();
  EXPECT_EQ(s.sent("PUT", "channels/posts/" + first.post_id + "/view").size(), 1u);
  EXPECT_EQ(state.channels()->channelThreads().at(0).unreadCount, 1);

  // A reaction changes the feed only with the server's copy; the same emoji
  // again takes it back.
  state.channels()->reactChannelPost(first, "🔥");
  EXPECT_FALSE(state.channels()->channelPosts().at(id).at(0).my_reaction);
  ASSERT_TRUE(s.settleUntil([&] { return state.channels()->channelPosts().at(id).at(0).my_reaction == "🔥"; }));
  s.forget();
  // The current copy from the feed is passed, because `first` was taken before the reaction and
  // has no my_reaction to take back.
  state.channels()->reactChannelPost(state.channels()->channelPosts().at(id).at(0), "🔥");
  ASSERT_TRUE(s.settleUntil([&] { return !state.channels()->channelPosts().at(id).at(0).my_reaction; }));
  const auto reactions = s.sent("PUT", "channels/posts/" + first.post_id + "/reaction");
  ASSERT_EQ(reactions.size(), 1u);
  // Taking a reaction back uses the same PUT with the emoji field left out, not a null value or a
  // DELETE.
  EXPECT_FALSE(reactions[0].json().contains("emoji"));

  s.server.injectFault("PUT", "/v1/channels/posts/*/reaction", 500);
  state.channels()->reactChannelPost(first, "👍");
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Реакция не прошла");
  EXPECT_TRUE(state.navigation()->toast()->subtitle.has_value());

  // Deletion shows at once and stays even when the server refuses it.
  s.server.injectFault("DELETE", "/v1/channels/posts/*", 500);
  // Two posts were seeded, so a size of 1 right after the call, before anything settles, shows
  // that the removal does not wait for the server.
  state.channels()->deleteChannelPost(first);
  EXPECT_EQ(state.channels()->channelPosts().at(id).size(), 1u);
  s.settle();
  EXPECT_EQ(state.channels()->channelPosts().at(id).size(), 1u);

  // Invite links go to the clipboard.
  state.channels()->copyChannelInvite(raw);
  // The link has to be made by the server first, so the clipboard is filled some time after the
  // call returns.
  ASSERT_TRUE(s.settleUntil([&] { return s.world.platform.clipboard.has_value(); }));
  EXPECT_TRUE(s.world.platform.clipboard->starts_with("plimo://channel-invite/"));
  EXPECT_EQ(state.navigation()->toast()->title, "Ссылка на канал скопирована");
  s.server.injectFault("POST", "/v1/channels/*/invites", 500);
  state.channels()->copyChannelInvite(raw);
  // The toast of the successful copy is still set at this point, so the wait has to compare the
  // title and not just look for a toast.
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast()->title == "Не удалось создать ссылку"; }));
}

TEST(ChannelState, EventsCloseThePaneOfADeletedPostAndReloadTheOpenChannel) {
  ServerSession s;
  const std::string raw = seedChannel(s, "News", 2);
  const std::string id = lowercased(raw);
  AppState& state = s.state();
  await(state.channels()->refreshChannels());
  await(state.channels()->loadChannel(id, false));
  const ChannelPostDTO post = state.channels()->channelPosts().at(id).at(1);
  // The channel is the selected thread and the pane shows the post about to be deleted, so the
  // event has to update the pane and the feed as well as ask the server again.
  state.navigation()->setSelectedThreadID(ThreadID("channel:" + id));
  state.channels()->setCommentsPane(CommentsPane{.postID = lowercased(post.post_id), .channelID = id});

  // A number where the channel id belongs: ignored.
  s.forget();
  state.channelEvent("channel_post_deleted", Json{{"channel_id", 7}, {"post_id", post.post_id}});
  s.settle();
  EXPECT_TRUE(s.sent().empty());
  EXPECT_EQ(state.channels()->channelPosts().at(id).size(), 2u);

  state.channelEvent("channel_post_deleted", Json{{"channel_id", raw}, {"post_id", post.post_id}});
  // These two checks run before anything settles: the pane closes and the post leaves the feed
  // from the event alone, without waiting for the reload.
  EXPECT_FALSE(state.channels()->commentsPane());
  EXPECT_EQ(state.channels()->channelPosts().at(id).size(), 1u);
  EXPECT_TRUE(s.settleUntil([&] { return !s.sent("GET", "channels/" + id + "/posts").empty(); }));
  // The channel list is refreshed along with the feed, and only once for the event.
  EXPECT_EQ(s.sent("GET", "channels").size(), 1u);
}

TEST(ChannelState, MutePinAndLeaveAChannelRow) {
  ServerSession s;
  const std::string raw = seedChannel(s, "News", 0);
  const std::string id = lowercased(raw);
  AppState& state = s.state();
  await(state.channels()->refreshChannels());
  const ThreadID thread("channel:" + id);

  // Muting changes the row at once and the request follows.
  state.chatList()->setMuted(thread, true);
  EXPECT_TRUE(state.channels()->channelThreads().at(0).isMuted);
  EXPECT_TRUE(s.settleUntil([&] { return !s.sent("PUT", "channels/" + id + "/mute").empty(); }));

  state.chatList()->setPinned(thread, true);
  EXPECT_TRUE(state.channels()->channelThreads().at(0).isPinned);
  // The stored array holds the lower-cased id, in the same form that the list test writes by hand.
  EXPECT_EQ(s.world.defaults.string(QStringLiteral("plimo.channels.pinned")),
            QString::fromStdString(Json::array({id}).dump()));
  state.chatList()->setPinned(thread, false);
  // Unpinning a channel that is not pinned must change nothing: the second call neither pins it
  // again nor leaves anything but an empty array.
  state.chatList()->setPinned(thread, false);
  EXPECT_EQ(s.world.defaults.string(QStringLiteral("plimo.channels.pinned")), QStringLiteral("[]"));

  state.navigation()->setSelectedThreadID(thread);
  state.channels()->leaveChannel(state.channels()->channelThreads().at(0));
  // The row and the selection go at once, before the leave request is seen. The selection has to
  // be cleared too, or it would name a thread that is no longer listed.
  EXPECT_TRUE(state.channels()->channelThreads().empty());
  EXPECT_FALSE(state.navigation()->selectedThreadID());
  // Leaving removes the row but keeps the channel's info entry, so code that reads channelInfo()
  // may find channels that have no row.
  EXPECT_EQ(state.channels()->channelInfo().count(id), 1u);
  EXPECT_TRUE(s.settleUntil([&] { return !s.sent("POST", "channels/" + id + "/leave").empty(); }));
}

// A channel the user has not joined (a link, a promotion) opens with a row of
// its own, named by the lower-cased id whatever case the link used; a second
// open selects that row without asking again; a channel the server does not
// know says so.
TEST(ChannelState, OpeningAChannelNotInTheListAddsItsRow) {
  ServerSession s;
  // The channel belongs to another account, so the signed-in user has not joined it.
  s.server.createUser("owner-user");
  s.server.hook("POST", "/test/channels",
                Json{{"channel_id", "news-1"}, {"name", "Новости"}, {"owner_user_id", "owner-user"},
                     {"description", "Главное за день"}});
  s.server.hook("POST", "/test/channels", Json{{"channel_id", "bare"}, {"name", "Без описания"}});
  s.forget();
  AppState& state = s.state();
  state.navigation()->setShowingLibrary(true);

  state.channels()->openChannel("News-1");
  // The library closes as soon as the channel is asked for. The selection follows only when the
  // details have arrived and the row exists.
  EXPECT_FALSE(state.navigation()->showingLibrary());
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->selectedThreadID() == ThreadID("channel:news-1"); }));
  EXPECT_EQ(s.sent("GET", "channels/news-1").size(), 1u);
  ASSERT_EQ(state.channels()->channelThreads().size(), 1u);
  const ChatThread& row = state.channels()->channelThreads()[0];
  EXPECT_EQ(row.id, ThreadID("channel:news-1"));
  EXPECT_EQ(row.kind, ThreadKind::channel);
  EXPECT_EQ(row.title, "Новости");
  EXPECT_EQ(row.lastMessagePreview, "Главное за день");
  EXPECT_EQ(row.unreadCount, 0);
  EXPECT_FALSE(row.isPinned || row.isMuted || row.isOnline);
  // selectedThread() gives the added row too, so the rest of the state can use a channel that was
  // not joined like a listed one.
  ASSERT_TRUE(state.selectedThread());
  EXPECT_EQ(state.selectedThread()->title, "Новости");

  // Listed now: selected at once, nothing fetched, no second row.
  s.forget();
  // The selection is cleared first, so the check after the second open cannot pass on the old
  // value.
  state.navigation()->setSelectedThreadID(std::nullopt);
  state.channels()->openChannel("news-1");
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("channel:news-1"));
  s.settle();
  EXPECT_TRUE(s.sent("GET", "channels/news-1").empty());
  EXPECT_EQ(state.channels()->channelThreads().size(), 1u);

  // Without a description the row says what it is, after the rows before it.
  state.channels()->openChannel("BARE");
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->selectedThreadID() == ThreadID("channel:bare"); }));
  ASSERT_EQ(state.channels()->channelThreads().size(), 2u);
  EXPECT_EQ(state.channels()->channelThreads()[1].lastMessagePreview, "Канал");

  state.channels()->openChannel("missing");
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Канал недоступен");
  // A failed open leaves the earlier selection and the rows as they were, and no row is added for
  // the unknown id.
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("channel:bare"));
  EXPECT_EQ(state.channels()->channelThreads().size(), 2u);
}

// The list refreshed while a channel the user has not joined is on screen (the
// session's first refresh answering late, a reconnect, a post in any channel):
// that channel keeps its row and stays selected; a channel looked at before
// and left for another chat is dropped, and joined channels come as listed.
TEST(ChannelState, ARefreshKeepsTheRowOfTheChannelOnScreenThatWasNotJoined) {
  ServerSession s;
  const std::string mine = seedChannel(s, "Своё", 0);
  s.server.createUser("owner-user");
  // Each id doubles as the name, which is why the title checked at the end is "news-1".
  for (const char* id : {"news-1", "old-1"})
    s.server.hook("POST", "/test/channels", Json{{"channel_id", id}, {"name", id}, {"owner_user_id", "owner-user"}});
  s.forget();
  AppState& state = s.state();
  const ThreadID news("channel:news-1");

  // Each open is waited for before the next step, so both rows exist and "news-1" is the channel
  // on screen when the refresh runs.
  state.channels()->openChannel("old-1");
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->selectedThreadID() == ThreadID("channel:old-1"); }));
  state.channels()->openChannel("News-1");
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->selectedThreadID() == news; }));

  await(state.channels()->refreshChannels());
  std::vector<std::string> rows;
  for (const ChatThread& row : state.channels()->channelThreads()) rows.push_back(row.id.rawValue());
  // The joined channel comes first and the kept row after it. "old-1" is missing because it was
  // neither joined nor selected.
  EXPECT_EQ(rows, (std::vector<std::string>{"channel:" + mine, "channel:news-1"}));
  EXPECT_EQ(state.navigation()->selectedThreadID(), news);
  ASSERT_TRUE(state.selectedThread());
  EXPECT_EQ(state.selectedThread()->title, "news-1");
}
