// Where a text bubble puts its time and ticks, read off the real window: a
// text the user writes right to left keeps the time off its words, and a
// text with reactions puts the time at the bottom-right corner of the text
// and its pills line together.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace plimo::bubble_time_test {

using namespace test;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

// The first shown item under `root` whose `property` reads `value`.
QQuickItem* shownWith(QQuickItem* root, const char* property, const QString& value) {
  if (!root || !root->isVisible()) return nullptr;
  if (root->property(property).toString() == value) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = shownWith(child, property, value)) return found;
  return nullptr;
}

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

}  // namespace

// The user writes right to left in the composer and sends: in the bubble,
// no letter of the text lies under the time and ticks, whatever the length,
// with words of the other direction at the end, or a last paragraph that
// runs the other way than the first.
TEST(BubbleTime, ARightToLeftTextKeepsItsTimeOffItsWords) {
  const QStringList texts{
      QStringLiteral("مرحبا كيف حالك"),
      QStringLiteral("مرحبا، هل ستأتي إلى الاجتماع غدا في الصباح؟ أرسلت لك كل الملفات التي طلبتها أمس مع الملاحظات"),
      QStringLiteral("نلتقي في Plimo"),
      QStringLiteral("Встреча в שלום"),
      QStringLiteral("Привет!\nשלום עולם, מה שלומך"),
  };
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID anna("peer:u-anna");
  state.chatList()->setThreads({test::ViewState::chat(anna.rawValue(), "Анна")});
  state.messageState()->setMessages(anna, {PaneWorld::message("srv:1", anna.rawValue(), 60, false, "Привет", "u-anna")});
  state.navigation()->setSelectedThreadID(anna);
  auto shown = snapshot.show(kWindow, "bubble-time-rtl", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* input = findShownItem(shown.item, "composerText");
  ASSERT_NE(input, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    input->mapToScene(QPointF(input->width() / 2, input->height() / 2)).toPoint());
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));

  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    for (const QChar c : text) {
      if (c == QLatin1Char('\n'))
        QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
      else
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::keyClick(window, Qt::Key_Return);
    QQuickItem* body = nullptr;
    if (!waitUntil([&] { return (body = shownWith(shown.item, "body", text)) != nullptr; })) {
      window->grabWindow().save(outputDir() + "/bubble-time-rtl-dbg.png");
      FAIL();
    }
    ASSERT_TRUE(waitForSettledScene(*window));
    QQuickItem* meta = findShownItem(body->parentItem(), "inlineMeta");
    QQuickItem* edit = findShownItem(body, "richText");
    ASSERT_TRUE(meta && edit);
    const QRectF time = sceneRect(meta);
    // Every place between two letters of the text, in the scene: none lies
    // inside the time's rectangle on the time's line.
    for (int at = 0; at <= text.size(); ++at) {
      QRectF place;
      QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, place), Q_ARG(int, at));
      const QRectF inScene = edit->mapRectToScene(place);
      const bool sameLine = inScene.bottom() > time.top() + 1 && inScene.top() < time.bottom() - 1;
      EXPECT_FALSE(sameLine && inScene.x() > time.left() + 1 && inScene.x() < time.right() - 1)
          << "the letter place " << at << " at x " << inScene.x() << " is under the time, from " << time.left()
          << " to " << time.right();
    }
    // The time stays inside the text's own rectangle.
    const QRectF whole = sceneRect(body);
    EXPECT_GE(time.left(), whole.left() - 0.5);
    EXPECT_LE(time.right(), whole.right() + 0.5);
  }
  EXPECT_TRUE(window->grabWindow().save(outputDir() + "/bubble-time-rtl-light.png"));
  shown.item->setParentItem(nullptr);
}

// A text wider than its reactions: the time sits at the right end of the
// text's width, on the pills' line, not right after the pills.
TEST(BubbleTime, WithReactionsTheTimeTakesTheCornerOfTheTextAndPills) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo();
  auto shown = snapshot.show(kWindow, "bubble-time-reactions", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  QQuickItem* body = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (body = shownWith(shown.item, "body",
                             QStringLiteral("Послушал — согласен, боковую панель делаем полупрозрачной"))) != nullptr;
  }));
  QQuickItem* stack = body->parentItem()->parentItem();
  QQuickItem* meta = findShownItem(stack, "reactedMeta");
  QQuickItem* line = findShownItem(stack, "pillsLine");
  ASSERT_TRUE(meta && line);
  const QRectF text = sceneRect(body), pills = sceneRect(line), time = sceneRect(meta);
  ASSERT_GT(text.width(), pills.width()) << "the demo's text is the wider of the two";
  EXPECT_EQ(time.right(), text.right());
  EXPECT_EQ(time.bottom(), pills.bottom());
  EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + "/bubble-time-reactions-light.png"));
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::bubble_time_test
