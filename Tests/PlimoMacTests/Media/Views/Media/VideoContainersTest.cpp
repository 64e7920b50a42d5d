// Videos in the containers and MPEG-4 brands that the desktop's content
// types leave unnamed (Matroska, WebM named only as Matroska's kin, MPEG-4
// files whose major brand is "iso5", "iso6" or "avc1"), made here by
// GStreamer, play wherever the window shows a video: muted in place as a
// round video, in the viewer opened from the chat, and as a contact's
// story. Only a picture is kept from the player, whatever its name says.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/OpeningPlayers.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Views/Media/CirclePlayer.h"
#include "PlimoMac/Views/Media/CircleSlot.h"
#include "PlimoMac/Views/Stories/StoryViewer.h"
#include "Support/ItemSearch.h"
#include "Support/MediaFixtures.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <functional>

namespace plimo::test::videocontainers {

using namespace std::chrono_literals;

namespace {

// The test shows the root view itself, not single players, so each video is reached by the clicks
// a user would make. What it displays comes from the `appState` handed to show().
const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

// The `u-anna` part recurs below as the messages' user, the story person's id and the key of her
// slides. These have to agree, or the story items would belong to nobody in the list.
const ThreadID kAnna("peer:u-anna");

// One row of the parameter table. `name` becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores; `make` writes the video to the path it is given.
struct Container {
  const char* name;
  // The file's name as the sender gave it, and the type the sender said.
  const char* file;
  const char* mime;
  std::function<void(const QString&)> make;
};

// Two seconds of a moving ball, without sound.
ClipSpec ball(const char* muxer) {
  // 60 frames at 30 a second give the two seconds that the round message and the story slide state
  // below.
  return ClipSpec{.width = 320, .height = 180, .frames = 60, .audio = false, .pattern = "ball", .muxer = muxer};
}

// The brand is replaced once the muxer has finished the file. Four bytes are overwritten in place,
// so the boxes and offsets after them stay valid. The array of five is four letters and the
// terminator.
void mp4Branded(const QString& path, const char (&brand)[5]) {
  makeClip(path, ball("mp4mux"));
  rebrandMp4(path, brand);
}

// Built on the first call, so it is ready whenever the suite's registration asks for it. The rows
// hold functions and not files: nothing is encoded until a test calls `make`.
const std::vector<Container>& containers() {
  static const std::vector<Container> all{
      {"Matroska", "clip.mkv", "video/x-matroska", [](const QString& path) { makeClip(path, ball("matroskamux")); }},
      {"WebM", "clip.webm", "video/webm", [](const QString& path) { makeWebm(path, 60); }},
      {"Mp4Iso5", "clip.mp4", "video/mp4", [](const QString& path) { mp4Branded(path, "iso5"); }},
      {"Mp4Iso6", "clip.mp4", "video/mp4", [](const QString& path) { mp4Branded(path, "iso6"); }},
      {"Mp4Avc1", "clip.mp4", "video/mp4", [](const QString& path) { mp4Branded(path, "avc1"); }},
  };
  return all;
}

// A file that cannot be opened reads as empty, which the caller asserts against.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// False for a missing output or sink too, so it can be polled while the player is still being set
// up.
bool showsFrames(QObject* videoOutput) {
  auto* sink = videoOutput ? videoOutput->property("videoSink").value<QVideoSink*>() : nullptr;
  return sink && sink->videoFrame().isValid();
}

// Scene coordinates, which are what a mouse click sent to the window expects.
QPoint middleOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

}  // namespace

// The content type decides, never the name: the videos go to a player, and
// a picture named as a video does not.
TEST(PlayableFiles, OnlyAPictureIsKeptFromThePlayer) {
  // haveEncoders() does not ask for VP8, which the WebM row needs, so it is checked separately.
  if (!haveEncoders() || !gstmedia::hasElement("vp8enc")) GTEST_SKIP() << "H.264 or VP8 encoder missing";
  QTemporaryDir folder;
  for (const Container& c : containers()) {
    // The prefix keeps the three rows that share `clip.mp4` apart in one folder, as in
    // `Mp4Iso5-clip.mp4`.
    const QString path = folder.filePath(QString::fromLatin1(c.name) + "-" + c.file);
    c.make(path);
    EXPECT_FALSE(holdsPicture(path)) << c.name;
  }
  const QString photo = makePhoto(folder.filePath(QStringLiteral("photo.mp4")), 64, 48);
  EXPECT_TRUE(holdsPicture(photo)) << "a JPEG under a video's name";
  const QString png = folder.filePath(QStringLiteral("picture.mkv"));
  // The format is named outright because Qt would otherwise choose it from the suffix, and .mkv is
  // no image format.
  QImage(8, 8, QImage::Format_RGB32).save(png, "PNG");
  EXPECT_TRUE(holdsPicture(png)) << "a PNG under a video's name";
  EXPECT_FALSE(holdsPicture(makeGarbage(folder.filePath(QStringLiteral("noise.mp4"))))) << "a file of no known type";
}

// The circle feed and the thumbnails are shared by the whole process, so they are cleared around
// each run. The runs reuse the same blob ids for different bytes, and leftovers of one container
// must not stand in for the next.
class VideoContainers : public ::testing::TestWithParam<Container> {
 protected:
  void SetUp() override {
    if (!haveEncoders() || !gstmedia::hasElement("vp8enc")) GTEST_SKIP() << "H.264 or VP8 encoder missing";
    // Walks a copy of the list, so that releasing an id cannot disturb the loop.
    for (const QString& id : QStringList(CircleFeed::shared().autoplaying())) CircleFeed::shared().release(id);
  }
  void TearDown() override {
    for (const QString& id : QStringList(CircleFeed::shared().autoplaying())) CircleFeed::shared().release(id);
    Thumbnails::clear();
  }
};

// One clip serves all three places: its bytes are stored as the blobs of two messages, and the
// file is copied as a story. The steps depend on their order, since each opens from the window the
// one before leaves behind.
TEST_P(VideoContainers, PlayAsARoundVideoInTheViewerAndAsAStory) {
  const Container& c = GetParam();
  QTemporaryDir folder;
  const QString clip = folder.filePath(QString::fromLatin1(c.file));
  // An ASSERT inside a maker only leaves that helper; this wrapper makes it end the test as well.
  ASSERT_NO_FATAL_FAILURE(c.make(clip));
  const QByteArray bytes = bytesOf(clip);
  ASSERT_FALSE(bytes.isEmpty());

  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  state.chatList()->setThreads({ViewState::chat(kAnna.rawValue(), "Анна")});
  ChatMessage video = PaneWorld::message("v1", kAnna.rawValue(), 200, false, c.file, "u-anna");
  video.kind = MessageKind::file;
  video.media = MediaRef{.blobID = "blob-v1", .mime = c.mime, .width = 320, .height = 180, .fileName = c.file};
  ChatMessage round = PaneWorld::message("c1", kAnna.rawValue(), 100, false, "", "u-anna");
  round.kind = MessageKind::videoCircle;
  round.media = MediaRef{.blobID = "blob-c1", .mime = c.mime, .width = 320, .height = 180};
  round.media->durationMs = 2000;
  int stored = 0;
  for (const MediaRef& media : {*video.media, *round.media})
    spawn(&state, [&, media](CancelToken) -> QCoro::Task<> {
      co_await state.mediaLoader().store(Bytes(bytes.begin(), bytes.end()), media);
      ++stored;
    });
  // Both blobs must be in place before the messages appear, so that the views find them when they
  // ask.
  ASSERT_TRUE(waitUntil([&] { return stored == 2; }));
  state.messageState()->setMessages(kAnna, {video, round});
  state.navigation()->setSelectedThreadID(kAnna);

  // Her story's video, fetched before into the stories folder, where the
  // app keeps a story's video under its hash.
  StoryItem slide;
  slide.id = "s1";
  slide.kind = StoryItem::Kind::video;
  slide.isVideo = true;
  slide.duration = 2;
  slide.mediaHash = "hash-s1";
  ASSERT_TRUE(QDir().mkpath(state.environment().storiesFolder));
  // The copy is called .mp4 whatever the container, so the Matroska and WebM runs also show that a
  // misleading suffix does not stop playback. QFile::copy() creates no folders, hence the mkpath()
  // before it.
  ASSERT_TRUE(QFile::copy(clip, state.environment().storiesFolder + QStringLiteral("/hash-s1.mp4")));
  state.stories()->setStoryPeople({StoryPerson{"me", "Алексей", false, true},
                                   StoryPerson{"u-anna", "Анна Петрова", true, false}});
  state.stories()->setStoryItems({{"u-anna", {slide}}});

  auto shown = snapshot.show(kWindow, QStringLiteral("video-containers-") + c.name, false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();

  // The round video plays muted in place.
  CirclePlayerItem* circle = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (circle = qobject_cast<CirclePlayerItem*>(findShownItem(shown.item, "circlePlayer"))) != nullptr;
  }, 5000));
  // Passes the slot's delay at once on the test's clock. Loading and decoding still take real
  // time, which the wait below allows for.
  snapshot.clock().advance(CircleSlot::kAskDelay);
  // All three are needed: a player may report that it is playing before a frame has arrived or the
  // position has moved.
  EXPECT_TRUE(waitUntil([&] { return circle->playing() && circle->hasFrame() && circle->positionMs() > 0; }, 20000))
      << "the round video did not play";

  // The video, clicked in the chat, plays in the viewer.
  QQuickItem* poster = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (poster = findShownItem(shown.item, "videoPoster")) != nullptr; }, 5000));
  // The click goes to a point worked out from the poster's present place, so the layout must have
  // come to rest first.
  ASSERT_TRUE(waitForSettledScene(*window));
  QTest::mouseClick(window, Qt::LeftButton, {}, middleOf(poster));
  QQuickItem* viewer = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (viewer = findShownItem(shown.item, "photoViewer")) != nullptr; }, 5000));
  // Looked up anew at each poll, as the viewer may not have its player yet; the cast then gives
  // null and the wait goes on.
  const auto viewerPlayer = [&] { return qobject_cast<QMediaPlayer*>(viewer->property("player").value<QObject*>()); };
  EXPECT_TRUE(waitUntil([&] {
    QMediaPlayer* player = viewerPlayer();
    return player && player->playbackState() == QMediaPlayer::PlayingState && player->position() > 0 &&
           player->videoSink() && player->videoSink()->videoFrame().isValid();
  }, 20000)) << "the viewer did not play it";
  EXPECT_EQ(findShownItem(shown.item, "viewerSpinner"), nullptr);
  QTest::keyClick(window, Qt::Key_Escape);
  // The viewer has to be gone before the stories are clicked, or it could take the click itself.
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "photoViewer") == nullptr; }, 5000));

  // Her story plays it, and its bar follows it.
  QQuickItem* stack = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (stack = findShownItem(shown.item, "storiesStack")) != nullptr; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*window));
  QTest::mouseClick(window, Qt::LeftButton, {}, middleOf(stack));
  QQuickItem* entry = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (entry = findShownItem(shown.item, "story-u-anna")) != nullptr; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*window));
  QTest::mouseClick(window, Qt::LeftButton, {}, entry->mapToScene(QPointF(entry->width() / 2, entry->height() * 0.3)).toPoint());
  StoryViewerLogic* story = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* item = findShownItem(shown.item, "storyViewer");
    story = item ? qobject_cast<StoryViewerLogic*>(item->property("logic").value<QObject*>()) : nullptr;
    return story != nullptr;
  }, 5000));
  EXPECT_TRUE(waitUntil([&] {
    // The clock is moved by 50 ms at each poll, so that the story's progress can advance while the
    // real player delivers its frames.
    snapshot.clock().advance(50ms);
    return story->hasPlayer() && showsFrames(story->videoOutput()) && story->progress() > 0;
  }, 20000)) << "the story did not play it";
  EXPECT_FALSE(story->unplayable());
  // Takes the view out of the window's scene while the state and the snapshot it uses are still
  // alive.
  shown.item->setParentItem(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, VideoContainers, ::testing::ValuesIn(containers()),
                         [](const ::testing::TestParamInfo<Container>& info) { return std::string(info.param.name); });

}  // namespace plimo::test::videocontainers
