// The story viewer in the real window: keys, clicks, holding the card and
// the reply field drive the same logic the unit tests check, a click beside
// the card closes it and one inside never does, the overlay shows what the
// slide is, and the pictures in light and dark
// (build/test-output/storyviewer-*.png). Under the app's file panel or a
// sheet the viewer stands still: nothing runs out, nothing is seen, and a
// click meant for the panel reaches no story.

#include "Harness/Await.h"
#include "PlimoMac/Views/Stories/StoryViewer.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QDir>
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

// A photo slide whose picture the app fetched before: it lies in the
// stories folder under its hash.
StoryItem cachedPhoto(const AppState& state, const std::string& id, QColor colour) {
  StoryItem item;
  item.id = id;
  item.kind = StoryItem::Kind::photo;
  item.createdAt = Date::sinceUnixEpoch(1'790'000'000);
  item.duration = 5;
  item.mediaHash = "hash-" + id;
  QDir().mkpath(state.environment().storiesFolder);
  QImage picture(360, 640, QImage::Format_RGB32);
  picture.fill(colour);
  EXPECT_TRUE(picture.save(state.environment().storiesFolder + "/hash-" + QString::fromStdString(id) + ".jpg"));
  return item;
}

bool seen(const AppState& state, const std::string& user, const std::string& id) {
  for (const StoryItem& item : state.stories()->storyItems().at(user))
    if (item.id == id) return item.viewed;
  return false;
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

// The user's own story runs; «+» asks for a file and the panel stays up
// while the user looks for one. Meanwhile the story neither runs out nor
// moves on to Анна, whose story stays unseen, and a second click where «+»
// was, which on her card would land on a reaction, reaches nothing. Once the
// panel is cancelled the story runs on and moves on to her. A sheet the app
// opens over the viewer holds it the same way.
TEST(StoryViewerScene, TheAppsFilePanelOrSheetHoldsTheViewer) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  world.platform().holdMediaPanel = true;
  state.stories()->setStoryPeople({StoryPerson{"me", "Алексей", false, true},
                                   StoryPerson{"u-anna", "Анна Петрова", true, false}});
  state.stories()->setStoryItems({{"me", {cachedPhoto(state, "m1", QColor(40, 90, 160))}},
                                  {"u-anna", {cachedPhoto(state, "a1", QColor(160, 60, 40)),
                                              cachedPhoto(state, "a2", QColor(60, 140, 60))}}});
  auto shown = snapshot.show(kRoot, "storyviewer-held", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();

  // The strip opened out, the own entry opens the own story.
  QQuickItem* stack = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (stack = findShownItem(shown.item, "storiesStack")) != nullptr; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*window));
  QTest::mouseClick(window, Qt::LeftButton, {}, inside(stack, 0.5, 0.5));
  QQuickItem* own = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (own = findShownItem(shown.item, "story-me")) != nullptr; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*window));
  QTest::mouseClick(window, Qt::LeftButton, {}, inside(own, 0.5, 0.3));
  StoryViewerLogic* logic = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (logic = logicOf(shown.item)) != nullptr; }, 5000));
  ASSERT_EQ(logic->userID().toStdString(), "me");
  ASSERT_TRUE(waitUntil([&] { return !logic->image().isNull(); }, 10000));
  snapshot.clock().advance(1000ms);
  const double ran = logic->progress();
  EXPECT_NEAR(ran, 0.2, 1e-9);

  // «+»: the panel is up until the user answers it.
  QQuickItem* add = findShownItem(shown.item, "storyAdd");
  ASSERT_NE(add, nullptr);
  const QPoint plus = inside(add, 0.5, 0.5);
  QTest::mouseClick(window, Qt::LeftButton, {}, plus);
  ASSERT_TRUE(waitUntil([&] { return world.platform().mediaPanelMessages.size() == 1; }, 5000));
  drainPostedEvents();

  // Ten seconds on, twice the story's length: it has not moved.
  snapshot.clock().advance(10'000ms);
  ASSERT_TRUE(waitForSettledScene(*window));
  ASSERT_TRUE(state.stories()->storiesViewerUserID().has_value());
  EXPECT_EQ(*state.stories()->storiesViewerUserID(), "me");
  EXPECT_EQ(logicOf(shown.item), logic);
  EXPECT_EQ(logic->index(), 0);
  EXPECT_EQ(logic->progress(), ran);
  EXPECT_FALSE(seen(state, "u-anna", "a1"));

  // A click where «+» was reaches nothing: no second panel, no reaction.
  QTest::mouseClick(window, Qt::LeftButton, {}, plus);
  QTest::mouseClick(window, Qt::LeftButton, {}, inside(findShownItem(shown.item, "storyCard"), 0.8, 0.5));
  drainPostedEvents();
  EXPECT_EQ(world.platform().mediaPanelMessages.size(), 1u);
  EXPECT_EQ(logic->index(), 0);
  EXPECT_FALSE(state.navigation()->toast().has_value());
  EXPECT_TRUE(world.engine()->sent.empty());

  // Cancelled: the story runs on from where it stood, and moves on to Анна.
  world.platform().answerMediaPanel(std::nullopt);
  ASSERT_TRUE(waitUntil([&] {
    snapshot.clock().advance(50ms);
    return logic->progress() > ran;
  }, 5000));
  EXPECT_NEAR(logic->progress(), ran + 0.01, 1e-9);
  snapshot.clock().advance(4000ms);
  StoryViewerLogic* hers = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    hers = logicOf(shown.item);
    return hers && hers->userID() == "u-anna" && !hers->image().isNull();
  }, 10000));
  EXPECT_TRUE(seen(state, "u-anna", "a1"));

  // A sheet the app opens over her story holds it, and closing it (Escape,
  // in the sheet) lets it run on.
  const double before = hers->progress();
  state.navigation()->setShowingDevices(true);
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item->window()->contentItem(), "linkedDevices") != nullptr; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*window));
  snapshot.clock().advance(10'000ms);
  drainPostedEvents();
  EXPECT_EQ(hers->index(), 0);
  EXPECT_EQ(hers->progress(), before);
  EXPECT_FALSE(seen(state, "u-anna", "a2"));
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(*state.stories()->storiesViewerUserID(), "u-anna") << "Escape closed the story, not the sheet";
  ASSERT_TRUE(waitUntil([&] {
    snapshot.clock().advance(50ms);
    return hers->progress() > before;
  }, 5000));
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::story_viewer_scene_test
