// Forwarding a message into another chat, saving an attachment where the user
// chooses, and copying a group's invite link.

#include "Harness/NetworkQuiet.h"
#include "PlimoMac/Services/Media/AttachmentName.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <fstream>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Runs forwarding, attachment saving and invite copying through the app state's parts and checks
// what comes out at the far end. Tests built on a StateWorld look at the messages handed to the
// engine or at files on disk, while those built on a ServerSession look at the requests the test
// server received. The actions start work that finishes later, so a test waits for the visible
// result before it reads counts or contents. The helper below reads a file as raw bytes and gives
// an empty string when the file can't be opened.
std::string savedFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Forwarding, DefaultSaveNames) {
  EXPECT_EQ(defaultSaveName(MessageKind::image, "image/jpeg"), "Фото.jpg");
  EXPECT_EQ(defaultSaveName(MessageKind::image, "image/png"), "Фото.png");
  EXPECT_EQ(defaultSaveName(MessageKind::file, "application/pdf"), "Файл.pdf");
  // The same mime type gives "jpg" for an image and "jpeg" for a file: a plain file keeps the
  // subtype as its extension.
  EXPECT_EQ(defaultSaveName(MessageKind::file, "image/jpeg"), "Файл.jpeg");
  EXPECT_EQ(defaultSaveName(MessageKind::file, ""), "Файл.bin");
  // With nothing after the slashes, the extension comes from the part before them. Only an
  // entirely empty type ends up as "bin".
  EXPECT_EQ(defaultSaveName(MessageKind::file, "text//"), "Файл.text");
  EXPECT_EQ(defaultSaveName(MessageKind::voice, "audio/mp4"), "Голосовое.m4a");
  EXPECT_EQ(defaultSaveName(MessageKind::videoCircle, "video/mp4"), "Видеосообщение.mp4");
}

TEST(Forwarding, TextsAndPollsGoAsNewMessagesOfTheUser) {
  StateWorld world;
  AppState& state = world.bootSignedIn("me-user");
  // Only Anna's chat is listed. The poll further down goes to an id with no row here and must be
  // sent all the same.
  state.chatList()->setThreads({ChatThread{.id = ThreadID("peer:anna"), .kind = ThreadKind::peer, .title = "Анна"}});

  ChatMessage text = message("m1", "peer:bob", 1, false, "привет", std::string("bob"));
  state.sending()->forward(text, ThreadID("peer:anna"));
  // Read with no wait in between, so the notice has to be up by the time forward returns.
  EXPECT_EQ(state.navigation()->toast()->title, "Переслано");
  EXPECT_EQ(state.navigation()->toast()->subtitle, "Анна");

  ChatMessage poll = message("m2", "peer:bob", 1, false, "Куда?", std::string("bob"));
  poll.poll = ChatPoll{.pollID = "p1", .question = "Куда?", .mode = "single", .options = {{"o1", "Туда"}}};
  state.sending()->forward(poll, ThreadID("peer:unknown"));

  // An assertion rather than an expectation, because the lines below index both entries. Their
  // order is the order of the two forwards.
  ASSERT_TRUE(waitUntil([&] { return world.engine->sent.size() == 2u; }));
  EXPECT_EQ(world.engine->sent[0].payload.body, "привет");
  EXPECT_FALSE(world.engine->sent[0].payload.reply);
  EXPECT_EQ(world.engine->sent[1].thread, ThreadID("peer:unknown"));
  EXPECT_EQ(world.engine->sent[1].payload.kind, PayloadKind::poll);
}

// Into a channel a forward is a post of the channel, made by its own
// publishing, where the user may post; where not, a notice and nothing
// else. No chat message goes out, and the channel never becomes a chat.
TEST(Forwarding, IntoAChannelAPostWhereTheUserMayPostAndANoticeWhereNot) {
  ServerSession s;
  s.server.createAccount("u-other");
  // The two channels differ in ownership: the user owns "own" and merely subscribes to "their",
  // which decides where a post is allowed.
  s.server.hook("POST", "/test/channels", Json{{"channel_id", "own"}, {"name", "Своё"}, {"owner_user_id", s.me.userId}});
  s.server.hook("POST", "/test/channels",
                Json{{"channel_id", "their"},
                     {"name", "Чужое"},
                     {"owner_user_id", "u-other"},
                     {"subscriber_ids", Json::array({s.me.userId})}});
  AppState& state = s.state();
  await(state.channels()->refreshChannels());
  ASSERT_EQ(state.channels()->channelThreads().size(), 2u);
  // Drops the requests recorded so far, so the counts below start from zero.
  s.forget();
  // Queries the request log afresh on each call, which lets the waits poll it. The log isn't
  // cleared again, so the count for "own" climbs 1, 2, 3 through the test.
  const auto posts = [&](const std::string& channel) { return s.sent("POST", "channels/" + channel + "/posts"); };

  // A text, into a channel whose details were never loaded: they are asked
  // for first.
  state.sending()->forward(message("m1", "peer:bob", 1, false, "привет каналу", std::string("bob")), ThreadID("channel:own"));
  ASSERT_TRUE(s.settleUntil([&] { return posts("own").size() == 1; }));
  EXPECT_EQ(posts("own")[0].json()["body"], "привет каналу");
  EXPECT_EQ(s.sent("GET", "channels/own").size(), 1u);
  EXPECT_EQ(state.navigation()->toast()->title, "Переслано");
  EXPECT_EQ(state.navigation()->toast()->subtitle, "Своё");

  // A picture: uploaded anew and posted under the name it is forwarded with.
  MediaRef media{.blobID = "blob-1", .mime = "image/png"};
  // The picture's bytes are put where the media loader caches this blob, since the test gives the
  // server no "blob-1" to download.
  const std::filesystem::path cached = state.mediaLoader().cacheURL(media).toStdString();
  std::filesystem::create_directories(cached.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // forward reads them.
  std::ofstream(cached, std::ios::binary) << "picture";
  ChatMessage photo = message("m2", "peer:bob", 2);
  photo.kind = MessageKind::image;
  photo.media = media;
  state.sending()->forward(photo, ThreadID("channel:own"));
  ASSERT_TRUE(s.settleUntil([&] { return posts("own").size() == 2; }));
  const Json item = posts("own")[1].json()["media"].at(0);
  EXPECT_EQ(item["kind"], "image");
  EXPECT_EQ(item["mime"], "image/png");
  // The posted name is a Latin one built from kind and type, not the "Фото.png" offered when
  // saving.
  EXPECT_EQ(item["file_name"], "photo.png");
  EXPECT_EQ(s.sent("POST", "attachments").size(), 1u);

  // A poll: the same poll, as the post's poll.
  ChatMessage poll = message("m4", "peer:bob", 4, false, "Куда?", std::string("bob"));
  poll.poll = ChatPoll{.pollID = "p1", .question = "Куда?", .mode = "single", .options = {{"o1", "Туда"}}};
  state.sending()->forward(poll, ThreadID("channel:own"));
  ASSERT_TRUE(s.settleUntil([&] { return posts("own").size() == 3; }));
  const Json pollItem = posts("own")[2].json()["media"].at(0);
  EXPECT_EQ(pollItem["kind"], "poll");
  EXPECT_EQ(pollItem["poll_id"], "p1");

  // Where the user only reads: told so, and nothing is posted.
  state.sending()->forward(message("m3", "peer:bob", 3, false, "и сюда", std::string("bob")), ThreadID("channel:their"));
  // The notice of an earlier forward is still showing, so the wait looks for the new title and not
  // just for any notice.
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast()->title == "Не удалось переслать"; }));
  EXPECT_EQ(state.navigation()->toast()->subtitle, "В этом канале вы не можете публиковать посты.");
  EXPECT_TRUE(state.navigation()->toast()->problem);
  // An empty list proves something only after pending work has run out; checked at once, it could
  // mean the post was still on its way.
  s.settle();
  EXPECT_TRUE(posts("their").empty());

  // A text sent straight at a channel goes nowhere.
  state.sending()->sendText("напрямую", ThreadID("channel:own"));
  s.settle();
  // Covers the whole test: neither the forwards nor the direct text reached the engine.
  EXPECT_TRUE(s.world.engine->sent.empty());
  EXPECT_FALSE(state.chatList()->threadsModel()->indexOf(ThreadID("channel:own")));
  EXPECT_FALSE(state.messageState()->hasMessageList(ThreadID("channel:own")));
  EXPECT_EQ(posts("own").size(), 3u);
}

TEST(Forwarding, SavingReplacesTheChosenFileOnlyWithACompleteCopy) {
  StateWorld world;
  AppState& state = world.make();
  const auto folder = world.folder.path();
  MediaRef media{.blobID = "blob-1", .mime = "image/jpeg"};
  const std::filesystem::path cached = state.mediaLoader().cacheURL(media).toStdString();
  std::filesystem::create_directories(cached.parent_path());
  std::ofstream(cached, std::ios::binary) << "picture";
  ChatMessage photo = message("m1", "peer:bob", 1);
  photo.kind = MessageKind::image;
  photo.media = media;

  // Cancelled: nothing happens.
  state.mediaCopies()->saveMedia(photo);
  ASSERT_TRUE(waitForQuiet({}));
  // With no save choice set, the dialog counts as cancelled, but it was still opened with the
  // default name for a JPEG image.
  EXPECT_EQ(world.platform.suggestedNames, (std::vector<std::string>{"Фото.jpg"}));

  const auto target = folder / "saved.jpg";
  // Old contents make the replacement visible. The file exists all along, so the wait below
  // compares its text.
  std::ofstream(target) << "old";
  world.platform.saveChoice = target.string();
  state.mediaCopies()->saveMedia(photo);
  ASSERT_TRUE(waitUntil([&] { return savedFileText(target) == "picture"; }));

  // A copy that cannot be made leaves the old file and says so.
  world.platform.saveChoice = (folder / "no-such-folder" / "x.jpg").string();
  state.mediaCopies()->saveMedia(photo);
  // Relies on the successful save having raised no notice; otherwise this wait would end early and
  // the title check would fail.
  ASSERT_TRUE(waitUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось сохранить файл");
  EXPECT_EQ(savedFileText(target), "picture");
}

TEST(Forwarding, GroupInviteLinksGoToTheClipboard) {
  ServerSession s;
  s.server.hook("POST", "/test/groups", Json{{"group_id", "fam"}, {"members", Json::array({Json{{"user_id", s.me.userId}}})}});
  AppState& state = s.state();

  state.mediaCopies()->copyGroupInvite("fam");
  ASSERT_TRUE(s.settleUntil([&] { return s.world.platform.clipboard.has_value(); }));
  // Taken as a copy, because the next call overwrites the clipboard and the two links are then
  // compared.
  const std::string first = *s.world.platform.clipboard;
  EXPECT_TRUE(first.starts_with("plimo://group-invite/"));
  EXPECT_EQ(state.navigation()->toast()->title, "Ссылка-приглашение скопирована");
  EXPECT_EQ(state.navigation()->toast()->subtitle, "Отправьте её тому, кого хотите позвать");
  EXPECT_EQ(s.sent("POST", "groups/fam/invites").at(0).json(), (Json{{"max_uses", 100}}));

  state.mediaCopies()->copyGroupInvite("fam");
  // Each call yields a different link; an invite made earlier is not handed out again.
  ASSERT_TRUE(s.settleUntil([&] { return *s.world.platform.clipboard != first; }));

  s.server.injectFault("POST", "/v1/groups/*/invites", 500);
  state.mediaCopies()->copyGroupInvite("fam");
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast()->title == "Не удалось создать приглашение"; }));
  // The subtitle of the earlier success notice must not linger on the failure.
  EXPECT_FALSE(state.navigation()->toast()->subtitle);
}
