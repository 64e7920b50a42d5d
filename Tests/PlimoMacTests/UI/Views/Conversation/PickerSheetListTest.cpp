// The forward sheet's list while the chat list changes under it: a message
// that moves a chat up keeps the rows the user scrolled to where they are.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace plimo::picker_sheet_list_test {

using namespace plimo::test;

namespace {

// Opens the forward sheet over twenty chats in a real window, scrolls it to the end, then lets a
// message reorder the chat list behind it. Scroll offset, row item and row position are recorded
// before the message and compared after it, so each step has to settle before the next one starts.
const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

}  // namespace

TEST(PickerSheetList, TheForwardSheetKeepsItsPlaceAsTheChatListChanges) {
  QmlSnapshot snapshot;
  // Locals are destroyed in reverse order, so world, declared before shown, outlives the scene
  // that holds its AppState as a raw pointer.
  PaneWorld world;
  std::vector<ChatThread> threads;
  for (int i = 1; i <= 20; ++i)
    threads.push_back(ChatThread{.id = ThreadID("peer:p" + std::to_string(i)), .kind = ThreadKind::peer,
                                 .title = "Собеседник " + std::to_string(i)});
  AppState& state = world.signedIn(threads, {PaneWorld::message("srv:1", "peer:p1", 60, false, "Привет", "p1")});
  state.navigation()->setSelectedThreadID(ThreadID("peer:p1"));
  auto shown = snapshot.show(kWindow, "forward-list", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  // The next line calls front(), which is undefined on an empty list.
  ASSERT_TRUE(waitUntil([&] { return !state.messageState()->messages(ThreadID("peer:p1")).empty(); }, 3000));
  state.sending()->setForwardTarget(state.messageState()->messages(ThreadID("peer:p1")).front());
  QQuickItem* list = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    list = findShownItem(window->contentItem(), "sheetRows");
    return list && list->property("count").toInt() == 20;
  }, 3000));
  ASSERT_TRUE(waitForSettledScene(*window));

  const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
  // An angle delta of 120 is one wheel notch, so -1200 is ten notches towards the end.
  QWheelEvent wheel(middle, window->mapToGlobal(middle), QPoint(), QPoint(0, -1200), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &wheel);
  ASSERT_TRUE(waitUntil([&] { return list->property("atYEnd").toBool() && !list->property("moving").toBool(); }));
  const double scrolled = list->property("contentY").toDouble();
  // A list short enough to fit would be at its end with offset 0, and the comparisons below would
  // prove nothing.
  ASSERT_GT(scrolled, 0);
  // QPointer turns null when its item is destroyed, which exposes a rebuilt row even if a new one
  // sits at the same place.
  QPointer<QQuickItem> row = findShownItem(window->contentItem(), "sheetRow-peer:p20");
  ASSERT_TRUE(row);
  const double rowAt = row->mapToScene(QPointF()).y();

  // A message arrives in a chat high up the list, which moves it to the top.
  state.upsertLive({AppStateHooks::Incoming{.message = PaneWorld::message("srv:2", "peer:p3", 0, false, "Ещё", "p3")}},
                   false);
  ASSERT_TRUE(waitUntil([&] {
    const auto listed = state.chatList()->listedThreads();
    return !listed.empty() && listed.front().id == ThreadID("peer:p3");
  }));
  // Lets work queued by the reorder run, so the checks don't read the list too early.
  drainPostedEvents();
  ASSERT_TRUE(row) << "the sheet made its rows anew";
  EXPECT_EQ(list->property("contentY").toDouble(), scrolled);
  EXPECT_EQ(row->mapToScene(QPointF()).y(), rowAt);
  state.sending()->setForwardTarget(std::nullopt);
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::picker_sheet_list_test
