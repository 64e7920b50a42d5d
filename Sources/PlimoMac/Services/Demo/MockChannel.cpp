// The demo channel "news" that the channel scenes open: its list entry, base
// posts, poll post and details, written in the server's JSON shape and read
// through the channel transfer types. Its dates are fixed texts in September
// 2026; only the chat row's activity follows the clock.

#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"

namespace plimo::MockData {

namespace {

using namespace MockPeople;

// Decoding wrappers, as a reply holding a list would be read.
struct MockChannelList {
  std::vector<ChannelDTO> channels;
  static MockChannelList fromJson(const Json& j) { return {json::req<std::vector<ChannelDTO>>(j, "channels")}; }
};

struct MockPostList {
  std::vector<ChannelPostDTO> posts;
  static MockPostList fromJson(const Json& j) { return {json::req<std::vector<ChannelPostDTO>>(j, "posts")}; }
};

Json reaction(std::string_view emoji, int count) { return Json{{"emoji", emoji}, {"count", count}}; }

}  // namespace

Json channelListJson() {
  // Repeats post p3 of channelBasePostsJson(): the same id, date and view count, with the bare
  // headline as its body. Change the two together, or the list entry and the feed disagree.
  const Json latest{{"post_id", "p3"},
                    {"channel_id", channelID},
                    {"body", releaseHeadline},
                    {"created_at", "2026-09-28T18:00:00Z"},
                    {"view_count", 842}};
  const Json entry{{"channel_id", channelID},     {"name", channelTitle},       {"role", "owner"},
                   {"subscriber_count", 1'284},   {"description", channelDescription},
                   {"is_verified", true},         {"unread_count", 2},          {"created_at", "2026-09-01T10:00:00Z"},
                   {"muted", false},              {"latest_post", latest}};
  // The array has one entry, under the "channels" key that MockChannelList reads.
  return Json{{"channels", Json::array({entry})}};
}

Json channelBasePostsJson() {
  // Only this reaction carries the reacted_by_me key, so it is built apart and placed into p1
  // below.
  Json fire = reaction("🔥", 48);
  fire["reacted_by_me"] = true;
  const Json p1{{"post_id", "p1"},
                {"channel_id", channelID},
                {"body", "Групповые звонки теперь до 16 человек, с видео и приглашениями прямо из звонка."},
                {"created_at", "2026-09-27T12:00:00Z"},
                {"view_count", 1'203},
                {"reactions", Json::array({fire, reaction("👍", 17)})}};
  // The only base post with an updated_at, ten minutes after its created_at.
  const Json p2{{"post_id", "p2"},
                {"channel_id", channelID},
                {"body", "Папки чатов синхронизируются между телефоном и Mac."},
                {"created_at", "2026-09-28T09:30:00Z"},
                {"updated_at", "2026-09-28T09:40:00Z"},
                {"view_count", 956},
                {"reactions", Json::array({reaction("❤️", 12)})}};
  const Json file{{"kind", "file"},          {"id", "x"},
                  {"key", ""},               {"iv", ""},
                  {"mime", "application/pdf"}, {"byte_size", 2'400'000},
                  {"file_name", "Что нового 1.3.pdf"}};
  const Json p3{{"post_id", "p3"},
                {"channel_id", channelID},
                {"body", std::string(releaseHeadline) + ": сториз, видео в чатах, каналы. Обновится само."},
                {"created_at", "2026-09-28T18:00:00Z"},
                {"view_count", 842},
                {"media", Json::array({file})}};
  // Oldest first, from 27 September 12:00 to 28 September 18:00. channelScene() addresses these
  // posts by position (0, 1, 2), so a new or moved post shifts its edits to another post.
  return Json::array({p1, p2, p3});
}

Json channelPollPostJson() {
  // Poll id, question, mode and option p2-0 repeat those of "poll-2" in polls(), so a change
  // belongs in both places.
  const Json poll{{"kind", "poll"},
                  {"poll_id", "poll-2"},
                  {"question", "Какую тему ставим по умолчанию?"},
                  {"mode", "single"},
                  {"options", Json::array({Json{{"id", "p2-0"}, {"label", "Тёмная"}}})}};
  // Dated after p3, so appending it to the base posts keeps them in date order.
  return Json{{"post_id", "p4"},
              {"channel_id", channelID},
              {"body", "Помогите выбрать тему по умолчанию для новой версии."},
              {"created_at", "2026-09-29T10:00:00Z"},
              {"view_count", 318},
              {"reactions", Json::array({reaction("👍", 9)})},
              {"media", Json::array({poll})}};
}

// Name, role, subscriber count and description match the entry in channelListJson(). These details
// are decoded on their own, so nothing else keeps the two in step.
Json channelDetailsJson() {
  return Json{{"channel_id", channelID},
              {"name", channelTitle},
              {"role", "owner"},
              {"subscriber_count", 1'284},
              {"description", channelDescription},
              {"reaction_emojis", Json::array({"👍", "🔥", "❤️", "👏", "😁"})},
              {"already_member", true},
              {"is_verified", true},
              {"my_rights", Json::array({"post_messages", "edit_messages", "delete_messages"})}};
}

ChatThread channelThread(const ChannelDTO& channel, const MockTime& time) {
  ChatThread t;
  // The row id is the channel id behind "channel:", while channelSetup() selects by the constant
  // channelChat. Check the two against each other when either changes.
  t.id = ThreadID("channel:" + channel.id());
  t.kind = ThreadKind::channel;
  t.title = channel.name;
  // Fixed texts, whatever the record says: the row is the same in every scene.
  t.lastMessagePreview = std::string(releaseHeadline);
  t.lastActivity = time.ago(600);
  t.unreadCount = 2;
  return t;
}

// Three pieces are decoded separately: the channel list, the posts and the details. A failure in
// one leaves that piece unset and the others filled. The posts stay JSON until every scene edit is
// done, because channelScene() works on JSON.
MockChannelSetup channelSetup(const std::string& scene, const MockTime& time) {
  MockChannelSetup setup;
  if (scene == "channel-post") setup.focusPost = {std::string(channelID), "p1"};

  if (const auto list = mock::decode<MockChannelList>(channelListJson())) {
    setup.channels = list->channels;
    // Gives the optional an empty vector before the loop appends to it; when the list fails to
    // decode, it is never created here.
    setup.channelThreads.emplace();
    for (const ChannelDTO& channel : list->channels) setup.channelThreads->push_back(channelThread(channel, time));
  }

  Json posts = channelBasePostsJson();
  // The scene name matches none of the cases in channelScene(), so the next call leaves this
  // longer list alone.
  if (scene == "poll-channel") posts.push_back(channelPollPostJson());
  channelScene(scene, posts);
  // The posts decode as one reply: a single bad post loses the whole list, and lastPostLater then
  // keeps its default too.
  if (const auto decoded = mock::decode<MockPostList>(Json{{"posts", posts}})) {
    setup.posts = decoded->posts;
    setup.lastPostLater = scene == "channel-long";
  }

  // Has a value only for scenes whose name starts with "comments"; it does not depend on the posts
  // having decoded.
  setup.commentsPane = commentsPane(scene);
  setup.details = mock::decode<ChannelDetailsDTO>(channelDetailsJson());
  setup.select = ThreadID(channelChat);
  return setup;
}

}  // namespace plimo::MockData
