// A video the contact sent, watched in the viewer of the real window with
// its player's controls: it plays by itself; the play button and the space
// bar pause and play it; a drag along the seek bar takes it to the place
// under the pointer, which the position text shows, the player is at and
// the video's frame is of, in place of the poster; the mute button and the
// volume slider set what the audio output plays at. The picture of the
// window is build/test-output/viewer-video-controls.png. A click on the
// video itself leaves the viewer open.

#include "../E2E/Support/AttachmentPeer.h"
#include "../E2E/Support/ContactChatTest.h"
#include "../E2E/Support/WindowApp.h"
#include "../Media/Support/MediaFixtures.h"
#include "Harness/SoundServer.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cstdlib>

namespace plimo::viewer_video_controls_test {

using namespace plimo::test;

class ViewerVideoControls : public ContactChatTest {};

namespace {

std::string symbolOf(const WindowApp& app, const char* button) {
  QQuickItem* item = app.shown(QString::fromUtf8(button));
  if (!item) return "<none>";
  const QVariant name = item->property("systemName");
  if (name.isValid()) return name.toString().toStdString();
  QQuickItem* symbol = findShownItem(item, QStringLiteral("viewerMuteSymbol"));
  return symbol ? symbol->property("name").toString().toStdString() : "<none>";
}

QPoint onBar(QQuickItem* bar, double share) {
  return bar->mapToScene(QPointF(bar->width() * share, bar->height() / 2)).toPoint();
}

}  // namespace

TEST_F(ViewerVideoControls, PlayPauseSeekAndVolumeFromTheWindow) {
  PLIMO_REQUIRE_ENCODERS();
  QString why;
  if (!SoundServer::shared(&why)) GTEST_SKIP() << "no private sound server: " << why.toStdString();
  ClipSpec spec;
  spec.frames = 180;  // six seconds
  spec.pattern = "ball";
  const QByteArray clip = bytesOnDisk(makeClip(folder.filePath(QStringLiteral("clip.mp4")), spec));
  ASSERT_FALSE(clip.isEmpty());

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  MediaPayload facts;
  facts.mime = "video/mp4";
  facts.durationMs = 6000;
  facts.width = 320;
  facts.height = 180;
  const std::string blob = await(world.sendContactAttachment(PayloadKind::file, clip, facts));
  QQuickItem* row = nullptr;
  ASSERT_TRUE(stepWorldUntil(world, [&] {
    for (const ChatMessage& m : app.state->messageState()->messages(chat))
      if (m.media && m.media->blobID == blob) row = app.shown(QString::fromStdString("row-" + m.id.rawValue()));
    return row && findShownItem(row, QStringLiteral("videoPoster"));
  }));

  // The composer has the keys until the viewer opens.
  QQuickItem* composer = app.shown(QStringLiteral("composerText"));
  ASSERT_NE(composer, nullptr);
  ASSERT_TRUE(waitUntil([&] { return composer->hasActiveFocus(); }, 5000));

  // Opened, it plays by itself.
  ASSERT_TRUE(app.clickWhenStill(findShownItem(row, QStringLiteral("videoPoster"))));
  QQuickItem* viewer = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (viewer = app.shown(QStringLiteral("photoViewer"))) != nullptr; }, 5000));
  // The video's player comes with its file.
  QMediaPlayer* player = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] { return (player = qobject_cast<QMediaPlayer*>(viewer->property("player").value<QObject*>())) != nullptr; },
      15000));
  ASSERT_TRUE(waitUntil([&] { return symbolOf(app, "viewerPlay") == "pause.fill"; }, 15000));
  EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);

  // The button pauses; the space bar plays and pauses.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("viewerPlay")));
  ASSERT_TRUE(waitUntil([&] { return symbolOf(app, "viewerPlay") == "play.fill"; }, 5000));
  EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
  QTest::keyClick(app.window, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }, 5000));
  EXPECT_EQ(symbolOf(app, "viewerPlay"), "pause.fill");
  QTest::keyClick(app.window, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PausedState; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return player->duration() > 0 && player->isSeekable(); }, 5000));

  // A drag along the bar, from near its start to three quarters: the
  // position text and the player both go there.
  QQuickItem* bar = app.shown(QStringLiteral("viewerSeekBar"));
  ASSERT_NE(bar, nullptr);
  QTest::mousePress(app.window, Qt::LeftButton, Qt::NoModifier, onBar(bar, 0.1));
  for (const double share : {0.3, 0.5, 0.75}) QTest::mouseMove(app.window, onBar(bar, share));
  QTest::mouseRelease(app.window, Qt::LeftButton, Qt::NoModifier, onBar(bar, 0.75));
  const qint64 target = player->duration() * 3 / 4;
  ASSERT_TRUE(waitUntil([&] { return std::llabs(player->position() - target) < 250; }, 5000))
      << player->position() << " ms, not " << target;
  EXPECT_EQ(app.text(QStringLiteral("viewerTime")), "0:04 / 0:06");
  EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
  // The video shows its frame of that place (the window's video item draws
  // what its sink holds), not the poster.
  QVideoSink* sink = player->videoSink();
  ASSERT_NE(sink, nullptr);
  ASSERT_TRUE(waitUntil([&] {
    const QVideoFrame frame = sink->videoFrame();
    return frame.isValid() && std::llabs(frame.startTime() / 1000 - target) < 250;
  }, 5000)) << sink->videoFrame().startTime() / 1000 << " ms shown, not " << target;
  EXPECT_EQ(app.shown(QStringLiteral("viewerPoster")), nullptr) << "the poster covers the paused video";

  // Mute and back; the slider sets the level, and moving it unmutes.
  QAudioOutput* output = player->audioOutput();
  ASSERT_NE(output, nullptr);
  EXPECT_FALSE(output->isMuted());
  EXPECT_EQ(symbolOf(app, "viewerMute"), "speaker.wave.2.fill");
  ASSERT_TRUE(app.click(QStringLiteral("viewerMute")));
  ASSERT_TRUE(waitUntil([&] { return output->isMuted(); }, 5000));
  EXPECT_EQ(symbolOf(app, "viewerMute"), "speaker.slash.fill");
  QQuickItem* slider = app.shown(QStringLiteral("viewerVolume"));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->property("value").toDouble(), 0);
  QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, onBar(slider, 0.25));
  ASSERT_TRUE(waitUntil([&] { return !output->isMuted(); }, 5000));
  EXPECT_EQ(symbolOf(app, "viewerMute"), "speaker.wave.1.fill");
  EXPECT_GT(output->volume(), 0);
  EXPECT_LT(output->volume(), 0.25);  // heard on a logarithmic scale

  EXPECT_TRUE(app.window->grabWindow().save(outputDir() + QStringLiteral("/viewer-video-controls.png")));

  // Space plays once more; closing the viewer stops it, and the composer
  // has the keys again, without a space typed into it while it was covered.
  QTest::keyClick(app.window, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }, 5000));
  QTest::keyClick(app.window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("photoViewer")) == nullptr; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return composer->hasActiveFocus(); }, 5000));
  EXPECT_EQ(composer->property("text").toString(), QString());
  QTest::keyClick(app.window, Qt::Key_O);
  QTest::keyClick(app.window, Qt::Key_K);
  EXPECT_EQ(composer->property("text").toString(), QStringLiteral("ok"));
}

// A click on the playing video is one on the video, not on the backdrop
// around it: the viewer stays, and the video plays on. A click on the
// backdrop beside it still closes the viewer.
TEST_F(ViewerVideoControls, AClickOnTheVideoLeavesTheViewerOpen) {
  PLIMO_REQUIRE_ENCODERS();
  ClipSpec spec;
  spec.frames = 300;  // ten seconds: it plays throughout
  spec.audio = false;
  spec.pattern = "ball";
  const QByteArray clip = bytesOnDisk(makeClip(folder.filePath(QStringLiteral("clip.mp4")), spec));
  ASSERT_FALSE(clip.isEmpty());

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  MediaPayload facts;
  facts.mime = "video/mp4";
  facts.durationMs = 10000;
  facts.width = 320;
  facts.height = 180;
  await(world.sendContactAttachment(PayloadKind::file, clip, facts));
  QQuickItem* poster = nullptr;
  ASSERT_TRUE(stepWorldUntil(world, [&] { return (poster = app.shown(QStringLiteral("videoPoster"))) != nullptr; }));
  ASSERT_TRUE(app.clickWhenStill(poster));
  QQuickItem* viewer = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (viewer = app.shown(QStringLiteral("photoViewer"))) != nullptr; }, 5000));
  QMediaPlayer* player = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] { return (player = qobject_cast<QMediaPlayer*>(viewer->property("player").value<QObject*>())) != nullptr; },
      15000));
  QQuickItem* video = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        video = app.shown(QStringLiteral("viewerVideo"));
        return video && player->playbackState() == QMediaPlayer::PlayingState &&
               !video->property("contentRect").toRectF().isEmpty();
      },
      15000));

  // The middle of the picture, above the controls.
  const QRectF picture = video->property("contentRect").toRectF();
  QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier,
                    video->mapToScene(QPointF(picture.center().x(), picture.top() + picture.height() / 3)).toPoint());
  EXPECT_TRUE(app.state->navigation()->viewerMessage().has_value()) << "the click closed the viewer";
  EXPECT_NE(app.shown(QStringLiteral("photoViewer")), nullptr);
  EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);

  // Beside the video, below the top bar: the backdrop.
  QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, QPoint(30, 100));
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("photoViewer")) == nullptr; }, 5000));
}

}  // namespace plimo::viewer_video_controls_test
