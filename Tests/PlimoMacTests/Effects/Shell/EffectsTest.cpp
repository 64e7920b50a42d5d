// What the scene graph's shader effects draw, rendered with OpenGL on a
// private virtual display and read back pixel by pixel: the shared soft
// shadow (its strength inside, its fade over the blur, nothing past it), a
// notice's and a switch knob's shadows, the rounded cut of videos, the shadows of the call's mini card and leave
// dialog, the blur of the call behind that dialog, the announcement's
// emoji casting its own silhouette, and the banner cutting its particles and
// art to its rounded corners under the neon outline. Pictures: build/test-output/effects-*.png.

#include "Harness/Await.h"
#include "PlimoMac/Demo/CallDemoScenes.h"
#include "PlimoMac/Views/Stories/AnnouncementViews.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plimo::effects_test {

using namespace test;

namespace {

const char* kRoot = R"(
import QtQuick
import Plimo
RootView {}
)";

constexpr QSize kWindow(1360, 860);

bool drawsShaders(QQuickWindow* window) {
  return window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software;
}

#define REQUIRE_SHADERS(window)                                                          \
  if (!drawsShaders(window)) {                                                           \
    shown.item->setParentItem(nullptr);                                                  \
    GTEST_SKIP() << "no OpenGL scene graph here (Xvfb missing): nothing to look at";     \
  }

int grey(QColor c) { return qGray(c.rgb()); }

// The largest step in brightness between neighbouring pixels along row `y`
// from `x0` to `x1`: small when what the row crosses is blurred.
int sharpestStep(const QImage& image, int y, int x0, int x1) {
  int sharpest = 0;
  for (int x = x0; x < x1; ++x)
    sharpest = std::max(sharpest, std::abs(grey(image.pixelColor(x + 1, y)) - grey(image.pixelColor(x, y))));
  return sharpest;
}

struct CallScene {
  CallScene(QmlSnapshot& snapshot, const std::string& scene) {
    view.fillSample();
    view.state().callState()->setCalls(makeCallDemoScene(scene, view.state(), snapshot.clock()));
  }
  QVariantMap properties() { return {{"appState", QVariant::fromValue<QObject*>(&view.state())}}; }
  ViewState view;
};

}  // namespace

TEST(Effects, TheSoftShadowFadesOverItsBlurAndTheRoundedClipCutsCorners) {
  QmlSnapshot snapshot;
  const char* scene = R"(
import QtQuick
import Plimo
Rectangle {
    width: 320
    height: 200
    color: "white"
    SoftShadow {
        x: 40; y: 50; width: 100; height: 80
        radius: 10
        blur: 12
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    RoundedClip {
        x: 200; y: 50; width: 80; height: 80
        radius: 20
        color: "blue"
        Rectangle { anchors.fill: parent; color: "#d00000" }
    }
}
)";
  auto shown = snapshot.show(QString::fromUtf8(scene), "effects-primitives", false);
  ASSERT_NE(shown.item, nullptr);
  REQUIRE_SHADERS(shown.window.get());
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  const QImage image = shown.window->grabWindow();
  image.save(outputDir() + "/effects-primitives.png");

  // The shadow keeps its strength inside: half-black on white.
  EXPECT_NEAR(grey(image.pixelColor(90, 90)), 128, 16);
  // Over its edge it fades instead of stepping, and past the blur it is gone.
  const int atEdge = grey(image.pixelColor(40, 90));
  const int outside = grey(image.pixelColor(34, 90));
  EXPECT_GT(atEdge, 140);
  EXPECT_LT(atEdge, 235);
  EXPECT_GT(outside, atEdge);
  EXPECT_LT(outside, 254);
  EXPECT_GE(grey(image.pixelColor(40 - 26, 90)), 252);
  EXPECT_LE(sharpestStep(image, 90, 10, 70), 20) << "no hard edge anywhere";

  // The clip keeps the content's middle and edges and cuts its corners round.
  EXPECT_EQ(image.pixelColor(240, 90), QColor("#d00000"));
  EXPECT_EQ(image.pixelColor(240, 51), QColor("#d00000"));
  EXPECT_GE(grey(image.pixelColor(202, 52)), 250) << "the corner is cut away";
  EXPECT_GE(grey(image.pixelColor(278, 128)), 250);
  shown.item->setParentItem(nullptr);
}

// A notice's shadow and a switch knob's are blurred, not stacked bands: the
// light steps down smoothly under them and is untouched past the blur.
TEST(Effects, TheNoticeAndTheSwitchKnobCastBlurredShadows) {
  QmlSnapshot snapshot;
  const char* scene = R"(
import QtQuick
import Plimo
Rectangle {
    width: 360
    height: 260
    color: "white"
    ToastView {
        objectName: "notice"
        x: 60; y: 40
        title: "Ссылка скопирована"
    }
    AccentSwitch {
        objectName: "switch"
        x: 60; y: 140
        scale: 4
        transformOrigin: Item.TopLeft
    }
}
)";
  auto shown = snapshot.show(QString::fromUtf8(scene), "effects-notice", false);
  ASSERT_NE(shown.item, nullptr);
  REQUIRE_SHADERS(shown.window.get());
  QQuickItem* plate = findShownItem(shown.item, "toastPlate");
  ASSERT_NE(plate, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  const QImage image = shown.window->grabWindow();
  image.save(outputDir() + "/effects-notice.png");

  const QRect box = plate->mapRectToScene(QRectF(0, 0, plate->width(), plate->height())).toRect();
  const int x = box.center().x();
  // Under the plate the shadow darkens the white and fades downwards...
  std::vector<int> column;
  for (int y = box.bottom() + 2; y <= box.bottom() + 24; ++y) column.push_back(grey(image.pixelColor(x, y)));
  EXPECT_LT(column.front(), 235);
  EXPECT_GE(column.back(), 252) << "gone past the blur";
  // ...in small steps (bands of a stacked shadow step by a tenth of white).
  int sharpest = 0;
  for (size_t i = 1; i < column.size(); ++i) sharpest = std::max(sharpest, std::abs(column[i] - column[i - 1]));
  EXPECT_LE(sharpest, 10);
  EXPECT_GE(sharpest, 1);

  // The knob's shadow rims it at the bottom: below the white knob, inside
  // the off track's light grey, a slightly darker soft line.
  QQuickItem* knob = findShownItem(shown.item, "knob");
  ASSERT_NE(knob, nullptr);
  const QRectF k = knob->mapRectToScene(QRectF(0, 0, knob->width(), knob->height()));
  const int under = grey(image.pixelColor(int(k.center().x()), int(k.bottom()) + 1));
  const int track = grey(image.pixelColor(int(k.center().x()), int(k.bottom()) + 6));
  EXPECT_LT(under, track);
  shown.item->setParentItem(nullptr);
}

TEST(Effects, TheMiniCardCastsItsShadowAndCutsItsCorners) {
  QmlSnapshot snapshot;
  CallScene scene(snapshot, "gcmini");
  auto shown = snapshot.show(kRoot, "effects-call-gcmini", false, scene.properties(), kWindow);
  ASSERT_NE(shown.item, nullptr);
  REQUIRE_SHADERS(shown.window.get());
  QQuickItem* card = findShownItem(shown.item, "miniCallCard");
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  const QImage image = shown.window->grabWindow();
  image.save(outputDir() + "/effects-call-gcmini.png");
  const QRect box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).toRect();
  // Below the card its shadow darkens what lies under it, fading away.
  const QPoint below(box.center().x(), box.bottom() + 14);
  const QPoint farBelow(box.center().x(), box.bottom() + 60);
  EXPECT_LT(grey(image.pixelColor(below)), grey(image.pixelColor(farBelow)) - 12);
  // Its top-left corner is rounded off: the window shows there, lighter
  // than the card's dark fill next to it.
  EXPECT_GT(grey(image.pixelColor(box.topLeft() + QPoint(1, 1))),
            grey(image.pixelColor(box.topLeft() + QPoint(14, 14))) + 30);
  // The speaker's 2-point line is centred on the outline: its outer half is
  // drawn just outside the card, in the layer that casts the shadow.
  const QColor outerHalf = image.pixelColor(box.left() - 1, box.center().y());
  EXPECT_GT(outerHalf.green(), outerHalf.red() + 60) << outerHalf.name().toStdString();
  shown.item->setParentItem(nullptr);
}

TEST(Effects, TheLeaveDialogCastsItsShadowOverTheBlurredCall) {
  QmlSnapshot snapshot;
  int sharpWithout = 0;
  QRect tilesRow;
  {
    CallScene scene(snapshot, "gcgrid");
    auto shown = snapshot.show(kRoot, "effects-call-gcgrid", false, scene.properties(), kWindow);
    ASSERT_NE(shown.item, nullptr);
    REQUIRE_SHADERS(shown.window.get());
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    const QImage image = shown.window->grabWindow();
    QQuickItem* grid = findShownItem(shown.item, "groupCallGrid");
    ASSERT_NE(grid, nullptr);
    tilesRow = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height())).toRect();
    sharpWithout = sharpestStep(image, tilesRow.top() + tilesRow.height() / 4, tilesRow.left(), tilesRow.right() - 1);
    shown.item->setParentItem(nullptr);
  }
  CallScene scene(snapshot, "gcleave");
  auto shown = snapshot.show(kRoot, "effects-call-gcleave", false, scene.properties(), kWindow);
  ASSERT_NE(shown.item, nullptr);
  REQUIRE_SHADERS(shown.window.get());
  QQuickItem* dialog = findShownItem(shown.item, "leaveDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  const QImage image = shown.window->grabWindow();
  image.save(outputDir() + "/effects-call-gcleave.png");

  // The call behind is blurred: the tiles' edges that step sharply without
  // the dialog are soft behind it (away from the dialog and its shadow).
  const int row = tilesRow.top() + tilesRow.height() / 4;
  const QRect box = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height())).toRect();
  const int sharpBehind = sharpestStep(image, row, tilesRow.left(), std::min(tilesRow.right(), box.left() - 60));
  EXPECT_GT(sharpWithout, 40);
  EXPECT_LT(sharpBehind, sharpWithout / 2) << sharpWithout;

  // Its shadow is on (over the dimmed, dark call it shows little), and the
  // dialog itself stays sharp over the blur.
  EXPECT_TRUE(dialog->property("layer").value<QObject*>()->property("enabled").toBool());
  EXPECT_LE(grey(image.pixelColor(box.center().x(), box.bottom() + 20)),
            grey(image.pixelColor(box.center().x(), box.bottom() + 80)));
  EXPECT_GT(sharpestStep(image, box.top() + 165, box.left() + 10, box.right() - 10), 40) << "the dialog's buttons";
  shown.item->setParentItem(nullptr);
}

TEST(Effects, TheAnnouncementsEmojiCastsItsOwnSilhouette) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo("announcement");
  auto shown = snapshot.show(kRoot, "effects-announcement", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, kWindow);
  ASSERT_NE(shown.item, nullptr);
  REQUIRE_SHADERS(shown.window.get());
  QQuickItem* art = findShownItem(shown.item, "announcementCardArt");
  ASSERT_NE(art, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  const QImage image = shown.window->grabWindow();
  image.save(outputDir() + "/effects-announcement.png");
  EXPECT_TRUE(art->property("layer").value<QObject*>()->property("enabled").toBool());
  shown.item->setParentItem(nullptr);
}

// A banner's shimmer and its large corner symbol are cut to its rounded
// outline: over a black page, nothing is lit outside the corners' arcs as
// the shimmer passes. The neon outline lies over the cut tile.
TEST(Effects, TheAnnouncementBannerCutsItsParticlesAndArtToItsRoundedCorners) {
  AnnouncementDTO shimmer;
  shimmer.announcement_id = "shimmer-1";
  shimmer.title = "Новые темы";
  shimmer.kind = "card";
  shimmer.style = "graphite";
  shimmer.effect = "shimmer";
  shimmer.art_type = "icon-symbol";
  shimmer.art = "gift";
  AnnouncementDTO strip = shimmer;
  strip.announcement_id = "shimmer-2";
  strip.kind = "strip";
  strip.style = "ocean";
  // The neon look glows beyond its outline, so it is only looked at for the
  // outline.
  AnnouncementDTO neon = shimmer;
  neon.announcement_id = "shimmer-3";
  neon.style = "neon";
  const QVariantList entries{AnnouncementsSlotLogic::entry(shimmer), AnnouncementsSlotLogic::entry(strip),
                             AnnouncementsSlotLogic::entry(neon)};
  const char* qml = R"(
import QtQuick
import Plimo
Rectangle {
    property var entries
    width: 320
    height: 380
    color: "black"
    AnnouncementBanner { objectName: "card"; x: 20; y: 20; width: 280; entry: entries[0] }
    AnnouncementBanner { objectName: "strip"; x: 20; y: 160; width: 280; entry: entries[1] }
    AnnouncementBanner { objectName: "neon"; x: 20; y: 240; width: 280; entry: entries[2] }
}
)";
  QmlSnapshot snapshot;
  auto shown = snapshot.show(qml, "effects-announcement-clip", false, {{"entries", entries}});
  ASSERT_NE(shown.item, nullptr);
  REQUIRE_SHADERS(shown.window.get());
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  struct Banner {
    QQuickItem* item;
    double radius;
  };
  const std::vector<Banner> banners{{findItem(shown.item, "card"), 16}, {findItem(shown.item, "strip"), 12}};
  QQuickItem* effects = findItem(banners[0].item, "announcementEffects");
  ASSERT_TRUE(banners[0].item && banners[1].item && effects);

  // Whatever is lit outside a corner's arc (more than a pixel and a half
  // beyond it, past the edge's smoothing), as "x,y".
  const auto litOutsideCorners = [&](const QImage& image, const Banner& banner) {
    QStringList lit;
    const QPointF origin = banner.item->mapToScene(QPointF(0, 0));
    const double w = banner.item->width(), h = banner.item->height(), r = banner.radius;
    for (int dy = 0; dy < int(r); ++dy)
      for (int dx = 0; dx < int(r); ++dx)
        for (const auto& [cx, cy, px, py] : {std::tuple{r, r, double(dx), double(dy)},
                                             {w - r, r, w - 1 - dx, double(dy)},
                                             {r, h - r, double(dx), h - 1 - dy},
                                             {w - r, h - r, w - 1 - dx, h - 1 - dy}}) {
          if (std::hypot(px + 0.5 - cx, py + 0.5 - cy) < r + 1.5) continue;
          if (grey(image.pixelColor(QPoint(int(origin.x() + px), int(origin.y() + py)))) > 6)
            lit << QStringLiteral("%1,%2").arg(px).arg(py);
        }
    return lit;
  };

  // The shimmer sweeps the tile once every four seconds: a frame every
  // 100 ms of the app's clock.
  QImage image;
  for (int step = 0; step < 40; ++step) {
    const double before = effects->property("phase").toDouble();
    snapshot.clock().advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return effects->property("phase").toDouble() != before; }));
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    image = shown.window->grabWindow();
    for (const Banner& banner : banners) {
      const QStringList lit = litOutsideCorners(image, banner);
      EXPECT_TRUE(lit.isEmpty()) << banner.item->objectName().toStdString() << " at step " << step << ": "
                                 << lit.mid(0, 8).join(QLatin1Char(' ')).toStdString();
      if (!lit.isEmpty()) break;
    }
    if (::testing::Test::HasFailure()) break;
  }
  image.save(outputDir() + "/effects-announcement-clip.png");

  // The neon outline is drawn over the tile: the top edge, under the corner
  // symbol too, is its colour.
  QQuickItem* neonCard = findItem(shown.item, "neon");
  ASSERT_NE(neonCard, nullptr);
  const QPointF top = neonCard->mapToScene(QPointF(neonCard->width() - 40, 0.25));
  const QColor edge = image.pixelColor(top.toPoint());
  EXPECT_LE(std::abs(edge.red() - 0x36) + std::abs(edge.green() - 0xC2) + std::abs(edge.blue() - 0xD0), 40)
      << edge.name().toStdString();
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::effects_test
