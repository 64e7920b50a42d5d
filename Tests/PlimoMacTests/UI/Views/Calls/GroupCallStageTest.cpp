// The group call screen's stage on the real window, filled by the call
// scenes of demonstration mode: the grid and the speaker stage in pictures
// (build/test-output/), and what their taps do.

#include "Harness/Await.h"
#include "PlimoMac/Demo/CallDemoScenes.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace plimo::group_call_stage_test {

using namespace test;

namespace {

// The QML handed to QmlSnapshot::show: RootView alone, so what appears is decided by the appState
// that StageScene::properties() passes in. From there a test looks items up by name, clicks them
// through the window with tapOn, and reads the outcome back from the CallManager, so both the view
// and the state behind it are checked.
const char* kStageWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

// One fixed size for the pictures and for the exact measurements below; the speaker strip, for
// example, needs 6 * 140 = 840 of these 1360 points.
constexpr QSize kStageSize(1360, 860);

// Owns the state a shown window is bound to. The tests declare it before the window, so the window
// is destroyed first and does not outlive the objects its QML refers to.
struct StageScene {
  StageScene(QmlSnapshot& snapshot, const std::string& scene) {
    // The sample goes in before the call scene, because makeCallDemoScene is given this state to
    // build from. It also gets the snapshot's clock, which ties the calls to the same time as the
    // window.
    view.fillSample();
    view.state().callState()->setCalls(makeCallDemoScene(scene, view.state(), snapshot.clock()));
  }
  // The variant holds a plain QObject pointer into view and does not own it, so the map is good
  // only as long as this StageScene lives.
  QVariantMap properties() { return {{"appState", QVariant::fromValue<QObject*>(&view.state())}}; }
  // Dereferences without a check; it relies on the constructor having set the calls.
  CallManager& calls() { return *view.state().callState()->calls(); }

  ViewState view;
};

// Joins the two text items of a tile's chip into what a reader sees, such as a name followed by "
// · звоним…". The suffix is looked up with findItem, so unlike the first part it does not have to
// be shown; both items must exist, as they are dereferenced directly.
QString chipOf(QQuickItem* tile) {
  return findShownItem(tile, "groupTileChipText")->property("text").toString() +
         findItem(tile, "groupTileChipSuffix")->property("text").toString();
}

// Clicks the middle of an item through the window, so the event takes the usual route and lands on
// whatever lies on top at that point. For a null item the ASSERT leaves only this function: the
// test is marked as failed, but the caller goes on with its next line.
void tapOn(QmlSnapshot::Shown& shown, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(shown.window.get(), Qt::LeftButton, {}, centre.toPoint());
}

TEST(GroupCallStage, GridShowsEveryoneWithTheirStateAndTapsPinOrRingAgain) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    // Built anew for each colour scheme, so the pin and the forced grid left by the light pass do
    // not reach the dark one.
    StageScene scene(snapshot, "gcgrid");
    auto shown = snapshot.show(kStageWindow, "call-gcgrid", dark, scene.properties(), kStageSize);
    ASSERT_NE(shown.item, nullptr);
    ASSERT_NE(findShownItem(shown.item, "groupCallGrid"), nullptr);
    EXPECT_EQ(findShownItem(shown.item, "speakerStage"), nullptr);
    EXPECT_TRUE(findShownItem(shown.item, "groupCallStatusText")->property("text").toString().endsWith("в звонке"));

    const auto& tiles = scene.calls().tiles();
    ASSERT_EQ(tiles.size(), 6u);
    // Copies of the ids rather than references to tiles: the taps further down change the call
    // while these are still in use.
    std::optional<std::string> ringing, noAnswer, joined;
    for (const CallTile& t : tiles) {
      QQuickItem* item = findShownItem(shown.item, ("groupTile-" + t.userID).c_str());
      ASSERT_NE(item, nullptr) << t.userID;
      // Sorts the tiles by invite state. Ringing and unanswered ones must carry their suffix; from
      // the rest only the first that is not the user's own tile is kept, because that is the one
      // to be pinned.
      if (t.invite == CallInviteState::ringing) {
        ringing = t.userID;
        EXPECT_TRUE(chipOf(item).endsWith(" · звоним…"));
      } else if (t.invite == CallInviteState::noAnswer) {
        noAnswer = t.userID;
        EXPECT_TRUE(chipOf(item).endsWith(" · не отвечает"));
      } else if (!t.isSelf && !joined) {
        joined = t.userID;
      }
    }
    // The ids are dereferenced below, and doing that to an empty optional is undefined, so a scene
    // lacking one of the three kinds stops here.
    ASSERT_TRUE(ringing && noAnswer && joined);

    // Taken before the taps, so the picture shows the scene as it opened.
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcgrid-dark.png" : "/call-gcgrid-light.png")));

    // Ringing: nothing; joined: the person is enlarged.
    tapOn(shown, findShownItem(shown.item, ("groupTile-" + *ringing).c_str()));
    // When nothing should happen there is no change to wait for, so the pin is read straight after
    // the click.
    EXPECT_FALSE(scene.calls().pinnedUserID());
    tapOn(shown, findShownItem(shown.item, ("groupTile-" + *joined).c_str()));
    // An ASSERT, since the next tap needs a button that belongs to the speaker stage.
    ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "speakerStage") != nullptr; }));
    // Compares two optionals: an unset pin fails just as the wrong person does.
    EXPECT_EQ(scene.calls().pinnedUserID(), joined);
    // "Сетка" goes back and stays there.
    tapOn(shown, findShownItem(shown.item, "speakerGridButton"));
    EXPECT_TRUE(waitUntil([&] { return findShownItem(shown.item, "groupCallGrid") != nullptr; }));
    // Leaving the speaker stage changes two separate values: the pin is dropped and forceGrid is
    // set. Checking the grid's visibility alone would not tell whether both happened.
    EXPECT_FALSE(scene.calls().pinnedUserID());
    EXPECT_TRUE(scene.calls().forceGrid());
    // Takes the root out of the window before the locals go, which happens in reverse order: the
    // window first, then the scene with its state.
    shown.item->setParentItem(nullptr);
  }
}

TEST(GroupCallStage, SpeakerStageEnlargesTheSpeakerOverAStripOfTheOthers) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    StageScene scene(snapshot, "gcspeaker");
    auto shown = snapshot.show(kStageWindow, "call-gcspeaker", dark, scene.properties(), kStageSize);
    ASSERT_NE(shown.item, nullptr);
    auto* stage = findShownItem(shown.item, "speakerStage");
    ASSERT_NE(stage, nullptr);
    // Searched inside the stage and not the whole window, so an item of the same name elsewhere
    // cannot satisfy the check. The plate and the strip are looked up the same way.
    auto* focus = findShownItem(stage, "speakerFocus");
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->property("tile").toMap().value("userId").toString(), "katya");
    EXPECT_EQ(findShownItem(stage, "speakerPlateText")->property("text").toString(), "Катя говорит");
    auto* strip = findShownItem(stage, "speakerStrip");
    ASSERT_NE(strip, nullptr);
    // Exact sizes: six cells of 140 points make 840, so a strip stretched to the width of the
    // stage would fail, as would one with a seventh cell for the speaker.
    EXPECT_EQ(strip->height(), 88);
    EXPECT_EQ(strip->width(), 6 * 140) << "everybody but the speaker";

    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcspeaker-dark.png" : "/call-gcspeaker-light.png")));

    // "Свернуть" gives the chat back with the call in its card.
    tapOn(shown, findShownItem(shown.item, "minimizeButton"));
    // Asks the call manager, not the view: this confirms that the button changed the state.
    EXPECT_TRUE(waitUntil([&] { return scene.calls().minimized(); }));
    shown.item->setParentItem(nullptr);
  }
}

TEST(GroupCallStage, InvitePanelListsWhoIsLeftSearchesByNameAndRingsThem) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    StageScene scene(snapshot, "gcinvite");
    auto shown = snapshot.show(kStageWindow, "call-gcinvite", dark, scene.properties(), kStageSize);
    ASSERT_NE(shown.item, nullptr);
    auto* panel = findShownItem(shown.item, "invitePanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 320);
    EXPECT_EQ(findShownItem(shown.item, "inviteButton"), nullptr) << "no second way in while it is open";
    EXPECT_EQ(findShownItem(panel, "invitePanelInCallHeading")->property("text").toString(), "В ЗВОНКЕ · 4");
    auto* footer = findShownItem(panel, "invitePanelFooter");
    ASSERT_NE(footer, nullptr);
    // The label is read from the footer's first child, so the order of the footer's children
    // matters to this test.
    EXPECT_EQ(footer->childItems().at(0)->property("text").toString(), "Позвать всех, кто не в звонке · 3");

    // A copy, so the first and last candidates stay available while the search narrows the list on
    // screen. It has 4 entries while the footer says 3: the footer's number is not the length of
    // this list.
    const auto candidates = scene.calls().inviteCandidates();
    ASSERT_EQ(candidates.size(), 4u);
    // A name's line ends 10 points, a flexible 6 and 10 again before the
    // row's button.
    QQuickItem* candidate = findShownItem(panel, ("inviteCandidate-" + candidates.front().person.id).c_str());
    ASSERT_NE(candidate, nullptr);
    // Rectangles in scene coordinates, which makes items with different parents comparable.
    const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    // 10 + 6 + 10 gives the 26 points. The middle part may grow, hence "at least", and half a
    // point is allowed for positions that are not whole: 25.5 passes, 25 does not.
    EXPECT_GE(box(findShownItem(candidate, "panelRowTrailing")).left() - box(findShownItem(candidate, "panelRowName")).right(),
              26 - 0.5);
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcinvite-dark.png" : "/call-gcinvite-light.png")));

    // A lower-case part of one name, with blanks around it, finds only that
    // person; the footer still counts everyone left.
    const std::string last = candidates.back().person.name;
    auto* search = findShownItem(panel, "invitePanelSearch");
    ASSERT_NE(search, nullptr);
    // Two blanks, the first three letters in lower case and a tab: a match needs both the trimming
    // and a comparison that ignores case.
    search->setProperty("text", "  " + QString::fromStdString(last).left(3).toLower() + "\t");
    // Waiting for the first candidate to vanish proves that the filter has run. The last one was
    // listed before the search too, so checking it first would prove nothing.
    EXPECT_TRUE(waitUntil([&] { return findShownItem(panel, ("inviteCandidate-" + candidates.front().person.id).c_str()) == nullptr; }));
    EXPECT_NE(findShownItem(panel, ("inviteCandidate-" + candidates.back().person.id).c_str()), nullptr);
    EXPECT_EQ(footer->childItems().at(0)->property("text").toString(), "Позвать всех, кто не в звонке · 3");

    // Closing it brings the invite button back.
    tapOn(shown, findShownItem(panel, "invitePanelClose"));
    // The state changes first and the view follows, so each is waited for on its own.
    EXPECT_TRUE(waitUntil([&] { return !scene.calls().showInvite(); }));
    EXPECT_TRUE(waitUntil([&] { return findShownItem(shown.item, "inviteButton") != nullptr; }));
    shown.item->setParentItem(nullptr);
  }
}

TEST(GroupCallStage, StartSheetOpensOnThePreselectedAndStartsWithTheChoice) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    StageScene scene(snapshot, "gcstart");
    auto shown = snapshot.show(kStageWindow, "call-gcstart", dark, scene.properties(), kStageSize);
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* start = nullptr;
    // Looked up from the window's content item, not from shown.item, so that a sheet placed
    // outside the root item is found too. The lambda assigns and tests in one step, leaving start
    // set for the rest of the pass.
    ASSERT_TRUE(waitUntil([&] { return (start = findShownItem(shown.window->contentItem(), "startSheetStart")); }));
    EXPECT_EQ(start->property("text").toString(), "Позвонить · 3");
    for (const char* id : {"sergey", "maxim", "irina"})
      EXPECT_NE(findShownItem(shown.window->contentItem(), (std::string("chip-") + id).c_str()), nullptr) << id;
    // Lets the opening sheet come to rest, so the picture does not catch it halfway.
    EXPECT_TRUE(waitForSettledScene(*shown.window));
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcstart-dark.png" : "/call-gcstart-light.png")));

    // Unpicking everyone dims the start; "Никого" starts without ringing.
    for (const char* id : {"sergey", "maxim", "irina"}) {
      const std::string name = std::string("chip-") + id;
      QQuickItem* chip = nullptr;
      // Found afresh for each id, as the chips still left may have moved after the previous
      // removal.
      ASSERT_TRUE(waitUntil([&] { return (chip = findShownItem(shown.window->contentItem(), name.c_str())); })) << id;
      // tapOn computes the point to click once; on a chip still moving the click could land beside
      // it.
      ASSERT_TRUE(waitForSettledScene(*shown.window));
      tapOn(shown, chip);
      // findItem and not findShownItem: the chip has to be gone from the item tree, not just
      // hidden.
      ASSERT_TRUE(waitUntil([&] { return !findItem(shown.window->contentItem(), name.c_str()); })) << id;
    }
    // With nobody picked the button counts 0 and is disabled. Choosing "ringOption-none" enables
    // it again with nobody picked, and its label then has no number.
    EXPECT_TRUE(waitUntil([&] { return !start->isEnabled(); }));
    EXPECT_EQ(start->property("text").toString(), "Позвонить · 0");
    tapOn(shown, findShownItem(shown.window->contentItem(), "ringOption-none"));
    EXPECT_TRUE(waitUntil([&] { return start->isEnabled(); }));
    EXPECT_EQ(start->property("text").toString(), "Начать звонок");
    tapOn(shown, start);
    EXPECT_TRUE(waitUntil([&] { return !scene.calls().startSheet(); })) << "the sheet closes as the call starts";
    shown.item->setParentItem(nullptr);
  }
}

// The member list scrolled to its end: ticking a member there keeps the
// rows where they are.
TEST(GroupCallStage, StartSheetsMemberListKeepsItsPlaceAsMembersArePicked) {
  QmlSnapshot snapshot;
  StageScene scene(snapshot, "gcstart");
  auto shown = snapshot.show(kStageWindow, "call-gcstart-list", false, scene.properties(), kStageSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  QQuickItem* list = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (list = findShownItem(window->contentItem(), "memberList")); }));
  ASSERT_TRUE(waitForSettledScene(*window));
  // If the whole list fitted, nothing could shift and the checks below would pass without proving
  // anything.
  ASSERT_GT(list->property("contentHeight").toDouble(), list->height()) << "the list does not scroll";
  const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
  // An angle delta of -360 is three notches of an ordinary mouse wheel at 120 each, and the
  // negative sign scrolls towards the end. The pixel delta is left empty and there is no scroll
  // phase, as with a plain wheel.
  QWheelEvent wheel(middle, window->mapToGlobal(middle), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &wheel);
  // Both conditions are needed: contentY is recorded next and must be a resting position, not a
  // point in the middle of the movement.
  ASSERT_TRUE(waitUntil([&] { return list->property("atYEnd").toBool() && !list->property("moving").toBool(); }));
  const double scrolled = list->property("contentY").toDouble();
  ASSERT_GT(scrolled, 0);

  // The last member, not picked yet.
  QQuickItem* last = nullptr;
  // The order of the child items need not follow the rows, so the lowest visible one is chosen by
  // its y. The name prefix leaves out children that are not member rows.
  for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
    if (child->objectName().startsWith("member-") && child->isVisible() &&
        (!last || child->y() > last->y()))
      last = child;
  ASSERT_NE(last, nullptr);
  // A tap on a member already picked would not add a chip, and the wait below would run out.
  ASSERT_FALSE(last->property("picked").toBool());
  // The QPointer turns null when the row is deleted, which shows whether the pick rebuilt the rows
  // or kept them.
  QPointer<QQuickItem> row = last;
  const double rowAt = row->mapToScene(QPointF()).y();
  // Cuts off the seven characters of the prefix: "member-x" leads to "chip-x".
  const std::string chip = "chip-" + row->objectName().mid(int(strlen("member-"))).toStdString();
  tapOn(shown, row);
  ASSERT_TRUE(waitUntil([&] { return findShownItem(window->contentItem(), chip.c_str()) != nullptr; }));
  ASSERT_TRUE(row) << "the tick made the rows anew";
  EXPECT_TRUE(row->property("picked").toBool());
  // Two positions are compared: contentY shows that the list did not scroll, and the row's place
  // in the window shows that the list itself did not move, for instance because the chips took
  // more room.
  EXPECT_EQ(list->property("contentY").toDouble(), scrolled);
  EXPECT_EQ(row->mapToScene(QPointF()).y(), rowAt);
  shown.item->setParentItem(nullptr);
}

TEST(GroupCallStage, PrejoinSheetShowsWhoIsInAndTheAvatarWithTheCameraOff) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    StageScene scene(snapshot, "gcprejoin");
    auto shown = snapshot.show(kStageWindow, "call-gcprejoin", dark, scene.properties(), kStageSize);
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* root = shown.window->contentItem();
    QQuickItem* presence = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (presence = findShownItem(root, "prejoinPresence")); }));
    // Two people by name and two by number, so the scene has four in the call.
    EXPECT_EQ(presence->property("text").toString(), "Катя, Сергей и ещё 2 уже в звонке");
    EXPECT_EQ(findShownItem(root, "cameraName")->property("text").toString(), "FaceTime HD Camera") << "no camera here";
    // Absent while the camera is on; this makes its appearance after the tap the effect of the
    // tap.
    EXPECT_EQ(findShownItem(root, "prejoinAvatar"), nullptr);
    tapOn(shown, findShownItem(root, "prejoinCamera"));
    EXPECT_TRUE(waitUntil([&] { return findShownItem(root, "prejoinAvatar") != nullptr; }));
    EXPECT_TRUE(waitForSettledScene(*shown.window));
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcprejoin-dark.png" : "/call-gcprejoin-light.png")));
    // Closing leaves the call manager as it was.
    tapOn(shown, findShownItem(root, "prejoinClose"));
    EXPECT_TRUE(waitUntil([&] { return !scene.calls().prejoin(); }));
    // Closing the sheet must not have joined or started a call.
    EXPECT_EQ(scene.calls().phase(), CallManager::Phase::idle());
    shown.item->setParentItem(nullptr);
  }
}

}  // namespace
}  // namespace plimo::group_call_stage_test
