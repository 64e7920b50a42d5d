// Every number the window draws with digits of one width (times, counts,
// badges, percentages), under a desktop text font whose digits differ in
// width: each is reached in the real window over the demo content, through
// clicks and keys where it takes some, and must draw every digit as wide as
// every other, so that "11" is as wide as "88" and a counter or a running
// time keeps its width as it changes.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "PlimoMac/Views/Conversation/ComposerRecording.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/UnevenDigitsFont.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace plimo::even_digits_test {

using namespace test;

namespace {

// The QML source of a whole window. The view names no state itself: the test hands it over as
// "appState" when the snapshot shows it.
const char* kRoot = R"(
import QtQuick
import Plimo
RootView {}
)";

const char* kPairing = R"(
import QtQuick
import Plimo
PairingView {}
)";

// The window of one row.
struct Window {
  // The pointers are borrowed: the window belongs to the snapshot's result and the state to the
  // world, so a Window may be used only while both live, which is the one loop pass or test that
  // made it.
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
  AppState* state = nullptr;

  QQuickItem* shown(const QString& name) const { return findShownItem(window->contentItem(), name); }
  // Searches anew on each poll, for up to five seconds, because the item may be created only after
  // an earlier click. The result of waitUntil is dropped on purpose: on a timeout the last search
  // has left `found` null, and callers test for that.
  QQuickItem* waitFor(const QString& name) const {
    QQuickItem* found = nullptr;
    waitUntil([&] { return (found = shown(name)) != nullptr; }, 5000);
    return found;
  }
  // Waits for the scene to settle before mapping the item's centre, since an item still moving
  // would be clicked where it no longer is. A failed ASSERT returns from this function alone, so
  // the caller runs on and has to ask HasFatalFailure itself.
  void click(QQuickItem* item) const {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(waitForSettledScene(*window));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  void click(const char* name) const {
    QQuickItem* item = waitFor(QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    click(item);
  }
  // Each character travels as the event's text with an unknown key code, so letters without a
  // Latin key, such as the Cyrillic one in the search row, arrive as well. The events go to the
  // window, so the field must have been clicked first to hold the focus.
  void type(const QString& text) const {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
};

// The first shown item named so inside the first shown item named `within`.
QQuickItem* inside(const Window& w, const char* within, const char* name) {
  // Only the outer item is waited for; the inner one is looked up once, and null comes back if
  // either is absent. The narrowing matters for names used in several places, such as "voiceTime",
  // which a message bubble and the recording bar both carry.
  QQuickItem* outer = w.waitFor(QString::fromLatin1(within));
  return outer ? findShownItem(outer, QString::fromLatin1(name)) : nullptr;
}

// One row of the table: a scene, the optional input that leads to the numbers, and the lookups of
// the texts to check. An empty `reach` means the numbers show as soon as the window has settled.
struct Site {
  const char* what;
  // A demo scene ("" for the plain demo); the pairing screen for "signin".
  std::string scene;
  // Brings the window, through the user's input, to where the texts show.
  std::function<void(const Window&)> reach;
  // The texts, found once the window is there.
  std::vector<std::pair<const char*, std::function<QQuickItem*(const Window&)>>> texts;
};

// Returns a lookup instead of an item because the table is built before there is a window. The
// lambda keeps the bare pointer, so the name must outlive the table, as a string literal does.
std::function<QQuickItem*(const Window&)> named(const char* name) {
  return [name](const Window& w) { return w.waitFor(QString::fromLatin1(name)); };
}
std::function<QQuickItem*(const Window&)> namedIn(const char* within, const char* name) {
  return [within, name](const Window& w) { return inside(w, within, name); };
}

const std::vector<Site>& sites() {
  // Built once, on the first call. To cover a new number, add a row or another text to a row whose
  // scene already shows it.
  static const std::vector<Site> table = {
      {"pairing: step numbers", "signin", {}, {{"step number", named("stepNumber")}}},
      {"chat list: row time and unread badge",
       "",
       {},
       {{"row time", named("rowTime")}, {"unread badge", namedIn("unreadBadge", "countText")}}},
      {"folder tabs: unread badge", "folders", {}, {{"folder badge", named("pillBadgeText")}}},
      {"conversation: message time and reaction count",
       "",
       {},
       {{"message time", named("metaTime")}, {"reaction count", named("reactionCount")}}},
      {"conversation: in-chat search counter", "",
       [](const Window& w) {
         // The order is needed: the field is clicked only after the button, and it takes the focus
         // before the letter is typed. Each click by name waits for its item to appear.
         w.click("searchButton");
         w.click("chatSearchField");
         w.type(QStringLiteral("а"));
       },
       {{"search counter", named("searchCounter")}}},
      {"voice and round video bubbles, round video strip",
       "circle",
       {},
       {{"voice bubble time", named("voiceTime")},
        {"round video time", named("circleTime")},
        {"round video strip times", named("circleTimes")}}},
      {"group call: the screen's clock", "call", {}, {{"call clock", named("groupCallClock")}}},
      {"group call minimised: the chat's call bar", "gcmini", {}, {{"call bar clock", named("groupCallBarClock")}}},
      {"channel post: views and time", "channel", {}, {{"views", named("postViews")}, {"time", named("postTime")}}},
      {"comments: time, likes and the counter", "comments",
       [](const Window& w) {
         w.click("commentInput");
         // Past the 2000 characters the counter shows from.
         w.type(QString(2001, QLatin1Char('x')));
       },
       {{"comment time", named("commentTime")},
        {"comment likes", named("commentLikeCount")},
        {"comments counter", named("commentCounter")}}},
      {"inspector: counts", "groupinfo", {}, {{"member count", namedIn("rowMembers", "countRowValue")}}},
      {"requests: time", "requests", {}, {{"request time", named("requestTime")}}},
      {"player dock: times", "player", {}, {{"elapsed", named("dockElapsed")}, {"total", named("dockTotal")}}},
      {"now playing: times, queue count and durations",
       "player-full",
       {},
       {{"elapsed", named("playerElapsed")},
        {"total", named("playerTotal")},
        {"queue count", named("playerQueueCount")},
        {"queue duration", named("queueDuration")}}},
      {"track card: live caption", "music-cards", {}, {{"caption", named("trackCardCaption")}}},
      {"track row: number and duration", "",
       [](const Window& w) {
         // The card is clicked after the music button; the click by name waits up to five seconds
         // for it, so the view has time to load.
         w.click("musicButton");
         w.click("card-p-road");
       },
       {{"number", named("numberText")}, {"duration", named("trackDuration")}}},
      {"video: duration pill", "videos", {}, {{"duration", named("videoDurationText")}}},
      {"poll: percentages", "poll", {}, {{"percentage", named("pollPercent")}}},
  };
  return table;
}

// Every digit as wide as every other in the font the item draws with.
testing::AssertionResult evenDigits(QQuickItem* item) {
  // The font is read from the item itself, so it is the one set on that text and not the
  // application's. An item without a "font" property would give a default QFont, which under this
  // fixture has uneven digits and so fails the check.
  const QFont font = item->property("font").value<QFont>();
  const QFontMetricsF metrics(font);
  const double zero = metrics.horizontalAdvance(QStringLiteral("0"));
  for (char d = '1'; d <= '9'; ++d) {
    const double width = metrics.horizontalAdvance(QString(QLatin1Char(d)));
    // The widths are compared exactly, with no tolerance. If "0" were 8 wide and "1" 6, the loop
    // would stop at its first step and name both widths and the font family.
    if (width != zero)
      return testing::AssertionFailure() << "\"" << d << "\" is " << width << " wide, \"0\" " << zero << ", in "
                                         << font.family().toStdString();
  }
  return testing::AssertionSuccess();
}

// A missing item ends the check at once. The other two expectations do not stop, so a text with no
// digit and a font with uneven ones are both reported.
void checkText(const char* what, QQuickItem* item) {
  SCOPED_TRACE(what);
  ASSERT_NE(item, nullptr) << "not shown";
  const QString text = item->property("text").toString();
  // Without a digit in the text the width check would prove nothing, as it measures the font and
  // not what is drawn.
  EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
      << "no number drawn: \"" << text.toStdString() << "\"";
  EXPECT_TRUE(evenDigits(item)) << "\"" << text.toStdString() << "\"";
}

// Every demo scene leaves the shared players and library as it found them.
void forgetScene() {
  // These objects are shared by the whole process and outlive each row's world, so a playlist or
  // position left by a player scene would otherwise reach the next row.
  MusicLibrary::shared().setPlaylists({});
  PlaybackClock::shared().setPositionMs(0);
  CircleFeed::shared().setProgress(0);
}

// Puts the uneven font in place for the whole application before the test's body builds a window,
// and gives the former one back afterwards, because the application font is shared with the tests
// that follow.
class EvenDigits : public testing::Test {
 protected:
  void SetUp() override {
    uneven_ = unevenDigitsFamily();
    ASSERT_FALSE(uneven_.isEmpty()) << "DejaVu Sans is not installed";
    before_ = QGuiApplication::font();
    QGuiApplication::setFont(QFont(uneven_));
    // The text font shows the fault the numbers must not have.
    const QFontMetricsF text(QGuiApplication::font());
    // A precondition of every check here: with a text font of even digits, a number drawn in the
    // plain text font would pass unnoticed.
    ASSERT_LT(text.horizontalAdvance(QStringLiteral("11")), text.horizontalAdvance(QStringLiteral("88")));
  }
  void TearDown() override { QGuiApplication::setFont(before_); }

  QString uneven_;
  QFont before_;
};

}  // namespace

TEST_F(EvenDigits, EveryNumberOfTheWindowKeepsItsWidthUnderATextFontWithUnevenDigits) {
  for (const Site& site : sites()) {
    SCOPED_TRACE(site.what);
    QmlSnapshot snapshot;
    PaneWorld world;
    // The empty scene name of the table becomes no scene at all, which asks for the plain demo.
    AppState& state = world.demo(site.scene.empty() ? std::nullopt : std::optional<std::string>(site.scene));
    auto shown = snapshot.show(site.scene == "signin" ? kPairing : kRoot, "even-digits", false,
                               {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    const Window w{shown.window.get(), shown.item, &state};
    if (site.reach) site.reach(w);
    // The assertions inside the clicks return only from the click, so the failure is picked up
    // here. It covers the whole test so far: a text not shown in an earlier row ends the loop here
    // too.
    if (HasFatalFailure()) return;
    for (const auto& [what, find] : site.texts) checkText(what, find(w));
    shown.item->setParentItem(nullptr);
    forgetScene();
  }
}

// The restore banner's percentage, while the history is restored.
TEST_F(EvenDigits, TheRestoreBannersPercentage) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo();
  // The state is set before the window is built, so the banner is there from the first settled
  // scene and one lookup without waiting is enough.
  state.navigation()->setSelectedThreadID(std::nullopt);
  state.backup()->setRestoringHistory(true);
  state.backup()->setRestoreProgress(0.42);
  auto shown = snapshot.show(kRoot, "even-digits-restore", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  checkText("restore percentage", findShownItem(shown.window->contentItem(), QStringLiteral("bannerPercent")));
  shown.item->setParentItem(nullptr);
}

// The times of a voice message and a round video being recorded, from the
// record button's click and its context menu.
TEST_F(EvenDigits, TheRecordingTimes) {
  // Both recordings need their encoder, so the test is skipped, not failed, on a machine whose
  // GStreamer lacks either one.
  if (!gstmedia::hasElement("avenc_aac") || !gstmedia::hasElement("x264enc"))
    GTEST_SKIP() << "AAC/H.264 encoders missing for the recordings";
  // Declared first so that it is destroyed last: the folder the recordings are written to must
  // outlast the window and the state that record into it.
  QTemporaryDir folder;
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo();
  auto shown = snapshot.show(kRoot, "even-digits-recording", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  const Window w{shown.window.get(), shown.item, &state};
  QQuickItem* pane = w.waitFor(QStringLiteral("conversationPane"));
  ASSERT_NE(pane, nullptr);
  // The recording's sources can be set only on the logic object behind the pane, which the pane
  // exposes as a property. The cast gives null if that property is missing or of another type.
  auto* logic = qobject_cast<ChatThreadViewLogic*>(pane->property("logic").value<QObject*>());
  ASSERT_NE(logic, nullptr);
  // Generated sound and pictures stand in for the microphone and camera, so no device is needed.
  // They must be set before the first click on the record button, which starts recording from
  // them.
  logic->recording()->setSources({.microphone = QStringLiteral("audiotestsrc is-live=true volume=0.1"),
                                  .camera = QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=320,height=240"),
                                  .root = folder.path()});
  ASSERT_TRUE(waitForSettledScene(*shown.window));

  w.click("recordButton");
  checkText("voice recording time", inside(w, "voiceRecordingBar", "voiceTime"));
  w.click("voiceCancel");
  // The voice bar has to be gone before the button is clicked again, so that the second recording
  // starts from the idle composer.
  ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("voiceRecordingBar")) == nullptr; }));

  // The round video starts with Alt held, which Window::click cannot send, so the click is made by
  // hand. The position is worked out by a lambda that waits for the record button to be shown
  // again after the cancel.
  QTest::mouseClick(shown.window.get(), Qt::LeftButton, Qt::AltModifier,
                    [&] {
                      QQuickItem* button = w.waitFor(QStringLiteral("recordButton"));
                      return button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
                    }());
  checkText("round video recording time", inside(w, "circleRecordingPanel", "circleTime"));
  w.click("circleCancel");
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::even_digits_test
