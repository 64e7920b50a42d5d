// The control bar's device menus: the camera check-mark rule, and the real
// menus of the group call screen over GStreamer's device monitor on a
// private PulseAudio server with two speakers and two microphones (pictures
// in light and dark in build/test-output/).

#include "FakeDevices/FakeDeviceBackend.h"
#include "Harness/PrivateSoundServer.h"
#include "Harness/Await.h"
#include "PlimoMac/Demo/CallDemoScenes.h"
#include "PlimoMac/Views/Calls/CallDeviceMenus.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QTest>

#include <gtest/gtest.h>

namespace plimo::call_device_menus_test {

using namespace test;

namespace {

// The whole app view as a QML snippet. Both screen tests load it through QmlSnapshot::show and
// hand it the ViewState as appState, so a test decides what is on screen by what it puts into
// callState() beforehand.
const char* kScreenQml = R"(
import QtQuick
import Plimo
RootView {}
)";

constexpr QSize kScreenSize(1360, 860);

// Clicks the middle of an item. The centre is mapped to scene coordinates because the mouse event
// goes to the window: a 40 by 20 item at scene position (100, 50) is clicked at (120, 60). A null
// item records a failure, but ASSERT_NE returns only from this helper, so the calling test runs
// on.
void press(QmlSnapshot::Shown& shown, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(shown.window.get(), Qt::LeftButton, {}, centre.toPoint());
}

TEST(CallDeviceMenus, CameraCheckMarkIsThePreferredElseTheDefaultElseNone) {
  const CameraDevice front{"front", "Front"}, usb{"usb", "USB"};
  struct Case {
    std::optional<CameraDevice> preferred;
    std::optional<std::string> systemDefault;
    bool frontChecked, usbChecked;
  };
  // Each row is checked against both cameras, so a mark on the wrong one fails as well as a
  // missing one. In the third row front is preferred while the system default is usb: only front
  // is checked, since the default counts only without a preference.
  for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, false, false},
                                         {std::nullopt, "usb", false, true},
                                         {front, "usb", true, false},
                                         {usb, std::nullopt, false, true}}) {
    EXPECT_EQ(CallDeviceRules::cameraChecked(front, c.preferred, c.systemDefault), c.frontChecked);
    EXPECT_EQ(CallDeviceRules::cameraChecked(usb, c.preferred, c.systemDefault), c.usbChecked);
  }
}

TEST(CallDeviceMenus, CameraMenuListsTheCamerasAndPickingOneTellsTheManager) {
  QmlSnapshot snapshot;
  // Declared before the view, so it is destroyed after it: the call scene below is given this
  // object's address.
  MediaDevices devices(std::make_unique<FakeDeviceBackend>(FakeDeviceBackend::twoCameras()));
  ViewState view;
  view.fillSample();
  view.state().callState()->setCalls(makeCallDemoScene("gcgrid", view.state(), snapshot.clock(), &devices));
  CallDeviceMenusLogic menus;
  menus.setCalls(view.state().callState()->calls());
  // Reads the menu afresh on each call, so it shows the state after the latest pick. It returns a
  // list rather than one id so that two marks at once would fail the comparison.
  const auto checkedIDs = [&] {
    QStringList ids;
    for (const QVariant& entry : menus.cameras())
      if (entry.toMap().value("checked").toBool()) ids << entry.toMap().value("id").toString();
    return ids;
  };
  ASSERT_EQ(menus.cameras().size(), 2);
  EXPECT_EQ(checkedIDs(), QStringList{"cam-smpte"}) << "the system's default while none was chosen";
  menus.pickCamera("cam-ball");
  // Stops the test here if nothing was chosen, since the next line dereferences the result.
  ASSERT_TRUE(view.state().callState()->calls()->preferredCamera());
  EXPECT_EQ(view.state().callState()->calls()->preferredCamera()->id, "cam-ball");
  EXPECT_EQ(checkedIDs(), QStringList{"cam-ball"});
  menus.pickCamera("cam-ball");  // the checked one again: still chosen, never off
  EXPECT_EQ(checkedIDs(), QStringList{"cam-ball"});
  EXPECT_TRUE(menus.microphones().isEmpty());
  view.state().callState()->setCalls(nullptr);
}

class SoundDeviceMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    // A skip in SetUp also keeps the test body from running, so a machine where the sound server
    // cannot start reports the reason instead of a failure.
    if (!sound_.start(&why)) GTEST_SKIP() << why.toStdString();
  }
  PrivateSoundServer sound_;
};

// Walks depth first, a parent before its children and siblings in childItems() order. Hidden items
// are included and `out` is appended to, never cleared, so callers filter by visibility and start
// with an empty list.
void collectNamed(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
  if (item->objectName() == name) out << item;
  for (QQuickItem* child : item->childItems()) collectNamed(child, name, out);
}

// The name of the checked row among `rows` items of the open menu.
QString checkedRow(QQuickItem* menuRoot, const std::vector<MediaDevice>& list, const char* kind) {
  // The result is the id of the first checked device in list order. It is empty when no row is
  // checked and also when the menu is closed, which is why the tests can poll it to learn that a
  // menu has opened.
  for (const MediaDevice& d : list) {
    const std::string name = std::string("deviceMenuItem-") + kind + "-" + d.id;
    QQuickItem* row = findShownItem(menuRoot, name.c_str());
    if (row && row->property("checked").toBool()) return QString::fromStdString(d.id);
  }
  return {};
}

TEST_F(SoundDeviceMenus, DevicesMenuListsSpeakersAndMicrophonesAndMovesTheCheckMarks) {
  QmlSnapshot snapshot;
  // Shared by the light and the dark pass, so a device picked in the first would still be selected
  // in the second.
  MediaDevices devices(makeDeviceMonitorBackend());
  for (const bool dark : {false, true}) {
    ViewState view;
    view.fillSample();
    view.state().callState()->setCalls(makeCallDemoScene("gcgrid", view.state(), snapshot.clock(), &devices));
    auto shown = snapshot.show(kScreenQml, "call-device-menus", dark,
                               {{"appState", QVariant::fromValue<QObject*>(&view.state())}}, kScreenSize);
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* root = shown.window->contentItem();
    QQuickItem* overlay = shown.window->contentItem();
    QQuickItem* devicesButton = nullptr;
    // The predicate stores what it finds, so once the wait succeeds devicesButton is the item that
    // ended it.
    ASSERT_TRUE(waitUntil([&] { return (devicesButton = findShownItem(root, "callButton-Устройства")); }));

    const auto speakers = devices.speakers();
    const auto microphones = devices.microphones();
    ASSERT_EQ(speakers.size(), 2u);
    ASSERT_EQ(microphones.size(), 2u);
    const std::string speakerNow = devices.currentSpeaker()->id;
    // Picks whichever of the two is not current, so the test does not depend on which device the
    // server makes the default: if speakers[0] is current, this is speakers[1].
    const MediaDevice otherSpeaker = speakers[0].id == speakerNow ? speakers[1] : speakers[0];
    const std::string micNow = devices.currentMicrophone()->id;
    const MediaDevice otherMic = microphones[0].id == micNow ? microphones[1] : microphones[0];

    press(shown, devicesButton);
    ASSERT_TRUE(waitUntil([&] { return checkedRow(overlay, speakers, "speaker") != ""; }));
    EXPECT_EQ(checkedRow(overlay, speakers, "speaker").toStdString(), speakerNow);
    EXPECT_EQ(checkedRow(overlay, microphones, "microphone").toStdString(), micNow);
    // Sections in order, the camera one empty without cameras.
    QStringList headings;
    QList<QQuickItem*> found;
    collectNamed(overlay, "deviceMenuHeading", found);
    for (QQuickItem* heading : found)
      if (heading->isVisible()) headings << heading->property("text").toString();
    // Compares the complete list, so a missing, extra or misplaced heading fails. The order comes
    // from the walk in collectNamed.
    EXPECT_EQ(headings, (QStringList{"Динамики", "Микрофон", "Камера"}));
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + (dark ? "/call-device-menus-dark.png"
                                                                     : "/call-device-menus-light.png")));

    // The other speaker: the menu closes, and opened again, the mark moved.
    press(shown, findShownItem(overlay, ("deviceMenuItem-speaker-" + otherSpeaker.id).c_str()));
    EXPECT_EQ(devices.currentSpeaker()->id, otherSpeaker.id);
    // The row has to be gone before the button is pressed again; otherwise the check below could
    // be reading the menu that was already open.
    EXPECT_TRUE(waitUntil([&] { return !findShownItem(overlay, ("deviceMenuItem-speaker-" + otherSpeaker.id).c_str()); }));
    press(shown, devicesButton);
    // Waits for this very id, not just for some checked row, so a mark that is late to move does
    // not end the wait early.
    ASSERT_TRUE(waitUntil([&] { return checkedRow(overlay, speakers, "speaker").toStdString() == otherSpeaker.id; }));

    // The other microphone in the devices menu; the microphone badge's menu
    // shows the mark there too.
    press(shown, findShownItem(overlay, ("deviceMenuItem-microphone-" + otherMic.id).c_str()));
    EXPECT_EQ(devices.currentMicrophone()->id, otherMic.id);
    EXPECT_TRUE(waitUntil([&] { return !findShownItem(overlay, ("deviceMenuItem-microphone-" + otherMic.id).c_str()); }));
    press(shown, findShownItem(root, "menuBadge-microphone"));
    ASSERT_TRUE(waitUntil([&] { return checkedRow(overlay, microphones, "microphone") != ""; }));
    EXPECT_EQ(checkedRow(overlay, microphones, "microphone").toStdString(), otherMic.id);
    EXPECT_EQ(checkedRow(overlay, speakers, "speaker"), QString()) << "the badge's menu holds microphones only";
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + (dark ? "/call-microphone-menu-dark.png"
                                                                     : "/call-microphone-menu-light.png")));
    // Back as it was for the next appearance.
    devices.selectSpeaker(speakerNow);
    // The next pass reads its starting devices from the same MediaDevices object.
    devices.selectMicrophone(micNow);
    // The item and its window go first, then the calls leave the state, all while the view is
    // alive: the QML holds a plain pointer to view.state().
    shown.item->setParentItem(nullptr);
    shown = {};
    view.state().callState()->setCalls(nullptr);
  }
}

// Over the speaker stage the menu covers the strip's tiles. A row held while
// the call reports something (a notice arrives) picks its microphone on
// release, and the tile behind the row is not pinned.
TEST_F(SoundDeviceMenus, ARowHeldWhileTheCallReportsPicksItsDeviceAndNotTheTileBehind) {
  QmlSnapshot snapshot;
  MediaDevices devices(makeDeviceMonitorBackend());
  ViewState view;
  view.fillSample();
  view.state().callState()->setCalls(makeCallDemoScene("gcspeaker", view.state(), snapshot.clock(), &devices));
  CallManager* calls = view.state().callState()->calls();
  auto shown = snapshot.show(kScreenQml, "call-device-menus-speaker", false,
                             {{"appState", QVariant::fromValue<QObject*>(&view.state())}}, kScreenSize);
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* root = shown.window->contentItem();
  QQuickItem* devicesButton = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (devicesButton = findShownItem(root, "callButton-Устройства")); }));
  // Looks the text item up on every call instead of keeping a pointer, since the scene may change
  // in between. No shown plate gives an empty string, which the wait below relies on.
  const auto plate = [&] {
    QQuickItem* text = findShownItem(root, "speakerPlateText");
    return text ? text->property("text").toString().toStdString() : std::string();
  };
  ASSERT_TRUE(waitUntil([&] { return !plate().empty(); }));
  const std::string enlarged = plate();

  const auto microphones = devices.microphones();
  ASSERT_EQ(microphones.size(), 2u);
  const std::string micNow = devices.currentMicrophone()->id;
  const MediaDevice otherMic = microphones[0].id == micNow ? microphones[1] : microphones[0];
  const std::string rowName = "deviceMenuItem-microphone-" + otherMic.id;

  press(shown, devicesButton);
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root, rowName.c_str()) != nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  // Looked up again once the scene has settled, so the point computed from it is the row's resting
  // place.
  QQuickItem* row = findShownItem(root, rowName.c_str());
  ASSERT_NE(row, nullptr);
  const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
  // Press and release are sent separately so that the notice can arrive while the button is down.
  QTest::mousePress(shown.window.get(), Qt::LeftButton, {}, centre);
  calls->mockToast("Групповой звонок заполнен (макс. 16)");
  // Waiting processes events, so the view has really shown the notice before the button is
  // released.
  ASSERT_TRUE(waitUntil([&] { return findShownItem(root, "callToast") != nullptr; }));
  QTest::mouseRelease(shown.window.get(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(devices.currentMicrophone()->id, otherMic.id);
  EXPECT_TRUE(waitUntil([&] { return !findShownItem(root, rowName.c_str()); }));
  // Compared only after the menu has closed. Had the click reached the tile behind, another
  // participant would be enlarged and the plate's text would differ.
  EXPECT_EQ(plate(), enlarged) << "the strip's tile behind the row is not pinned";

  devices.selectMicrophone(micNow);
  shown.item->setParentItem(nullptr);
  shown = {};
  view.state().callState()->setCalls(nullptr);
}

}  // namespace
}  // namespace plimo::call_device_menus_test
