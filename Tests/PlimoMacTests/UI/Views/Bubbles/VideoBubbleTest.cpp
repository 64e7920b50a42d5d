// The bubble of a video sent as a file: its frame from the media's shape,
// the pill and badge states, and the real QML rows in light and dark
// (build/test-output/video-bubbles-*.png): a portrait video of the user's
// with its poster and duration, a landscape one without a duration, and one
// whose file cannot be fetched.

#include "Harness/Await.h"
#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"
#include "PlimoMac/Views/Media/VideoPoster.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QFile>
#include <QPainter>
#include <QQuickItem>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace plimo::test::videobubbles {

using namespace MockPeople;

TEST(VideoBubbleRules, AspectAndFrame) {
  using videobubble::aspect;
  using videobubble::frameSize;
  // Frame sizes from the aspect.
  const std::pair<double, QSizeF> frames[] = {{16.0 / 9.0, {320, 180}}, {1.0, {320, 320}},  {0.8, {320, 400}},
                                              {0.75, {300, 400}},      {0.5, {200, 400}}, {2.2, {320, 145}},
                                              {0.5625, {225, 400}}};
  // The expected sizes fit a box of 320 by 400. From 0.8 upwards the width stays 320 and the
  // height is 320 / a, so 2.2 gives 145.45, rounded to 145. Below 0.8 the height stays 400 and the
  // width is 400 * a, so 0.5625 gives 225.
  for (const auto& [a, size] : frames) EXPECT_EQ(frameSize(a), size) << a;

  // The aspect from the media, the probe, or the default, clamped.
  EXPECT_DOUBLE_EQ(aspect(1920, 1080, std::nullopt), 1920.0 / 1080.0);
  // The media's own size wins over the probed 2.0: 1080 / 1920 is 0.5625.
  EXPECT_DOUBLE_EQ(aspect(1080, 1920, 2.0), 0.5625);
  EXPECT_DOUBLE_EQ(aspect(std::nullopt, std::nullopt, std::nullopt), 16.0 / 9.0);
  EXPECT_DOUBLE_EQ(aspect(0, 1080, std::nullopt), 16.0 / 9.0);  // a width of 0 counts as absent
  // With the width unusable the height is ignored too, and the probed aspect is taken before the
  // 16:9 default.
  EXPECT_DOUBLE_EQ(aspect(0, 1080, 0.5625), 0.5625);
  // 100 / 1000 is 0.1, raised to the lower limit of 0.5; the next case, 50, is cut to the upper
  // limit of 2.2.
  EXPECT_DOUBLE_EQ(aspect(100, 1000, std::nullopt), 0.5);
  EXPECT_DOUBLE_EQ(aspect(5000, 100, std::nullopt), 2.2);
  // A height alone gives no aspect, and a probe that returned NaN must not reach the frame size,
  // so the default applies.
  EXPECT_DOUBLE_EQ(aspect(std::nullopt, 10, std::numeric_limits<double>::quiet_NaN()), 16.0 / 9.0);

  EXPECT_FALSE(videobubble::showsDuration(std::nullopt));
  EXPECT_FALSE(videobubble::showsDuration(0));
  // The smallest positive duration is enough; an absent one and 0 both count as unknown.
  EXPECT_TRUE(videobubble::showsDuration(1));
}

// The column is mirrored vertically and each slot is mirrored back about its own centre. Rows
// therefore read upright but stack from the bottom, with the model's first row lowest. The "row-"
// object names are what the test uses to find a message's row.
constexpr const char* kRows = R"(
import QtQuick
import Plimo

Item {
    id: root
    property var rows
    property var appState
    implicitWidth: 560
    implicitHeight: column.height + 24

    Column {
        id: column
        x: 16
        y: 12
        width: root.width - 32
        spacing: 10
        transform: Scale { origin.y: column.height / 2; yScale: -1 }
        Repeater {
            model: root.rows
            delegate: Item {
                required property var model
                id: slot
                width: column.width
                height: row.height
                transform: Scale { origin.y: slot.height / 2; yScale: -1 }
                MessageRow {
                    id: row
                    objectName: "row-" + parent.model.messageId
                    width: parent.width
                    message: parent.model
                    runFirst: true
                    runLast: true
                    appState: root.appState
                }
            }
        }
    }
}
)";

// Searches the visual children depth first and returns the first match, never the root itself. A
// null root gives null, so calls can be nested: a row that was not found yields a null item
// instead of a crash.
QQuickItem* findNamed(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  for (QQuickItem* item : root->childItems()) {
    if (item->objectName() == name) return item;
    if (QQuickItem* deeper = findNamed(item, name)) return deeper;
  }
  return nullptr;
}

// A poster that shows where it came from: a sky over a sea, with a sun.
QImage samplePoster(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor("#F7B267"));
  sky.setColorAt(0.6, QColor("#F25C54"));
  sky.setColorAt(1, QColor("#3D348B"));
  painter.fillRect(image.rect(), sky);
  painter.setBrush(QColor("#FFE8A3"));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(size.width() / 2.0, size.height() * 0.55), size.width() * 0.18, size.width() * 0.18);
  // Painted after the sun so that it hides its lower part. In a 360 by 640 poster the sun reaches
  // down to about 417 and the sea starts at about 397.
  painter.fillRect(QRectF(0, size.height() * 0.62, size.width(), size.height() * 0.38), QColor("#22306B"));
  return image;
}

// The parameter is the dark appearance flag. The frame grabber and the thumbnail cache are reached
// through static calls and outlive a single test, so the constructor starts from an empty cache
// and the destructor undoes both.
class VideoBubbleScreens : public ::testing::TestWithParam<bool> {
 protected:
  VideoBubbleScreens() {
    Thumbnails::clear();
    // Replaces video decoding. The picture is chosen by the path, so a cached file's path must
    // contain "portrait" to get the upright poster. The path is taken by value because a coroutine
    // copies its parameters into its own frame, where a reference could dangle.
    Thumbnails::setFrameGrabber([](QString path) -> QCoro::Task<QImage> {
      co_return path.contains("portrait") ? samplePoster({360, 640}) : samplePoster({640, 360});
    });
    view.state().session()->setIsPaired(true);
  }
  ~VideoBubbleScreens() override {
    Thumbnails::setFrameGrabber(nullptr);
    Thumbnails::clear();
  }

  // Builds a file message from the user or from the lead. Empty optionals leave the size or
  // duration unknown, and without withFile nothing is put in the loader's cache.
  ChatMessage video(const std::string& id, bool mine, const std::string& blob, std::optional<std::int64_t> w,
                    std::optional<std::int64_t> h, std::optional<std::int64_t> durationMs, bool withFile) {
    const std::string chat = lead.chat();
    auto m = mine ? mock::own(id, chat, MessageKind::file, "Закат.mp4", time.at(14, 8), DeliveryState::read)
                  : mock::message(id, chat, lead.id, MessageKind::file, "clip.mov", time.at(14, 9),
                                  DeliveryState::sent);
    m.media = mock::media(blob, "video/mp4", 4'000'000);
    m.media->width = w;
    m.media->height = h;
    m.media->durationMs = durationMs;
    if (withFile) {
      // Writing to the loader's own cache path makes the video look already fetched. The file is
      // closed when it leaves this scope, before the message is shown.
      QFile file(view.state().mediaLoader().cacheURL(*m.media));
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("not decoded: the poster comes from the test's grabber");
    }
    return m;
  }

  // Moment and zone are both fixed, so the sent times do not follow the clock or zone of the
  // machine running the test.
  const MockTime time{QDateTime(QDate(2026, 9, 29), QTime(16, 0), QTimeZone("Europe/Moscow")),
                      QTimeZone("Europe/Moscow")};
  // Declared before the snapshot and so destroyed after it: the rows shown through the snapshot
  // hold a pointer to this view's AppState.
  ViewState view;
  QmlSnapshot snapshot;
};

TEST_P(VideoBubbleScreens, PosterPillAndBadge) {
  const bool dark = GetParam();
  AppState& s = view.state();
  const ThreadID chat(lead.chat());
  s.messageState()->setMessages(chat, {video("v-portrait", true, "blob-portrait", 1080, 1920, 12'000, true),
                       video("v-wide", false, "blob-wide", 1920, 1080, std::nullopt, true),
                       video("v-missing", false, "blob-missing", std::nullopt, std::nullopt, 0, false)});
  MessageRows rows;
  rows.setMessages(s.messageState()->messagesModel(chat));
  auto shown = snapshot.show(QString::fromUtf8(kRows), QStringLiteral("video-bubbles"), dark,
                             {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)},
                              {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}});
  ASSERT_NE(shown.item, nullptr);
  const auto poster = [&](const char* id) {
    return qobject_cast<VideoPosterItem*>(
        findNamed(findNamed(shown.item, QStringLiteral("row-") + id), QStringLiteral("videoPoster")));
  };
  VideoPosterItem* portrait = poster("v-portrait");
  VideoPosterItem* wide = poster("v-wide");
  VideoPosterItem* missing = poster("v-missing");
  ASSERT_TRUE(portrait && wide && missing);
  // Posters arrive asynchronously, so checks and the grab must wait. The missing video never gets
  // a poster; the end of its loading is the sign that its state is final.
  ASSERT_TRUE(waitUntil([&] { return portrait->hasPoster() && wide->hasPoster() && !missing->loading(); }));
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  const QImage image = shown.window->grabWindow();
  ASSERT_TRUE(image.save(outputDir() + QStringLiteral("/video-bubbles-") +
                         (dark ? QStringLiteral("dark.png") : QStringLiteral("light.png"))));

  // 1080 by 1920 is an aspect of 0.5625, hence 225 by 400; 1920 by 1080 gives 320 by 180.
  EXPECT_EQ(QSizeF(portrait->width(), portrait->height()), QSizeF(225, 400));
  EXPECT_EQ(QSizeF(wide->width(), wide->height()), QSizeF(320, 180));
  // Without a size and without a file: 16:9, the badge and no spinner.
  EXPECT_EQ(QSizeF(missing->width(), missing->height()), QSizeF(320, 180));
  EXPECT_FALSE(missing->hasPoster());
  // An item that does not exist counts as hidden, and isVisible() also takes hidden ancestors into
  // account.
  const auto shownItem = [&](const char* id, const char* name) {
    QQuickItem* item = findNamed(findNamed(shown.item, QStringLiteral("row-") + id), QString::fromUtf8(name));
    return item && item->isVisible();
  };
  EXPECT_TRUE(shownItem("v-portrait", "videoDurationPill"));
  EXPECT_FALSE(shownItem("v-wide", "videoDurationPill"));
  EXPECT_FALSE(shownItem("v-missing", "videoDurationPill"));
  EXPECT_TRUE(shownItem("v-missing", "videoPlayBadge"));
  EXPECT_FALSE(shownItem("v-missing", "videoSpinner"));
  // The poster is drawn: the bubble's centre is not the black field.
  const QPointF centre = portrait->mapToScene(QPointF(112, 200)) * image.devicePixelRatio();
  // The offset is in grabbed pixels, added after scaling. At a ratio of 1 it lands at 260 of 400,
  // in the sea, whose channels sum to 34 + 48 + 107 = 189; at 2 it lands in the brighter sun. The
  // limit of 120 lies between black and the poster's darkest colour.
  const QColor seen = image.pixelColor(centre.toPoint() + QPoint(40, 60));
  EXPECT_GT(seen.red() + seen.green() + seen.blue(), 120) << seen.name().toStdString();

  // The row model is a local of this test while the snapshot is a fixture member that outlives it,
  // so the item leaves the scene while its model still exists.
  shown.item->setParentItem(nullptr);
}

// Runs the test once per appearance, each with a fresh fixture, and names the runs Light and Dark
// instead of by index.
INSTANTIATE_TEST_SUITE_P(Appearances, VideoBubbleScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace plimo::test::videobubbles
