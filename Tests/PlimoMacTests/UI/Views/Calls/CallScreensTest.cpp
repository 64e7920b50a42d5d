// The call screens on the real QML in the window, filled by the call scenes
// of demonstration mode: pictures in light and dark (build/test-output/),
// where the pieces sit and what they take from the chat beneath.

#include "Harness/Await.h"
#include "PlimoMac/Demo/CallDemoScenes.h"
#include "PlimoModels/Json.h"
#include "PlimoMac/Views/Calls/CallPalette.h"
#include "Support/HoverToolTip.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/SteppedAnimations.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QFont>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace plimo {

// Gives the own camera's track to a manager without a room, for the picture
// of a call with video.
struct CallManagerTestAccess {
  static void setLocalVideo(CallManager& m, std::shared_ptr<RoomVideoTrack> track) {
    m.localVideo_ = std::move(track);
    m.publish();
  }
};

}  // namespace plimo

namespace plimo::call_screens_test {

using namespace test;

namespace {

using Phase = CallManager::Phase;

const char* kRoot = R"(
import QtQuick
import Plimo
RootView {}
)";

constexpr QSize kWindow(1360, 860);

bool near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string colourText(QColor c) { return c.name(QColor::HexArgb).toStdString(); }

CallTile peer(const std::string& id, const std::string& name, bool video = false) {
  CallTile t;
  t.id = id + ":mac";
  t.userID = id;
  t.name = name;
  if (video) t.video = std::make_shared<RoomVideoTrack>();
  return t;
}

// A window state with the sample chats and the call scene's manager; `adjust`
// changes the manager afterwards (for states no demonstration scene has).
struct CallScene {
  CallScene(QmlSnapshot& snapshot, const std::string& scene,
            const std::function<void(CallManager&)>& adjust = nullptr) {
    view.fillSample();
    view.state().callState()->setCalls(makeCallDemoScene(scene, view.state(), snapshot.clock()));
    if (adjust) adjust(*view.state().callState()->calls());
  }
  QVariantMap properties() { return {{"appState", QVariant::fromValue<QObject*>(&view.state())}}; }
  CallManager& calls() { return *view.state().callState()->calls(); }

  ViewState view;
};

TEST(CallScreens, DemonstrationScenesSetTheManagerAndTheGroupChat) {
  QmlSnapshot snapshot;
  {
    CallScene scene(snapshot, "gcring");
    const CallManager& m = scene.calls();
    EXPECT_EQ(m.phase(), Phase::incoming());
    ASSERT_TRUE(m.ring());
    EXPECT_EQ(m.ring()->count, 4);
    EXPECT_FALSE(m.callID() || m.groupInfo() || m.startedAt());
    EXPECT_EQ(scene.view.state().callState()->groupCalls().live.count("friends"), 1u);
    EXPECT_EQ(scene.view.state().navigation()->selectedThreadID(), ThreadID("group:friends"));
    EXPECT_EQ(scene.view.state().threads().front().id, ThreadID("group:friends"));
    EXPECT_EQ(scene.view.state().groupMembers().at("friends").size(), 8u);
  }
  {
    CallScene scene(snapshot, "gcstart");
    ASSERT_TRUE(scene.calls().startSheet());
    EXPECT_EQ(scene.calls().startSheet()->preselected, (std::vector<std::string>{"sergey", "maxim", "irina"}));
    EXPECT_EQ(scene.calls().phase(), Phase::idle());
    EXPECT_EQ(scene.view.state().callState()->groupCalls().live.count("friends"), 0u)
        << "no running call to start over";
  }
  {
    CallScene scene(snapshot, "gcleave");
    EXPECT_TRUE(scene.calls().leaveConfirm());
    EXPECT_TRUE(scene.calls().canEndForAll()) << "the user started the demonstration call";
    EXPECT_FALSE(scene.calls().lastSpeakerID());
    snapshot.clock().advance(std::chrono::seconds(10));
    EXPECT_EQ(scene.calls().toast(), "Групповой звонок заполнен (макс. 16)") << "no timer clears it";
  }
  {
    CallScene scene(snapshot, "gcspeaker");
    EXPECT_EQ(scene.calls().tiles().size(), 7u);
    EXPECT_EQ(scene.calls().lastSpeakerID(), "katya");
  }
  {
    CallScene scene(snapshot, "gcnothing");
    EXPECT_EQ(scene.calls().phase(), Phase::idle());
    EXPECT_EQ(scene.view.state().callState()->groupCalls().history.at("friends").size(), 1u);
  }
}

TEST(CallScreens, OneToOneScreensInLightAndDarkAreTheSameDarkGradient) {
  QmlSnapshot snapshot;
  const std::vector<std::pair<std::string, std::function<void(CallManager&)>>> scenes = {
      {"incoming", nullptr},
      {"waiting",
       [](CallManager& m) {
         m.mockPreview(Phase::outgoing(), "Дмитрий Орлов", false, {}, std::nullopt, std::nullopt, std::nullopt,
                       false, 0);
       }},
      {"active",
       [](CallManager& m) {
         m.mockPreview(Phase::active(), "Дмитрий Орлов", false, {peer("dmitry", "Дмитрий Орлов")}, std::nullopt,
                       std::nullopt, std::nullopt, false, 94);
       }},
      {"active-video",
       [](CallManager& m) {
         m.mockPreview(Phase::active(), "Дмитрий Орлов", false, {peer("dmitry", "Дмитрий Орлов", true)},
                       std::nullopt, std::nullopt, std::nullopt, true, 94);
         CallManagerTestAccess::setLocalVideo(m, std::make_shared<RoomVideoTrack>());
       }},
      {"ended",
       [](CallManager& m) {
         m.mockPreview(Phase::ended("Звонок завершён"), "Дмитрий Орлов", false, {}, std::nullopt, std::nullopt,
                       std::nullopt, false, 0);
       }},
  };
  for (const auto& [name, adjust] : scenes) {
    for (const bool dark : {false, true}) {
      CallScene scene(snapshot, "incoming", adjust);
      const QImage image = snapshot.render(kRoot, QString::fromStdString("call-" + name), dark, scene.properties(),
                                           kWindow);
      ASSERT_FALSE(image.isNull());
      // The call palette ignores the appearance: the gradient's top row.
      EXPECT_TRUE(near(image.pixelColor(kWindow.width() / 2, 2), CallPalette::top(), 4))
          << name << " " << colourText(image.pixelColor(kWindow.width() / 2, 2));
      EXPECT_TRUE(near(image.pixelColor(kWindow.width() / 2, kWindow.height() - 2), CallPalette::bottom(), 4))
          << name;
    }
  }
}

// The incoming and the waiting screens' column stands between two equal
// flexible spaces over the buttons, with the screen's 18 points between its
// parts: 18 points more room below it, over the buttons, than above it. The
// lock of the encryption line is its label's 11 points.
TEST(CallScreens, RingingAndWaitingColumnsSitMidwayAboveTheirButtons) {
  QmlSnapshot snapshot;
  struct Case {
    const char* scene;
    const char* column;
    const char* buttons;
    std::function<void(CallManager&)> adjust;
  };
  const std::vector<Case> cases = {
      {"incoming", "callIncoming", "incomingButtons", nullptr},
      {"waiting", "callWaiting", "waitingButtons",
       [](CallManager& m) {
         m.mockPreview(Phase::connecting(), "Дмитрий Орлов", false, {}, std::nullopt, std::nullopt, std::nullopt,
                       false, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    CallScene scene(snapshot, "incoming", c.adjust);
    auto shown = snapshot.show(kRoot, QString("call-middle-") + c.scene, true, scene.properties(), kWindow);
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* column = findShownItem(shown.item, c.column);
    QQuickItem* buttons = findShownItem(shown.item, c.buttons);
    ASSERT_TRUE(column && buttons);
    const QRectF box = column->mapRectToScene(QRectF(0, 0, column->width(), column->height()));
    const double buttonsTop = buttons->mapToScene(QPointF(0, 0)).y();
    EXPECT_NEAR((buttonsTop - box.bottom()) - box.top(), 18, 0.5) << "top " << box.top() << ", bottom " << box.bottom();
    EXPECT_GT(box.top(), 18);
    QQuickItem* lock = findShownItem(column, "e2eeLock");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->width(), 11);
    EXPECT_EQ(lock->height(), 11);
    shown.item->setParentItem(nullptr);
  }
}

TEST(CallScreens, ActiveCallPlacesTheSelfPreviewAndTheOneTileGrid) {
  QmlSnapshot snapshot;
  CallScene scene(snapshot, "incoming", [](CallManager& m) {
    m.mockPreview(Phase::active(), "Дмитрий Орлов", false, {peer("dmitry", "Дмитрий Орлов", true)}, std::nullopt,
                  std::nullopt, std::nullopt, true, 94);
    CallManagerTestAccess::setLocalVideo(m, std::make_shared<RoomVideoTrack>());
  });
  auto shown = snapshot.show(kRoot, "call-active-layout", true, scene.properties(), kWindow);
  ASSERT_NE(shown.item, nullptr);
  auto* preview = findShownItem(shown.item, "selfPreview");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->width(), 200);
  EXPECT_EQ(preview->height(), 125);
  // 24 points in from the padded stage's trailing edge.
  const QRectF box = preview->mapRectToScene(QRectF(0, 0, preview->width(), preview->height()));
  EXPECT_NEAR(box.right(), kWindow.width() - 24, 0.5);
  auto* clock = findShownItem(shown.item, "callClock");
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->property("text").toString(), "1:34");
  shown.item->setParentItem(nullptr);
}

// Three tiles: two columns of 16:10 tiles with 10-point gaps, the last row's
// one tile centred under the two above. When one of them starts speaking,
// the tile stays the same view and its outline eases in.
TEST(CallScreens, EachPersonKeepsTheirTileAndTheSpeakingOutlineEasesIn) {
  QmlSnapshot snapshot;
  const auto tiles = [](bool dmitrySpeaks) {
    std::vector<CallTile> all{peer("dmitry", "Дмитрий Орлов", true), peer("anna", "Анна"), peer("oleg", "Олег")};
    all[0].speaking = dmitrySpeaks;
    return all;
  };
  CallScene scene(snapshot, "incoming", [&](CallManager& m) {
    m.mockPreview(Phase::active(), "Дмитрий Орлов", false, tiles(false), std::nullopt, std::nullopt, std::nullopt,
                  true, 94);
  });
  auto shown = snapshot.show(kRoot, "call-active-three-tiles", true, scene.properties(), kWindow);
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* dmitry = findShownItem(shown.item, "callTile-dmitry");
  QQuickItem* anna = findShownItem(shown.item, "callTile-anna");
  QQuickItem* oleg = findShownItem(shown.item, "callTile-oleg");
  ASSERT_TRUE(dmitry && anna && oleg);
  const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
  EXPECT_NEAR(box(dmitry).width() / box(dmitry).height(), 1.6, 0.01);
  EXPECT_NEAR(box(anna).left() - box(dmitry).right(), 10, 0.5);
  EXPECT_NEAR(box(anna).top(), box(dmitry).top(), 0.5);
  EXPECT_NEAR(box(oleg).top() - box(dmitry).bottom(), 10, 0.5);
  EXPECT_NEAR(box(oleg).center().x(), (box(dmitry).left() + box(anna).right()) / 2, 0.5);
  EXPECT_NEAR((box(dmitry).left() + box(anna).right()) / 2, kWindow.width() / 2.0, 0.5);

  const auto ring = [&] {
    QQuickItem* outline = findItem(dmitry, "callTileRing");
    return outline ? outline->property("border").value<QObject*>()->property("width").toDouble() : -1;
  };
  EXPECT_EQ(ring(), 0);
  QPointer<QQuickItem> kept(dmitry);
  SteppedAnimations clock(shown.window.get());
  scene.calls().mockPreview(Phase::active(), "Дмитрий Орлов", false, tiles(true), std::nullopt, std::nullopt,
                            std::nullopt, true, 95);
  clock.step(16);
  ASSERT_EQ(findShownItem(shown.item, "callTile-dmitry"), kept.data()) << "his tile was made anew";
  EXPECT_GT(ring(), 0);
  EXPECT_LT(ring(), 2.5) << "the outline did not ease in";
  clock.step(200);
  EXPECT_EQ(ring(), 2.5);
  EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + "/call-active-three-tiles-dark.png"));
  shown.item->setParentItem(nullptr);
}

TEST(CallScreens, FullWindowCallTakesTheInputTheMiniCardLeavesTheChat) {
  QmlSnapshot snapshot;
  {
    CallScene scene(snapshot, "incoming");
    auto shown = snapshot.show(kRoot, "call-input", false, scene.properties(), kWindow);
    ASSERT_NE(shown.item, nullptr);
    auto* sidebar = findItem(shown.item, "sidebar");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_FALSE(sidebar->isEnabled()) << "the chat list beneath a ringing call takes nothing";
    scene.calls().dismissRing();  // no call id: nothing to silence, the screen stays
    scene.calls().hangUp();
    EXPECT_TRUE(waitUntil([&] { return sidebar->isEnabled(); }));
    shown.item->setParentItem(nullptr);
  }
  {
    CallScene scene(snapshot, "gcmini");
    auto shown = snapshot.show(kRoot, "call-input-mini", false, scene.properties(), kWindow);
    ASSERT_NE(shown.item, nullptr);
    EXPECT_TRUE(findItem(shown.item, "sidebar")->isEnabled());
    shown.item->setParentItem(nullptr);
  }
}

// The group call's swaps over 0.2 s, on a clock the test moves: "Свернуть"
// fades the screen out while the mini card fades in scaling from 0.8 about
// its top-right corner, which stays put; the card's expand button swaps
// them back. A call notice slides up from the bottom edge as it fades in,
// moves with the swap, and slides away as it fades out.
TEST(CallScreens, MinimisingAndTheNoticeComeAndGoWithTheirTransitions) {
  QmlSnapshot snapshot;
  CallScene scene(snapshot, "gcgrid");
  auto shown = snapshot.show(kRoot, "call-gcgrid-swap", false, scene.properties(), kWindow);
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  QQuickItem* screenLayer = findItem(shown.item, "groupScreenLayer");
  QQuickItem* card = findItem(shown.item, "miniCallCard");
  ASSERT_TRUE(screenLayer && card);
  ASSERT_EQ(screenLayer->opacity(), 1);
  ASSERT_FALSE(card->isVisible());
  const auto click = [&](const char* name) {
    QQuickItem* item = findShownItem(shown.item, name);
    ASSERT_NE(item, nullptr) << name;
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  };
  const auto topRight = [&] { return card->mapToScene(QPointF(card->width(), 0)); };
  const QPointF corner(kWindow.width() - 20, 104);

  SteppedAnimations clock;
  ASSERT_NO_FATAL_FAILURE(click("minimizeButton"));
  clock.step(0);
  EXPECT_TRUE(scene.calls().minimized());
  EXPECT_NEAR(card->scale(), 0.8, 0.02);
  EXPECT_LT(card->opacity(), 0.1);
  EXPECT_GT(screenLayer->opacity(), 0.9);
  EXPECT_EQ(topRight(), corner);
  clock.step(100);
  EXPECT_TRUE(card->isVisible());
  EXPECT_GT(card->scale(), 0.85);
  EXPECT_LT(card->scale(), 1);
  EXPECT_GT(card->opacity(), 0.3);
  EXPECT_LT(card->opacity(), 1);
  EXPECT_GT(screenLayer->opacity(), 0);
  EXPECT_LT(screenLayer->opacity(), 0.7);
  EXPECT_EQ(topRight(), corner) << "scaled about its top-right corner";
  clock.step(150);
  EXPECT_EQ(card->scale(), 1);
  EXPECT_EQ(card->opacity(), 1);
  EXPECT_EQ(findShownItem(shown.item, "groupCallScreen"), nullptr) << "faded out and let go";

  // A notice while minimised: in from below the window, 84 above its edge.
  QQuickItem* toast = findItem(shown.item, "callToast");
  ASSERT_NE(toast, nullptr);
  const auto toastBottom = [&] { return toast->mapToScene(QPointF(0, toast->height())).y(); };
  scene.calls().showToast("Катя не отвечает");
  clock.step(0);
  EXPECT_LT(toast->opacity(), 0.1);
  EXPECT_GE(toastBottom(), kWindow.height());
  clock.step(100);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_GT(toast->opacity(), 0.3);
  EXPECT_LT(toastBottom(), kWindow.height());
  EXPECT_GT(toastBottom(), kWindow.height() - 84);
  clock.step(150);
  EXPECT_EQ(toast->opacity(), 1);
  EXPECT_EQ(toastBottom(), kWindow.height() - 84);

  // Back to the screen: the card shrinks away into its corner, the screen
  // fades in, and the notice rises to 138 with them.
  ASSERT_NO_FATAL_FAILURE(click("miniExpand"));
  clock.step(100);
  EXPECT_FALSE(scene.calls().minimized());
  EXPECT_GT(screenLayer->opacity(), 0.3);
  EXPECT_LT(screenLayer->opacity(), 1);
  EXPECT_LT(card->scale(), 0.95);
  EXPECT_EQ(topRight(), corner);
  EXPECT_LT(toastBottom(), kWindow.height() - 84);
  EXPECT_GT(toastBottom(), kWindow.height() - 138);
  clock.step(150);
  EXPECT_EQ(screenLayer->opacity(), 1);
  EXPECT_FALSE(card->isVisible());
  EXPECT_EQ(toastBottom(), kWindow.height() - 138);

  // The notice's time is up: it slides down and out as it fades, keeping
  // its text meanwhile.
  snapshot.clock().advance(std::chrono::milliseconds(3600));
  QCoreApplication::processEvents();
  clock.step(100);
  EXPECT_EQ(scene.calls().toast(), std::nullopt);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_GT(toast->opacity(), 0);
  EXPECT_LT(toast->opacity(), 0.7);
  EXPECT_EQ(findItem(toast, "callToastText")->property("text").toString(), QStringLiteral("Катя не отвечает"));
  EXPECT_GT(toastBottom(), kWindow.height() - 138);
  clock.step(150);
  EXPECT_FALSE(toast->isVisible());
  shown.item->setParentItem(nullptr);
}

// A change of the call's phase swaps the overlay's content on the first
// frame, with no fade: the ring put off for later, a call the server ends
// while its screen shows, and one it ends while the mini card stands in.
// (Minimising, above, still fades.)
TEST(CallScreens, AChangeOfPhaseSwitchesTheOverlayAtOnce) {
  QmlSnapshot snapshot;
  const auto ended = [](CallManager& calls) {
    Json event{{"group_id", calls.groupID().value_or("")}};
    if (calls.callID()) event["call_id"] = *calls.callID();
    // As the live connection hands it over.
    calls.handle("group_call_ended", event, std::nullopt);
  };
  {
    CallScene scene(snapshot, "gcring");
    auto shown = snapshot.show(kRoot, "call-at-once-ring", false, scene.properties(), kWindow);
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* ring = findItem(shown.item, "groupRingLayer");
    ASSERT_TRUE(ring && ring->isVisible());
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    SteppedAnimations clock(shown.window.get());
    QQuickItem* later = findShownItem(shown.item, "callButton-Позже");
    ASSERT_NE(later, nullptr);
    QTest::mouseClick(shown.window.get(), Qt::LeftButton, {},
                      later->mapToScene(QPointF(later->width() / 2, later->height() / 2)).toPoint());
    clock.step(16);
    EXPECT_EQ(scene.calls().phase(), Phase::idle());
    EXPECT_FALSE(ring->isVisible()) << "the ring at opacity " << ring->opacity();
    shown.item->setParentItem(nullptr);
  }
  // The call ends under the group screen and under its mini card: each
  // goes at once, and the screen leaves the ended notice in its place.
  struct Ending {
    const char* scene;
    const char* snap;
    const char* layer;
    const char* what;
    const char* leaves;  // shown after the end; null for nothing
  };
  for (const Ending& c : {Ending{"gcgrid", "call-at-once-end", "groupScreenLayer", "the group call screen",
                                "groupCallEnded"},
                         Ending{"gcmini", "call-at-once-mini", "miniCallCard", "the mini card", nullptr}}) {
    SCOPED_TRACE(c.what);
    CallScene scene(snapshot, c.scene);
    auto shown = snapshot.show(kRoot, c.snap, false, scene.properties(), kWindow);
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* layer = findItem(shown.item, c.layer);
    ASSERT_TRUE(layer && layer->isVisible());
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    SteppedAnimations clock(shown.window.get());
    ended(scene.calls());
    clock.step(16);
    EXPECT_EQ(scene.calls().phase().kind, Phase::Case::ended);
    EXPECT_FALSE(layer->isVisible()) << c.what << " at opacity " << layer->opacity();
    if (c.leaves) {
      EXPECT_NE(findShownItem(shown.item, c.leaves), nullptr);
    }
    shown.item->setParentItem(nullptr);
  }
}

TEST(CallScreens, GroupRingMiniCardAndLeaveDialogInLightAndDark) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    {
      CallScene scene(snapshot, "gcring");
      auto shown = snapshot.show(kRoot, "call-gcring", dark, scene.properties(), kWindow);
      ASSERT_NE(shown.item, nullptr);
      auto* invitation = findShownItem(shown.item, "ringInvitation");
      ASSERT_NE(invitation, nullptr);
      EXPECT_EQ(invitation->property("text").toString(), "Катя Морозова зовёт вас в звонок");
      const QImage image = shown.window->grabWindow();
      EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcring-dark.png" : "/call-gcring-light.png")));
      EXPECT_TRUE(near(image.pixelColor(10, kWindow.height() - 10), CallPalette::surface(), 3));
      shown.item->setParentItem(nullptr);
    }
    {
      CallScene scene(snapshot, "gcmini");
      auto shown = snapshot.show(kRoot, "call-gcmini", dark, scene.properties(), kWindow);
      ASSERT_NE(shown.item, nullptr);
      auto* card = findShownItem(shown.item, "miniCallCard");
      ASSERT_NE(card, nullptr);
      const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
      EXPECT_EQ(box, QRectF(kWindow.width() - 20 - 168, 104, 168, 232));
      EXPECT_EQ(findShownItem(shown.item, "miniCaption")->property("text").toString(), "Катя · 4");
      // The 2-point border is centred on the card's outline.
      auto* border = findShownItem(card, "miniBorder");
      ASSERT_NE(border, nullptr);
      EXPECT_EQ(border->mapRectToScene(QRectF(0, 0, border->width(), border->height())), box.adjusted(-1, -1, 1, 1));
      EXPECT_EQ(border->property("border").value<QObject*>()->property("width").toDouble(), 2);
      const QImage image = shown.window->grabWindow();
      EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcmini-dark.png" : "/call-gcmini-light.png")));
      // The chat list's row of the group: the pill and the running-call line.
      auto* row = findShownItem(shown.item, "row-group:friends");
      ASSERT_NE(row, nullptr);
      auto* pill = findShownItem(row, "liveCallPill");
      ASSERT_NE(pill, nullptr);
      EXPECT_EQ(pill->property("text").toString(), "Вернуться");
      EXPECT_NE(findShownItem(row, "liveCallPreview"), nullptr);
      EXPECT_NE(findShownItem(row, "liveCallRing"), nullptr);
      // The expand button names what it does.
      auto* expand = findShownItem(card, "miniExpand");
      ASSERT_NE(expand, nullptr);
      EXPECT_TRUE(hoverUntilToolTip(shown.window.get(), expand, "Развернуть звонок"));
      QTest::mouseMove(shown.window.get(), QPoint(10, kWindow.height() - 10));
      // Its click goes back to the call.
      const QPointF centre = pill->mapToScene(QPointF(pill->width() / 2, pill->height() / 2));
      QTest::mouseClick(shown.window.get(), Qt::LeftButton, {}, centre.toPoint());
      EXPECT_TRUE(waitUntil([&] { return !scene.calls().minimized(); }));
      shown.item->setParentItem(nullptr);
    }
    {
      CallScene scene(snapshot, "gcleave");
      auto shown = snapshot.show(kRoot, "call-gcleave", dark, scene.properties(), kWindow);
      ASSERT_NE(shown.item, nullptr);
      auto* dialog = findShownItem(shown.item, "leaveDialog");
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->width(), 300);
      auto* toast = findShownItem(shown.item, "callToast");
      ASSERT_NE(toast, nullptr);
      const QRectF box = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
      EXPECT_EQ(box.bottom(), kWindow.height() - 138) << "above the full screen's control bar";
      EXPECT_EQ(box.height(), 36);
      // The control bar: the round buttons' symbols at 17, the devices'
      // speaker at the body text's 13; the badges' chevron 7 bold before
      // the badge's 0.6.
      auto* bar = findShownItem(shown.item, "callControlBar");
      ASSERT_NE(bar, nullptr);
      for (const auto& [button, side] : {std::pair{"callButton-Микрофон", 17.0}, {"callButton-Камера", 17.0},
                                          {"callButton-Устройства", 13.0}, {"callButton-Выйти", 17.0}}) {
        auto* symbol = findShownItem(findShownItem(bar, button), "callSymbol");
        ASSERT_NE(symbol, nullptr) << button;
        EXPECT_EQ(symbol->width(), side) << button;
      }
      for (const char* badge : {"menuBadge-microphone", "menuBadge-camera"}) {
        auto* chevron = findShownItem(findShownItem(bar, badge), "menuBadgeSymbol");
        ASSERT_NE(chevron, nullptr) << badge;
        EXPECT_EQ(chevron->width(), 7) << badge;
        EXPECT_EQ(chevron->property("weight").toInt(), QFont::Bold) << badge;
      }
      const QImage image = shown.window->grabWindow();
      EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcleave-dark.png" : "/call-gcleave-light.png")));
      // Escape closes the dialog and keeps the call.
      shown.window->requestActivate();
      ASSERT_TRUE(waitUntil([&] { return shown.window->activeFocusItem() == dialog; }))
          << [&] {
               std::string chain;
               for (QQuickItem* i = shown.window->activeFocusItem(); i; i = i->parentItem())
                 chain += std::string(i->metaObject()->className()) + ":" + i->objectName().toStdString() + " < ";
               return chain;
             }();
      QTest::keyClick(shown.window.get(), Qt::Key_Escape);
      EXPECT_FALSE(scene.calls().leaveConfirm());
      EXPECT_EQ(scene.calls().phase(), Phase::active());
      shown.item->setParentItem(nullptr);
    }
  }
}

TEST(CallScreens, ChatListMarksOfARunningCallOfferToJoin) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    // The board has the group's running call, the user is in no call.
    CallScene scene(snapshot, "gcx");
    auto shown = snapshot.show(kRoot, "call-chatlist", dark, scene.properties(), kWindow);
    ASSERT_NE(shown.item, nullptr);
    auto* row = findShownItem(shown.item, "row-group:friends");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(findShownItem(row, "liveCallPill")->property("text").toString(), "Войти");
    EXPECT_EQ(findShownItem(row, "liveCallPreview")->property("text").toString(), "Идёт звонок · 4 участника");
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-chatlist-dark.png" : "/call-chatlist-light.png")));
    shown.item->setParentItem(nullptr);
  }
}

}  // namespace
}  // namespace plimo::call_screens_test
