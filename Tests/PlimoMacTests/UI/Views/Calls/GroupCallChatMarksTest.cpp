// A group chat with the group's calls in it, on the real window: the strip
// above the messages, the past call between the messages, the running call
// and the invitation line after the last one; pictures in light and dark
// (build/test-output/) and what their controls do.

#include "Harness/Await.h"
#include "PlimoMac/Demo/CallDemoScenes.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QTest>

#include <gtest/gtest.h>

namespace plimo::group_call_chat_test {

using namespace test;

namespace {

// The whole root view rather than the chat alone, so the strip, the messages and the call screen
// share one window as they do in use. Its state comes in through the `appState` property, not from
// this text.
const char* kWindowScene = R"(
import QtQuick
import Plimo
RootView {}
)";

constexpr QSize kChatWindow(1360, 860);

// The sample chats go in before the call scene, because the scene is built on the state they fill.
// The call manager runs on the snapshot's clock, so the snapshot has to be declared first and
// outlive the scene.
struct GroupChatScene {
  GroupChatScene(QmlSnapshot& snapshot, const std::string& scene) {
    view.fillSample();
    view.state().callState()->setCalls(makeCallDemoScene(scene, view.state(), snapshot.clock()));
  }
  // Carries a bare pointer to the view's state, so the scene must stay alive as long as the window
  // that was given these properties.
  QVariantMap properties() { return {{"appState", QVariant::fromValue<QObject*>(&view.state())}}; }
  CallManager& calls() { return *view.state().callState()->calls(); }

  ViewState view;
};

// A missing item gives a marker holding its name instead of a null dereference, so a failed
// comparison says which item was not found.
QString textOf(QQuickItem* root, const char* name) {
  QQuickItem* item = findShownItem(root, name);
  return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

// Presses the item's centre through the window, so whatever lies on top there gets the click. The
// item must not be null.
void click(QmlSnapshot::Shown& shown, QQuickItem* item) {
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(shown.window.get(), Qt::LeftButton, {}, centre.toPoint());
}

TEST(GroupCallChat, MinimisedCallShowsTheWayBackAndTheCallsOfTheChat) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    // Each appearance needs its own scene, as the click at the end of a pass takes the call out of
    // its minimised state.
    GroupChatScene scene(snapshot, "gcmini");
    auto shown = snapshot.show(kWindowScene, "call-gcmini-chat", dark, scene.properties(), kChatWindow);
    ASSERT_NE(shown.item, nullptr);

    auto* bar = findShownItem(shown.item, "groupCallBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 40);
    ASSERT_NE(findShownItem(bar, "groupCallBarInCall"), nullptr);
    // Only the start is compared, which leaves the last digit free: 8:50 to 8:59 all pass.
    EXPECT_TRUE(textOf(bar, "groupCallBarClock").startsWith("8:5")) << textOf(bar, "groupCallBarClock").toStdString();

    // The user's own past call sits before the first message, on the user's
    // side, above the first message's day header.
    auto* past = findShownItem(shown.item, "groupCallCard-gc-past");
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(textOf(past, "groupCallCardTitle"), "Вы начали видеозвонок");
    EXPECT_EQ(textOf(past, "groupCallCardSubtitle"), "Звонок завершён · 24:10");
    auto* firstRow = findShownItem(shown.item, "row-gc-3");
    ASSERT_NE(firstRow, nullptr);
    // The day header is not inside the message's row, so the search starts two parents up.
    auto* dayHeader = findShownItem(firstRow->parentItem()->parentItem(), "daySeparator");
    ASSERT_NE(dayHeader, nullptr);
    EXPECT_LE(past->mapToScene(QPointF(0, past->height())).y(), dayHeader->mapToScene(QPointF(0, 0)).y());
    EXPECT_LT(dayHeader->mapToScene(QPointF(0, dayHeader->height())).y(), firstRow->mapToScene(QPointF(0, 0)).y());
    auto* bubble = findShownItem(past, "groupCallCardBubble");
    EXPECT_NEAR(bubble->mapToScene(QPointF(bubble->width(), 0)).x(), past->mapToScene(QPointF(past->width(), 0)).x(), 0.5)
        << "an own card at the trailing edge";

    // After the last message: the running call and the invitation line.
    auto* live = findShownItem(shown.item, "groupCallCard-gc-call");
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(textOf(live, "groupCallCardTitle"), "Катя начал(а) звонок");
    EXPECT_EQ(textOf(live, "groupCallCardCount"), "· 4 в звонке");
    auto* join = findShownItem(live, "groupCallCardButton");
    ASSERT_NE(join, nullptr);
    auto* line = findShownItem(shown.item, "groupCallLine");
    ASSERT_NE(line, nullptr);
    // Scene y grows downwards: the line's top must lie below the card's bottom edge.
    EXPECT_GT(line->mapToScene(QPointF(0, 0)).y(), live->mapToScene(QPointF(0, live->height())).y());

    // Taken before the click, which replaces the minimised state pictured here.
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcmini-chat-dark.png" : "/call-gcmini-chat-light.png")));

    // "Вернуться" brings the call screen back; the strip then takes no room.
    click(shown, findShownItem(bar, "groupCallBarReturn"));
    EXPECT_TRUE(waitUntil([&] { return !scene.calls().minimized(); }));
    // The pointer found earlier is asked, since a search for shown items would not return a hidden
    // strip.
    EXPECT_FALSE(bar->isVisible());
    shown.item->setParentItem(nullptr);
  }
}

TEST(GroupCallChat, RunningCallOfTheGroupIsOfferedToJoin) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    GroupChatScene scene(snapshot, "gcx");
    auto shown = snapshot.show(kWindowScene, "call-join-chat", dark, scene.properties(), kChatWindow);
    ASSERT_NE(shown.item, nullptr);
    auto* bar = findShownItem(shown.item, "groupCallBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 48);
    EXPECT_EQ(textOf(bar, "groupCallBarPeople"), "Катя, Сергей и ещё 2");
    auto* live = findShownItem(shown.item, "groupCallCard-gc-call");
    ASSERT_NE(live, nullptr);
    // The label is read as the button's first child, so an item placed before it there would break
    // this check.
    EXPECT_EQ(findShownItem(live, "groupCallCardButton")->childItems().at(0)->property("text").toString(),
              "Присоединиться");

    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-join-chat-dark.png" : "/call-join-chat-light.png")));

    click(shown, findShownItem(bar, "groupCallBarJoinPill"));
    // Leaving idle is enough here; the test does not wait for an active call.
    EXPECT_TRUE(waitUntil([&] { return scene.calls().phase() != CallManager::Phase::idle(); }))
        << "the pill enters the group's call";
    shown.item->setParentItem(nullptr);
  }
}

}  // namespace
}  // namespace plimo::group_call_chat_test
