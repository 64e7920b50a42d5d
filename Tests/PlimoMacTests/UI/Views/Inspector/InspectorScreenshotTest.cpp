// The chat inspector drawn from its real QML over a filled application state:
// each page in light and dark (saved under build/test-output/ to be looked
// at), and the pane's clicks that must reach the state.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Inspector/ContentPages.h"
#include "Support/InspectorWorld.h"
#include "Support/ItemSearch.h"
#include "Support/ShownTexts.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QFont>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// The scene names no state of its own: each test hands it in through inspectorState, so one QML
// text serves every page of the pane.
const QString kInspectorScene = QStringLiteral("import QtQuick\nInspectorView { }");
// Points, not pixels. The width returns in the geometry test, where the close button's right edge
// must lie at 320 - 10 = 310.
const QSize kInspectorSize(320, 760);

// The map carries a bare pointer, upcast to QObject* so that QML receives it as an object. The
// state must therefore outlive the scene: the tests declare ViewState before QmlSnapshot, and
// locals are destroyed in reverse order.
QVariantMap inspectorState(AppState& state) { return {{"appState", QVariant::fromValue<QObject*>(&state)}}; }

// One row of the EveryPage table: which page to open on which chat, and what has to be read there.
// The name labels failures and also becomes the picture's file name, so it must be unique within
// the table.
struct InspectorScene {
  const char* name;
  InspectorMode mode;
  std::string thread;
  // Texts the page must show, and a kind of item with how many of it.
  QStringList texts;
  // An empty prefix turns the counting off. A prefix with 0 items is a real check that none is
  // shown, as the empty media scene uses it.
  QString itemPrefix = {};
  int items = 0;
};

// Shows `qml`, checks what it reads, then saves its picture like
// QmlSnapshot::render.
QImage renderReading(QmlSnapshot& snapshot, const QString& qml, const QString& name, bool dark,
                     const QVariantMap& properties, QSize size, const QStringList& texts,
                     const QString& itemPrefix = {}, int items = 0) {
  auto shown = snapshot.show(qml, name, dark, properties, size);
  // The null image is the caller's sign that nothing was shown. EveryPage catches it through the
  // size check, since a null image measures 0x0, and the banner test through isNull.
  if (!shown.item) return {};
  const QStringList read = textsShownUnder(shown.item);
  // Each expected text must equal one whole entry: "3" is not satisfied by "3 заявки". Names and
  // comments with tags in them must be read back with the tags in place. EXPECT lets the loop
  // report every absent text and still save the picture, which helps to see why.
  for (const QString& text : texts)
    EXPECT_TRUE(read.contains(text)) << "\"" << text.toStdString() << "\" is not shown; it reads: "
                                     << read.join(QStringLiteral(" | ")).toStdString();
  if (!itemPrefix.isEmpty()) {
    EXPECT_EQ(countShownItems(shown.item, itemPrefix), items) << itemPrefix.toStdString();
  }
  // Grabbed while the item is still in the window; after the detaching below the picture would
  // lack it.
  QImage image = shown.window->grabWindow();
  // The appearance is part of the name, so the two runs of a scene do not overwrite each other:
  // "inspector-info" gives inspector-info-light.png and inspector-info-dark.png.
  const QString file = outputDir() + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
  EXPECT_TRUE(image.save(file)) << file.toStdString();
  // Takes the item out of the window's scene before the local that holds the window goes away. The
  // image is already a copy in memory and is not affected.
  shown.item->setParentItem(nullptr);
  return image;
}

}  // namespace

// The parameter is the appearance: true draws dark, false light. Every TEST_P of this suite runs
// once for each.
class InspectorScreenshots : public ::testing::TestWithParam<bool> {};

// Builds a fresh state, scene and window for each table row, so no page depends on what an earlier
// one left selected, queued or open.
TEST_P(InspectorScreenshots, EveryPage) {
  const bool dark = GetParam();
  const std::vector<InspectorScene> scenes{
      {"inspector-info", InspectorMode::info, "group:team",
       {"Команда Plimo", "публичная группа · 6 участников", "Сквозное шифрование", "Заявки на вступление", "3",
        "Жалобы", "2", "Пожаловаться на группу", "Покинуть группу"}},
      {"inspector-info-peer", InspectorMode::info, "peer:boris",
       {"Борис", "заблокирован", "Пожаловаться на пользователя", "Разблокировать"}},
      {"inspector-participants", InspectorMode::participants, "group:team",
       {"Алиса Смирнова", "вы · владелец", "Анна Петрова", "админ · в сети", "Дора <b>Ли</b>", "Пригласить"}},
      {"inspector-media", InspectorMode::media, "group:team", {}, QStringLiteral("tile-"), 8},
      {"inspector-media-empty", InspectorMode::media, "peer:boris", {"Нет медиа в этом чате"}, QStringLiteral("tile-"), 0},
      {"inspector-files", InspectorMode::files, "group:team",
       {"заметки.txt", "2 КБ · вчера", "Отчёт за квартал.pdf", "1,5 МБ · 20 авг."}},
      {"inspector-music", InspectorMode::music, "group:team",
       {"Недавно отправленные", "Утренний эфир.mp3", "1:00:00", "Плейлисты", "Для работы", "21 трек", "Новый",
        "0 треков"}},
      {"inspector-nowplaying", InspectorMode::nowPlaying, "group:team",
       {"Сейчас играет", "Утренний эфир", "Радио Plimo", "Далее в очереди", "Вечерний джаз", "4:05"}},
      {"inspector-joinrequests", InspectorMode::joinRequests, "group:team",
       {"Заявки на вступление", "Принять всех", "Отклонить всех", "Вера Соколова", "«Хочу помогать с переводом»",
        "@gleb_dev", "Без имени", "«<a href=\"x\">ссылка</a>»"},
       QStringLiteral("request-"), 3},
      {"inspector-reports", InspectorMode::groupReports, "group:team",
       {"Жалобы", "Спам", "от Анна Петрова", "Купите наши курсы!", "Оскорбления/травля",
        "Жалоба на участника Борис", "<i>Грубит</i> в личке"},
       QStringLiteral("report-"), 2},
  };
  for (const InspectorScene& scene : scenes) {
    // All scenes fail at the same source lines, so the trace is what tells which page a failure
    // belongs to.
    SCOPED_TRACE(scene.name);
    // Thumbnails are reached through a static call rather than through the state, so the new
    // ViewState below does not reset them. Clearing keeps an earlier scene's pictures out of this
    // one.
    Thumbnails::clear();
    // Expected texts such as "вчера" hold only relative to a current day, so the clock stands
    // before the sample is filled and the page drawn.
    ScreenshotAppClock clock;
    ViewState view;
    fillInspectorSample(view);
    AppState& s = view.state();
    // Boris's info page must read "заблокирован" and offer "Разблокировать". The block is set for
    // every scene, but only that one checks it.
    s.directory()->setBlockedIDs({"boris"});
    s.navigation()->setSelectedThreadID(ThreadID(scene.thread));
    s.navigation()->setInspectorMode(scene.mode);
    s.navigation()->setInspectorVisible(true);
    // Only this page needs a player. The first item is both in the queue and playing, which leaves
    // the second as the one under "Далее в очереди"; its 245000 ms are 245 seconds, shown as
    // "4:05".
    if (scene.mode == InspectorMode::nowPlaying) {
      PlaybackItem first{.id = "q1", .title = "Утренний эфир", .artist = "Радио Plimo", .durationMs = 3600000,
                         .audioMediaID = "blob-track"};
      PlaybackItem second{.id = "q2", .title = "Вечерний джаз", .durationMs = 245000, .audioMediaID = "blob-jazz"};
      s.player()->setQueue({first, second});
      s.player()->setNowPlaying(first);
      s.player()->setIsPlaying(true);
    }
    // Declared after the view, so the scene is torn down first and its bindings never see a
    // destroyed state.
    QmlSnapshot snapshot;
    const QImage image = renderReading(snapshot, kInspectorScene, QString::fromLatin1(scene.name), dark,
                                       inspectorState(s), kInspectorSize, scene.texts, scene.itemPrefix, scene.items);
    // The grabbed image is measured in device pixels: at a ratio of 2 the 320x760 pane must give
    // 640x1520.
    EXPECT_EQ(image.size(), kInspectorSize * image.devicePixelRatio());
  }
}

// Draws the strip alone, without the pane around it. The count in its text comes from the sample's
// three requests, the same three that the join-requests scene counts as "request-" items. The
// group is named by its bare id "team", not by the thread id "group:team".
TEST_P(InspectorScreenshots, JoinRequestsBanner) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  QmlSnapshot snapshot;
  const QImage image = renderReading(snapshot, QStringLiteral("import QtQuick\nJoinRequestsBanner { groupId: \"team\" }"),
                                     QStringLiteral("join-requests-banner"), GetParam(), inspectorState(view.state()),
                                     QSize(640, 36), {"3 заявки на вступление", "Посмотреть"});
  EXPECT_FALSE(image.isNull());
}

// In the open group's pane the join-requests strip comes first under the
// header, then the in-chat search, the connection banner and the group-call
// bar, each right under the one before.
TEST(InspectorScreens, TheJoinRequestsBannerLeadsTheStripsOverTheChat) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  // These settings bring out the other three strips: search, connection and call. The
  // join-requests strip needs none, as the sample already holds requests for the group.
  s.navigation()->setSearchingInChat(true);
  s.session()->setConnection(ConnectionState::offline);
  GroupCallBoard board;
  // The board is keyed by the bare group id, which must match the open chat "group:team" for the
  // call bar to show.
  board.live["team"] = LiveGroupCall{.callID = "c-1", .groupID = "team"};
  s.setGroupCalls(board);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nRootView {}"), QStringLiteral("join-requests-pane"), false,
                             inspectorState(s), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  // The positions compared below are exact, so they may be read only once the layout has come to
  // rest.
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + "/join-requests-pane-light.png"));
  // The strips are searched for under this pane and measured against it, so the width of the
  // sidebar and the place of the pane in the window do not enter the numbers.
  QQuickItem* pane = findShownItem(shown.item, "conversationPane");
  ASSERT_NE(pane, nullptr);
  QQuickItem* header = findShownItem(pane, "headerTitle");
  ASSERT_NE(header, nullptr);
  double above = 52;  // the header's foot
  for (const char* name : {"joinRequestsBanner", "inChatSearchBar", "connectionBanner", "groupCallBar"}) {
    QQuickItem* strip = findShownItem(pane, name);
    ASSERT_NE(strip, nullptr) << name;
    // A strip with no height would pass the adjacency check without being visible, so the height
    // is required first.
    ASSERT_GT(strip->height(), 0) << name;
    // Each strip's top must equal the foot of the one before. If the first were 36 high, it would
    // span 52 to 88 and the search bar would have to start at exactly 88.
    const double top = strip->mapToItem(pane, QPointF(0, 0)).y();
    EXPECT_EQ(top, above) << name;
    // Goes on from the measured top, not the expected one, so one misplaced strip is reported once
    // and does not make all the later ones fail too.
    above = top + strip->height();
  }
  shown.item->setParentItem(nullptr);
}

// The lambda replaces the index in the test names with Light or Dark; googletest requires these
// suffixes to be unique and made of plain name characters.
INSTANTIATE_TEST_SUITE_P(Appearance, InspectorScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

namespace {

// Clicks the item's centre, or the point given in the item's own coordinates; a negative x stands
// for "no point given". The ASSERTs end only this helper: after a null item the test is marked
// failed but its caller runs on.
void inspectorClick(QQuickWindow* window, QQuickItem* item, QPointF at = {-1, -1}) {
  ASSERT_NE(item, nullptr);
  // Rows and columns place new children when the scene is next polished.
  ASSERT_TRUE(waitForSettledScene(*window));
  const QPointF local = at.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : at;
  // The mouse event takes window coordinates, so the local point is mapped through the scene and
  // rounded to whole points.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, item->mapToScene(local).toPoint());
  // Items the click replaced (the tab strip's, a page's) leave the scene
  // before the next search.
  drainPostedEvents();
}

// Types text into the focused item, one character a key press.
void inspectorType(QQuickWindow* window, const QString& text) {
  // The key code is 0, as the text alone carries the character. The loop goes by UTF-16 units, so
  // a character outside the basic plane would arrive as two halves; the tests type Cyrillic, which
  // takes one unit each.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(window, &release);
  }
}

// The page is the item held by the loader named inspectorPage. The pointer identifies that page
// instance, so comparing two results tells whether the page was kept or built anew. It is null
// when there is no loader or nothing is loaded.
QQuickItem* inspectorPageItem(QQuickItem* root) {
  QQuickItem* loader = findItem(root, QStringLiteral("inspectorPage"));
  return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
}

}  // namespace

// One walk through the pane in which each step starts from the state the previous one left, so the
// order of the clicks matters.
TEST(InspectorInteraction, TabsBackAndCloseReachTheState) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  s.navigation()->setInspectorVisible(true);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(kInspectorScene, QStringLiteral("inspector-clicks"), false, inspectorState(s),
                             kInspectorSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();

  // The whole tab rectangle takes the click, also beside its title.
  inspectorClick(window, findShownItem(shown.item, "tab-files"), {1, 12});
  EXPECT_EQ(s.navigation()->inspectorMode(), InspectorMode::files);
  // A page with a tab of its own has no back button, and a sub-page has no tabs (checked below):
  // the two headers exclude each other.
  EXPECT_EQ(findShownItem(shown.item, "inspectorBack"), nullptr);

  // The info page's rows open the sub-pages; "Назад" returns to info.
  inspectorClick(window, findShownItem(shown.item, "tab-info"));
  inspectorClick(window, findShownItem(shown.item, "rowReports"));
  EXPECT_EQ(s.navigation()->inspectorMode(), InspectorMode::groupReports);
  EXPECT_EQ(findShownItem(shown.item, "inspectorTabs"), nullptr);
  inspectorClick(window, findShownItem(shown.item, "inspectorBack"));
  EXPECT_EQ(s.navigation()->inspectorMode(), InspectorMode::info);

  // "Заблокировать" on a peer only asks; the leave row names the chat.
  inspectorClick(window, findShownItem(shown.item, "rowLeave"));
  ASSERT_TRUE(s.directory()->leaveConfirm());
  // The click only raised the question: all five chats are still listed until the user confirms.
  EXPECT_EQ(s.chatList()->threadRows().size(), 5u);
  s.navigation()->setSelectedThreadID(ThreadID("peer:anna"));
  inspectorClick(window, findShownItem(shown.item, "rowBlock"));
  ASSERT_TRUE(s.directory()->blockConfirm());
  // Blocking likewise waits for its confirmation, so the set must still be empty here.
  EXPECT_TRUE(s.directory()->blockedIDs().empty());

  // The notifications switch and "Звук" drive the same flag.
  inspectorClick(window, findShownItem(shown.item, "notificationsSwitch"));
  // Row 0 is read as the chat selected above, so these two checks depend on the order in which the
  // sample's chats are listed.
  EXPECT_TRUE(s.chatList()->threadRows().at(0).isMuted);
  inspectorClick(window, findShownItem(shown.item, "actionSound"));
  EXPECT_FALSE(s.chatList()->threadRows().at(0).isMuted);

  // Set to a page other than info on purpose: closing must change only the visibility, and a reset
  // of the mode to info would show up below.
  s.navigation()->setInspectorMode(InspectorMode::nowPlaying);
  inspectorClick(window, findShownItem(shown.item, "inspectorClose"));
  EXPECT_FALSE(s.navigation()->inspectorVisible());
  EXPECT_EQ(s.navigation()->inspectorMode(), InspectorMode::nowPlaying);
}

// Previous and next on the now-playing page are their 18-point symbols
// alone, 18 points either side of the 46-point play button.
TEST(InspectorScreens, NowPlayingPreviousAndNextArePlainSymbols) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  PlaybackItem first{.id = "q1", .title = "Утренний эфир", .durationMs = 3600000, .audioMediaID = "blob-track"};
  s.player()->setQueue({first});
  s.player()->setNowPlaying(first);
  s.navigation()->setInspectorMode(InspectorMode::nowPlaying);
  s.navigation()->setInspectorVisible(true);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(kInspectorScene, QStringLiteral("inspector-nowplaying-controls"), false,
                             inspectorState(s), kInspectorSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* previous = findShownItem(shown.item, "previous");
  QQuickItem* play = findShownItem(shown.item, "playPause");
  QQuickItem* next = findShownItem(shown.item, "next");
  ASSERT_TRUE(previous && play && next);
  // Maps the whole rectangle to the scene, so any scaling on the way counts in the size and the
  // three controls can be compared in one coordinate system.
  const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
  for (QQuickItem* control : {previous, next}) {
    EXPECT_EQ(box(control).size(), QSizeF(18, 18)) << control->objectName().toStdString();
    // The expected colour is read from the shared theme after the scene was shown light, so the
    // check follows the palette and not a fixed value.
    EXPECT_EQ(control->property("color").value<QColor>(), Theme::shared().textPrimary());
  }
  // Measured from edge to edge, not between centres: the right side of one control to the left
  // side of the next.
  EXPECT_EQ(box(play).left() - box(previous).right(), 18);
  EXPECT_EQ(box(next).left() - box(play).right(), 18);
}

// Tells a kept page from a rebuilt one: changing the chat must leave the same page object with its
// query, while going to another page and back must give a new one.
TEST(InspectorInteraction, FilesSearchLastsAcrossChatsButNotAcrossPages) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  s.navigation()->setInspectorMode(InspectorMode::files);
  s.navigation()->setInspectorVisible(true);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(kInspectorScene, QStringLiteral("inspector-files-search"), false, inspectorState(s),
                             kInspectorSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* search = findShownItem(shown.item, "filesSearch");
  ASSERT_NE(search, nullptr);
  // Key events are sent to the window, which passes them to the item with active focus; without
  // this the typed text would not reach the field.
  search->forceActiveFocus();
  inspectorType(shown.window.get(), QStringLiteral("ОТЧ"));
  // Kept for the identity check after the chat changes.
  QQuickItem* page = inspectorPageItem(shown.item);
  ASSERT_NE(page, nullptr);
  QObject* logic = qvariant_cast<QObject*>(page->property("logic"));
  ASSERT_NE(logic, nullptr);
  // The query arrives as typed, in capitals, and still has to find a name such as "Отчёт за
  // квартал.pdf", so the matching ignores case.
  EXPECT_EQ(logic->property("query").toString(), "ОТЧ");
  EXPECT_NE(findShownItem(shown.item, "file-f-spec"), nullptr);
  EXPECT_EQ(findShownItem(shown.item, "file-f-notes"), nullptr);

  s.navigation()->setSelectedThreadID(ThreadID("peer:anna"));
  // The same pointer means the page was not rebuilt, which is also why the search field found
  // earlier may still be read on the next line.
  EXPECT_EQ(inspectorPageItem(shown.item), page);
  EXPECT_EQ(search->property("text").toString(), "ОТЧ");
  // The old query now filters the other chat's files and nothing matches, hence the note about the
  // search and not one about a chat without files.
  QQuickItem* empty = findShownItem(shown.item, "emptyStateText");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->property("text").toString(), "Ничего не нашли");

  // Leaving the page ends its life, so the earlier page and field pointers must not be used from
  // here on; the field is looked up again.
  s.navigation()->setInspectorMode(InspectorMode::media);
  s.navigation()->setInspectorMode(InspectorMode::files);
  QQuickItem* fresh = findShownItem(shown.item, "filesSearch");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->property("text").toString(), "");
}

TEST(InspectorInteraction, DecisionsEmptyThePagesAtOnce) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  s.navigation()->setInspectorMode(InspectorMode::groupReports);
  s.navigation()->setInspectorVisible(true);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(kInspectorScene, QStringLiteral("inspector-decisions"), false, inspectorState(s),
                             kInspectorSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();

  // A five-line comment shows three lines.
  auto reports = s.directory()->groupReports();
  // The reports are a copy: the longer comment reaches the page only through the setter below.
  // Index 1 is the report drawn as "report-r2".
  reports["team"][1].comment = "1\n2\n3\n4\n5";
  s.directory()->setGroupReports(reports);
  QQuickItem* comment = findShownItem(findShownItem(shown.item, "report-r2"), "reportComment");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->property("lineCount").toInt(), 3);

  // Each report is looked up just before its click, as resolving the first one changes the list.
  // The click one point inside the corner shows that the button's whole rectangle responds.
  for (const char* report : {"report-r1", "report-r2"})
    inspectorClick(window, findShownItem(findShownItem(shown.item, report), "resolve"), {1, 1});  // a corner
  QQuickItem* empty = findShownItem(shown.item, "emptyStateText");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->property("text").toString(), "Открытых жалоб нет");

  // Requests are decided in both ways: one accepted by its own button, which must remove that row
  // alone, then the rest declined together.
  s.navigation()->setInspectorMode(InspectorMode::joinRequests);
  inspectorClick(window, findShownItem(findShownItem(shown.item, "request-u-vera"), "accept"));
  EXPECT_EQ(findShownItem(shown.item, "request-u-vera"), nullptr);
  inspectorClick(window, findShownItem(shown.item, "declineAll"));
  empty = findShownItem(shown.item, "emptyStateText");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->property("text").toString(), "Новых заявок нет");
  // The group's entry itself has to remain, with an empty list: at() expects the key to be
  // present.
  EXPECT_TRUE(s.directory()->joinRequests().at("team").empty());
}

// Needs no application state: the root column holds the switch's value and the click count, and
// exposes the accessible description as a property that can be read from here.
TEST(SharedControls, AccentSwitchAndPill) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      Column {
          property bool value: true
          property int clicks: 0
          readonly property string described: toggle.Accessible.description
          spacing: 10
          AccentSwitch { id: toggle; objectName: "toggle"; isOn: parent.value; onToggled: (v) => parent.value = v }
          PillButton { objectName: "pill"; text: "Принять"; tone: "primary"; pillHeight: 26
                       onClicked: parent.clicks++ }
          PillButton { objectName: "tall"; text: "Одна\nдве\nтри строки"; tone: "neutral"; pillHeight: 24 }
          PillButton { objectName: "withSymbol"; text: "Позвонить"; symbol: "phone.fill"; tone: "primary"
                       pillHeight: 28 }
      })"),
                             QStringLiteral("shared-controls"), false);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  QQuickItem* toggle = findItem(shown.item, "toggle");
  QQuickItem* knob = findItem(toggle, "knob");
  // A value already on draws the knob at the trailing end.
  EXPECT_DOUBLE_EQ(knob->x(), 14);
  EXPECT_EQ(shown.item->property("described").toString(), "вкл.");
  // The switch does not keep the value itself: isOn is bound to the column's value, and onToggled
  // writes the new one there. Two clicks therefore prove the round trip both ways.
  inspectorClick(window, toggle);
  EXPECT_FALSE(shown.item->property("value").toBool());
  EXPECT_EQ(shown.item->property("described").toString(), "выкл.");
  inspectorClick(window, toggle);
  EXPECT_TRUE(shown.item->property("value").toBool());

  // Pressed, the whole pill dims; its rounded-off corner still takes the click.
  QQuickItem* pill = findItem(shown.item, "pill");
  // Worked out once, so that press and release land on the same point and count as one click.
  const QPoint corner = pill->mapToScene(QPointF(0.5, 0.5)).toPoint();
  // Press and release are sent apart because the dimming exists only between them.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, corner);
  EXPECT_DOUBLE_EQ(pill->opacity(), 0.75);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, corner);
  EXPECT_DOUBLE_EQ(pill->opacity(), 1);
  EXPECT_EQ(shown.item->property("clicks").toInt(), 1);

  // A label taller than the pill does not make it taller.
  QQuickItem* tall = findItem(shown.item, "tall");
  EXPECT_DOUBLE_EQ(tall->height(), 24);
  // The background is measured as well as the control, since it could outgrow a control whose own
  // height stays at 24.
  QQuickItem* fill = qvariant_cast<QQuickItem*>(tall->property("background"));
  ASSERT_NE(fill, nullptr);
  EXPECT_DOUBLE_EQ(fill->height(), 24);

  // A pill's symbol is set in the label's 12.5-point semibold, and the pill
  // makes room for it.
  QQuickItem* withSymbol = findItem(shown.item, "withSymbol");
  QQuickItem* symbol = findItem(withSymbol, "pillSymbol");
  ASSERT_NE(symbol, nullptr);
  EXPECT_TRUE(symbol->isVisible());
  EXPECT_DOUBLE_EQ(symbol->width(), 12.5);
  EXPECT_EQ(symbol->property("weight").toInt(), QFont::DemiBold);
  // The symbol must begin at least 11 points inside the pill's left edge, so a label and symbol
  // too wide for the pill would be noticed.
  EXPECT_GE(withSymbol->mapFromItem(symbol, QPointF(0, 0)).x(), 11);
}

// The measured layout of the pane: the sub-page header's buttons 10 points
// from the pane's edges with the title 8 after "Назад", the chat card's
// title line 4 points under the stack's own 6, and an empty media page's
// note where every page puts it, 40 points under the page's top.
TEST(InspectorScreens, HeaderCardAndEmptyPageKeepTheirStatedGaps) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  s.navigation()->setInspectorMode(InspectorMode::joinRequests);
  s.navigation()->setInspectorVisible(true);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(kInspectorScene, QStringLiteral("inspector-geometry"), false, inspectorState(s),
                             kInspectorSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* pane = shown.item;
  // Both helpers measure from the pane's own corner, so the numbers are the ones stated for the
  // layout wherever the pane lies in the window.
  const auto left = [&](QQuickItem* item) { return item->mapToItem(pane, QPointF(0, 0)).x(); };
  const auto top = [&](QQuickItem* item) { return item->mapToItem(pane, QPointF(0, 0)).y(); };

  QQuickItem* back = findShownItem(pane, "inspectorBack");
  QQuickItem* title = findShownItem(pane, "inspectorTitle");
  QQuickItem* close = findShownItem(pane, "inspectorClose");
  ASSERT_TRUE(back && title && close);
  EXPECT_EQ(left(back), 10);
  // 10 to the pane's edge, 28 for the back button and 8 between them put the title at 46.
  EXPECT_EQ(left(title), 10 + 28 + 8);
  EXPECT_EQ(left(close) + close->width(), kInspectorSize.width() - 10);
  // The title must also end before the close button, which a fixed left edge alone would not
  // ensure.
  EXPECT_LT(left(title) + title->width(), left(close));
  EXPECT_TRUE(window->grabWindow().save(outputDir() + "/inspector-subpage-header-light.png"));

  // "Назад" leads to the info page: its chat card.
  inspectorClick(window, back);
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* avatar = findShownItem(pane, "chatInfoAvatar");
  QQuickItem* chatTitle = findShownItem(pane, "chatInfoTitle");
  ASSERT_TRUE(avatar && chatTitle);
  // From the avatar's foot to the title's top: the stack's spacing of 6 and the line's own 4 make
  // 10.
  EXPECT_EQ(top(chatTitle) - (top(avatar) + avatar->height()), 6 + 4);

  // A chat without pictures: the media page's empty note.
  s.navigation()->setSelectedThreadID(ThreadID("peer:boris"));
  inspectorClick(window, findShownItem(pane, "tab-media"));
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* page = inspectorPageItem(pane);
  QQuickItem* note = findShownItem(pane, "emptyStateText");
  ASSERT_TRUE(page && note);
  // The note's column (symbol, then text) starts 40 points under the page.
  EXPECT_EQ(note->parentItem()->mapToItem(page, QPointF(0, 0)).y(), 40);
  shown.item->setParentItem(nullptr);
}

// With "Медиа" open, the user picks another chat in the sidebar: the page
// shows that chat's pictures alone, or only its empty note; nothing of the
// chat before stays behind it.
TEST(InspectorScreens, TheMediaPageFollowsTheChatPickedInTheSidebar) {
  ScreenshotAppClock clock;
  ViewState view;
  fillInspectorSample(view);
  AppState& s = view.state();
  s.navigation()->setInspectorMode(InspectorMode::media);
  s.navigation()->setInspectorVisible(true);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nRootView {}"), QStringLiteral("inspector-media-switch"),
                             false, inspectorState(s), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ASSERT_TRUE(waitForSettledScene(*window));
  // Asked for anew on each use, as picking a chat may replace the page and leave an older pointer
  // behind.
  const auto mediaPage = [&] {
    QQuickItem* inspector = findShownItem(shown.item, "inspectorPage");
    return inspector ? qvariant_cast<QQuickItem*>(inspector->property("item")) : nullptr;
  };
  ASSERT_NE(mediaPage(), nullptr);
  EXPECT_EQ(countShownItems(mediaPage(), "tile-"), 8);

  // Clicks the sidebar's row instead of setting the selection, so the whole path from the click to
  // the redrawn page is covered. Its ASSERTs leave only the lambda, so the selection is checked
  // again after the first call.
  const auto pick = [&](const char* thread) {
    QQuickItem* row = findShownItem(shown.item, QStringLiteral("row-") + QLatin1String(thread));
    ASSERT_NE(row, nullptr) << thread;
    inspectorClick(window, findShownItem(row, "rowTitle"));
    ASSERT_TRUE(waitForSettledScene(*window));
  };
  pick("peer:boris");
  ASSERT_EQ(s.navigation()->selectedThreadID(), ThreadID("peer:boris"));
  EXPECT_EQ(countShownItems(mediaPage(), "tile-"), 0);
  EXPECT_TRUE(textsShownUnder(mediaPage()).contains("Нет медиа в этом чате"));
  EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + "/inspector-media-switch-light.png"));

  // Going back covers the other direction: the tiles must return and the empty note must go.
  pick("group:team");
  EXPECT_EQ(countShownItems(mediaPage(), "tile-"), 8);
  EXPECT_FALSE(textsShownUnder(mediaPage()).contains("Нет медиа в этом чате"));
  shown.item->setParentItem(nullptr);
}
