// The shared components rendered from their real QML in light and dark.
// The pictures land in build/test-output/ for people to look at; the checks
// here sample pixels whose colour the components' rules fix.

#include "Harness/Await.h"
#include "PlimoMac/Platform/UpdateChecker.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/Shell/Theme.h"
#include "Support/QmlSnapshot.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Close enough for antialiased edges and blending into the canvas.
bool near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The design's colours these pictures are sampled for, as the design states
// them per appearance.
struct Palette {
  QColor canvas;
  QColor field;  // translucent, over the canvas
  QColor accent;
};
Palette palette(bool dark) {
  const auto translucent = [](const char* rgb, double alpha) {
    QColor c(QString::fromLatin1(rgb));
    c.setAlphaF(alpha);
    return c;
  };
  if (dark) return {QColor(0x0E, 0x12, 0x16), translucent("#FFFFFF", 0.07), QColor(0x36, 0xC2, 0xD0)};
  return {QColor(0xF5, 0xF6, 0xF8), translucent("#101418", 0.06), QColor(0x0E, 0x7F, 0x8C)};
}

// `color` drawn over the canvas, as the window shows it.
QColor over(QColor color, bool dark) {
  const QColor base = palette(dark).canvas;
  const double a = color.alphaF();
  return QColor::fromRgbF(color.redF() * a + base.redF() * (1 - a), color.greenF() * a + base.greenF() * (1 - a),
                          color.blueF() * a + base.blueF() * (1 - a));
}

const char* kGallery = R"(
import QtQuick
import Plimo

Item {
    implicitWidth: 640
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16; y: 16
        spacing: 16

        Row {
            spacing: 14
            AvatarView { objectName: "club"; title: "Лыжный клуб"; size: 64 }
            AvatarView { title: "Анна Петрова"; key: "peer:anna"; size: 44; online: true; ring: Theme.canvas }
            AvatarView { objectName: "photo"; title: "Фото"; key: "peer:photo"; size: 44; online: true; ring: Theme.canvas }
            AvatarView { title: "123 456"; size: 20; online: true; ring: Theme.canvas }
            BrandLogo { size: 44 }
        }
        Row {
            spacing: 14
            DeliveryTicks { deliveryState: "sending" }
            DeliveryTicks { deliveryState: "sent" }
            DeliveryTicks { deliveryState: "delivered" }
            DeliveryTicks { deliveryState: "read" }
            DeliveryTicks { deliveryState: "failed" }
            VerifiedBadge { size: 14 }
        }
        Row {
            spacing: 8
            IconButton { systemName: "sparkles"; help: "Обычная" }
            IconButton { objectName: "active"; systemName: "clock"; help: "Включена"; active: true }
            IconButton { systemName: "exclamationmark.circle.fill"; help: "Своя"; tint: Theme.danger }
        }
        Row {
            spacing: 8
            CountBadge { objectName: "badge"; count: 7 }
            CountBadge { count: 42 }
            CountBadge { count: 1000 }
            CountBadge { count: 3; muted: true }
        }
        SectionLabel { text: "Участники" }
        Row {
            spacing: 8
            PillButton { text: "Принять"; tone: "primary"; pillHeight: 28 }
            PillButton { text: "Отмена"; tone: "neutral"; pillHeight: 28 }
            PillButton { text: "Удалить"; tone: "danger"; pillHeight: 28 }
            PillButton { text: "Отклонить"; tone: "dangerSoft"; pillHeight: 26 }
            PillButton { text: "Заблокировать"; tone: "dangerText"; pillHeight: 26 }
            PillButton { text: "Позже"; tone: "text"; pillHeight: 26 }
        }
    }
}
)";

const char* kBanners = R"(
import QtQuick
import Plimo

Column {
    width: 640
    spacing: 12

    StatusBanner { width: parent.width; icon: "clock"; text: "Подключение…"; tone: "accent"; progress: true }
    StatusBanner { width: parent.width; icon: "exclamationmark.circle.fill"; text: "Нет соединения"; tone: "warning"; actionTitle: "Повторить" }
    StatusBanner { objectName: "restore"; width: parent.width; icon: "clock"; text: "Восстановление истории"; tone: "neutral"; actionTitle: "Отмена"; fraction: 0.426 }
    StatusBanner { width: parent.width; icon: "sparkles"; tone: "accent"; fraction: 0.999
                   text: "Очень длинный текст баннера, который никак не помещается в одну строку и потому обрезается в конце" }
    UpdateBanner { width: parent.width; version: "1.5" }
    UpdateBanner { width: parent.width; version: "<b>2.0.0-длинная-сборка-для-проверки-обрезки-строки</b>" }
}
)";

class ComponentScreenshots : public ::testing::TestWithParam<bool> {
 protected:
  QmlSnapshot snapshot;
};

}  // namespace

TEST_P(ComponentScreenshots, SharedComponents) {
  const bool dark = GetParam();
  // A photo avatar: the picture sits in the cache's folder.
  const std::string hash(64, 'e');
  AvatarCache& cache = AvatarCache::shared();
  QImage photo(32, 32, QImage::Format_RGB32);
  photo.fill(QColor(0x30, 0x90, 0x60));
  ASSERT_TRUE(photo.save(cache.filePath(hash), "PNG"));
  cache.registerHash("peer:photo", hash);
  ASSERT_TRUE(await(cache.image(hash)).has_value());

  const QImage image = snapshot.render(QString::fromUtf8(kGallery), QStringLiteral("components"), dark);
  ASSERT_FALSE(image.isNull());

  // The club's avatar: its palette colour left of the initials.
  EXPECT_TRUE(near(image.pixelColor(16 + 8, 16 + 32), Theme::avatarColor("Лыжный клуб")));
  // The photo avatar shows the picture, not the palette colour.
  EXPECT_TRUE(near(image.pixelColor(16 + 64 + 14 + 44 + 14 + 22, 16 + 14), QColor(0x30, 0x90, 0x60)));
  // Canvas behind everything.
  EXPECT_TRUE(near(image.pixelColor(image.width() - 2, 2), palette(dark).canvas));
}

TEST_P(ComponentScreenshots, Banners) {
  const bool dark = GetParam();
  const QImage image = snapshot.render(QString::fromUtf8(kBanners), QStringLiteral("banners"), dark);
  ASSERT_FALSE(image.isNull());
  const int restoreTop = 2 * (32 + 12);
  // The neutral banner's field fill, then its progress bar along the bottom edge.
  EXPECT_TRUE(near(image.pixelColor(320, restoreTop + 4), over(palette(dark).field, dark)));
  EXPECT_TRUE(near(image.pixelColor(100, restoreTop + 31), palette(dark).accent, 12));
  // The bar ends near 42.6 % of the width.
  EXPECT_FALSE(near(image.pixelColor(300, restoreTop + 31), palette(dark).accent, 12));
}

INSTANTIATE_TEST_SUITE_P(Appearances, ComponentScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

// The software renderer has no shader effects; the soft shadow still falls
// off over its blur there instead of vanishing or stepping.
TEST(SoftShadowWithoutShaders, FallsOffOverItsBlur) {
  QmlSnapshot snapshot;
  const QImage image = snapshot.render(QStringLiteral(R"(
import QtQuick
import Plimo
Rectangle {
    width: 200
    height: 180
    color: "white"
    SoftShadow {
        x: 40; y: 50; width: 100; height: 80
        radius: 10
        blur: 12
        color: Qt.rgba(0, 0, 0, 0.5)
    }
}
)"),
                                       QStringLiteral("soft-shadow-software"), false);
  ASSERT_FALSE(image.isNull());
  const auto grey = [&](int x, int y) { return qGray(image.pixel(x, y)); };
  // Half-black on white inside, the same as the blurred shadow.
  EXPECT_NEAR(grey(90, 90), 128, 16);
  // Over the edge it fades and past the blur it is gone.
  const int atEdge = grey(40, 90);
  const int outside = grey(34, 90);
  EXPECT_GT(atEdge, 140);
  EXPECT_LT(atEdge, 235);
  EXPECT_GT(outside, atEdge);
  EXPECT_LT(outside, 254);
  EXPECT_GE(grey(40 - 26, 90), 252);
  int sharpest = 0;
  for (int x = 10; x < 70; ++x) sharpest = std::max(sharpest, std::abs(grey(x + 1, 90) - grey(x, 90)));
  EXPECT_LE(sharpest, 24) << "no hard edge anywhere";
}
