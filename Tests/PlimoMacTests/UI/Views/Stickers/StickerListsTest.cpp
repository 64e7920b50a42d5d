// The sticker screens' lists under the pointer and the keyboard: the
// catalog's rows and the panel's tabs and grid keep their items and their
// scroll position while what they show changes (a pack added or removed, a
// search typed, another tab chosen); and the pack sheet's indicator and
// failure note stand in the middle of the space under its header.

#include "Harness/Await.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoTransport/APIClient.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace plimo::sticker_lists_test {

using namespace plimo::test;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

StickerPackDTO pack(const std::string& id, const std::string& title, int stickers, bool added = false) {
  StickerPackDTO p;
  p.pack_id = id;
  p.kind = "sticker";
  p.title = title;
  p.author = "Автор";
  p.added = added;
  std::vector<StickerDTO> list;
  for (int i = 0; i < stickers; ++i) {
    StickerDTO s;
    s.sticker_id = id + "-sticker-" + std::to_string(i);
    s.emoji = "😺";
    list.push_back(std::move(s));
  }
  p.count = stickers;
  p.stickers = std::move(list);
  return p;
}

// The shared library is the process's: each test leaves it as it found it.
struct SharedLibraryReset {
  ~SharedLibraryReset() {
    StickerLibrary::shared().setMockCatalog(std::nullopt);
    StickerLibrary::shared().reset();
  }
};

struct Screen {
  QmlSnapshot snapshot;
  QmlSnapshot::Shown shown;

  QQuickWindow* window() const { return shown.window.get(); }
  QQuickItem* root() const { return shown.window->contentItem(); }
  QQuickItem* item(const char* name) const { return findShownItem(root(), name); }
  // The shown items of that name under `under`, top to bottom, then left to right.
  std::vector<QQuickItem*> items(QQuickItem* under, const char* name) const {
    std::vector<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
      if (!at->isVisible()) return;
      if (at->objectName() == QLatin1String(name)) found.push_back(at);
      for (QQuickItem* child : at->childItems()) walk(child);
    };
    walk(under);
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
      const QPointF pa = a->mapToScene(QPointF()), pb = b->mapToScene(QPointF());
      return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return found;
  }
  void click(QQuickItem* on) const {
    QTest::mouseClick(window(), Qt::LeftButton, {}, on->mapToScene(QPointF(on->width() / 2, on->height() / 2)).toPoint());
  }
  // Mouse wheel notches over `over`: down (or right) for negative counts.
  void wheel(QQuickItem* over, int notches, bool sideways = false) const {
    const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
    const QPoint delta = sideways ? QPoint(120 * notches, 0) : QPoint(0, 120 * notches);
    QWheelEvent event(at, window()->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Each notch later than the one before, as a wheel turns: the list
    // reads the time between notches.
    static quint64 stamp = 1000;
    event.setTimestamp(stamp += 200);
    QCoreApplication::sendEvent(window(), &event);
  }
  // Scrolled as far as it goes, and still.
  bool scrolledToEnd(QQuickItem* list, bool sideways = false) const {
    const char* end = sideways ? "atXEnd" : "atYEnd";
    return waitUntil([&] {
      if (!list->property(end).toBool()) wheel(list, -3, sideways);
      return list->property(end).toBool() && !list->property("moving").toBool();
    });
  }
  void type(const QString& text) const {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
};

double sceneY(QQuickItem* item) { return item->mapToScene(QPointF()).y(); }
QPointF centre(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }

}  // namespace

// The catalog scrolled to its end: adding and removing a pack there, and a
// search that leaves the row in view, keep the rows where they are.
TEST(StickerLists, TheCatalogKeepsItsRowsAndPlace) {
  SharedLibraryReset resetAfter;
  Screen screen;
  PaneWorld world;
  AppState& state = world.demo();
  // «Альбом» and then thirteen cat packs: «кот» leaves all but the first.
  std::vector<StickerPackDTO> catalog{pack("album", "Альбом", 2)};
  for (int i = 1; i <= 13; ++i) catalog.push_back(pack("cats-" + std::to_string(i), "Коты " + std::to_string(i), 2));
  StickerLibrary::shared().setMockCatalog(catalog);
  screen.shown = screen.snapshot.show(kWindow, "sticker-catalog-lists", false,
                                      {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(screen.shown.item, nullptr);
  StickerLibrary::shared().setCatalogOpen(true);
  QQuickItem* list = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    list = screen.item("stickerCatalogList");
    return list && list->property("count").toInt() == 14;
  }, 5000));
  ASSERT_TRUE(waitForSettledScene(*screen.window()));
  ASSERT_TRUE(screen.scrolledToEnd(list));
  const double scrolled = list->property("contentY").toDouble();
  ASSERT_GT(scrolled, 0);

  QPointer<QQuickItem> row = screen.items(list, "stickerCatalogRow").back();
  QQuickItem* add = findShownItem(row, "stickerCatalogAdd");
  ASSERT_NE(add, nullptr);
  ASSERT_EQ(add->property("text").toString(), "Добавить");
  const double rowAt = sceneY(row);
  for (const char* now : {"Добавлен", "Добавить"}) {
    SCOPED_TRACE(now);
    screen.click(add);
    ASSERT_TRUE(waitUntil([&] { return row && add->property("text").toString() == now; }))
        << (row ? "the button kept its title" : "the row was made anew");
    EXPECT_EQ(list->property("contentY").toDouble(), scrolled);
    EXPECT_EQ(sceneY(row), rowAt);
  }

  // A search: the rows it keeps stay, in their place on screen.
  QQuickItem* search = screen.item("stickerCatalogSearch");
  ASSERT_NE(search, nullptr);
  screen.click(search);
  ASSERT_TRUE(waitUntil([&] { return search->hasActiveFocus(); }));
  screen.type("кот");
  EXPECT_TRUE(row) << "a key typed made the rows anew";
  // The search waits for a pause in the typing, on the app's clock.
  dynamic_cast<VirtualClock&>(appClock()).advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 13; }, 5000));
  ASSERT_TRUE(row) << "the search made the rows anew";
  EXPECT_EQ(sceneY(row), rowAt);
  EXPECT_EQ(search->property("text").toString(), "кот");
  screen.shown.item->setParentItem(nullptr);
}

// The panel with more packs than its tab row shows: choosing a tab scrolled
// to keeps the row where it is; a pack added meanwhile (the library's
// reload after an add in the catalog) keeps the grid, scrolled.
TEST(StickerLists, ThePanelKeepsItsTabsAndGridInPlace) {
  SharedLibraryReset resetAfter;
  Screen screen;
  StickerLibrary& library = StickerLibrary::shared();
  std::vector<StickerPackDTO> mine;
  for (int i = 1; i <= 12; ++i) mine.push_back(pack("mine-" + std::to_string(i), "Набор " + std::to_string(i), 40, true));
  library.setMine(mine);
  library.setLoad(StickerLibrary::Load::ready);
  screen.shown = screen.snapshot.show(R"(
import QtQuick
import Plimo
Item {
    width: 480
    height: 420
    StickerPanel { x: 40; y: 40 }
}
)", "sticker-panel-lists", false);
  ASSERT_NE(screen.shown.item, nullptr);
  QQuickItem* tabs = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    tabs = screen.item("stickerTabs");
    return tabs && tabs->property("count").toInt() == 12 && screen.item("stickerGrid");
  }, 5000));
  ASSERT_TRUE(waitForSettledScene(*screen.window()));

  ASSERT_TRUE(screen.scrolledToEnd(tabs, true));
  const double tabsAt = tabs->property("contentX").toDouble();
  ASSERT_GT(tabsAt, 0);
  QPointer<QQuickItem> last = screen.items(tabs, "stickerTab").back();
  const QPointF lastAt = centre(last);
  screen.click(last);
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* title = screen.item("stickerPackTitle");
    return title && title->property("text").toString() == "Набор 12";
  }));
  EXPECT_TRUE(last) << "choosing a tab made the tabs anew";
  EXPECT_EQ(tabs->property("contentX").toDouble(), tabsAt);
  if (last) {
    EXPECT_EQ(centre(last), lastAt);
  }

  QPointer<QQuickItem> grid = screen.item("stickerGrid");
  ASSERT_TRUE(grid);
  ASSERT_TRUE(waitForSettledScene(*screen.window()));
  ASSERT_TRUE(screen.scrolledToEnd(grid));
  const double gridAt = grid->property("contentY").toDouble();
  ASSERT_GT(gridAt, 0);
  mine.push_back(pack("new", "Новый", 3, true));
  library.setMine(mine);
  ASSERT_TRUE(waitUntil([&] { return tabs->property("count").toInt() == 13; }));
  ASSERT_TRUE(grid) << "a pack added elsewhere made the grid anew";
  EXPECT_EQ(grid->property("contentY").toDouble(), gridAt);
  EXPECT_EQ(tabs->property("contentX").toDouble(), tabsAt);
  screen.shown.item->setParentItem(nullptr);
}

// While the pack loads, and when it failed, the indicator and the note
// stand in the middle of the sheet under its header (the header ends 8
// points under its subtitle).
TEST(StickerLists, ThePackSheetsIndicatorAndNoteAreCentredUnderItsHeader) {
  SharedLibraryReset resetAfter;
  PaneWorld world;
  AppState& state = world.demo();
  // A server that takes the request and never answers: the pack loads on.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
  StickerLibrary::shared().setMockCatalog(std::nullopt);
  Screen screen;
  screen.shown = screen.snapshot.show(kWindow, "sticker-pack-centred", false,
                                      {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(screen.shown.item, nullptr);
  auto api = std::make_shared<APIClient>(
      ServerConfig{QUrl(origin + "/v1"), QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(silent.serverPort()))});
  api->setDeviceToken("device-token");
  StickerLibrary::shared().start(api);
  const auto centredUnderTheHeader = [&](const char* name) {
    QQuickItem* shown = screen.item(name);
    QQuickItem* subtitle = screen.item("stickerSheetSubtitle");
    QObject* sheet = screen.shown.item->findChild<QObject*>(QStringLiteral("stickerPackSheet"));
    if (!shown || !subtitle || !sheet) return ::testing::AssertionFailure() << name << " is not shown";
    auto* content = sheet->property("contentItem").value<QQuickItem*>();
    const QRectF body = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
    const double top = subtitle->mapToScene(QPointF(0, subtitle->height())).y() + 8;
    const QPointF middle = centre(shown);
    if (std::abs(middle.x() - body.center().x()) > 0.5 || std::abs(middle.y() - (top + body.bottom()) / 2) > 0.5)
      return ::testing::AssertionFailure() << name << " centred at " << middle.x() - body.left() << ", "
                                           << middle.y() - body.top() << " in the sheet; the space under the header "
                                           << top - body.top() << " to " << body.height();
    return ::testing::AssertionSuccess();
  };

  StickerLibrary::shared().setPackSheet(StickerPackTarget{"slow"});
  ASSERT_TRUE(waitUntil([&] {
    QObject* sheet = screen.shown.item->findChild<QObject*>(QStringLiteral("stickerPackSheet"));
    return sheet && sheet->property("opened").toBool() && screen.item("stickerSheetLoading");
  }, 5000));
  EXPECT_TRUE(centredUnderTheHeader("stickerSheetLoading"));

  // No server at all: the load fails.
  StickerLibrary::shared().setPackSheet(std::nullopt);
  ASSERT_TRUE(waitUntil([&] {
    QObject* sheet = screen.shown.item->findChild<QObject*>(QStringLiteral("stickerPackSheet"));
    return sheet && !sheet->property("visible").toBool();
  }, 5000));
  StickerLibrary::shared().reset();
  StickerLibrary::shared().setPackSheet(StickerPackTarget{"missing"});
  ASSERT_TRUE(waitUntil([&] {
    QObject* sheet = screen.shown.item->findChild<QObject*>(QStringLiteral("stickerPackSheet"));
    return sheet && sheet->property("opened").toBool() && screen.item("stickerSheetFailed");
  }, 5000));
  EXPECT_TRUE(centredUnderTheHeader("stickerSheetFailed"));
  screen.shown.item->setParentItem(nullptr);
}

}  // namespace plimo::sticker_lists_test
