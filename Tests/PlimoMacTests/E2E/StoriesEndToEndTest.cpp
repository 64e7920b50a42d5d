// Stories end to end in the real window against the test server: the local
// contact publishes a picture and a short video (made here by GStreamer's
// test sources) from her phone; the server's live event brings her into the
// user's stories strip with an unseen ring; a click opens the viewer, which
// shows the picture with its caption, plays the video through the real
// media player to its end and closes; the server then holds both slides as
// seen by the user, and the strip's ring has turned to seen. A reply typed
// under the picture reaches her as a message quoting it, and once she takes
// her stories down she leaves the strip. A "video" of hers whose file is a
// picture never reaches the media player, which can hang the window on one.

#include "Support/WindowApp.h"
#include "PlimoMac/Views/Stories/StoryRing.h"
#include "../Media/Support/MediaFixtures.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Views/Stories/StoryViewer.h"
#include "TestMain/TestPaths.h"

#include <QFile>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

const StoryPerson* storyPerson(const AppState& state, const std::string& id) {
  const auto& people = state.stories()->storyPeople();
  const auto found = std::find_if(people.begin(), people.end(), [&id](const StoryPerson& p) { return p.id == id; });
  return found == people.end() ? nullptr : &*found;
}

std::size_t slidesOf(const AppState& state, const std::string& id) {
  const auto found = state.stories()->storyItems().find(id);
  return found == state.stories()->storyItems().end() ? 0 : found->second.size();
}

QByteArray clipFileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Types as a keyboard would: the space bar as the space key, letters of a
// Russian layout as text.
void typeStoryReply(QWindow* window, const QString& text) {
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, window, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_unknown, QString(c),
                        Qt::NoModifier);
}

// How many items of the window show exactly `text` now: a notice is drawn
// once, whatever is open.
int shownWithText(QQuickItem* root, const QString& text) {
  if (!root->isVisible() || root->opacity() <= 0) return 0;
  int count = root->property("text").toString() == text ? 1 : 0;
  for (QQuickItem* child : root->childItems()) count += shownWithText(child, text);
  return count;
}

bool canMakeVideo() {
  return gstmedia::hasElement("videotestsrc") && gstmedia::hasElement("x264enc") && gstmedia::hasElement("mp4mux") &&
         gstmedia::hasElement("avdec_h264");
}

}  // namespace

TEST(StoriesEndToEnd, TheContactsStoryAppearsPlaysAndIsMarkedViewed) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  const std::string anna = world.people().contactId;
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-XXXXXX"));

  // A two-second upright clip without sound, made now.
  const bool withVideo = canMakeVideo();
  QString clip;
  if (withVideo) {
    clip = makeClip(folder.filePath(QStringLiteral("clip.mp4")),
                    ClipSpec{.width = 180, .height = 320, .frames = 60, .audio = false, .pattern = "ball",
                             .muxer = "mp4mux"});
    ASSERT_FALSE(clipFileBytes(clip).isEmpty());
  }

  WindowApp app(server, folder, computer);
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  ASSERT_TRUE(waitUntil([&] { return app.window->isExposed() && app.state->api() != nullptr; }, 15000));
  ASSERT_TRUE(waitUntil([&] { return app.item("sidebar") != nullptr; }, 15000));
  // Booted: the strip holds the user's own entry only.
  ASSERT_TRUE(waitUntil([&] { return storyPerson(*app.state, "me") != nullptr; }, 15000));
  EXPECT_EQ(storyPerson(*app.state, anna), nullptr);

  // She posts; the server's live event, not a poll, brings her in. The
  // server tells open sockets only, so she posts once the computer's is.
  ASSERT_TRUE(server.socketOpen(computer.deviceId));
  await(world.publishContactStory(LocalWorld::storyPicture(), "image/png", "evening.png", "image", std::nullopt,
                                  std::string("Вечер у моря")));
  if (withVideo) await(world.publishContactStory(clipFileBytes(clip), "video/mp4", "clip.mp4", "video", 2000));
  const std::size_t slides = withVideo ? 2 : 1;
  ASSERT_TRUE(waitUntil([&] { return slidesOf(*app.state, anna) == slides; }, 15000));
  ASSERT_NE(storyPerson(*app.state, anna), nullptr);
  EXPECT_TRUE(storyPerson(*app.state, anna)->hasUnseen);

  // Her chat, once open, wears the strip's ring round her avatar in the
  // list, unseen.
  app.state->chatList()->openChat(RosterEntryDTO{.peer_user_id = anna, .display_name = world.people().contactName});
  const QString chatRow = QString::fromStdString("row-peer:" + anna);
  ASSERT_TRUE(waitUntil([&] { return app.shown(chatRow) != nullptr; }, 5000));
  const auto chatRing = [&] { return qobject_cast<StoryRing*>(findShownItem(app.shown(chatRow), "storyRing")); };
  ASSERT_TRUE(waitUntil([&] { return chatRing() != nullptr; }, 5000));
  EXPECT_TRUE(chatRing()->unseen());
  EXPECT_EQ(chatRing()->lineWidth(), 2);

  // The collapsed stack opens the strip, where her entry wears the unseen ring.
  ASSERT_TRUE(waitUntil([&] { return app.shown("storiesStack") != nullptr; }, 5000));
  ASSERT_TRUE(app.clickWhenStill("storiesStack"));
  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = app.shown("storiesRow")) != nullptr; }, 5000));
  const auto entry = [&] { return findShownItem(row, QString::fromStdString("story-" + anna)); };
  const auto ringUnseen = [&] { return entry()->property("unseen").toBool(); };
  ASSERT_TRUE(waitUntil([&] { return entry() != nullptr; }, 5000));
  EXPECT_TRUE(ringUnseen());
  spin(300);
  app.window->grabWindow().save(outputDir() + "/e2e-stories-strip.png");

  // Her stories open in the viewer on the picture, with its caption.
  ASSERT_TRUE(app.clickWhenStill(entry()));
  QQuickItem* viewer = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (viewer = app.shown("storyViewer")) != nullptr; }, 5000));
  auto* logic = qobject_cast<StoryViewerLogic*>(viewer->property("logic").value<QObject*>());
  ASSERT_NE(logic, nullptr);
  EXPECT_EQ(logic->name().toStdString(), world.people().contactName);
  ASSERT_TRUE(waitUntil([&] { return logic->kind() == "photo" && !logic->image().isNull(); }, 10000));
  EXPECT_EQ(logic->image().size(), QSize(360, 640));
  EXPECT_EQ(logic->caption().toStdString(), "Вечер у моря");
  EXPECT_NE(app.shown("storyCaption"), nullptr);
  EXPECT_EQ(app.shown("storyLoading"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return logic->progress() > 0; }, 5000));
  const std::string pictureId = app.state->stories()->storyItems().at(anna).front().id;

  // A reaction is confirmed by one notice, the window's, over the viewer.
  const QString heart = QString::fromUtf8("\u2764\uFE0F");
  const QString reacted = QStringLiteral("Реакция ") + heart + QStringLiteral(" отправлена");
  ASSERT_TRUE(app.clickWhenStill("storyReaction"));
  ASSERT_TRUE(waitUntil([&] { return app.text("toastTitle") == reacted.toStdString(); }, 5000));
  EXPECT_EQ(shownWithText(app.window->contentItem(), reacted), 1);

  // A reply typed under the picture holds the slide, spaces and all, and
  // Return sends it and lets the slide run again.
  ASSERT_TRUE(app.clickWhenStill("storyReply"));
  ASSERT_TRUE(waitUntil([&] { return logic->paused(); }, 3000));
  typeStoryReply(app.window, QStringLiteral("Очень красиво"));
  EXPECT_TRUE(logic->paused());
  spin(200);
  app.window->grabWindow().save(outputDir() + "/e2e-story-photo.png");
  QTest::keyClick(app.window, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return app.text("toastTitle") == "Ответ отправлен"; }, 5000));
  EXPECT_EQ(shownWithText(app.window->contentItem(), QStringLiteral("Ответ отправлен")), 1);
  spin(300);
  app.window->grabWindow().save(outputDir() + "/e2e-story-replied.png");
  EXPECT_FALSE(logic->paused());

  if (withVideo) {
    // Five seconds on, the video plays through the media player; its bar
    // follows the playback.
    ASSERT_TRUE(waitUntil([&] { return logic->index() == 1; }, 15000));
    EXPECT_EQ(logic->kind().toStdString(), "video");
    ASSERT_TRUE(waitUntil([&] { return logic->hasPlayer(); }, 10000));
    // Its decoded frames reach the card's picture.
    auto* sink = logic->videoOutput()->property("videoSink").value<QVideoSink*>();
    ASSERT_NE(sink, nullptr);
    QSize frameSize;
    const QMetaObject::Connection frames = QObject::connect(
        sink, &QVideoSink::videoFrameChanged, sink, [&frameSize](const QVideoFrame& frame) { frameSize = frame.size(); });
    const bool played = waitUntil([&] { return frameSize.isValid() && logic->progress() > 0.2; }, 15000);
    QObject::disconnect(frames);
    ASSERT_TRUE(played);
    EXPECT_EQ(frameSize, QSize(180, 320));
    EXPECT_EQ(app.shown("storyLoading"), nullptr);
    app.window->grabWindow().save(outputDir() + "/e2e-story-video.png");
  }

  // At the end of her last slide the viewer closes: there is no one after her.
  ASSERT_TRUE(waitUntil([&] { return !app.state->stories()->storiesViewerUserID().has_value(); }, 20000));

  // The server holds every slide as seen by the user, and the strip, brought
  // up to date from it, shows her ring as seen.
  const auto feed = await(app.state->api()->storiesFeed());
  ASSERT_EQ(feed.size(), 1u);
  ASSERT_EQ(feed[0].slides.size(), slides);
  for (const auto& slide : feed[0].slides) EXPECT_TRUE(slide.viewed_at.has_value()) << slide.id;
  EXPECT_TRUE(feed[0].viewed_at.has_value());
  ASSERT_TRUE(waitUntil([&] { return entry() && !ringUnseen(); }, 5000));
  EXPECT_FALSE(storyPerson(*app.state, anna)->hasUnseen);
  // So does the ring of her chat in the list.
  EXPECT_TRUE(waitUntil([&] { return chatRing() && !chatRing()->unseen(); }, 5000));

  // Her phone opens the reply as a message quoting her picture.
  const auto replyFromUser = [&]() -> std::optional<MessagePayload> {
    for (const MessagePayload& payload : world.payloadsFromUser())
      if (payload.body == "Очень красиво") return payload;
    return std::nullopt;
  };
  for (int turn = 0; turn < 60 && !replyFromUser(); ++turn) {
    await(world.step());
    spin(150);
  }
  const auto reply = replyFromUser();
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->reply.has_value());
  EXPECT_EQ(reply->reply->previewKind, "story");
  EXPECT_EQ(reply->reply->toMessageId, "story:" + anna + ":" + pictureId);

  // She takes her stories down: the live event clears her from the strip.
  for (const auto& slide : feed[0].slides) await(world.deleteContactStory(slide.id));
  ASSERT_TRUE(waitUntil([&] { return storyPerson(*app.state, anna) == nullptr; }, 15000));
  EXPECT_TRUE(waitUntil([&] { return entry() == nullptr; }, 5000));
  // Without the encoders the video slide was never checked: say so.
  if (!withVideo) GTEST_SKIP() << "the video slide was not checked: x264enc, mp4mux or avdec_h264 is missing";
}

// She posts a picture as a video story, then a picture: the video slide's
// file comes, gets no player and leaves the card empty and still, and the
// right arrow key moves on to the picture.
TEST(StoriesEndToEnd, AVideoStoryWhoseFileIsAPictureGetsNoPlayerAndTheUserMovesOn) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  const std::string anna = world.people().contactId;
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-XXXXXX"));

  WindowApp app(server, folder, computer);
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  ASSERT_TRUE(waitUntil([&] { return app.window->isExposed() && app.state->api() != nullptr; }, 15000));
  ASSERT_TRUE(waitUntil([&] { return storyPerson(*app.state, "me") != nullptr; }, 15000));
  ASSERT_TRUE(server.socketOpen(computer.deviceId));
  await(world.publishContactStory(LocalWorld::storyPicture(), "video/mp4", "clip.mp4", "video", 2000));
  await(world.publishContactStory(LocalWorld::storyPicture(), "image/png", "evening.png", "image"));
  ASSERT_TRUE(waitUntil([&] { return slidesOf(*app.state, anna) == 2; }, 15000));

  ASSERT_TRUE(app.clickWhenStill("storiesStack"));
  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = app.shown("storiesRow")) != nullptr; }, 5000));
  QQuickItem* entry = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] { return (entry = findShownItem(row, QString::fromStdString("story-" + anna))) != nullptr; }, 5000));
  ASSERT_TRUE(app.clickWhenStill(entry));
  QQuickItem* viewer = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (viewer = app.shown("storyViewer")) != nullptr; }, 5000));
  auto* logic = qobject_cast<StoryViewerLogic*>(viewer->property("logic").value<QObject*>());
  ASSERT_NE(logic, nullptr);
  ASSERT_EQ(logic->kind().toStdString(), "video");

  // Its file is here once the loading indicator goes; no player took it.
  ASSERT_TRUE(waitUntil([&] { return app.shown("storyLoading") == nullptr; }, 10000));
  EXPECT_FALSE(logic->hasPlayer());
  EXPECT_EQ(app.shown("storyVideo"), nullptr);
  EXPECT_EQ(logic->progress(), 0);
  ASSERT_TRUE(waitUntil([&] { return viewer->parentItem()->opacity() == 1; }, 5000));  // faded in
  app.window->grabWindow().save(outputDir() + "/e2e-story-picture-as-video.png");

  QTest::keyClick(app.window, Qt::Key_Right);
  ASSERT_TRUE(waitUntil([&] { return logic->kind() == "photo" && !logic->image().isNull(); }, 10000));
  EXPECT_EQ(logic->index(), 1);
}
