// Media that go through real GStreamer plugins on their way to the contact,
// in the real window against the test server. A WebM clip picked in the
// attach menu is converted and reaches her as an MPEG-4 that decodes, while
// our own bubble shows its poster once the row carries the server's blob; a
// voice message recorded from a test source reaches her byte for byte with
// its length and waveform; a round video recorded from test sources reaches
// her byte for byte as a 480 × 480 round video, and our bubble plays it once
// the row carries the server's id and blob. The inputs are made at test time
// by GStreamer's test sources.

#include "../E2E/Support/AttachmentPeer.h"
#include "../E2E/Support/ContactChatTest.h"
#include "../E2E/Support/WindowApp.h"
#include "../Media/Support/MediaFixtures.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/VideoCircleRecorder.h"
#include "PlimoMac/Services/Media/VoiceRecorder.h"
#include "PlimoMac/Views/Media/CirclePlayer.h"
#include "TestMain/TestPaths.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

class MediaSendEndToEnd : public ContactChatTest {};

TEST_F(MediaSendEndToEnd, AWebmClipArrivesAsAnMp4ThatDecodesAndOurBubbleShowsItsPoster) {
  PLIMO_REQUIRE_ENCODERS();
  if (!gstmedia::hasElement("vp8enc") || !gstmedia::hasElement("webmmux")) GTEST_SKIP() << "VP8/WebM encoder missing";
  // A second and a half of 320 × 240 VP8, which MPEG-4 does not take as it is.
  const QString clip = makeWebm(folder.filePath(QStringLiteral("Экран.webm")), 45);

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  app.platform.filesToChoose = {clip.toStdString()};
  ASSERT_TRUE(waitUntil([&] { return app.shown("attachButton") != nullptr; }, 5000));
  ASSERT_TRUE(app.click("attachButton"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("attach-files") != nullptr; }, 5000));
  ASSERT_TRUE(app.click("attach-files"));

  ASSERT_TRUE(stepWorldUntil(world, [&] { return !attachmentsFromUser(world).empty(); }));
  const MessagePayload video = attachmentsFromUser(world).at(0);
  EXPECT_EQ(video.kind, PayloadKind::file);
  EXPECT_EQ(video.body, "Экран.mp4");
  EXPECT_EQ(video.media->mime, "video/mp4");
  EXPECT_EQ(video.media->width, 320);
  EXPECT_EQ(video.media->height, 240);
  ASSERT_TRUE(video.media->durationMs);
  EXPECT_NEAR(static_cast<double>(*video.media->durationMs), 1500, 250);

  // What she opens is an H.264 MPEG-4 whose frames decode.
  const QByteArray content = receivedContent(world, video);
  EXPECT_EQ(video.media->byteSize, content.size());
  const QString received = folder.filePath(QStringLiteral("received.mp4"));
  {
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }
  const auto facts = gstmedia::discover(received);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->container, "video/quicktime");
  EXPECT_EQ(facts->videoCodec, "video/x-h264");
  EXPECT_EQ(facts->width, 320);
  EXPECT_EQ(facts->height, 240);
  EXPECT_EQ(gstmedia::frameAt(received, 500).size(), QSize(320, 240));

  // Our bubble follows the row from the local copy to the server's blob and
  // shows the poster of the sent file.
  ASSERT_TRUE(waitUntil([&] { return sentAttachments(*app.state, chat) == 1; }, 15000));
  EXPECT_TRUE(waitUntil(
      [&] {
        QQuickItem* poster = app.shown(QStringLiteral("videoPoster"));
        return poster && poster->property("blobId").toString().toStdString() == video.media->id &&
               poster->property("hasPoster").toBool();
      },
      20000));
  app.window->grabWindow().save(outputDir() + "/e2e-video.png");
}

TEST_F(MediaSendEndToEnd, ARecordedVoiceMessageArrivesByteForByteWithItsLengthAndWaveform) {
  PLIMO_REQUIRE_ENCODERS();

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));

  // A second and a half of a quiet sine in place of the microphone.
  VoiceRecorder recorder(QStringLiteral("audiotestsrc is-live=true volume=0.1"), folder.filePath("recordings"));
  ASSERT_EQ(await(recorder.start()), VoiceStart::recording);
  ASSERT_TRUE(waitUntil([&] { return recorder.elapsed() >= 1.5; }, 15000));
  const std::optional<VoiceRecording> recording = await(recorder.finish());
  ASSERT_TRUE(recording);
  const QByteArray recorded = bytesOnDisk(recording->url);
  ASSERT_FALSE(recorded.isEmpty());
  ASSERT_FALSE(recording->waveform.empty());
  app.state->sending()->sendVoice(recording->url.toStdString(), recording->durationMs, recording->waveform, chat);

  ASSERT_TRUE(stepWorldUntil(world, [&] { return !attachmentsFromUser(world).empty(); }));
  const MessagePayload voice = attachmentsFromUser(world).at(0);
  EXPECT_EQ(voice.kind, PayloadKind::voice);
  EXPECT_EQ(voice.media->mime, "audio/mp4");
  EXPECT_EQ(voice.media->durationMs, recording->durationMs);
  EXPECT_EQ(voice.media->waveform, std::optional<std::vector<double>>(recording->waveform));
  EXPECT_EQ(receivedContent(world, voice), recorded);

  // The recording is gone from our disk once sent, and the chat shows it.
  EXPECT_FALSE(QFile::exists(recording->url));
  ASSERT_TRUE(waitUntil([&] { return sentAttachments(*app.state, chat) == 1; }, 15000));
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("waveform")) != nullptr; }));
}

TEST_F(MediaSendEndToEnd, ARecordedRoundVideoArrivesByteForByteAndOurBubblePlaysTheServersCopy) {
  PLIMO_REQUIRE_ENCODERS();
  for (const QString& id : QStringList(CircleFeed::shared().autoplaying())) CircleFeed::shared().release(id);

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));

  // A second and a half of a moving test picture and a quiet sine in place
  // of the camera and the microphone; the picture is wider than tall, so the
  // recorder has to cut its square.
  VideoCircleRecorder recorder(
      QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=360,framerate=30/1"),
      QStringLiteral("audiotestsrc is-live=true volume=0.1"), folder.filePath("recordings"));
  recorder.start();
  ASSERT_TRUE(recorder.isRecording());
  ASSERT_TRUE(waitUntil([&] { return recorder.elapsed() >= 1.5; }, 15000));
  const std::optional<CircleRecording> recording = await(recorder.finish());
  ASSERT_TRUE(recording);
  const QByteArray recorded = bytesOnDisk(recording->url);
  ASSERT_FALSE(recorded.isEmpty());
  app.state->sending()->sendVideoCircle(recording->url.toStdString(), recording->durationMs, chat);

  ASSERT_TRUE(stepWorldUntil(world, [&] { return !attachmentsFromUser(world).empty(); }));
  const MessagePayload circle = attachmentsFromUser(world).at(0);
  EXPECT_EQ(circle.kind, PayloadKind::videoCircle);
  EXPECT_EQ(circle.media->mime, "video/mp4");
  EXPECT_EQ(circle.media->durationMs, recording->durationMs);
  EXPECT_EQ(circle.media->width, VideoCircleRecorder::kSide);
  EXPECT_EQ(circle.media->height, VideoCircleRecorder::kSide);
  EXPECT_EQ(receivedContent(world, circle), recorded);
  EXPECT_FALSE(QFile::exists(recording->url));

  // Our bubble follows the row to the server's copy and plays it muted in
  // place: the row's new id kept its autoplay place.
  ASSERT_TRUE(waitUntil([&] { return sentAttachments(*app.state, chat) == 1; }, 15000));
  const auto player = [&] { return qobject_cast<CirclePlayerItem*>(app.shown(QStringLiteral("circlePlayer"))); };
  ASSERT_TRUE(waitUntil(
      [&] {
        return player() && player()->blobId().toStdString() == circle.media->id && player()->hasMedia() &&
               player()->playing() && player()->hasFrame();
      },
      20000))
      << "player " << (player() != nullptr) << ", autoplaying "
      << CircleFeed::shared().autoplaying().join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(CircleFeed::shared().autoplaying(), QStringList({player()->messageId()}));
  app.window->grabWindow().save(outputDir() + "/e2e-circle.png");
}
