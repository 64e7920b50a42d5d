// The composer's recording controls over real recorders on GStreamer test
// sources and a signed-in state: what reaches the chat (the recorded file's
// bytes, its length, the waveform, the chat the send was pressed in), what is
// left on disk after a send, a cancel or a recording that could not be handed
// over, the notices of an input that cannot be opened, the round panel's
// busy state while the square is made, the self-view's pictures, the held
// result of the minute's limit, and a round video whose microphone is
// missing, does not open or is refused.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Views/Conversation/ComposerRecording.h"
#include "Support/FailingMicrophone.h"
#include "Support/MediaFixtures.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace plimo::composer_recording_media_test {

using namespace test;

namespace {

const QString kMicrophone = QStringLiteral("audiotestsrc is-live=true volume=0.1");
const QString kCamera = QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=640,height=360,framerate=30/1");

class ComposerRecordingMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    PLIMO_REQUIRE_ENCODERS();
    AppState& state = world.signedIn();
    state.chatList()->setThreads({ViewState::chat(anna.rawValue(), "Анна"), ViewState::chat(bob.rawValue(), "Боб")});
    state.navigation()->setSelectedThreadID(anna);
    recording.setState(&state);
    recording.setSources({.microphone = kMicrophone, .camera = kCamera, .root = media.path()});
  }

  AppState& state() { return world.state(); }
  QStringList leftOnDisk() const { return QDir(media.path()).entryList(QDir::Files); }
  std::optional<ChatMessage> lastOf(const ThreadID& thread, MessageKind kind) {
    for (auto it = state().messageState()->messages(thread).rbegin(); it != state().messageState()->messages(thread).rend(); ++it)
      if (it->kind == kind) return *it;
    return std::nullopt;
  }
  // The bytes the message carries, as the bubble reads them from the cache.
  std::optional<gstmedia::MediaFacts> sentMedia(const ChatMessage& message) {
    const QString cached = state().mediaLoader().cacheURL(*message.media);
    if (!waitUntil([&] { return QFileInfo(cached).size() > 0; })) return std::nullopt;
    return gstmedia::discover(cached);
  }
  // The state reads and sends the file on a worker: the message shows a
  // little later.
  std::optional<ChatMessage> waitForSent(const ThreadID& thread, MessageKind kind) {
    waitUntil([&] { return lastOf(thread, kind).has_value(); });
    return lastOf(thread, kind);
  }
  std::size_t count(const ThreadID& thread, MessageKind kind) {
    std::size_t found = 0;
    for (const ChatMessage& m : state().messageState()->messages(thread)) found += m.kind == kind ? 1 : 0;
    return found;
  }
  std::string toastTitle() {
    return state().navigation()->toast() ? state().navigation()->toast()->title : std::string();
  }

  const ThreadID anna{"peer:u-anna"};
  const ThreadID bob{"peer:u-bob"};
  PaneWorld world;
  QTemporaryDir media;
  ComposerRecording recording;
};

}  // namespace

TEST_F(ComposerRecordingMedia, AVoiceMessageGoesToTheChatItWasSentInAndLeavesNoFile) {
  recording.startVoice();
  ASSERT_TRUE(recording.voiceShowing());
  EXPECT_FALSE(recording.circleShowing());
  ASSERT_TRUE(waitUntil([&] { return recording.voice().elapsed() >= 1.5; }, 10000));
  EXPECT_EQ(recording.voiceStatus(), "Идёт запись…");
  EXPECT_LE(recording.voiceLevels().size(), 60);
  // The chat changes while the file is being completed: it still goes to
  // the chat where send was pressed.
  QCoro::Task<> sending = recording.sendVoiceTask();
  EXPECT_FALSE(recording.voiceShowing());
  state().navigation()->setSelectedThreadID(bob);
  await(std::move(sending));
  PaneWorld::settle();
  const auto sent = waitForSent(anna, MessageKind::voice);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(lastOf(bob, MessageKind::voice));
  ASSERT_TRUE(sent->media);
  EXPECT_GE(sent->media->durationMs.value_or(0), 1400);
  ASSERT_TRUE(sent->media->waveform);
  EXPECT_EQ(sent->media->waveform->size(), std::min<std::size_t>(48, recording.voice().levels().size()));
  const auto facts = sentMedia(*sent);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->audioCodec, "audio/mpeg");
  EXPECT_NEAR(static_cast<double>(facts->durationMs), static_cast<double>(*sent->media->durationMs), 300);
  // The state read the recording and removed it.
  ASSERT_TRUE(waitUntil([&] { return leftOnDisk().isEmpty(); }));
  EXPECT_EQ(toastTitle(), "");
}

TEST_F(ComposerRecordingMedia, TooShortIsDroppedQuietlyAndAMissingInputIsNamed) {
  recording.startVoice();
  ASSERT_TRUE(waitUntil([&] { return recording.voice().isRecording(); }, 10000));
  await(recording.sendVoiceTask());
  PaneWorld::settle();
  EXPECT_FALSE(lastOf(anna, MessageKind::voice));
  EXPECT_EQ(toastTitle(), "");
  EXPECT_TRUE(leftOnDisk().isEmpty());

  recording.setSources({.microphone = QStringLiteral("nosuchsource"), .camera = QStringLiteral("nosuchsource"),
                        .root = media.path()});
  recording.startVoice();
  ASSERT_TRUE(waitUntil([&] { return toastTitle() == "Не удалось начать запись"; }));
  EXPECT_FALSE(recording.voiceShowing());
  EXPECT_EQ(state().navigation()->toast()->subtitle, "Микрофон не найден или занят другой программой.");
  recording.startCircle();
  EXPECT_FALSE(recording.circleShowing());
  EXPECT_EQ(toastTitle(), "Не удалось начать видеосообщение");
  EXPECT_FALSE(recording.cameraAlert());
  EXPECT_FALSE(recording.microphoneAlert());
}

TEST_F(ComposerRecordingMedia, ARecordingWithNoChatToGoToStaysUntilSentOrDiscarded) {
  state().navigation()->setSelectedThreadID(std::nullopt);
  for (const bool sendLater : {true, false}) {
    SCOPED_TRACE(sendLater);
    state().navigation()->setSelectedThreadID(std::nullopt);
    recording.startVoice();
    ASSERT_TRUE(waitUntil([&] { return recording.voice().elapsed() >= 1.0; }, 10000));
    await(recording.sendVoiceTask());
    EXPECT_EQ(toastTitle(), "Голосовое не отправлено");
    // Nothing is lost: the bar stays with the recording, which waits in the
    // private folder, readable by its owner only.
    EXPECT_TRUE(recording.voiceShowing());
    EXPECT_EQ(recording.voiceStatus(), "Не отправлено");
    EXPECT_NE(recording.voiceTime(), "0:00");
    const QStringList kept = leftOnDisk();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(QFileInfo(media.filePath(kept.front())).permissions() & 0x0077, 0);
    recording.startVoice();  // the bar holds the composer: nothing new starts
    EXPECT_FALSE(recording.voice().isRecording());
    if (sendLater) {
      state().navigation()->setSelectedThreadID(anna);
      await(recording.sendVoiceTask());
      PaneWorld::settle();
      EXPECT_TRUE(waitForSent(anna, MessageKind::voice));
    } else {
      recording.cancelVoice();
    }
    EXPECT_FALSE(recording.voiceShowing());
    ASSERT_TRUE(waitUntil([&] { return leftOnDisk().isEmpty(); }));
  }
}

TEST_F(ComposerRecordingMedia, ARoundVideoShowsItsPictureWaitsForTheSquareAndGoesOut) {
  QSignalSpy pictures(&recording.circle(), &VideoCircleRecorder::previewChanged);
  recording.startCircle();
  ASSERT_TRUE(recording.circleShowing());
  EXPECT_FALSE(recording.voiceShowing());
  EXPECT_EQ(recording.circleStatus(), "Видеосообщение");
  EXPECT_EQ(recording.ringWidth(), 4);
  // The self-view gets the camera's pictures, at most 480 wide.
  ASSERT_TRUE(waitUntil([&] { return !recording.circle().previewFrame().isNull(); }, 10000));
  const QImage picture = recording.circle().previewFrame();
  EXPECT_LE(picture.width(), 480);
  EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), 640.0 / 360.0, 0.05);
  ASSERT_TRUE(waitUntil([&] { return recording.circle().elapsed() >= 1.5; }, 10000));
  EXPECT_GT(recording.ringTrim(), 0);

  QCoro::Task<> sending = recording.sendCircleTask();
  // Both buttons wait while the square is made; the trash does nothing.
  EXPECT_TRUE(recording.circleBusy());
  ASSERT_TRUE(waitUntil([&] { return recording.circle().isExporting(); }, 10000));
  EXPECT_EQ(recording.circleStatus(), "Готовим видео…");
  recording.cancelCircle();
  EXPECT_TRUE(recording.circleShowing());
  await(std::move(sending), 60000);
  PaneWorld::settle();
  EXPECT_FALSE(recording.circleShowing());
  const auto sent = waitForSent(anna, MessageKind::videoCircle);
  ASSERT_TRUE(sent);
  EXPECT_GE(sent->media->durationMs.value_or(0), 1000);
  const auto facts = sentMedia(*sent);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 480);
  EXPECT_EQ(facts->height, 480);
  ASSERT_TRUE(waitUntil([&] { return leftOnDisk().isEmpty(); }));
  EXPECT_EQ(toastTitle(), "");
}

// The camera works but the microphone is not there or does not open: the
// round video records the picture alone and goes out square and silent,
// with no notice.
TEST_F(ComposerRecordingMedia, ARoundVideoWhoseMicrophoneDoesNotOpenGoesOutWithPictureOnly) {
  ASSERT_TRUE(registerFailingMicrophone());
  for (const QString& microphone : {QStringLiteral("plimofailingmic"), QStringLiteral("nosuchsource")}) {
    SCOPED_TRACE(microphone.toStdString());
    recording.setSources({.microphone = microphone, .camera = kCamera, .root = media.path()});
    const std::size_t before = count(anna, MessageKind::videoCircle);
    recording.startCircle();
    ASSERT_TRUE(recording.circleRecording());
    EXPECT_EQ(toastTitle(), "");
    ASSERT_TRUE(waitUntil([&] { return !recording.circle().previewFrame().isNull(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return recording.circle().elapsed() >= 1.5; }, 10000));
    await(recording.sendCircleTask(), 60000);
    PaneWorld::settle();
    ASSERT_TRUE(waitUntil([&] { return count(anna, MessageKind::videoCircle) == before + 1; }));
    const auto sent = lastOf(anna, MessageKind::videoCircle);
    ASSERT_TRUE(sent && sent->media);
    EXPECT_GE(sent->media->durationMs.value_or(0), 1000);
    const auto facts = sentMedia(*sent);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->hasVideo);
    EXPECT_EQ(facts->width, 480);
    EXPECT_EQ(facts->height, 480);
    EXPECT_FALSE(facts->hasAudio);
    EXPECT_EQ(toastTitle(), "");
    ASSERT_TRUE(waitUntil([&] { return leftOnDisk().isEmpty(); }));
  }
}

// A refused microphone is no missing one: nothing is recorded, nothing is
// sent, and the pane's alert asks for access, whether the desktop refused
// the access or the sound server the client; so it is for a voice message.
TEST_F(ComposerRecordingMedia, ARoundVideoWhoseMicrophoneIsRefusedRecordsNothing) {
  ASSERT_TRUE(registerFailingMicrophone());
  for (const char* refusal : {"authorisation", "sound-server"}) {
    SCOPED_TRACE(refusal);
    recording.setSources({.microphone = QStringLiteral("plimofailingmic refusal=") + QLatin1String(refusal),
                          .camera = kCamera,
                          .root = media.path()});
    recording.startCircle();
    EXPECT_FALSE(recording.circleShowing());
    EXPECT_FALSE(recording.circle().isRecording());
    EXPECT_TRUE(recording.cameraAlert());
    EXPECT_EQ(toastTitle(), "");
    EXPECT_TRUE(leftOnDisk().isEmpty());
    recording.dismissCameraAlert();
    // A voice message on the same microphone asks the same.
    recording.startVoice();
    ASSERT_TRUE(waitUntil([&] { return recording.microphoneAlert(); }, 10000));
    EXPECT_FALSE(recording.voiceShowing());
    EXPECT_EQ(toastTitle(), "");
    EXPECT_TRUE(leftOnDisk().isEmpty());
  }
  EXPECT_EQ(count(anna, MessageKind::videoCircle), 0u);
}

// The panel while the test camera records: its picture, mirrored, fills the
// circle (build/test-output/composer-circle-live-*.png).
TEST_F(ComposerRecordingMedia, TheRoundPanelShowsTheCameraInItsCircle) {
  QmlSnapshot snapshot;
  const QString scene = QStringLiteral(R"(
import QtQuick
import Plimo
Item {
    property QtObject recording
    implicitWidth: 640
    implicitHeight: panel.implicitHeight + 24
    Rectangle {
        x: 20
        y: 12
        width: parent.width - 40
        height: panel.implicitHeight
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.hairline
        ComposerCirclePanel { id: panel; width: parent.width; recording: parent.parent.recording }
    }
}
)");
  recording.startCircle();
  ASSERT_TRUE(waitUntil([&] { return !recording.circle().previewFrame().isNull(); }, 10000));
  for (const bool dark : {false, true}) {
    const QImage picture =
        snapshot.render(scene, "composer-circle-live", dark, {{"recording", QVariant::fromValue<QObject*>(&recording)}});
    ASSERT_FALSE(picture.isNull());
    // The circle's middle shows the test picture, not the empty fill.
    const QColor middle = picture.pixelColor(picture.width() / 2, 12 + 14 + 114);
    const QColor empty = dark ? QColor("#1c1c1e") : QColor("#d1d1d6");
    EXPECT_NE(middle.rgb(), empty.rgb());
  }
  recording.cancelCircle();
  ASSERT_TRUE(waitUntil([&] { return !recording.circleShowing(); }, 20000));
}

TEST_F(ComposerRecordingMedia, TheMinuteLimitHoldsTheVideoWithAFullRingUntilSent) {
  // Sources that are not live run faster than real time: a minute in seconds.
  recording.setSources({.microphone = QStringLiteral("audiotestsrc volume=0.1"),
                        .camera = QStringLiteral("videotestsrc ! video/x-raw,width=320,height=240,framerate=30/1"),
                        .root = media.path()});
  recording.startCircle();
  ASSERT_TRUE(waitUntil([&] { return recording.circle().hasHeld(); }, 120000));
  EXPECT_TRUE(recording.circleShowing());
  EXPECT_FALSE(recording.circleBusy());
  EXPECT_EQ(recording.ringTrim(), 1);
  EXPECT_FALSE(recording.circleEnding());  // no longer recording: no warning
  EXPECT_EQ(recording.circleStatus(), "Видеосообщение");
  await(recording.sendCircleTask(), 60000);
  PaneWorld::settle();
  EXPECT_FALSE(recording.circleShowing());
  const auto sent = waitForSent(anna, MessageKind::videoCircle);
  ASSERT_TRUE(sent);
  EXPECT_GE(sent->media->durationMs.value_or(0), 60'000);
  ASSERT_TRUE(waitUntil([&] { return leftOnDisk().isEmpty(); }));
}

}  // namespace plimo::composer_recording_media_test
