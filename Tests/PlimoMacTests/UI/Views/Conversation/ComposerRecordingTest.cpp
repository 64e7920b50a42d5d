// The composer's recording controls: the rules the bar and the panel show
// (tables), the record button in the window (a click opens the voice bar, at
// once also while a slow microphone comes up; a long press only switches the
// mode, the trash and Escape close the bar and leave no file, Alt-click opens
// the round panel), and the voice bar and the round panel drawn in light and
// dark over recordings of test sources (build/test-output/composer-voice-*.png,
// composer-circle-*.png).

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "PlimoMac/Views/Conversation/ComposerRecording.h"
#include "PlimoMac/Views/Conversation/MessageRuns.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/TextRoom.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plimo::composer_recording_ui_test {

using namespace test;
using namespace recording;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

ChatThreadViewLogic* paneLogic(QQuickItem* root) {
  QQuickItem* pane = findItem(root, "conversationPane");
  return pane ? qobject_cast<ChatThreadViewLogic*>(pane->property("logic").value<QObject*>()) : nullptr;
}

QPoint centreOf(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}  // namespace

TEST(RecordingRules, ClickKind) {
  EXPECT_EQ(clickKind(false, false), RecordKind::voice);
  EXPECT_EQ(clickKind(false, true), RecordKind::circle);
  EXPECT_EQ(clickKind(true, false), RecordKind::circle);
  EXPECT_EQ(clickKind(true, true), RecordKind::circle);
}

TEST(RecordingRules, TheLastFiveSecondsOfARoundVideo) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    bool recording;
    double elapsed;
    bool ending;
    const char* status;
    double opacity;
  };
  const Case cases[] = {
      {true, 0, false, "Видеосообщение", 1},
      {true, 54.9, false, "Видеосообщение", 1},
      {true, 55.0, true, "Осталось 5 с", 1},
      {true, 55.5, true, "Осталось 4 с", 0.5},  // 111 half seconds: odd, dimmed
      {true, 56.2, true, "Осталось 3 с", 1},
      {true, 59.99, true, "Осталось 0 с", 0.5},
      {true, 61, true, "Осталось 0 с", 1},  // never below zero
      {false, 58, false, "Видеосообщение", 1},  // held, not recording
      {true, nan, false, "Видеосообщение", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    const bool ending = circleEnding(c.recording, c.elapsed);
    EXPECT_EQ(ending, c.ending);
    EXPECT_EQ(circleStatus(false, ending, c.elapsed).toStdString(), c.status);
    EXPECT_EQ(timeOpacity(ending, c.elapsed), c.opacity);
    // Exporting wins over everything.
    EXPECT_EQ(circleStatus(true, ending, c.elapsed).toStdString(), "Готовим видео…");
  }
}

TEST(RecordingRules, RingAndTimeText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> trims[] = {{0, 0}, {30, 0.5}, {60, 1}, {75, 1}, {-3, 0}, {nan, 0}};
  for (const auto& [elapsed, trim] : trims) EXPECT_DOUBLE_EQ(ringTrim(elapsed), trim) << elapsed;
  // The bar's time: minutes without an hour field.
  const std::pair<double, const char*> texts[] = {
      {0, "0:00"}, {0.99, "0:00"}, {1.0, "0:01"}, {7.4, "0:07"}, {61, "1:01"}, {3600, "60:00"},
      {-2, "0:00"}, {nan, "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"}};
  for (const auto& [seconds, text] : texts)
    EXPECT_EQ(conversation::recordingDuration(seconds).toStdString(), text) << seconds;
}

TEST(RecordingRules, TheVoiceBarShowsTheNewestSixtyLevels) {
  std::vector<double> levels(75);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<double>(i) / 100.0;
  const QVariantList shown = lastLevels(levels);
  ASSERT_EQ(shown.size(), 60);
  EXPECT_DOUBLE_EQ(shown.front().toDouble(), 0.15);
  EXPECT_DOUBLE_EQ(shown.back().toDouble(), 0.74);
  EXPECT_EQ(lastLevels({0.5, 0.25}).size(), 2);
  EXPECT_TRUE(lastLevels({}).isEmpty());
}

// The record button in the window, with the microphone and the camera
// replaced by test sources.
TEST(ComposerRecordButton, ClickRecordsLongPressSwitchesTrashAndEscapeDiscard) {
  if (!gstmedia::hasElement("avenc_aac") || !gstmedia::hasElement("x264enc"))
    GTEST_SKIP() << "AAC/H.264 encoders missing";
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID anna("peer:u-anna");
  state.chatList()->setThreads({ViewState::chat(anna.rawValue(), "Анна")});
  state.messageState()->setMessages(anna, {PaneWorld::message("srv:1", anna.rawValue(), 60, false, "Привет", "u-anna")});
  state.navigation()->setSelectedThreadID(anna);
  auto shown = snapshot.show(kWindow, "composer-record-button", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ChatThreadViewLogic* pane = paneLogic(shown.item);
  ASSERT_NE(pane, nullptr);
  QTemporaryDir media;
  ComposerRecording& recording = *pane->recording();
  recording.setSources({.microphone = QStringLiteral("audiotestsrc is-live=true volume=0.1"),
                        .camera = QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=320,height=240"),
                        .root = media.path()});

  QQuickItem* button = findShownItem(shown.item, "recordButton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->property("width").toDouble(), 32);

  // A long press only switches the mode; releasing starts nothing.
  QTest::mousePress(window, Qt::LeftButton, {}, centreOf(button));
  ASSERT_TRUE(waitUntil([&] { return recording.circleMode(); }, 3000));
  // The release carries the time held (the test's events are stamped by
  // QTest, not by the clock).
  QTest::mouseRelease(window, Qt::LeftButton, {}, centreOf(button), 600);
  PaneWorld::settle();
  EXPECT_FALSE(recording.active());
  EXPECT_EQ(recording.recordSymbol(), "video.circle");
  EXPECT_EQ(recording.recordHelp(), "Видеосообщение · удерживайте — голосовое");
  recording.toggleCircleMode();
  EXPECT_EQ(recording.recordSymbol(), "mic");

  // A click records voice: the bar replaces the input row.
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(button));
  ASSERT_TRUE(waitUntil([&] { return recording.voice().isRecording(); }, 3000));
  QQuickItem* bar = findItem(shown.item, "voiceRecordingBar");
  ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }, 2000));
  EXPECT_FALSE(findItem(shown.item, "composerInputRow")->isVisible());
  EXPECT_FALSE(pane->escapeRouted());  // the bar owns Escape now
  ASSERT_TRUE(waitUntil([&] { return recording.voice().elapsed() >= 0.3; }, 5000));
  EXPECT_EQ(findShownItem(shown.item, "voiceStatus")->property("text").toString(), "Идёт запись…");

  // The trash discards: the bar goes and no file is left.
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(findShownItem(shown.item, "voiceCancel")));
  ASSERT_TRUE(waitUntil([&] { return !bar->isVisible(); }, 2000));
  EXPECT_FALSE(recording.voice().isRecording());
  EXPECT_TRUE(findItem(shown.item, "composerInputRow")->isVisible());
  EXPECT_TRUE(QDir(media.path()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(state.navigation()->selectedThreadID(), anna);

  // Escape discards too, and does not close the chat.
  window->requestActivate();
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(button));
  ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && recording.voice().isRecording(); }, 3000));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !bar->isVisible(); }, 2000));
  EXPECT_EQ(state.navigation()->selectedThreadID(), anna);
  EXPECT_TRUE(QDir(media.path()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(pane->escapeRouted());

  // Alt-click records a round video: the panel replaces the input row.
  QTest::mouseClick(window, Qt::LeftButton, Qt::AltModifier, centreOf(button));
  ASSERT_TRUE(waitUntil([&] { return recording.circleRecording(); }, 5000));
  QQuickItem* panel = findItem(shown.item, "circleRecordingPanel");
  ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, 2000));
  // The row fades out as the panel grows in its place.
  EXPECT_TRUE(waitUntil([&] { return !findItem(shown.item, "composerInputRow")->isVisible(); }, 2000));
  EXPECT_EQ(findShownItem(shown.item, "circlePreview")->width(), 220);
  // Another chat discards it.
  state.navigation()->setSelectedThreadID(ThreadID("peer:u-bob"));
  ASSERT_TRUE(waitUntil([&] { return !recording.active(); }, 20000));
  ASSERT_TRUE(waitUntil([&] { return QDir(media.path()).entryList(QDir::Files).isEmpty(); }, 5000));
  shown.item->setParentItem(nullptr);
}

// A microphone that takes a while to come up (a loaded machine, a busy
// sound server): the click draws the bar at once, reading 0:00, and the
// window goes on drawing while the microphone opens; once it delivers, the
// time runs, and what is sent holds the recording.
TEST(ComposerRecordButton, TheBarShowsAtTheClickWhileASlowMicrophoneComesUp) {
  if (!gstmedia::hasElement("avenc_aac")) GTEST_SKIP() << "AAC encoder missing";
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID anna("peer:u-anna");
  state.chatList()->setThreads({ViewState::chat(anna.rawValue(), "Анна")});
  state.navigation()->setSelectedThreadID(anna);
  auto shown = snapshot.show(kWindow, "composer-record-slow-microphone", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ChatThreadViewLogic* pane = paneLogic(shown.item);
  ASSERT_NE(pane, nullptr);
  QTemporaryDir media;
  ComposerRecording& recording = *pane->recording();
  // Its first sound reaches the recorder two seconds after it opens.
  recording.setSources(
      {.microphone = QStringLiteral("audiotestsrc is-live=true volume=0.1 ! queue min-threshold-time=2000000000 "
                                    "max-size-time=0 max-size-bytes=0 max-size-buffers=0"),
       .camera = QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=320,height=240"),
       .root = media.path()});
  ASSERT_TRUE(waitForSettledScene(*window));

  // The first frame that shows the bar, and whether the microphone had
  // delivered by then.
  QQuickItem* bar = findItem(shown.item, "voiceRecordingBar");
  ASSERT_NE(bar, nullptr);
  bool drawn = false;
  bool heardBeforeDrawn = false;
  QString timeDrawn;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    if (drawn || !bar->isVisible()) return;
    drawn = true;
    heardBeforeDrawn = recording.voice().isRecording();
    timeDrawn = findShownItem(bar, "voiceTime")->property("text").toString();
  });
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(findShownItem(shown.item, "recordButton")));
  ASSERT_TRUE(waitUntil([&] { return drawn; }, 10000));
  EXPECT_FALSE(heardBeforeDrawn) << "the bar waited for the microphone";
  EXPECT_EQ(timeDrawn.toStdString(), "0:00");
  EXPECT_FALSE(findItem(shown.item, "composerInputRow")->isVisible());

  // The microphone delivers: the time runs; sent, the message holds it.
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* time = findShownItem(bar, "voiceTime");
    return time && time->property("text").toString() == QStringLiteral("0:03");
  }, 20000));
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(findShownItem(bar, "voiceSend")));
  const auto sentVoice = [&]() -> const ChatMessage* {
    for (const ChatMessage& m : state.messageState()->messages(anna))
      if (m.kind == MessageKind::voice) return &m;
    return nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return sentVoice() != nullptr; }, 20000));
  ASSERT_TRUE(sentVoice()->media);
  EXPECT_GE(sentVoice()->media->durationMs.value_or(0), 3000);
  shown.item->setParentItem(nullptr);
}

// The voice bar and the round panel over a recording of the test sources,
// inside a composer panel of the window's width, light and dark: a voice
// message being recorded, a round video being recorded, and the round video
// that could not be handed over (no chat on screen) waiting to be sent. The
// texts of the last five seconds are the rules' table above.
// At the narrowest pane (the window at its least width with the inspector
// open) the voice bar's texts give way to the fixed levels and buttons: cut
// short, 32 points (10, a flexible 12, 10) before the levels, never under them.
TEST(ComposerRecordButton, AtTheNarrowestPaneTheVoiceBarCutsItsTextsShort) {
  if (!gstmedia::hasElement("avenc_aac")) GTEST_SKIP() << "AAC encoder missing";
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID anna("peer:u-anna");
  state.chatList()->setThreads({ViewState::chat(anna.rawValue(), "Анна")});
  state.navigation()->setSelectedThreadID(anna);
  state.navigation()->setInspectorVisible(true);
  auto shown = snapshot.show(kWindow, "composer-record-narrow", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1082, 760));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* pane = findShownItem(shown.item, "detailPane");
    return pane && pane->width() == 460;
  }, 3000));
  ChatThreadViewLogic* pane = paneLogic(shown.item);
  ASSERT_NE(pane, nullptr);
  QTemporaryDir media;
  ComposerRecording& recording = *pane->recording();
  recording.setSources({.microphone = QStringLiteral("audiotestsrc is-live=true volume=0.1"),
                        .camera = QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=320,height=240"),
                        .root = media.path()});

  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(findShownItem(shown.item, "recordButton")));
  ASSERT_TRUE(waitUntil([&] { return recording.voice().isRecording(); }, 3000));
  QQuickItem* bar = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (bar = findShownItem(shown.item, "voiceRecordingBar")) != nullptr; }, 2000));
  ASSERT_TRUE(waitUntil([&] { return recording.voice().elapsed() >= 0.3; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*window));
  for (const std::string& crossing : crossings(bar)) ADD_FAILURE() << crossing;
  QQuickItem* status = findShownItem(bar, "voiceStatus");
  QQuickItem* levels = findShownItem(bar, "voiceLevels");
  ASSERT_TRUE(status && levels);
  EXPECT_EQ(levels->width(), 190);
  EXPECT_GE(roomAfter(status, levels), 32 - 0.5);
  // Every control stays inside the composer.
  for (const char* name : {"voiceCancel", "voiceTime", "voiceLevels", "voiceSend"})
    EXPECT_LE(sceneBox(findShownItem(bar, name)).right(), sceneBox(bar).right() + 0.5) << name;
  window->grabWindow().save(outputDir() + "/composer-voice-narrow.png");
  recording.cancelVoice();
}

TEST(ComposerRecordingScenes, VoiceBarAndRoundPanel) {
  if (!gstmedia::hasElement("avenc_aac") || !gstmedia::hasElement("x264enc"))
    GTEST_SKIP() << "AAC/H.264 encoders missing";
  QmlSnapshot snapshot;
  QStringList warnings;
  QObject::connect(&snapshot.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& found) {
    for (const QQmlError& w : found) warnings << w.toString();
  });
  QTemporaryDir media;
  ComposerRecording recording;
  recording.setSources({.microphone = QStringLiteral("audiotestsrc is-live=true volume=0.1"),
                        .camera = QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=320,height=240"),
                        .root = media.path()});
  const QString frame = QStringLiteral(R"(
import QtQuick
import Plimo
Item {
    id: scene
    property ComposerRecording recording
    implicitWidth: 640
    implicitHeight: box.height + 24
    Rectangle {
        id: box
        x: 20
        y: 12
        width: parent.width - 40
        height: scene.recording.circleShowing ? panel.implicitHeight : bar.implicitHeight
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.hairline
        ComposerRecordBar {
            id: bar
            width: parent.width
            visible: !scene.recording.circleShowing
            recording: scene.recording
        }
        ComposerCirclePanel {
            id: panel
            width: parent.width
            visible: scene.recording.circleShowing
            recording: scene.recording
        }
    }
}
)");
  const QVariantMap properties{{"recording", QVariant::fromValue<QObject*>(&recording)}};
  // 14 above the 228-point preview, 12 between, 44 of controls.
  const int circleHeight = 14 + 228 + 12 + 44 + 24;

  recording.startVoice();
  ASSERT_TRUE(waitUntil([&] { return recording.voice().elapsed() >= 1 && !recording.voiceLevels().isEmpty(); }, 5000));
  for (const bool dark : {false, true})
    EXPECT_EQ(snapshot.render(frame, "composer-voice", dark, properties).height(), 44 + 24);
  recording.cancelVoice();

  recording.startCircle();
  ASSERT_TRUE(waitUntil([&] { return recording.circle().elapsed() >= 1 && !recording.circle().previewFrame().isNull(); },
                        5000));
  for (const bool dark : {false, true})
    EXPECT_EQ(snapshot.render(frame, "composer-circle", dark, properties).height(), circleHeight);

  // Sent with no chat on screen: prepared, then kept with a full ring.
  recording.sendCircle();
  ASSERT_TRUE(waitUntil([&] { return recording.circleStatus() == "Не отправлено"; }, 30000));
  EXPECT_DOUBLE_EQ(recording.ringTrim(), 1);
  for (const bool dark : {false, true})
    EXPECT_EQ(snapshot.render(frame, "composer-circle-unsent", dark, properties).height(), circleHeight);
  recording.cancelCircle();
  EXPECT_FALSE(recording.active());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace plimo::composer_recording_ui_test
