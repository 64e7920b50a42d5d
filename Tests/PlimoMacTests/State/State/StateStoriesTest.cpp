// Stories: the slides as the state holds them, the strip's order and seen
// state from the server's feed and the own archive, the media cache, and the
// viewer's actions; and publishing a picture as a story, a phone's photo
// (made at test time) included.

#include "../../Media/Support/MediaFixtures.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <QThread>

#include <fstream>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

StorySlideDTO slide(std::string kind, std::optional<std::int64_t> durationMs = std::nullopt,
                    std::string createdAt = "2026-09-29T12:00:00Z") {
  StorySlideDTO s;
  s.id = "s1";
  s.media_hash = "h";
  s.kind = std::move(kind);
  s.duration_ms = durationMs;
  s.created_at = std::move(createdAt);
  s.expires_at = "2026-09-30T12:00:00Z";
  return s;
}

// A story of `owner` published through the server's API. It returns in a
// later millisecond than the story was stamped in: the app reads story times
// to the millisecond, so the next story published is newer to it, not equal.
void publishAs(ServerSession& s, const TestDevice& owner, const std::string& picture) {
  APIClient api(ServerConfig(s.server.apiBase(), s.server.wsURL()));
  api.setDeviceToken(owner.token);
  await(api.publishStory(Bytes(picture.begin(), picture.end()), "image/jpeg", "story.jpg", "image", std::nullopt,
                         std::nullopt));
  const qint64 answered = QDateTime::currentMSecsSinceEpoch();
  while (QDateTime::currentMSecsSinceEpoch() <= answered) QThread::yieldCurrentThread();
}

std::vector<std::string> people(const AppState& state) {
  std::vector<std::string> out;
  for (const auto& p : state.stories()->storyPeople()) out.push_back(p.id + (p.hasUnseen ? "*" : ""));
  return out;
}

}  // namespace

TEST(StoryItems, DurationsViewedStateAndMusic) {
  const Date now = Date::sinceUnixEpoch(1'800'000'000);
  EXPECT_EQ(StoriesState::item(slide("video"), std::nullopt, false, now).duration, 15);
  EXPECT_EQ(StoriesState::item(slide("video", 8500), std::nullopt, false, now).duration, 8.5);
  EXPECT_EQ(StoriesState::item(slide("video", -4), std::nullopt, false, now).duration, 15);
  EXPECT_EQ(StoriesState::item(slide("image", 8500), std::nullopt, false, now).duration, 5);
  EXPECT_EQ(StoriesState::item(slide("VIDEO"), std::nullopt, false, now).kind, StoryItem::Kind::photo);
  EXPECT_EQ(StoriesState::item(slide("image", {}, "garbage"), std::nullopt, false, now).createdAt, now);

  // A ring seen at or after the slide's time marks it viewed.
  EXPECT_TRUE(StoriesState::item(slide("image"), "2026-09-29T12:00:00Z", false, now).viewed);
  EXPECT_FALSE(StoriesState::item(slide("image"), "2026-09-29T11:59:59Z", false, now).viewed);
  EXPECT_FALSE(StoriesState::item(slide("image"), "garbage", false, now).viewed);
  EXPECT_TRUE(StoriesState::item(slide("image"), std::nullopt, true, now).viewed);
  StorySlideDTO seen = slide("image");
  seen.viewed_at = "2026-01-01T00:00:00Z";
  EXPECT_TRUE(StoriesState::item(seen, std::nullopt, false, now).viewed);

  StorySlideDTO song = slide("image");
  song.music = StorySlideDTO::Music{"Song", std::string("Band")};
  EXPECT_EQ(StoriesState::item(song, std::nullopt, false, now).music, "Band — Song");
  song.music->artist.reset();
  EXPECT_EQ(StoriesState::item(song, std::nullopt, false, now).music, "Song");
}

TEST(Stories, StripOrderViewedRingsMediaCacheAndReactions) {
  ServerSession s;
  const TestDevice anna = s.server.createAccount("anna");
  const TestDevice bob = s.server.createAccount("bob");
  publishAs(s, anna, "anna-1");
  publishAs(s, bob, "bob-1");
  s.forget();
  AppState& state = s.state();
  state.names()->setKnownNames({{"anna", "Анна"}});

  await(state.refreshStories());
  // "me" first even without own stories; then the newest unseen first.
  EXPECT_EQ(people(state), (std::vector<std::string>{"me", "bob*", "anna*"}));
  EXPECT_TRUE(state.stories()->storyItems().at("me").empty());
  EXPECT_TRUE(state.stories()->hasAnyStories());
  EXPECT_EQ(state.stories()->storyPeople()[2].name, "Анна");
  EXPECT_EQ(state.stories()->storyPeople()[1].name, "Контакт");
  EXPECT_EQ(state.stories()->storyRing(ChatThread{.id = ThreadID("peer:ANNA")}), true);
  EXPECT_FALSE(state.stories()->storyRing(ChatThread{.id = ThreadID("group:anna")}));

  // Viewing the last unseen item clears the ring; again sends nothing.
  const std::string item = state.stories()->storyItems().at("bob").at(0).id;
  state.stories()->markStoryViewed("bob", item);
  EXPECT_FALSE(state.stories()->storyPeople()[1].hasUnseen);
  EXPECT_EQ(state.stories()->storyRing(ChatThread{.id = ThreadID("peer:bob")}), false);
  state.stories()->markStoryViewed("bob", item);
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("POST", "stories/items/" + item + "/view").empty(); }));
  s.settle();
  EXPECT_EQ(s.sent("POST", "stories/items/" + item + "/view").size(), 1u);
  await(state.refreshStories());
  EXPECT_EQ(people(state), (std::vector<std::string>{"me", "anna*", "bob"}));

  // The media file is downloaded once, then read from the cache.
  s.forget();
  const auto file = await(state.stories()->storyFile("anna", state.stories()->storyItems().at("anna").at(0).id));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->ends_with(".jpg"));
  EXPECT_EQ(await(state.stories()->storyFile("anna", state.stories()->storyItems().at("anna").at(0).id)), file);
  EXPECT_EQ(s.sent().size(), 1u);
  EXPECT_FALSE(await(state.stories()->storyFile("anna", "no-such-item")));
  // A media hash that is not one plain name is never fetched or written.
  auto items = state.stories()->storyItems();
  StoryItem odd;
  odd.id = "odd";
  odd.mediaHash = "../escape";
  items["anna"].push_back(odd);
  state.stories()->setStoryItems(items);
  EXPECT_FALSE(await(state.stories()->storyFile("anna", "odd")));
  EXPECT_EQ(s.sent().size(), 1u);

  // A new reaction is also a reply in the chat; the same emoji takes it back
  // without a message.
  const std::string annaItem = state.stories()->storyItems().at("anna").at(0).id;
  state.stories()->reactToStory("anna", annaItem, "🔥");
  EXPECT_EQ(state.stories()->storyItems().at("anna").at(0).myReaction, "🔥");
  ASSERT_TRUE(s.settleUntil([&] { return s.world.engine->sent.size() == 1u; }));
  const auto& reply = s.world.engine->sent[0];
  EXPECT_EQ(reply.thread, ThreadID("peer:anna"));
  ASSERT_TRUE(reply.payload.reply);
  EXPECT_EQ(reply.payload.reply->toMessageId, "story:anna:" + annaItem);
  EXPECT_EQ(reply.payload.reply->previewBody, "История");
  EXPECT_EQ(reply.payload.reply->authorName, "Анна");
  EXPECT_EQ(state.chatList()->threadRows().front().title, "Анна");
  state.stories()->reactToStory("anna", annaItem, "🔥");
  EXPECT_FALSE(state.stories()->storyItems().at("anna").at(0).myReaction);
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("DELETE", "stories/items/" + annaItem + "/react").empty(); }));
  s.settle();
  EXPECT_EQ(s.world.engine->sent.size(), 1u);
  EXPECT_EQ(s.sent("POST", "stories/items/" + annaItem + "/react").at(0).json(), (Json{{"emoji", "🔥"}}));
}

TEST(Stories, APictureIsPublishedAsJpegAndTheOwnListFollows) {
  ServerSession s;
  AppState& state = s.state();
  const std::string picture = (s.world.folder.path() / "shot.png").string();
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(picture)));

  // A cancelled panel does nothing.
  state.stories()->pickAndPublishStory();
  s.settle();
  EXPECT_FALSE(state.stories()->storyUploading());
  EXPECT_FALSE(state.navigation()->toast());
  EXPECT_EQ(s.world.platform.panelMessages.back(), "Фото или видео для истории (видео до 60 секунд)");

  s.world.platform.mediaChoice = picture;
  state.stories()->pickAndPublishStory();
  ASSERT_TRUE(s.settleUntil([&] { return state.stories()->storyUploading(); }));
  ASSERT_TRUE(s.settleUntil([&] { return !state.stories()->storyUploading(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "История опубликована");
  // The refresh ended before the flag went down.
  ASSERT_EQ(state.stories()->storyItems().at("me").size(), 1u);
  const auto upload = s.sent("POST", "stories");
  ASSERT_EQ(upload.size(), 1u);
  EXPECT_TRUE(upload[0].body.contains("filename=\"story.jpg\"\r\nContent-Type: image/jpeg"));
  EXPECT_TRUE(upload[0].body.contains(QByteArray("\r\n\r\n\xFF\xD8", 6)));

  // Deleting the last own story closes the viewer.
  state.stories()->setStoriesViewerUserID(std::string("me"));
  state.stories()->deleteStory(state.stories()->storyItems().at("me").at(0).id);
  EXPECT_TRUE(state.stories()->storyItems().at("me").empty());
  EXPECT_FALSE(state.stories()->storiesViewerUserID());

  // A file that is no picture fails with the toast.
  const std::string junk = (s.world.folder.path() / "notes.xyz").string();
  { std::ofstream(junk) << "not an image"; }
  s.world.platform.mediaChoice = junk;
  state.stories()->pickAndPublishStory();
  ASSERT_TRUE(s.settleUntil([&] {
    return state.navigation()->toast() && state.navigation()->toast()->title == "Не удалось опубликовать историю";
  }));
  EXPECT_FALSE(state.stories()->storyUploading());
}

// A phone's photo of 48.8 megapixels goes as a story whole, as JPEG.
TEST(Stories, APhonesPhotoIsPublishedWhole) {
  ServerSession s;
  AppState& state = s.state();
  const QString photo = makePhoto(QString::fromStdString((s.world.folder.path() / "phone.jpg").string()), 8064, 6048);
  s.world.platform.mediaChoice = photo.toStdString();
  state.stories()->pickAndPublishStory();
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast().has_value(); }, 60000));
  EXPECT_EQ(state.navigation()->toast()->title, "История опубликована");
  const auto upload = s.sent("POST", "stories");
  ASSERT_EQ(upload.size(), 1u);
  const qsizetype jpeg = upload[0].body.indexOf(QByteArray("\r\n\r\n\xFF\xD8", 6));
  ASSERT_GE(jpeg, 0);
  QByteArray sent = upload[0].body.mid(jpeg + 4);
  QBuffer buffer(&sent);
  buffer.open(QIODevice::ReadOnly);
  EXPECT_EQ(QImageReader(&buffer, "jpeg").size(), QSize(8064, 6048));
}
