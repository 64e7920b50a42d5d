// The music library views drawn from their real QML offscreen over the
// demonstration music: the library grid, the opened playlist and the chat
// cards in light and dark (saved under build/test-output/ to be looked at),
// and the clicks that must reach the application state.

#include "Harness/Await.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockTime.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Music/MusicFiles.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "Support/ItemSearch.h"
#include "Support/ShownTexts.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QQmlProperty>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

const QSize kScreenSize(880, 760);

// The demonstration library: playlists, the tracks of two of them, the
// redeemed track links and the drawn artwork in the cache.
void fillDemoLibrary() {
  MusicLibrary& library = MusicLibrary::shared();
  library.reset();
  library.setSheet(std::nullopt);
  Thumbnails::clear();
  Thumbnails::clear();
  MockData::seedMusic(MusicFiles::shared().folder());
  library.setPlaylists(MockData::playlists(MockTime(snapshotNow(), QTimeZone("Europe/Moscow"))));
  for (auto& [id, tracks] : MockData::playlistTracks()) library.setTracks(id, tracks);
  for (auto& [token, item] : MockData::redeemedTracks()) library.setRedeemed(token, item);
}

QVariantMap withState(AppState& state) { return {{"appState", QVariant::fromValue<QObject*>(&state)}}; }

// Waits until every cover on screen has drawn what it loads.
bool coversSettled(QQuickWindow& window) {
  for (int i = 0; i < 8; ++i) {
    drainPostedEvents();
    waitUntil([] { return false; }, 60);
  }
  return waitForSettledScene(window);
}

// Draws the scene once every card has redeemed its link and every cover
// has loaded, and saves it like QmlSnapshot::render. `texts` must be among
// what the scene shows, and `items` (name prefix, count) there that often.
QImage renderSettled(QmlSnapshot& snapshot, const QString& qml, const QString& name, bool dark,
                     const QVariantMap& properties, QSize size, const QStringList& texts = {},
                     const std::vector<std::pair<QString, int>>& items = {}) {
  auto shown = snapshot.show(qml, name, dark, properties, size);
  if (!shown.item) return {};
  EXPECT_TRUE(coversSettled(*shown.window));
  const QStringList read = textsShownUnder(shown.item);
  for (const QString& text : texts)
    EXPECT_TRUE(read.contains(text)) << "\"" << text.toStdString() << "\" is not shown; it reads: "
                                     << read.join(QStringLiteral(" | ")).toStdString();
  for (const auto& [prefix, count] : items)
    EXPECT_EQ(countShownItems(shown.item, prefix), count) << prefix.toStdString();
  QImage image = shown.window->grabWindow();
  const QString file = outputDir() + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
  EXPECT_TRUE(image.save(file)) << file.toStdString();
  shown.item->setParentItem(nullptr);
  return image;
}

void clickItem(QQuickWindow* window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*window));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  drainPostedEvents();
}

// The entries of the menu shown in the window, by title: their symbol's image.
std::map<std::string, std::string> menuEntries(QQuickWindow* window) {
  std::map<std::string, std::string> out;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->inherits("QQuickMenuItem") && item->height() > 0)
      out[item->property("text").toString().toStdString()] =
          QQmlProperty::read(item, QStringLiteral("icon.source")).toUrl().toString().toStdString();
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  visit(window->contentItem());
  return out;
}

class MusicScreens : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { fillDemoLibrary(); }
  void TearDown() override {
    MusicLibrary::shared().reset();
    PlaybackClock::shared().setPositionMs(0);
  }
};

class MusicScreenClicks : public ::testing::Test {
 protected:
  void SetUp() override { fillDemoLibrary(); }
  void TearDown() override { MusicLibrary::shared().reset(); }
};

}  // namespace

TEST_P(MusicScreens, LibraryGrid) {
  ViewState view;
  view.state().navigation()->setShowingLibrary(true);
  QmlSnapshot snapshot;
  // Four of the user's own playlists, one shared for editing, one for viewing.
  const QImage image = renderSettled(
      snapshot, QStringLiteral("import QtQuick\nMusicLibraryView { }"), QStringLiteral("music"), GetParam(),
      withState(view.state()), kScreenSize,
      {"Музыка", "МОИ ПЛЕЙЛИСТЫ", "СОВМЕСТНЫЕ", "ПОДЕЛИЛИСЬ СО МНОЙ", "Новый плейлист", "Плейлист 20.5", "6 треков",
       "Избранные треки", "24 трека", "Для поездок", "12 треков", "Ночной город", "9 треков", "Рабочий фон", "31 трек",
       "От Дмитрия", "8 треков"},
      {{QStringLiteral("card-"), 6}, {QStringLiteral("musicBack"), 0}});
  EXPECT_EQ(image.size(), kScreenSize * image.devicePixelRatio());
}

TEST_P(MusicScreens, OpenedPlaylist) {
  ViewState view;
  view.state().navigation()->setShowingLibrary(true);
  view.state().player()->setOpenedPlaylistID("p-205");
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nMusicLibraryView { }"),
                             QStringLiteral("music-playlist-check"), GetParam(), withState(view.state()), kScreenSize);
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  QQuickItem* kind = findShownItem(shown.item, "playlistKind");
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->property("text").toString(), "ПЛЕЙЛИСТ");
  EXPECT_EQ(findShownItem(shown.item, "playlistSummary")->property("text").toString(), "6 треков · 23 мин");
  // Six rows and five separators.
  int rows = 0;
  int separators = 0;
  std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName().startsWith(QStringLiteral("trackRow-"))) ++rows;
    if (item->objectName() == QStringLiteral("trackSeparator")) ++separators;
    for (QQuickItem* child : item->childItems()) count(child);
  };
  count(shown.item);
  EXPECT_EQ(rows, 6);
  EXPECT_EQ(separators, 5);
  // The action row stands 12 below the count line: the info column's 6 and
  // 6 more.
  QQuickItem* summary = findShownItem(shown.item, "playlistSummary");
  QQuickItem* actions = findShownItem(shown.item, "playlistActions");
  ASSERT_TRUE(summary && actions);
  EXPECT_EQ(actions->mapToItem(summary, QPointF(0, 0)).y() - summary->height(), 12);
  shown = {};
  const QImage image =
      renderSettled(snapshot, QStringLiteral("import QtQuick\nMusicLibraryView { }"), QStringLiteral("music-playlist"),
                    GetParam(), withState(view.state()), kScreenSize);
  EXPECT_FALSE(image.isNull());
}

TEST_P(MusicScreens, ChatCards) {
  ViewState view;
  const auto messages = MockData::musicMessages(MockTime(snapshotNow(), QTimeZone("Europe/Moscow")));
  // The card of the track playing now shows its live clock.
  view.state().player()->setQueue({MockData::queue().at(3)}, 0);
  view.state().player()->setIsPlaying(true);
  PlaybackClock::shared().setPositionMs(97'000);
  QVariantList rows;
  for (const ChatMessage& m : messages) {
    if (m.body.find("plimo://") == std::string::npos) continue;
    rows.append(QVariantMap{{"body", QString::fromStdString(m.body)},
                            {"isMine", m.isMine},
                            {"timeText", QStringLiteral("16:0") + QString::number(rows.size())},
                            {"deliveryState", QStringLiteral("read")},
                            {"edited", false},
                            {"track", m.body.find("playlist-track") != std::string::npos}});
  }
  ASSERT_EQ(rows.size(), 4);
  const QString qml = QStringLiteral(R"(import QtQuick
Column {
    id: page
    property QtObject appState
    property var rows: []
    width: 640
    padding: 16
    spacing: 12
    Repeater {
        model: page.rows
        Item {
            required property var modelData
            width: 608
            height: loader.height
            Loader {
                id: loader
                x: modelData.isMine ? parent.width - width : 0
                sourceComponent: modelData.track ? track : invite
                Component { id: track; MusicTrackCard { message: modelData; appState: page.appState } }
                Component { id: invite; MusicInviteCard { message: modelData; appState: page.appState } }
            }
        }
    }
})");
  QVariantMap properties = withState(view.state());
  properties.insert(QStringLiteral("rows"), rows);
  QmlSnapshot snapshot;
  // Two tracks, the playing one with its live clock, and two playlists, the
  // user's own one to open and the peer's one to add.
  const QImage image = renderSettled(
      snapshot, qml, QStringLiteral("music-cards"), GetParam(), properties, QSize(640, 520),
      {"Ночной трамвай", "Листопад · 4:23", "Импровизация (дубль 3)", "Марк Верес · 1:37 / 5:18", "Вечер пятницы",
       "Добавить", "Плейлист 20.5", "Открыть"},
      {{QStringLiteral("trackCardTile"), 2}, {QStringLiteral("trackCardProgress"), 1},
       {QStringLiteral("inviteCardTile"), 2}});
  EXPECT_FALSE(image.isNull());
}

TEST_P(MusicScreens, DropHintOverAnEditablePlaylistOnly) {
  ViewState view;
  QmlSnapshot snapshot;
  auto shown = snapshot.show(
      QStringLiteral("import QtQuick\nMusicPlaylistView { playlistId: \"p-205\"; dropTargeted: true }"),
      QStringLiteral("music-drop-hint"), GetParam(), withState(view.state()), kScreenSize);
  ASSERT_NE(shown.item, nullptr);
  EXPECT_NE(findShownItem(shown.item, "dropHint"), nullptr);
  shown = {};
  renderSettled(snapshot,
                QStringLiteral("import QtQuick\nMusicPlaylistView { playlistId: \"p-205\"; dropTargeted: true }"),
                QStringLiteral("music-drop-hint"), GetParam(), withState(view.state()), kScreenSize);
  // A playlist shared for viewing shows no hint.
  auto viewer = snapshot.show(
      QStringLiteral("import QtQuick\nMusicPlaylistView { playlistId: \"p-dmitry\"; dropTargeted: true }"),
      QStringLiteral("music-drop-viewer"), GetParam(), withState(view.state()), kScreenSize);
  ASSERT_NE(viewer.item, nullptr);
  EXPECT_EQ(findShownItem(viewer.item, "dropHint"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Appearance, MusicScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

TEST_F(MusicScreenClicks, CardOpensThePlaylistAndBackReturnsToTheGrid) {
  ViewState view;
  AppState& state = view.state();
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nMusicLibraryView { }"), QStringLiteral("music-clicks"),
                             false, withState(state), kScreenSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  clickItem(window, findShownItem(shown.item, "card-p-road"));
  EXPECT_EQ(state.player()->openedPlaylistID(), std::optional<std::string>("p-road"));
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "musicBack") != nullptr; }));
  EXPECT_EQ(findShownItem(shown.item, "musicTitle")->property("text").toString(), "Для поездок");
  EXPECT_EQ(findShownItem(shown.item, "playlistKind")->property("text").toString(), "ПЛЕЙЛИСТ · ПУБЛИЧНЫЙ");

  // A click on a row plays the playlist from that row.
  clickItem(window, findShownItem(shown.item, "trackRow-r2"));
  ASSERT_TRUE(waitUntil([&] { return state.player()->nowPlaying().has_value(); }));
  EXPECT_EQ(state.player()->nowPlaying()->id, "pl:p-road:r2");
  EXPECT_EQ(state.player()->queue().size(), 2u);

  clickItem(window, findShownItem(shown.item, "musicBack"));
  EXPECT_FALSE(state.player()->openedPlaylistID().has_value());
  EXPECT_NE(findShownItem(shown.item, "sectionMine"), nullptr);

  clickItem(window, findShownItem(shown.item, "musicNewPlaylist"));
  ASSERT_TRUE(MusicLibrary::shared().sheet());
  EXPECT_EQ(MusicLibrary::shared().sheet()->id(), "new");
}

// A track row's menu, opened with the secondary button: every entry shows
// its symbol, the destructive one in the danger colour, and the save
// submenu's entry has its own room among them.
TEST_F(MusicScreenClicks, ATrackRowsMenuShowsEveryEntryWithItsSymbol) {
  ViewState view;
  AppState& state = view.state();
  state.navigation()->setShowingLibrary(true);
  state.player()->setOpenedPlaylistID("p-205");
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nMusicLibraryView { }"), QStringLiteral("music-row-menu"),
                             false, withState(state), kScreenSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* row = findShownItem(shown.item, "trackRow-t1");
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, row->mapToScene(QPointF(200, row->height() / 2)).toPoint());

  const auto entries = [&] { return menuEntries(window); };
  ASSERT_TRUE(waitUntil([&] { return entries().count("Скопировать ссылку") == 1; }));
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_TRUE(window->grabWindow().save(outputDir() + "/music-row-menu-light.png"));
  const std::map<std::string, std::string> expected{
      {"Редактировать…", "image://symbol/pencil"},
      {"Отправить в чат…", "image://symbol/paperplane"},
      {"Скопировать ссылку", "image://symbol/link"},
      {"Добавить в плейлист", "image://symbol/text.badge.plus"},
      {"Удалить из плейлиста", "image://symbol/trash"},
  };
  EXPECT_EQ(entries(), expected);
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return entries().empty(); }));
  shown.item->setParentItem(nullptr);
}

// A long library makes the cards in view when it opens and the others as
// the wheel brings them into view; a card once made stays.
TEST_F(MusicScreenClicks, ALongLibraryMakesItsCardsAsTheyScrollIntoView) {
  std::vector<Playlist> many;
  for (int i = 0; i < 60; ++i) {
    Playlist p;
    p.id = PlaylistID("long-" + std::to_string(i));
    p.title = "Плейлист " + std::to_string(i);
    p.isOwner = true;
    p.role = PlaylistRole::owner;
    many.push_back(p);
  }
  MusicLibrary::shared().setPlaylists(many);
  ViewState view;
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nMusicLibraryView { }"), QStringLiteral("music-long"),
                             false, withState(view.state()), kScreenSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ASSERT_TRUE(waitForSettledScene(*window));
  // Four cards a row; the 760 points show three rows and some of the fourth.
  const int opened = countShownItems(shown.item, QStringLiteral("card-"));
  EXPECT_GE(opened, 16);
  EXPECT_LE(opened, 24);
  EXPECT_EQ(findItem(shown.item, QStringLiteral("card-long-59")), nullptr);

  QQuickItem* grid = findShownItem(shown.item, "musicGrid");
  ASSERT_NE(grid, nullptr);
  const QPointF at = grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2));
  for (int notch = 0; notch < 200 && !grid->property("atYEnd").toBool(); ++notch) {
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Notches a tenth of a second apart, as a hand turns the wheel.
    wheel.setTimestamp(ulong(1000 + 100 * notch));
    QCoreApplication::sendEvent(window, &wheel);
    waitUntil([&] { return !grid->property("moving").toBool(); }, 2000);
  }
  ASSERT_TRUE(grid->property("atYEnd").toBool());
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_EQ(countShownItems(shown.item, QStringLiteral("card-")), 60);
  clickItem(window, findShownItem(shown.item, "card-long-59"));
  EXPECT_EQ(view.state().player()->openedPlaylistID(), std::optional<std::string>("long-59"));
  shown.item->setParentItem(nullptr);
}

// The playlist screen's share and «Ещё» menus show every entry with its
// symbol, for the owner and for an editor; «Слушать» and «Вперемешку» stay
// on for a loaded list without tracks, which then plays nothing.
TEST_F(MusicScreenClicks, ThePlaylistsMenusShowTheirSymbolsAndAnEmptyListCanBePlayed) {
  struct Case {
    const char* playlist;
    std::map<std::string, std::string> share;
    std::map<std::string, std::string> more;
  };
  const std::vector<Case> cases{
      {"p-fav",
       {{"Отправить в чат…", "image://symbol/paperplane"},
        {"Пригласить соавтора…", "image://symbol/person.badge.plus"},
        {"Копировать ссылку", "image://symbol/link"},
        {"Сделать публичным", "image://symbol/globe"}},
       {{"Изменить…", "image://symbol/pencil"},
        {"Выбрать обложку…", "image://symbol/photo"},
        {"Сбросить обложку", "image://symbol/arrow.uturn.backward"},
        {"Удалить плейлист", "image://symbol/trash"}}},
      {"p-team",
       {{"Отправить в чат…", "image://symbol/paperplane"}, {"Копировать ссылку", "image://symbol/link"}},
       {{"Изменить…", "image://symbol/pencil"},
        {"Выбрать обложку…", "image://symbol/photo"},
        {"Выйти из плейлиста", "image://symbol/rectangle.portrait.and.arrow.right"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playlist);
    // Each case starts from the whole demo library, as a test does.
    fillDemoLibrary();
    MusicLibrary::shared().setTracks(c.playlist, {});
    ViewState view;
    AppState& state = view.state();
    state.navigation()->setShowingLibrary(true);
    state.player()->setOpenedPlaylistID(c.playlist);
    QmlSnapshot snapshot;
    auto shown = snapshot.show(QStringLiteral("import QtQuick\nMusicLibraryView { }"),
                               QStringLiteral("music-playlist-menus"), false, withState(state), kScreenSize);
    ASSERT_NE(shown.item, nullptr);
    QQuickWindow* window = shown.window.get();
    ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "playlistEmpty") != nullptr; }));
    for (const char* name : {"playlistPlay", "playlistShuffle"})
      EXPECT_TRUE(findShownItem(shown.item, name)->isEnabled()) << name;
    clickItem(window, findShownItem(shown.item, "playlistPlay"));
    clickItem(window, findShownItem(shown.item, "playlistShuffle"));
    ASSERT_TRUE(waitForSettledScene(*window));
    EXPECT_FALSE(state.player()->nowPlaying().has_value());
    EXPECT_FALSE(state.navigation()->toast().has_value());

    for (const auto& [face, expected] : {std::pair{"playlistShare", c.share}, std::pair{"playlistMore", c.more}}) {
      clickItem(window, findShownItem(shown.item, face));
      ASSERT_TRUE(waitUntil([&] { return menuEntries(window).size() == expected.size(); })) << face;
      ASSERT_TRUE(waitForSettledScene(*window));
      EXPECT_EQ(menuEntries(window), expected);
      EXPECT_TRUE(window->grabWindow().save(outputDir() + "/music-playlist-menu-" + c.playlist + "-" + face + ".png"));
      QTest::keyClick(window, Qt::Key_Escape);
      ASSERT_TRUE(waitUntil([&] { return menuEntries(window).empty(); }));
    }
    shown.item->setParentItem(nullptr);
  }
}

TEST_F(MusicScreenClicks, EmptyLibraryOffersToCreate) {
  MusicLibrary::shared().reset();
  ViewState view;
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nMusicLibraryView { }"), QStringLiteral("music-empty"),
                             false, withState(view.state()), kScreenSize);
  ASSERT_NE(shown.item, nullptr);
  ASSERT_NE(findShownItem(shown.item, "musicEmptyState"), nullptr);
  EXPECT_EQ(findShownItem(shown.item, "sectionMine"), nullptr);
  // The button stands 16 below the text: the column's 10 and 6 more.
  QQuickItem* text = findShownItem(shown.item, "musicEmptyText");
  QQuickItem* create = findShownItem(shown.item, "musicCreate");
  ASSERT_TRUE(text && create);
  EXPECT_EQ(create->mapToItem(text, QPointF(0, 0)).y() - text->height(), 16);
  clickItem(shown.window.get(), findShownItem(shown.item, "musicCreate"));
  ASSERT_TRUE(MusicLibrary::shared().sheet());
  EXPECT_EQ(MusicLibrary::shared().sheet()->id(), "new");
}

TEST_F(MusicScreenClicks, APressOnTheCurrentTracksCardTogglesOnce) {
  ViewState view;
  AppState& state = view.state();
  state.player()->setQueue({MockData::queue().at(3)}, 0);
  state.player()->setIsPlaying(true);
  const auto messages = MockData::musicMessages(MockTime(snapshotNow(), QTimeZone("Europe/Moscow")));
  const auto own = std::find_if(messages.begin(), messages.end(), [](const ChatMessage& m) {
    return m.isMine && m.body.find("playlist-track") != std::string::npos;
  });
  ASSERT_NE(own, messages.end());
  const QVariantMap message{{"body", QString::fromStdString(own->body)},
                            {"isMine", true},
                            {"timeText", QStringLiteral("16:00")},
                            {"deliveryState", QStringLiteral("read")},
                            {"edited", false}};
  QVariantMap properties = withState(state);
  properties.insert(QStringLiteral("message"), message);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nMusicTrackCard { }"), QStringLiteral("music-card-clicks"),
                             false, properties, QSize(290, 90));
  ASSERT_NE(shown.item, nullptr);
  QObject* logic = qvariant_cast<QObject*>(shown.item->property("logic"));
  ASSERT_NE(logic, nullptr);
  ASSERT_TRUE(waitUntil([&] { return logic->property("active").toBool(); }));
  // Anywhere on the tile, the cover included: one toggle per press.
  clickItem(shown.window.get(), findShownItem(shown.item, "trackCardTile"));
  EXPECT_FALSE(state.player()->isPlaying());
  clickItem(shown.window.get(), findShownItem(shown.item, "trackCardCover"));
  EXPECT_TRUE(state.player()->isPlaying());
}

// Only the row of what plays now shows the player's state, whatever changed
// it: the next track started from its row, or a pause and a resume from the
// player dock. The track's one length reads the same in its row, the dock
// and the now-playing screen.
TEST_F(MusicScreenClicks, OnlyTheRowOfWhatPlaysNowShowsThePlayersState) {
  ViewState view;
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nimport Plimo\nRootView { }"),
                             QStringLiteral("music-row-states"), false, withState(view.state()), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  const auto named = [&](const QString& name) { return findShownItem(shown.item, name); };
  const auto row = [&](const char* id) { return named(QStringLiteral("trackRow-") + QLatin1String(id)); };
  // The number cell of a row: its symbol, or "#" and the number.
  const auto cell = [&](const char* id) -> std::string {
    QQuickItem* at = row(id);
    if (!at) return "?";
    if (QQuickItem* symbol = findShownItem(at, "numberSymbol")) return symbol->property("name").toString().toStdString();
    QQuickItem* number = findShownItem(at, "numberText");
    return number ? "#" + number->property("text").toString().toStdString() : "?";
  };
  const auto text = [&](QQuickItem* under, const char* name) {
    QQuickItem* found = under ? findShownItem(under, name) : nullptr;
    return found ? found->property("text").toString().toStdString() : std::string("?");
  };

  clickItem(window, named(QStringLiteral("musicButton")));
  ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("card-p-road")) != nullptr; }));
  clickItem(window, named(QStringLiteral("card-p-road")));
  ASSERT_TRUE(waitUntil([&] { return row("r1") && row("r2"); }));

  clickItem(window, row("r1"));
  ASSERT_TRUE(waitUntil([&] { return cell("r1") == "waveform"; })) << cell("r1");
  EXPECT_EQ(cell("r2"), "#2");
  clickItem(window, row("r1"));
  ASSERT_TRUE(waitUntil([&] { return cell("r1") == "pause.fill"; })) << cell("r1");

  // The next track from its row: the paused one is a plain row again.
  clickItem(window, row("r2"));
  ASSERT_TRUE(waitUntil([&] { return cell("r2") == "waveform"; })) << cell("r2");
  EXPECT_EQ(cell("r1"), "#1");

  // A pause and a resume from the dock reach the row.
  ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("playPauseButton")) != nullptr; }));
  clickItem(window, named(QStringLiteral("playPauseButton")));
  ASSERT_TRUE(waitUntil([&] { return cell("r2") == "pause.fill"; })) << cell("r2");
  EXPECT_EQ(cell("r1"), "#1");
  clickItem(window, named(QStringLiteral("playPauseButton")));
  ASSERT_TRUE(waitUntil([&] { return cell("r2") == "waveform"; })) << cell("r2");
  EXPECT_EQ(cell("r1"), "#1");
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_TRUE(window->grabWindow().save(outputDir() + "/music-row-states-light.png"));

  // One length: the row's, the dock's and the now-playing screen's.
  const std::string length = text(row("r2"), "trackDuration");
  EXPECT_EQ(length, "5:01");
  EXPECT_EQ(text(shown.item, "dockTotal"), length);
  clickItem(window, named(QStringLiteral("dockTrackArea")));
  ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("playerTotal")) != nullptr; }));
  EXPECT_EQ(text(shown.item, "playerTotal"), length);
  shown.item->setParentItem(nullptr);
}
