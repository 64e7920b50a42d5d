// The story viewer in the real window: keys, clicks, holding the card and
// the reply field drive the same logic the unit tests check, a click beside
// the card closes it and one inside never does, the overlay shows what the
// slide is, and the pictures in light and dark
// (build/test-output/storyviewer-*.png).

#include "Harness/Await.h"
#include "PlimoMac/Views/Stories/StoryViewer.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace plimo::story_viewer_scene_test {

using namespace plimo::test;
using namespace std::chrono_literals;

namespace {

const char* kRoot = R"(
import QtQuick
import Plimo
RootView {}
)";

StoryViewerLogic* logicOf(QQuickItem* root) {
  QQuickItem* viewer = findShownItem(root, "storyViewer");
  return viewer ? qobject_cast<StoryViewerLogic*>(viewer->property("logic").value<QObject*>()) : nullptr;
}

QPoint inside(QQuickItem* item, double fx, double fy) {
  return item->mapToScene(QPointF(item->width() * fx, item->height() * fy)).toPoint();
}

}  // namespace

TEST(StoryViewerScene, ThePictureOfTheDemoStory) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QmlSnapshot snapshot;
    PaneWorld world;
    AppState& state = world.demo("storyviewer");
    auto shown = snapshot.show(kRoot, "storyviewer", dark, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                               QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    StoryViewerLogic* logic = logicOf(shown.item);
    ASSERT_NE(logic, nullptr);
    snapshot.clock().advance(2100ms);
    ASSERT_TRUE(waitForSettledScene(*shown.window));

    QQuickItem* card = findShownItem(shown.item, "storyCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->size(), QSizeF(456.75, 812));
    EXPECT_EQ(logic->index(), 1) << "opens on the unseen slide";
    EXPECT_NEAR(logic->progress(), 0.42, 1e-9);
    EXPECT_NE(findShownItem(shown.item, "storyTextSlide"), nullptr);
    EXPECT_EQ(findShownItem(shown.item, "storyMeta")->property("text").toString().toStdString(), "1 ч");
    EXPECT_NE(findShownItem(shown.item, "storyReply"), nullptr);
    EXPECT_EQ(findShownItem(shown.item, "storyOwnBar"), nullptr);
    EXPECT_EQ(findShownItem(shown.item, "storyPrevious")->opacity(), 1);
    EXPECT_EQ(findShownItem(shown.item, "storyNext")->opacity(), 1);
    EXPECT_EQ(findShownItem(shown.item, "storyCaption"), nullptr);
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + "/storyviewer" + (dark ? "-dark.png" : "-light.png")));
    shown.item->setParentItem(nullptr);
  }
}

TEST(StoryViewerScene, KeysClicksAndHoldingDriveTheViewer) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo("storyviewer");
  auto shown = snapshot.show(kRoot, "storyviewer-input", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  StoryViewerLogic* logic = logicOf(shown.item);
  ASSERT_NE(logic, nullptr);
  QQuickItem* card = findShownItem(shown.item, "storyCard");
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(logic->index(), 1);
  QQuickItem* viewer = findShownItem(shown.item, "storyViewer");
  ASSERT_TRUE(waitUntil([&] { return window->activeFocusItem() == viewer; }, 2000)) << [&] {
    std::string chain;
    for (QQuickItem* i = window->activeFocusItem(); i; i = i->parentItem())
      chain += std::string(i->metaObject()->className()) + ":" + i->objectName().toStdString() + " < ";
    return chain;
  }();

  // Space pauses and resumes; the arrows step.
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_TRUE(logic->paused());
  EXPECT_NE(findShownItem(shown.item, "storyPaused"), nullptr);
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_FALSE(logic->paused());
  QTest::keyClick(window, Qt::Key_Left);
  EXPECT_EQ(logic->index(), 0);
  QTest::keyClick(window, Qt::Key_Right);
  EXPECT_EQ(logic->index(), 1);

  // The left third goes back, the rest on; neither closes.
  QTest::mouseClick(window, Qt::LeftButton, {}, inside(card, 0.15, 0.5));
  EXPECT_EQ(logic->index(), 0);
  QTest::mouseClick(window, Qt::LeftButton, {}, inside(card, 0.6, 0.5));
  EXPECT_EQ(logic->index(), 1);
  EXPECT_TRUE(state.stories()->storiesViewerUserID().has_value());

  // Holding the card pauses until the button is released, without a step.
  QTest::mousePress(window, Qt::LeftButton, {}, inside(card, 0.6, 0.5));
  EXPECT_TRUE(logic->paused());
  QQuickItem* zones = findShownItem(shown.item, "storyTapZones");
  ASSERT_NE(zones, nullptr);
  ASSERT_TRUE(waitUntil([&] { return zones->property("held").toBool(); }, 5000));  // the press became a hold
  QTest::mouseRelease(window, Qt::LeftButton, {}, inside(card, 0.6, 0.5));
  EXPECT_FALSE(logic->paused());
  EXPECT_EQ(logic->index(), 1);

  // Typing a reply holds the slide; leaving the field lets it run.
  QQuickItem* reply = findShownItem(shown.item, "storyReply");
  ASSERT_NE(reply, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, inside(reply, 0.5, 0.5));
  ASSERT_TRUE(waitUntil([&] { return reply->hasActiveFocus(); }, 2000));
  EXPECT_TRUE(logic->paused());
  QTest::keyClick(window, Qt::Key_Space);  // typed, not a pause
  EXPECT_EQ(logic->reply().toStdString(), " ");
  viewer->forceActiveFocus();
  EXPECT_FALSE(logic->replyFocused());
  EXPECT_FALSE(logic->paused());

  // A click beside the card closes the viewer.
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(80, 430));
  EXPECT_FALSE(state.stories()->storiesViewerUserID().has_value());
  EXPECT_TRUE(waitUntil([&] { return findShownItem(shown.item, "storyViewer") == nullptr; }, 2000));

  // Reopened, Escape closes it, also over the conversation's own Escape.
  state.stories()->setStoriesViewerUserID(std::string("dmitry"));
  ASSERT_TRUE(waitUntil([&] { return logicOf(shown.item) != nullptr; }, 2000));
  ASSERT_TRUE(waitUntil([&] { return window->activeFocusItem() == findShownItem(shown.item, "storyViewer"); }, 2000));
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(state.stories()->storiesViewerUserID().has_value());
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::story_viewer_scene_test
