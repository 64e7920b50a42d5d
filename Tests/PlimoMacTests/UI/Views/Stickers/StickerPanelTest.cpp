// The composer's sticker panel, the pack sheet and the catalog sheet: what
// each shows for each load state, the grids' columns, tab choice by
// lower-cased id, picks, adding and removing (one call per double click, a
// toast on failure), the catalog's typing pause, kind switch and superseded
// answers, the presenter's write-back, and the pictures in light and dark
// (build/test-output/sticker-panel-*.png, sticker-pack-*, sticker-catalog-*).

#include "Harness/Await.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/Views/Stickers/StickerPanel.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace plimo::sticker_panel_test {

using namespace plimo::test;
using namespace std::chrono_literals;

namespace {

// An unset emoji builds a sticker that has none, which is how the tests reach the fallback label
// and the cells with no tooltip text.
StickerDTO sticker(std::string id, std::optional<std::string> emoji) {
  StickerDTO s;
  s.sticker_id = std::move(id);
  s.emoji = std::move(emoji);
  return s;
}

// The two stickers are the same in each pack. The first id is upper case and has an emoji, the
// second is lower case and has none, so one pack covers both id spellings and the missing emoji.
// With withStickers false the list stays unset while count still says 2, as for a pack known only
// by its summary.
StickerPackDTO pack(std::string id, std::string kind, std::optional<std::string> title, bool withStickers = true) {
  StickerPackDTO p;
  p.pack_id = std::move(id);
  p.kind = std::move(kind);
  p.title = std::move(title);
  p.author = "Автор";
  p.count = 2;
  if (withStickers)
    p.stickers = std::vector<StickerDTO>{sticker("5717C4E2-0001-4000-8000-000000000001", "😺"),
                                         sticker("5717c4e2-0002-4000-8000-000000000002", std::nullopt)};
  return p;
}

// Returns a copy of the row, so a map kept across an action goes stale; the tests ask again after
// each change. The index must be that of an existing row.
QVariantMap at(const KeyedListModel* list, int i) { return list->rows().at(i); }

// The shared library is the process's: each test leaves it as it found it.
struct SharedLibraryReset {
  // A destructor, so the cleanup also runs when a failed ASSERT leaves the test early. Tests
  // declare it first: locals die in reverse order, and the library is reset after the scene and
  // the world are gone.
  ~SharedLibraryReset() {
    StickerLibrary::shared().setMockCatalog(std::nullopt);
    StickerLibrary::shared().reset();
  }
};

}  // namespace

TEST(StickerPanelLogic, ContentFollowsTheLibrary) {
  StickerLibrary library;
  StickerPanelLogic panel;
  panel.setLibrary(&library);
  // Load state, whether there are packs, expected content. Loading with packs still reads
  // "loading", so having packs does not decide by itself; in the ready state it separates "packs"
  // from "empty".
  const std::tuple<StickerLibrary::Load, bool, const char*> cases[] = {
      {StickerLibrary::Load::idle, false, "loading"},    {StickerLibrary::Load::loading, true, "loading"},
      {StickerLibrary::Load::ready, false, "empty"},     {StickerLibrary::Load::ready, true, "packs"},
      {StickerLibrary::Load::failed, false, "failed"},
  };
  for (const auto& [load, packs, content] : cases) {
    // One library and one panel go through all the cases, so both values are set anew each time.
    // The panel was attached before the first change and must follow the later ones.
    library.setMine(packs ? std::vector<StickerPackDTO>{pack("p1", "sticker", "Коты")} : std::vector<StickerPackDTO>{});
    library.setLoad(load);
    EXPECT_EQ(panel.content().toStdString(), content) << library.loadText().toStdString() << " " << packs;
  }
}

TEST(StickerPanelLogic, TabsGridsAndPicks) {
  StickerLibrary library;
  // The ids differ in case and the second pack has no title, so the checks below can tell a
  // lower-cased id from the one the library holds. The third pack has no sticker list.
  library.setMine({pack("P-STICKERS", "sticker", "Коты"), pack("p-emoji", "emoji", std::nullopt),
                   pack("p-bare", "sticker", "Пусто", false)});
  library.setLoad(StickerLibrary::Load::ready);
  StickerPanelLogic panel;
  panel.setLibrary(&library);

  // The first pack until another is chosen; stickers 5 columns, inset 4.
  EXPECT_EQ(panel.shownID().toStdString(), "p-stickers");
  EXPECT_TRUE(at(panel.tabs(), 0).value("selected").toBool());
  EXPECT_EQ(panel.columns(), 5);
  EXPECT_EQ(panel.inset(), 4);
  EXPECT_EQ(at(panel.stickers(), 0).value("id").toString().toStdString(), "5717c4e2-0001-4000-8000-000000000001");
  // The second sticker has no emoji: its label falls back to the word for a sticker, while the
  // emoji value itself stays empty.
  EXPECT_EQ(at(panel.stickers(), 1).value("label").toString().toStdString(), "Стикер");
  EXPECT_EQ(at(panel.stickers(), 1).value("emoji").toString(), QString());

  // An emoji pack: 8 columns, inset 6; no title is an empty line.
  panel.choose("P-EMOJI");
  // The library holds "p-emoji" and the choice was made with "P-EMOJI", so tabs are matched
  // without regard to case.
  EXPECT_EQ(panel.shownID().toStdString(), "p-emoji");
  EXPECT_TRUE(at(panel.tabs(), 1).value("selected").toBool());
  EXPECT_FALSE(at(panel.tabs(), 0).value("selected").toBool());
  EXPECT_EQ(panel.columns(), 8);
  EXPECT_EQ(panel.inset(), 6);
  EXPECT_EQ(panel.title(), QString());

  // A pack without stickers has no cover and an empty grid.
  panel.choose("p-bare");
  EXPECT_EQ(at(panel.tabs(), 2).value("coverId").toString(), QString());
  EXPECT_EQ(panel.stickers()->count(), 0);
  // The grid has no rows here, so index 0 is already out of range. The signal spy is not attached
  // yet; this line checks only that the call returns.
  panel.pick(0);  // nothing to pick

  // The chosen pack goes away: the first is shown again.
  library.setMine({pack("P-STICKERS", "sticker", "Коты")});
  // The chosen "p-bare" is no longer among the packs, so the choice falls back to the first one
  // instead of pointing at nothing.
  EXPECT_EQ(panel.shownID().toStdString(), "p-stickers");

  // One click, one pick, with the ids as the library holds them.
  QSignalSpy picks(&panel, &StickerPanelLogic::picked);
  // The spy counts from its construction, so the earlier pick on the empty grid is not in the
  // count. The signal must come within this call, as nothing is settled before the check.
  panel.pick(0);
  ASSERT_EQ(picks.size(), 1);
  // The arguments are the sticker's id, then the pack's. Both keep their upper case, although the
  // panel's own rows and shownID() give them lower-cased.
  EXPECT_EQ(picks.at(0).at(0).toString().toStdString(), "5717C4E2-0001-4000-8000-000000000001");
  EXPECT_EQ(picks.at(0).at(1).toString().toStdString(), "P-STICKERS");

  library.setMine({});
  EXPECT_EQ(panel.content().toStdString(), "empty");
  panel.openCatalog();
  EXPECT_TRUE(library.catalogOpen());
}

TEST(StickerPackSheetLogic, LoadsShowsAndTogglesOnceAtATime) {
  SharedLibraryReset resetAfter;
  PaneWorld world;
  AppState& state = world.demo();
  StickerLibrary library;
  library.setMockCatalog(std::vector<StickerPackDTO>{pack("PACK-E", "emoji", "Смайлы"), pack("pack-s", "sticker", {})});

  StickerPackSheetLogic sheet;
  sheet.setLibrary(&library);
  // The failure toast at the end of the test is read from this state's navigation, so the sheet
  // needs the state as well as the library.
  sheet.setState(&state);
  sheet.setPackID("pack-e");
  sheet.start();
  // start() returns with the load still under way; settle() lets it finish. The checks between the
  // two see the sheet with its placeholder title.
  EXPECT_EQ(sheet.content().toStdString(), "loading");
  EXPECT_EQ(sheet.title().toStdString(), "Набор");
  EXPECT_EQ(sheet.subtitle().toStdString(), " ");
  PaneWorld::settle();
  ASSERT_EQ(sheet.content().toStdString(), "loaded");
  EXPECT_EQ(sheet.title().toStdString(), "Смайлы");
  EXPECT_EQ(sheet.columns(), 7);
  EXPECT_EQ(sheet.inset(), 8);
  EXPECT_EQ(sheet.buttonTitle().toStdString(), "Добавить эмодзи");
  EXPECT_EQ(sheet.buttonTone().toStdString(), "primary");

  // A quick double click is one add: a second would have removed it again.
  sheet.toggle();
  // This call comes before settle(), while the first is still in progress, and must be dropped. If
  // both ran, the add would be undone and mine() would be empty below.
  sheet.toggle();
  EXPECT_TRUE(sheet.busy());
  PaneWorld::settle();
  EXPECT_FALSE(sheet.busy());
  EXPECT_EQ(sheet.buttonTitle().toStdString(), "Убрать из моих наборов");
  EXPECT_EQ(sheet.buttonTone().toStdString(), "neutral");
  ASSERT_EQ(library.mine().size(), 1u);
  // The sheet was opened with "pack-e", yet the pack is stored under the id the catalog gave it.
  EXPECT_EQ(library.mine().front().pack_id, "PACK-E");

  // A sticker pack without a title.
  sheet.setPackID("pack-s");
  // The same sheet object serves the next pack: the id is set first, then start() loads it. This
  // pack's kind is "sticker", hence 4 columns where the emoji pack had 7.
  sheet.start();
  PaneWorld::settle();
  EXPECT_EQ(sheet.title().toStdString(), "Набор");
  EXPECT_EQ(sheet.columns(), 4);
  EXPECT_EQ(sheet.inset(), 4);
  EXPECT_EQ(sheet.buttonTitle().toStdString(), "Добавить стикеры");

  // An unknown pack fails and can be tried again.
  sheet.setPackID("nope");
  sheet.start();
  PaneWorld::settle();
  EXPECT_EQ(sheet.content().toStdString(), "failed");
  sheet.load();
  // Read before settle(): a retry leaves the failed state at once, not when the new answer comes.
  EXPECT_EQ(sheet.content().toStdString(), "loading");
  PaneWorld::settle();
  EXPECT_EQ(sheet.content().toStdString(), "failed");

  // The library stops answering: a toggle fails with the toast, unchanged.
  sheet.setPackID("pack-s");
  sheet.start();
  PaneWorld::settle();
  library.setMockCatalog(std::nullopt);
  // The pack was loaded before the catalog was taken away, so the sheet still has something to
  // toggle and only the saving fails. The library has no API either, as start() was never called
  // on it.
  sheet.toggle();
  PaneWorld::settle();
  EXPECT_EQ(sheet.buttonTitle().toStdString(), "Добавить стикеры");
  // A failed toggle must release the busy state too, or the button would stay blocked after one
  // error.
  EXPECT_FALSE(sheet.busy());
  ASSERT_TRUE(state.navigation()->toast().has_value());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось сохранить. Попробуйте ещё раз.");
}

// Runs the catalog logic on a virtual clock and routes its requests through a source that records
// each one, can delay or fail it, and otherwise asks the library's mock catalog. Tests steer it
// with slow_ and failing_, move time with after(), and use settle() for work that needs no time to
// pass.
class StickerCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAppClock(&clock_);
    library_.setMockCatalog(
        std::vector<StickerPackDTO>{pack("CATS", "sticker", "Коты"), pack("food", "sticker", "Еда"),
                                    pack("smiles", "emoji", "Смайлы")});
    catalog_.setLibrary(&library_);
    catalog_.setCatalogSource(
        [this](std::string kind, std::string query) -> QCoro::Task<std::optional<std::vector<StickerPackDTO>>> {
          // Recorded before the delay and the failure, so calls_ counts requests made, not answers
          // received. A sticker request with an empty query reads "sticker|".
          calls_.push_back(kind + "|" + query);
          // slow_ is read when the request begins, so clearing it later does not hurry a request
          // already waiting. The parameters are taken by value so that they live in the coroutine
          // across this wait.
          if (slow_) co_await sleep(1000ms, {}, clock_);
          // Read after the delay, so what counts is the flag's value when the answer is due. No
          // value means failure; an empty list would be a successful search without matches.
          if (failing_) co_return std::nullopt;
          co_return co_await library_.catalog(std::move(kind), std::move(query));
        });
  }
  void TearDown() override {
    // Pending work runs while the fixture's members still exist. The app clock is let go next,
    // because clock_ dies with the fixture and must not stay installed.
    PaneWorld::settle();
    setAppClock(nullptr);
  }
  // No real time passes. Work that falls due runs inside the call, which is why the tests read
  // results right after it without settle().
  void after(std::chrono::milliseconds time) { clock_.advance(time); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const QVariantMap& row : catalog_.rows()->rows()) out.push_back(row.value("title").toString().toStdString());
    return out;
  }

  // Declared first and so destroyed last, after the library and the catalog.
  VirtualClock clock_;
  StickerLibrary library_;
  StickerCatalogLogic catalog_;
  std::vector<std::string> calls_;
  bool failing_ = false;
  bool slow_ = false;
};

TEST_F(StickerCatalogTest, TypingWaitsForAPauseWhileAListIsShown) {
  catalog_.start();
  EXPECT_EQ(catalog_.content().toStdString(), "loading");
  PaneWorld::settle();
  EXPECT_EQ(calls_, (std::vector<std::string>{"sticker|"})) << "the first load does not wait";
  EXPECT_EQ(titles(), (std::vector<std::string>{"Коты", "Еда"}));

  for (const char* typed : {"к", "ко", "кот"}) {
    catalog_.setQuery(QString::fromUtf8(typed));
    after(100ms);
  }
  // The keys came at 0, 100 and 200 ms and it is now 300 ms. Nothing was asked, because each key
  // starts the pause again and only 100 ms have passed since the last one.
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Коты", "Еда"})) << "the old list stays meanwhile";
  after(300ms);
  EXPECT_EQ(calls_, (std::vector<std::string>{"sticker|", "sticker|кот"}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Коты"}));

  // Another kind clears the list and loads at once, with the query.
  catalog_.setEmoji(true);
  EXPECT_EQ(catalog_.content().toStdString(), "loading");
  PaneWorld::settle();
  // Only settle() ran and the clock did not move, so the switch of kind skips the typing pause.
  // The one emoji pack does not match the query, which gives "empty" and not "failed".
  EXPECT_EQ(calls_.back(), "emoji|кот");
  EXPECT_EQ(catalog_.content().toStdString(), "empty");
}

TEST_F(StickerCatalogTest, FailuresRetriesAndOldAnswers) {
  failing_ = true;
  catalog_.start();
  PaneWorld::settle();
  EXPECT_EQ(catalog_.content().toStdString(), "failed");
  failing_ = false;
  catalog_.retry();
  PaneWorld::settle();
  EXPECT_EQ(catalog_.content().toStdString(), "list");

  // A failing search keeps the list and shows no message.
  failing_ = true;
  catalog_.setQuery("е");
  after(300ms);
  // The failure that gave "failed" on the first load changes nothing here, because there is
  // already a list to keep.
  EXPECT_EQ(catalog_.content().toStdString(), "list");
  EXPECT_EQ(titles().size(), 2u);
  failing_ = false;

  // A slow answer to an older query never replaces a newer one.
  slow_ = true;
  catalog_.setQuery("ед");
  after(300ms);  // "ед" asked, answering in a second
  slow_ = false;
  catalog_.setQuery("кот");
  after(300ms);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Коты"}));
  // Counted from typing "ед": it is asked at 300 ms and answers at 1300, while "кот" is asked at
  // 600 and answers at once. This step ends at 1600, so the late answer has arrived; had it been
  // taken, the list would show "Еда".
  after(1000ms);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Коты"}));
}

TEST_F(StickerCatalogTest, TogglesPreviewsAndUpperCaseIds) {
  PaneWorld world;
  AppState& state = world.demo();
  catalog_.setState(&state);
  catalog_.start();
  PaneWorld::settle();
  ASSERT_EQ(catalog_.rows()->count(), 2);
  EXPECT_EQ(at(catalog_.rows(), 0).value("buttonTitle").toString().toStdString(), "Добавить");

  catalog_.toggle(0);
  PaneWorld::settle();
  EXPECT_EQ(at(catalog_.rows(), 0).value("buttonTitle").toString().toStdString(), "Добавлен");
  EXPECT_EQ(at(catalog_.rows(), 0).value("buttonTone").toString().toStdString(), "neutral");
  EXPECT_EQ(at(catalog_.rows(), 0).value("buttonHelp").toString().toStdString(), "Убрать из моих наборов");

  // The preview opens by the lower-cased id; closing it reloads the page.
  catalog_.openPack(0);
  EXPECT_EQ(catalog_.openID().toStdString(), "cats");
  // Taken after the preview opened, so the comparison below counts only the requests made by
  // closing it.
  const std::size_t before = calls_.size();
  catalog_.previewClosed();
  PaneWorld::settle();
  EXPECT_EQ(calls_.size(), before + 1);
  EXPECT_EQ(calls_.back(), "sticker|");
  EXPECT_EQ(at(catalog_.rows(), 0).value("buttonTitle").toString().toStdString(), "Добавлен");

  // The library fails: the toast, and the row as it was.
  library_.setMockCatalog(std::nullopt);
  // The rows already loaded outlive the catalog, so row 1 can still be toggled; only its saving
  // fails.
  catalog_.toggle(1);
  PaneWorld::settle();
  EXPECT_EQ(at(catalog_.rows(), 1).value("buttonTitle").toString().toStdString(), "Добавить");
  ASSERT_TRUE(state.navigation()->toast().has_value());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось сохранить. Попробуйте ещё раз.");
}

TEST(StickerScenes, PanelSheetsAndTheirWriteBack) {
  SharedLibraryReset resetAfter;
  const char* qml = R"(
import QtQuick
import Plimo
RootView {}
)";
  // Each scene is paired with the item whose appearance shows that its content has loaded, not
  // just that its frame has opened.
  const std::pair<const char*, const char*> scenes[] = {
      {"sticker-panel", "stickerGrid"}, {"sticker-pack", "stickerSheetGrid"}, {"sticker-catalog", "stickerCatalogList"}};
  for (const auto& [scene, shownName] : scenes) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::string(scene) + (dark ? " dark" : " light"));
      QmlSnapshot snapshot;
      PaneWorld world;
      AppState& state = world.demo(std::string(scene));
      auto shown = snapshot.show(qml, scene, dark, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                                 QSize(1360, 860));
      ASSERT_NE(shown.item, nullptr);
      // The sheets open a turn after the window; their content loads after.
      ASSERT_TRUE(waitUntil([&] {
        return findShownItem(shown.window->contentItem(), shownName) != nullptr;
      }, 5000));
      ASSERT_TRUE(waitForSettledScene(*shown.window));
      QQuickItem* root = shown.window->contentItem();
      if (std::string(scene) == "sticker-panel") {
        QQuickItem* panel = findShownItem(root, "stickerPanel");
        EXPECT_EQ(panel->size(), QSizeF(392, 340));
        EXPECT_GT(findShownItem(root, "stickerGrid")->property("count").toInt(), 0);
      } else if (std::string(scene) == "sticker-pack") {
        EXPECT_EQ(findShownItem(root, "stickerSheetTitle")->property("text").toString().toStdString(),
                  "Лисы и друзья");
        EXPECT_EQ(findShownItem(root, "stickerSheetButton")->property("text").toString().toStdString(),
                  "Убрать из моих наборов");
      } else {
        EXPECT_EQ(findShownItem(root, "stickerCatalogList")->property("count").toInt(), 4);
      }
      const QImage image = shown.window->grabWindow();
      EXPECT_TRUE(image.save(outputDir() + "/" + scene + (dark ? "-dark.png" : "-light.png")));

      // Escape closes a sheet and writes the library's value back.
      if (std::string(scene) != "sticker-panel") {
        QTest::keyClick(shown.window.get(), Qt::Key_Escape);
        // Waits on the library's own values, not on the sheet being hidden: without the write-back
        // the library would go on asking for a sheet the user has closed.
        EXPECT_TRUE(waitUntil([&] {
          return !StickerLibrary::shared().catalogOpen() && !StickerLibrary::shared().packSheet().has_value();
        }, 3000));
      }
      shown.item->setParentItem(nullptr);
      // resetAfter runs once, at the end of the test, while the passes share one library. Without
      // this a sheet left open by a failed pass would show up in the next scene.
      StickerLibrary::shared().setCatalogOpen(false);
      StickerLibrary::shared().setPackSheet(std::nullopt);
    }
  }
}

// The pack sheet's grid is read-only: the pointer resting on a sticker
// shows its emoji as a tooltip, and no sticker is highlighted.
TEST(StickerScenes, ThePackSheetsStickersShowTheirEmojiUnderThePointer) {
  SharedLibraryReset resetAfter;
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(std::string("sticker-pack"));
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nimport Plimo\nRootView {}"), "sticker-pack-tooltip", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  QQuickItem* root = window->contentItem();
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root, "stickerSheetGrid") != nullptr; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* grid = findShownItem(root, "stickerSheetGrid");
  QQuickItem* cell = nullptr;
  QString emoji;
  // Depth first, stopping at the first visible cell with an emoji. Cells without one are passed
  // over, since the tooltip is recognised by its text.
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (cell) return;
    if (item->objectName() == QLatin1String("stickerCell") && item->isVisible()) {
      const QString text = item->property("emoji").toString();
      if (!text.isEmpty()) {
        cell = item;
        emoji = text;
        return;
      }
    }
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  visit(grid);
  ASSERT_NE(cell, nullptr) << "no sticker with an emoji";
  const auto tipShown = [&] {
    // Walks from the window's content because a tooltip is shown in the window's overlay and not
    // inside the grid. The popup is reached as the QObject parent of its visual item, and its
    // class is checked by name.
    std::function<bool(QQuickItem*)> walk = [&](QQuickItem* at) {
      QObject* popup = at->parent();
      if (at->isVisible() && popup && popup->inherits("QQuickToolTip") && popup->property("visible").toBool() &&
          popup->property("text").toString() == emoji)
        return true;
      for (QQuickItem* child : at->childItems())
        if (walk(child)) return true;
      return false;
    };
    return walk(root);
  };
  QTest::mouseMove(window, cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint());
  EXPECT_TRUE(waitUntil(tipShown, 5000)) << emoji.toStdString() << " never showed";
  // Checked after the tooltip came up, when the pointer is known to be over the sticker; before
  // that, the lack of a highlight would prove nothing.
  EXPECT_EQ(grid->property("hovered").toString(), QString());
  shown.item->setParentItem(nullptr);
  StickerLibrary::shared().setPackSheet(std::nullopt);
}

}  // namespace plimo::sticker_panel_test
