// Publishing channel posts with encrypted attachments and polls, and editing
// a post's text.

#include "PlimoCrypto/BlobCipher.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/MimeTypes.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <QImage>

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

std::string writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the upload that opens with `item`'s key and IV holds. The uploads of
// one post run side by side and reach the server in any order; a blob opens
// with its own key only.
std::optional<std::string> openedUpload(const std::vector<RecordedRequest>& uploads, const Json& item) {
  for (const RecordedRequest& upload : uploads) {
    try {
      const Bytes opened = BlobCipher::decryptAttachment(Bytes(upload.body.begin(), upload.body.end()),
                                                         item["key"].get<std::string>(), item["iv"].get<std::string>());
      return std::string(opened.begin(), opened.end());
    } catch (const crypto::PrimitiveError&) {
    }
  }
  return std::nullopt;
}

// A channel of the signed-in user, loaded into the state.
std::string ownChannel(ServerSession& s) {
  s.server.hook("POST", "/test/channels", Json{{"channel_id", "news"}, {"name", "News"}, {"owner_user_id", s.me.userId}});
  await(s.state().channels()->loadChannel("news", false));
  s.forget();
  return "news";
}

}  // namespace

TEST(ChannelPosts, MimeTypesByExtension) {
  EXPECT_EQ(mimeTypeByExtension("/x/a.png"), "image/png");
  EXPECT_EQ(mimeTypeByExtension("/x/a.PDF"), "application/pdf");
  EXPECT_EQ(mimeTypeByExtension("/x/README"), "application/octet-stream");
  EXPECT_EQ(mimeTypeByExtension("/x/a.zzzz"), "application/octet-stream");
}

TEST(ChannelPosts, FilesAreEncryptedUploadedAndPublishedWithThePoll) {
  ServerSession s;
  const std::string channel = ownChannel(s);
  AppState& state = s.state();
  const auto folder = s.world.folder.path();
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::blue);
  const std::string png = (folder / "photo.png").string();
  ASSERT_TRUE(image.save(QString::fromStdString(png)));
  const std::string plain = writeFile(folder / "README", "plain bytes");
  ChatPoll poll;
  poll.pollID = "poll-1";
  poll.question = "Куда?";
  poll.mode = "single";
  poll.options = {ChatPoll::Option{"o1", "Туда"}};

  state.channels()->publishChannelPost(channel, "  Новости \n", {png, plain}, {poll});
  ASSERT_TRUE(s.settleUntil([&] { return state.channels()->channelPosts().at(channel).size() == 1; }));
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("GET", "channels").empty(); }));  // the list follows

  const auto uploads = s.sent("POST", "attachments");
  ASSERT_EQ(uploads.size(), 2u);
  const Json created = s.sent("POST", "channels/news/posts").at(0).json();
  EXPECT_EQ(created["body"], "Новости");
  EXPECT_EQ(created["silent"], false);
  const Json& media = created["media"];
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(media[0]["kind"], "image");
  EXPECT_EQ(media[0]["mime"], "image/png");
  EXPECT_EQ(media[0]["width"], 40);
  EXPECT_EQ(media[0]["height"], 30);
  EXPECT_EQ(media[0]["file_name"], "photo.png");
  EXPECT_EQ(media[1]["kind"], "file");
  EXPECT_EQ(media[1]["mime"], "application/octet-stream");
  EXPECT_EQ(media[1]["byte_size"], 11);
  EXPECT_FALSE(media[1].contains("width"));
  EXPECT_EQ(media[2]["kind"], "poll");
  EXPECT_EQ(media[2]["poll_id"], "poll-1");
  EXPECT_FALSE(media[2].contains("id"));
  // Each upload opens with its item's key and IV to the file's bytes.
  EXPECT_EQ(openedUpload(uploads, media[0]), readFile(png));
  EXPECT_EQ(openedUpload(uploads, media[1]), readFile(plain));
  // The author's own post is never reported as viewed.
  const ChannelPostDTO post = state.channels()->channelPosts().at(channel).at(0);
  s.forget();
  state.channels()->markChannelPostViewed(post);
  s.settle();
  EXPECT_TRUE(s.sent().empty());

  // An edit sends the new text with the media unchanged.
  state.channels()->editChannelPost(post, "Исправлено");
  ASSERT_TRUE(s.settleUntil([&] { return state.channels()->channelPosts().at(channel).at(0).body == "Исправлено"; }));
  EXPECT_EQ(s.sent("PATCH", "channels/posts/" + post.post_id).at(0).json()["media"], media);
}

// A video that is not MPEG-4 goes as it was picked: its own bytes, type and
// name, with the size and length its container gives.
TEST(ChannelPosts, AVideoGoesAsPickedWithItsOwnTypeAndName) {
  if (!gstmedia::hasElement("vp8enc") || !gstmedia::hasElement("webmmux")) GTEST_SKIP() << "VP8 or WebM missing";
  ServerSession s;
  const std::string channel = ownChannel(s);
  AppState& state = s.state();
  const std::string clip = (s.world.folder.path() / "Прогулка.webm").string();
  const gstmedia::RunResult made = gstmedia::runToEos(
      "videotestsrc num-buffers=45 ! video/x-raw,width=320,height=240,framerate=30/1 ! vp8enc deadline=1 ! webmmux ! "
      "filesink location=" + gstmedia::quotedPath(QString::fromStdString(clip)),
      std::chrono::seconds(60));
  ASSERT_TRUE(made.ok) << made.error;

  state.channels()->publishChannelPost(channel, "Клип", {clip}, {});
  ASSERT_TRUE(s.settleUntil([&] { return state.channels()->channelPosts().at(channel).size() == 1; }));
  const Json item = s.sent("POST", "channels/news/posts").at(0).json()["media"].at(0);
  EXPECT_EQ(item["kind"], "video");
  EXPECT_EQ(item["mime"], "video/webm");
  EXPECT_EQ(item["file_name"], "Прогулка.webm");
  EXPECT_EQ(item["byte_size"], readFile(clip).size());
  EXPECT_EQ(item["width"], 320);
  EXPECT_EQ(item["height"], 240);
  EXPECT_NEAR(item["duration_ms"].get<double>(), 1500, 100);
  EXPECT_EQ(openedUpload(s.sent("POST", "attachments"), item), readFile(clip)) << "the picked file's own bytes";
}

TEST(ChannelPosts, NothingToPublishAndFailedAttachments) {
  ServerSession s;
  const std::string channel = ownChannel(s);
  AppState& state = s.state();
  const std::string file = writeFile(s.world.folder.path() / "a.txt", "x");

  state.channels()->publishChannelPost(channel, " \n\t ", {}, {});
  s.settle();
  EXPECT_TRUE(s.sent().empty());

  // Blank text with a file: a post without a body.
  state.channels()->publishChannelPost(channel, " \n ", {file}, {});
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("POST", "channels/news/posts").empty(); }));
  EXPECT_FALSE(s.sent("POST", "channels/news/posts").at(0).json().contains("body"));

  // A file that cannot be read is left out, and the user hears of it.
  s.forget();
  const std::string missing = (s.world.folder.path() / "missing.jpg").string();
  state.channels()->publishChannelPost(channel, "text", {file, missing}, {});
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Не все вложения отправлены");
  EXPECT_EQ(state.navigation()->toast()->subtitle, "1 из 2 файлов не загрузились");
  EXPECT_EQ(s.sent("POST", "channels/news/posts").at(0).json()["media"].size(), 1u);

  // Nothing left of the post: it is asked for all the same, without a body
  // and media, and the server's refusal is what the user reads.
  s.forget();
  state.channels()->publishChannelPost(channel, "", {missing}, {});
  ASSERT_TRUE(s.settleUntil([&] { return state.sending()->sendError().has_value(); }));
  EXPECT_TRUE(state.sending()->sendError()->starts_with("Пост не опубликован: ")) << *state.sending()->sendError();
  ASSERT_EQ(s.sent("POST", "channels/news/posts").size(), 1u);
  const Json empty = s.sent("POST", "channels/news/posts").at(0).json();
  EXPECT_FALSE(empty.contains("body"));
  EXPECT_EQ(empty["media"], Json::array());
  EXPECT_EQ(state.channels()->channelPosts().at(channel).size(), 2u) << "nothing new in the feed";

  // A refused post reports the reason.
  s.server.injectFault("POST", "/v1/channels/*/posts", 500, "down");
  state.sending()->setSendError(std::nullopt);
  state.channels()->publishChannelPost(channel, "text", {}, {});
  ASSERT_TRUE(s.settleUntil([&] { return state.sending()->sendError().has_value(); }));
  EXPECT_TRUE(state.sending()->sendError()->starts_with("Пост не опубликован: "));
}
