// The shared soft blur on the real scene graph offscreen: a hidden black
// square blurred at half strength on white, read back pixel by pixel. The
// inside keeps the strength it was given (its layers must average, not pile
// up), the edge fades over the radius instead of stepping, nothing reaches
// past the radius, and a hidden blur renders no layers at all.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace plimo::soft_blur_test {

using namespace test;

namespace {

const char* kScene = R"(
import QtQuick
Rectangle {
    property bool blurShown: true
    width: 200
    height: 120
    color: "white"
    Rectangle { id: shape; visible: false; width: 80; height: 80; color: "black" }
    SoftBlur {
        objectName: "blur"
        x: 60
        y: 20
        visible: parent.blurShown
        source: shape
        radius: 12
        alpha: 0.5
    }
}
)";

// How dark a pixel of the white scene is: 0 white, 1 black.
double darkness(const QImage& image, int x, int y) {
  return 1.0 - QColor(image.pixel(x, y)).valueF();
}

int layerCount(QQuickItem* blur) {
  int n = 0;
  for (QQuickItem* child : blur->childItems())
    if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String("QQuickShaderEffectSource"))) ++n;
  return n;
}

}  // namespace

TEST(SoftBlur, AveragesToItsStrengthFadesOverItsRadiusAndRendersOnlyWhenShown) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QString::fromUtf8(kScene), QStringLiteral("soft-blur"), false, {}, QSize(200, 120));
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  const QImage image = shown.window->grabWindow().scaled(200, 120);
  image.save(outputDir() + QStringLiteral("/soft-blur-light.png"));

  // The square spans x 60..140 on the row through its middle (y 60).
  EXPECT_NEAR(darkness(image, 100, 60), 0.5, 0.04) << "the middle keeps the strength";
  EXPECT_NEAR(darkness(image, 100, 30), 0.5, 0.06);
  EXPECT_LT(darkness(image, 40, 60), 0.02) << "nothing past the radius";
  EXPECT_LT(darkness(image, 160, 60), 0.02);
  // Across the left edge the shade rises through many steps, never falling.
  int steps = 0;
  double previous = darkness(image, 46, 60);
  for (int x = 47; x <= 74; ++x) {
    const double here = darkness(image, x, 60);
    EXPECT_GE(here, previous - 0.02) << "at x " << x;
    if (here > previous + 0.005) ++steps;
    previous = here;
  }
  EXPECT_GE(steps, 8) << "a fade, not a step";
  EXPECT_GT(darkness(image, 60, 60), 0.1);
  EXPECT_LT(darkness(image, 60, 60), 0.4);

  QQuickItem* blur = findItem(shown.item, QStringLiteral("blur"));
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(layerCount(blur), 4);
  shown.item->setProperty("blurShown", false);
  drainPostedEvents();
  EXPECT_EQ(layerCount(blur), 0);
  shown.item->setProperty("blurShown", true);
  drainPostedEvents();
  EXPECT_EQ(layerCount(blur), 4);
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::soft_blur_test
