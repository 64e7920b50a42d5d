// The player views and the music sheets on the real QML in the main window,
// in light and dark (build/test-output/music-*.png and player-*.png), over
// the demonstration scenes; what each picture must show is checked on the
// live items. Then the seek bar and the queue under the pointer, and the
// running times, which keep their width under a text font with uneven
// digits.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"
#include "PlimoTransport/APIClient.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/SteppedAnimations.h"
#include "Support/UnevenDigitsFont.h"
#include "TestMain/TestPaths.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace plimo::music_scenes_test {

using namespace test;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

std::string textOf(QQuickItem* root, const char* name) {
  QQuickItem* item = findShownItem(root, name);
  return item ? item->property("text").toString().toStdString() : "<missing " + std::string(name) + ">";
}

// Every scene leaves the shared library, presenter and clock as it found them.
void forgetScene() {
  MusicSheetPresenter::shared().close();
  MusicLibrary::shared().reset();
  MusicLibrary::shared().setPlaylists({});
  PlaybackClock::shared().setPositionMs(0);
  CircleFeed::shared().setProgress(0);
}

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The now-playing column stands in the middle of its area: as much room
// above the cover (or lyrics) as below the volume control, less the column's
// 18-point inset at the bottom; the cover is `side` points.
void expectCentredColumn(QQuickItem* root, qreal side) {
  QQuickItem* area = findShownItem(root, "playerContent");
  QQuickItem* artwork = findShownItem(root, "playerArtwork");
  QQuickItem* volume = findShownItem(root, "playerVolume");
  ASSERT_TRUE(area && artwork && volume);
  const QRectF box = sceneRect(area);
  const qreal above = sceneRect(artwork).top() - box.top();
  const qreal below = box.bottom() - 18 - sceneRect(volume).bottom();
  EXPECT_EQ(artwork->height(), side);
  EXPECT_GT(above, 0);
  EXPECT_NEAR(above, below, 1.0) << "above the cover " << above << ", below the volume " << below;
}

struct Scene {
  const char* name;
  std::string demo;
  QSize size;
  std::function<void()> setUp;
  std::function<void(QQuickItem*)> check;
};

}  // namespace

TEST(MusicScenes, PicturesOfThePlayerAndTheSheets) {
  const QSize wide(1360, 860);
  const std::vector<Scene> scenes{
      {"player", "player", wide, nullptr,
       [](QQuickItem* root) {
         EXPECT_NE(textOf(root, "dockTitle"), "");
         EXPECT_EQ(findShownItem(root, "playSymbol")->property("name").toString(), "pause.fill");
         EXPECT_EQ(textOf(root, "dockElapsed"), "1:24");
         EXPECT_EQ(textOf(root, "dockTotal"), "4:23");
         EXPECT_EQ(findShownItem(root, "playerQueuePane"), nullptr);
         // The mute symbol, 12 points in its 22-point box.
         QQuickItem* mute = findShownItem(root, "muteSymbol");
         ASSERT_NE(mute, nullptr);
         EXPECT_EQ(mute->width(), 12);
         EXPECT_EQ(mute->parentItem()->width(), 22);
       }},
      {"player-full", "player-full", wide, nullptr,
       [](QQuickItem* root) {
         EXPECT_NE(findShownItem(root, "playerQueuePane"), nullptr);
         EXPECT_EQ(textOf(root, "playerQueueCount"), "6");
         EXPECT_EQ(textOf(root, "playerElapsed"), "1:24");
         EXPECT_EQ(findShownItem(root, "playerLyricsPane"), nullptr);
         // 860 less the dock and the header leave 744 points: the largest cover.
         expectCentredColumn(root, 340);
       }},
      // The content right of the sidebar is 739 points: one column.
      {"player-full-narrow", "player-full", QSize(1040, 860), nullptr,
       [](QQuickItem* root) {
         EXPECT_NE(findShownItem(root, "playerTitle"), nullptr);
         EXPECT_EQ(findShownItem(root, "playerQueuePane"), nullptr);
         expectCentredColumn(root, 340);
       }},
      {"player-lyrics", "player-lyrics", wide, nullptr,
       [](QQuickItem* root) {
         EXPECT_NE(findShownItem(root, "playerLyricsPane"), nullptr);
         EXPECT_EQ(textOf(root, "lyricsToggle"), "Скрыть текст");
         EXPECT_EQ(findShownItem(root, "lyricsToggle")->property("tone").toString(), "primary");
         expectCentredColumn(root, 340);
         // Five points between the lines, beyond the font's own line height.
         QQuickItem* lyrics = findShownItem(root, "playerLyrics");
         ASSERT_NE(lyrics, nullptr);
         const QString text = lyrics->property("text").toString();
         const int second = static_cast<int>(text.indexOf(QLatin1Char('\n'))) + 1;
         ASSERT_GT(second, 0) << "the lyrics have one line";
         QRectF first, next;
         QMetaObject::invokeMethod(lyrics, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0));
         QMetaObject::invokeMethod(lyrics, "positionToRectangle", Q_RETURN_ARG(QRectF, next), Q_ARG(int, second));
         const QFontMetricsF metrics(lyrics->property("font").value<QFont>());
         EXPECT_NEAR(next.top() - first.top(), metrics.height() + 5, 1.0) << "the font's line is " << metrics.height();
       }},
      // The round video of the chat plays, 80 % through its 12 seconds: the
      // strip under the chat's header tells how far and draws as far.
      {"circle", "circle", wide, nullptr,
       [](QQuickItem* root) {
         EXPECT_TRUE(QString::fromStdString(textOf(root, "circleWho")).startsWith("— ")) << textOf(root, "circleWho");
         EXPECT_EQ(textOf(root, "circleTimes"), " · 0:09 / 0:12");
         QQuickItem* line = findShownItem(root, "stripProgress");
         ASSERT_NE(line, nullptr);
         EXPECT_NEAR(line->width(), line->parentItem()->width() * 0.8, 1.0);
         // The bubble, grown to 320 points, counts down what is left under its arc.
         QQuickItem* arc = findShownItem(root, "circleArc");
         ASSERT_NE(arc, nullptr);
         EXPECT_EQ(arc->width(), 320);
         EXPECT_EQ(textOf(root, "circleTime"), "0:02");
       }},
      {"music-new", "music-new", wide, nullptr,
       [](QQuickItem* root) {
         EXPECT_EQ(textOf(root, "musicSheetTitle"), "Новый плейлист");
         EXPECT_EQ(textOf(root, "playlistTitleField"), "");
         EXPECT_NE(findShownItem(root, "playlistPrivacy"), nullptr);
       }},
      // A session whose server cannot be reached and that holds no music
      // key: creating is off and the key banner says why, its corners cut
      // round at 8 points.
      {"music-new-without-key", "music-new", wide,
       [] {
         MusicSession session;
         session.api = std::make_shared<APIClient>(
             ServerConfig(QUrl("http://127.0.0.1:9/v1"), QUrl("ws://127.0.0.1:9/v1/ws")));
         MusicLibrary::shared().start(std::move(session));
       },
       [](QQuickItem* root) {
         QQuickItem* banner = findShownItem(root, "playlistKeyBanner");
         ASSERT_NE(banner, nullptr);
         EXPECT_EQ(banner->property("radius").toDouble(), 8);
         QQuickItem* create = findShownItem(root, "musicSheetPrimary");
         ASSERT_NE(create, nullptr);
         EXPECT_FALSE(create->isEnabled());
       }},
      {"music-playlist-edit", "music-playlist-edit", wide, nullptr,
       [](QQuickItem* root) {
         EXPECT_EQ(textOf(root, "musicSheetTitle"), "Изменить плейлист");
         EXPECT_EQ(textOf(root, "playlistTitleField"), "Плейлист 20.5");
         EXPECT_NE(findShownItem(root, "playlistPickCover"), nullptr);
       }},
      {"music-track-edit", "music-track-edit", wide, nullptr,
       [](QQuickItem* root) {
         EXPECT_EQ(textOf(root, "musicSheetTitle"), "Редактировать трек");
         EXPECT_NE(textOf(root, "trackTitleField"), "");
         EXPECT_NE(textOf(root, "trackLyricsField"), "");
       }},
      {"music-picker", "music-picker", wide, nullptr,
       [](QQuickItem* root) {
         EXPECT_EQ(textOf(root, "musicSheetTitle"), "Музыка");
         EXPECT_NE(findShownItem(root, "musicPickerRow-p-205"), nullptr);
       }},
      {"music-picker-playlist", "music-picker-playlist", wide, nullptr,
       [](QQuickItem* root) {
         EXPECT_NE(findShownItem(root, "musicPickerBack"), nullptr);
         EXPECT_NE(findShownItem(root, "musicPickerRow-playlist:p-205"), nullptr);
         EXPECT_NE(findShownItem(root, "musicPickerRow-p-205:t1"), nullptr);
       }},
      {"music-picker-search", "music-picker-search", wide, nullptr,
       [](QQuickItem* root) { EXPECT_EQ(textOf(root, "musicSearchField"), "ночь"); }},
      {"music-send", "", wide,
       [] { MusicSheetPresenter::shared().openSend("plimo://playlist-track/x", "Пригласить соавтора", true); },
       [](QQuickItem* root) {
         EXPECT_EQ(textOf(root, "musicSheetTitle"), "Пригласить соавтора");
         EXPECT_NE(findShownItem(root, "musicSendList"), nullptr);
       }},
      {"music-upload", "music-upload", wide, nullptr,
       [](QQuickItem*) {
         ASSERT_EQ(MusicLibrary::shared().uploads().count("p-205"), 1u);
         EXPECT_EQ(MusicLibrary::shared().uploads().at("p-205").total, 5);
       }},
  };
  for (const Scene& scene : scenes) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::string(scene.name) + (dark ? " dark" : " light"));
      QmlSnapshot snapshot;
      PaneWorld world;
      AppState& state = world.demo(scene.demo.empty() ? std::nullopt : std::optional<std::string>(scene.demo));
      if (scene.setUp) scene.setUp();
      auto shown = snapshot.show(kWindow, QString("music-scene-") + scene.name, dark,
                                 {{"appState", QVariant::fromValue<QObject*>(&state)}}, scene.size);
      ASSERT_NE(shown.item, nullptr);
      ASSERT_TRUE(waitForSettledScene(*shown.window));
      scene.check(shown.window->contentItem());
      const QImage image = shown.window->grabWindow();
      const QString file = test::outputDir() + "/" + scene.name + (dark ? "-dark.png" : "-light.png");
      EXPECT_TRUE(image.save(file)) << file.toStdString();
      shown.item->setParentItem(nullptr);
      forgetScene();
    }
  }
}

TEST(MusicScenes, SeekBarAndQueueUnderThePointer) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(std::string("player-full"));
  auto shown = snapshot.show(kWindow, "music-seek", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  QQuickWindow* window = shown.window.get();
  QQuickItem* root = window->contentItem();

  QQuickItem* bar = findShownItem(root, "playerSeekBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(findItem(bar, "seekKnob")->isVisible());  // no knob without the pointer
  const std::int64_t duration = state.player()->nowPlaying()->durationMs;
  const auto at = [&](double x) { return bar->mapToScene(QPointF(x, bar->height() / 2)).toPoint(); };

  // A press and release at 37.5 %.
  QTest::mousePress(window, Qt::LeftButton, {}, at(bar->width() * 0.375));
  EXPECT_TRUE(findItem(bar, "seekKnob")->isVisible());
  QTest::mouseRelease(window, Qt::LeftButton, {}, at(bar->width() * 0.375));
  EXPECT_NEAR(static_cast<double>(PlaybackClock::shared().positionMs()), duration * 0.375, duration * 0.01);

  // Drags past either edge are held at the ends.
  QTest::mousePress(window, Qt::LeftButton, {}, at(10));
  QTest::mouseMove(window, at(bar->width() + 300));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at(bar->width() + 300));
  EXPECT_EQ(PlaybackClock::shared().positionMs(), duration);
  QTest::mousePress(window, Qt::LeftButton, {}, at(10));
  QTest::mouseMove(window, at(-200));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at(-200));
  EXPECT_EQ(PlaybackClock::shared().positionMs(), 0);

  // A click on a queue row plays that entry.
  std::vector<QQuickItem*> rows;
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (item->objectName() == "playerQueueRow" && item->isVisible()) rows.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(root);
  ASSERT_GE(rows.size(), 6u);
  std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
  QTest::mouseClick(window, Qt::LeftButton, {}, rows[0]->mapToScene(QPointF(40, 24)).toPoint());
  EXPECT_TRUE(waitUntil([&] { return state.player()->nowPlaying()->id == state.player()->queue().front().id; }));

  shown.item->setParentItem(nullptr);
  forgetScene();
}

TEST(MusicScenes, EscapeClosesASheetAndTheNextOpeningStartsAfresh) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(std::string("music-playlist-edit"));
  auto shown = snapshot.show(kWindow, "music-escape", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  QQuickItem* root = shown.window->contentItem();
  QQuickItem* field = findShownItem(root, "playlistTitleField");
  ASSERT_NE(field, nullptr);
  field->setProperty("text", "Черновик");
  QTest::keyClick(shown.window.get(), Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !MusicLibrary::shared().sheet().has_value(); }));
  EXPECT_TRUE(waitUntil([&] { return findShownItem(root, "playlistTitleField") == nullptr; }));

  MusicSheetPresenter::shared().openPlaylistEdit(QStringLiteral("p-205"));
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root, "playlistTitleField") != nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  EXPECT_EQ(textOf(root, "playlistTitleField"), "Плейлист 20.5");
  shown.item->setParentItem(nullptr);
  forgetScene();
}

// Opened again from the dock while it still slides away, the now-playing
// screen is a new one: the lyrics opened on the screen that left are closed,
// and only the new screen stays. The slide runs on a clock the test moves.
TEST(MusicScenes, OpenedAgainAsItSlidesAwayTheScreenStartsAfresh) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(std::string("player-full"));
  auto shown = snapshot.show(kWindow, "music-reopen", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  QQuickWindow* window = shown.window.get();
  QQuickItem* root = window->contentItem();
  const auto click = [&](const char* name) {
    QQuickItem* item = findShownItem(root, name);
    ASSERT_NE(item, nullptr) << name;
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  };

  ASSERT_NO_FATAL_FAILURE(click("lyricsToggle"));
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root, "playerLyricsPane") != nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  const qreal rest = sceneRect(findShownItem(root, "playerLyricsPane")).top();
  {
    SteppedAnimations clock(window);
    ASSERT_NO_FATAL_FAILURE(click("playerCollapse"));
    clock.step(80);
    // On its way down, lyrics still open.
    QQuickItem* leaving = findShownItem(root, "playerLyricsPane");
    ASSERT_NE(leaving, nullptr);
    ASSERT_GT(sceneRect(leaving).top(), rest);
    ASSERT_FALSE(state.player()->showingPlayer());
    ASSERT_NO_FATAL_FAILURE(click("dockTrackArea"));
    ASSERT_TRUE(state.player()->showingPlayer());
    clock.step(1500);
  }
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  EXPECT_EQ(findShownItem(root, "playerLyricsPane"), nullptr) << "the lyrics of the screen that left stayed open";
  EXPECT_EQ(textOf(root, "lyricsToggle"), "Текст");
  EXPECT_NE(findShownItem(root, "playerArtwork"), nullptr);
  int screens = 0;
  for (QQuickItem* child : findItem(root, "nowPlayingSlot")->childItems())
    if (child->objectName() == QLatin1String("nowPlayingScreen")) ++screens;
  EXPECT_EQ(screens, 1);
  shown.item->setParentItem(nullptr);
  forgetScene();
}

// A time that runs (the dock's, the now-playing screen's, the round video
// strip's) and a track's duration keep their width while their digits
// change, even where the desktop's text font draws a "1" narrower than an
// "8": "0:00", "1:11" and "8:48" are as wide in the font each is drawn in.
// The track list is reached by clicks on the library's button and a
// playlist. (The voice strip's time is checked where a voice message plays,
// in the strip's own test.)
TEST(MusicScenes, RunningTimesKeepTheirWidthUnderATextFontWithUnevenDigits) {
  const QString uneven = unevenDigitsFamily();
  ASSERT_FALSE(uneven.isEmpty()) << "DejaVu Sans is not installed";
  const QFont before = QGuiApplication::font();
  QGuiApplication::setFont(QFont(uneven));
  const auto restore = qScopeGuard([&] { QGuiApplication::setFont(before); });
  const auto width = [](const QFont& font, const char* text) {
    return QFontMetricsF(font).horizontalAdvance(QString::fromLatin1(text));
  };
  // The text font shows the fault the times must not have.
  ASSERT_LT(width(QGuiApplication::font(), "1:11"), width(QGuiApplication::font(), "8:48"));
  const auto expectEvenDigits = [&](QQuickItem* root, const char* name) {
    QQuickItem* item = findShownItem(root, name);
    ASSERT_NE(item, nullptr) << name;
    const QFont font = item->property("font").value<QFont>();
    EXPECT_EQ(width(font, "1:11"), width(font, "8:48")) << name;
    EXPECT_EQ(width(font, "0:00"), width(font, "8:48")) << name;
  };

  struct Case {
    std::string demo;
    std::vector<const char*> times;
    std::function<void(QQuickWindow&, QQuickItem*)> reach;
  };
  const auto click = [](QQuickWindow& window, QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(waitForSettledScene(window));
    QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  };
  const std::vector<Case> cases{
      {"player", {"dockElapsed", "dockTotal"}, nullptr},
      {"player-full", {"playerElapsed", "playerTotal"}, nullptr},
      {"circle", {"circleTimes"}, nullptr},
      {"", {"trackDuration"},
       [&](QQuickWindow& window, QQuickItem* root) {
         click(window, findShownItem(root, "musicButton"));
         QQuickItem* card = nullptr;
         ASSERT_TRUE(waitUntil([&] { return (card = findShownItem(root, "card-p-road")) != nullptr; }));
         click(window, card);
         ASSERT_TRUE(waitUntil([&] { return findShownItem(root, "trackDuration") != nullptr; }));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times.front());
    QmlSnapshot snapshot;
    PaneWorld world;
    AppState& state = world.demo(c.demo.empty() ? std::nullopt : std::optional<std::string>(c.demo));
    auto shown = snapshot.show(kWindow, "music-times", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                               QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    QQuickItem* root = shown.window->contentItem();
    if (c.reach) c.reach(*shown.window, root);
    if (::testing::Test::HasFatalFailure()) return;
    for (const char* name : c.times) expectEvenDigits(root, name);
    shown.item->setParentItem(nullptr);
    forgetScene();
  }
}

}  // namespace plimo::music_scenes_test
