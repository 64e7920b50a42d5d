// The pre-join sheet's live picture in the window: a test-pattern camera
// shown mirrored in the preview box (pictures in light and dark in
// build/test-output/), the avatar with the camera switch off, and the camera
// let go when the switch goes off or the sheet closes.

#include "FakeDevices/FakeDeviceBackend.h"
#include "Harness/Await.h"
#include "PlimoMac/Demo/CallDemoScenes.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QTest>

#include <gtest/gtest.h>

namespace plimo::prejoin_preview_test {

using namespace test;

namespace {

const char* kWindowQml = R"(
import QtQuick
import Plimo
RootView {}
)";

constexpr QSize kWindowSize(1360, 860);

void clickOn(QmlSnapshot::Shown& shown, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(shown.window.get(), Qt::LeftButton, {}, centre.toPoint());
}

bool bluish(QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; }
bool light(QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() > 150; }

TEST(PrejoinPreviewScene, ShowsTheCameraMirroredAndLetsGoOfIt) {
  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    MediaDevices devices(std::make_unique<FakeDeviceBackend>(FakeDeviceBackend::twoCameras()));
    ViewState view;
    view.fillSample();
    view.state().callState()->setCalls(makeCallDemoScene("gcprejoin", view.state(), snapshot.clock(), &devices));
    auto shown = snapshot.show(kWindowQml, "call-gcprejoin-preview", dark,
                               {{"appState", QVariant::fromValue<QObject*>(&view.state())}}, kWindowSize);
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* root = shown.window->contentItem();
    QQuickItem* picture = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picture = findShownItem(root, "prejoinCameraView")); }));
    ASSERT_TRUE(waitUntil([&] { return picture->property("hasPicture").toBool(); }, 20000));
    EXPECT_EQ(findShownItem(root, "cameraName")->property("text").toString(), "Test Camera Bars");
    EXPECT_FALSE(devices.cameraFree("cam-smpte"));
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/call-gcprejoin-preview-dark.png" : "/call-gcprejoin-preview-light.png")));

    // The bars run grey … blue from left to right; in the mirror the blue bar
    // is at the box's left and the grey one at its right.
    const QRectF box = findShownItem(root, "prejoinPreview")->mapRectToScene(
        QRectF(0, 0, findShownItem(root, "prejoinPreview")->width(), findShownItem(root, "prejoinPreview")->height()));
    const int row = int(box.top() + box.height() * 0.35);
    const QColor left = image.pixelColor(int(box.left() + 12), row);
    const QColor right = image.pixelColor(int(box.right() - 12), row);
    EXPECT_TRUE(bluish(left)) << left.name().toStdString();
    EXPECT_TRUE(light(right)) << right.name().toStdString();

    // Camera switch off: the avatar, and the camera is free again.
    clickOn(shown, findShownItem(root, "prejoinCamera"));
    EXPECT_TRUE(waitUntil([&] { return findShownItem(root, "prejoinAvatar") != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return devices.cameraFree("cam-smpte"); }));
    // On again: a fresh picture.
    clickOn(shown, findShownItem(root, "prejoinCamera"));
    ASSERT_TRUE(waitUntil([&] {
      QQuickItem* again = findShownItem(root, "prejoinCameraView");
      return again && again->property("hasPicture").toBool();
    }, 20000));
    EXPECT_FALSE(devices.cameraFree("cam-smpte"));
    // Closing the sheet lets go of the camera.
    clickOn(shown, findShownItem(root, "prejoinClose"));
    EXPECT_TRUE(waitUntil([&] { return !view.state().callState()->calls()->prejoin(); }));
    EXPECT_TRUE(waitUntil([&] { return devices.cameraFree("cam-smpte"); }));
    shown.item->setParentItem(nullptr);
    shown = {};
    view.state().callState()->setCalls(nullptr);
    drainPostedEvents();
  }
}

}  // namespace
}  // namespace plimo::prejoin_preview_test
