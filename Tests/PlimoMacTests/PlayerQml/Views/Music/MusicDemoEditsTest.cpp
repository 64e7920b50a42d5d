// The demonstration's music in the real window, edited the way the user
// does it: a track row dragged with the mouse onto another row, drawn under
// the pointer all the way and moved before that row; and audio files dropped
// on the opened playlist. The demonstration has no server, so the new order
// stays only here and every file fails: the window says both. The banners of
// the playlist screen and of the new-playlist sheet keep their rounded
// corners clear of their hairline; the picker's way back draws its chevron
// like its title. (Every QML warning fails these tests.)

#include "Harness/Await.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"
#include "PlimoTransport/APIClient.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace plimo::music_demo_edits_test {

using namespace test;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

QPoint middleOf(QQuickItem* item) { return sceneRect(item).center().toPoint(); }

class MusicDemoEdits : public ::testing::Test {
 protected:
  void TearDown() override {
    if (shown_.item) shown_.item->setParentItem(nullptr);
    shown_ = {};
    MusicSheetPresenter::shared().close();
    MusicLibrary::shared().reset();
    MusicLibrary::shared().setPlaylists({});
  }

  // The demonstration window, the library opened on "Плейлист 20.5" by clicks.
  void openPlaylist(const std::optional<std::string>& scene = std::nullopt) {
    state_ = &world_.demo(scene);
    shown_ = snapshot_.show(kWindow, QStringLiteral("music-demo-edits"), false,
                            {{"appState", QVariant::fromValue<QObject*>(state_)}}, QSize(1360, 860));
    ASSERT_NE(shown_.item, nullptr);
    ASSERT_TRUE(waitForSettledScene(*shown_.window));
    ASSERT_NO_FATAL_FAILURE(click(named("musicButton")));
    ASSERT_TRUE(waitUntil([&] { return named("card-p-205") != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(click(named("card-p-205")));
    ASSERT_TRUE(waitUntil([&] { return row("t6") != nullptr; }));
    ASSERT_TRUE(waitForSettledScene(*shown_.window));
  }

  QQuickItem* root() const { return shown_.window->contentItem(); }
  QQuickItem* named(const QString& name) const { return findShownItem(root(), name); }
  QQuickItem* row(const char* id) const { return named(QStringLiteral("trackRow-") + QLatin1String(id)); }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(waitForSettledScene(*shown_.window));
    QTest::mouseClick(shown_.window.get(), Qt::LeftButton, {}, middleOf(item));
  }

  std::vector<std::string> libraryOrder() const {
    std::vector<std::string> ids;
    for (const PlaylistTrack& t : MusicLibrary::shared().tracks().at("p-205")) ids.push_back(t.id);
    return ids;
  }
  // The rows as they stand on screen from top to bottom.
  std::vector<std::string> screenOrder() const {
    std::vector<std::pair<double, std::string>> rows;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName().startsWith(QStringLiteral("trackRow-")))
        rows.emplace_back(sceneRect(item).top(), item->objectName().mid(9).toStdString());
      for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(root());
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.second);
    return ids;
  }

  PaneWorld world_;
  QmlSnapshot snapshot_;
  QmlSnapshot::Shown shown_;
  AppState* state_ = nullptr;
};

// The pixel of `image` (drawn at its device pixel ratio) at a point of the scene.
QColor pixelAt(const QImage& image, QPointF at) {
  const qreal ratio = image.devicePixelRatio();
  return image.pixelColor(QPoint(int(at.x() * ratio), int(at.y() * ratio)));
}

bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string rgb(const QColor& c) { return c.name().toStdString(); }

// A banner with corners cut round at 8 points: its lowest row of pixels shows
// the hairline in the middle, and at each end the page behind it, like the
// pixel just beside the banner.
void expectRoundBottomCorners(const QImage& image, QQuickItem* banner) {
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->property("radius").toDouble(), 8);
  const QRectF box = sceneRect(banner);
  const qreal lowest = box.bottom() - 0.5;
  const QColor page = pixelAt(image, {box.left() - 2, lowest});
  const QColor hairline = pixelAt(image, {box.center().x(), lowest});
  EXPECT_FALSE(near(hairline, page)) << "no hairline along the bottom: " << rgb(hairline);
  const QColor left = pixelAt(image, {box.left() + 0.5, lowest});
  const QColor right = pixelAt(image, {box.right() - 0.5, lowest});
  EXPECT_TRUE(near(left, page)) << "left corner " << rgb(left) << ", page " << rgb(page);
  EXPECT_TRUE(near(right, pixelAt(image, {box.right() + 2, lowest})))
      << "right corner " << rgb(right) << ", page " << rgb(pixelAt(image, {box.right() + 2, lowest}));
}

}  // namespace

TEST_F(MusicDemoEdits, ADraggedRowFollowsThePointerAndLandsBeforeTheRowItIsDroppedOn) {
  ASSERT_NO_FATAL_FAILURE(openPlaylist());
  ASSERT_EQ(screenOrder(), (std::vector<std::string>{"t1", "t2", "t3", "t4", "t5", "t6"}));
  QQuickWindow* window = shown_.window.get();
  QQuickItem* from = row("t4");
  QQuickItem* onto = row("t2");
  ASSERT_TRUE(from && onto);
  // Taken at its title, carried up over the second row a step at a time.
  const QPoint start = from->mapToScene(QPointF(200, from->height() / 2)).toPoint();
  const QPoint end = onto->mapToScene(QPointF(260, onto->height() / 2)).toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  for (int step = 1; step <= 12; ++step) QTest::mouseMove(window, start + (end - start) * step / 12);

  QQuickItem* lifted = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (lifted = named(QStringLiteral("liftedRow"))) != nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*window));
  // Drawn under the pointer, held where the pointer took it, and it is the
  // dragged track's row.
  const QRectF box = sceneRect(lifted);
  EXPECT_NEAR(end.x() - box.left(), start.x() - sceneRect(from).left(), 1.0);
  EXPECT_NEAR(end.y() - box.top(), start.y() - sceneRect(from).top(), 1.0);
  EXPECT_EQ(box.size(), sceneRect(from).size());
  QQuickItem* title = findShownItem(lifted, QStringLiteral("trackTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Импровизация (дубль 3)"));
  // The row under it shows where the track will land.
  QQuickItem* line = findItem(onto, QStringLiteral("dropLine"));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  // Drawn over the list: its title's pixels stand where the pointer is.
  const QImage image = window->grabWindow();
  EXPECT_TRUE(image.save(outputDir() + QStringLiteral("/music-drag-light.png")));
  const QRectF titleBox = sceneRect(title);
  EXPECT_TRUE(titleBox.top() < end.y() + 20 && titleBox.bottom() > end.y() - 20);

  QTest::mouseRelease(window, Qt::LeftButton, {}, end);
  const std::vector<std::string> moved{"t1", "t4", "t2", "t3", "t5", "t6"};
  ASSERT_TRUE(waitUntil([&] { return libraryOrder() == moved; })) << "the track was not moved";
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_EQ(screenOrder(), moved);
  EXPECT_EQ(named(QStringLiteral("liftedRow")), nullptr);
  EXPECT_FALSE(line->isVisible());
  // No server takes the new order: the window says so, and the order stays here.
  ASSERT_TRUE(state_->navigation()->toast().has_value());
  EXPECT_EQ(state_->navigation()->toast()->title, "Не удалось изменить порядок");
  EXPECT_FALSE(state_->navigation()->toast()->subtitle.has_value());
}

TEST_F(MusicDemoEdits, AudioDroppedOnThePlaylistFailsWithANotice) {
  ASSERT_NO_FATAL_FAILURE(openPlaylist());
  QTemporaryDir files(outputDir() + QStringLiteral("/music-demo-drop-XXXXXX"));
  QFile song(files.filePath(QStringLiteral("Песня.mp3")));
  ASSERT_TRUE(song.open(QIODevice::WriteOnly));
  song.write("not really sound");
  song.close();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(song.fileName())});
  // What a file manager's drag delivers to the window: an enter, then the drop.
  const QPoint middle(shown_.window->width() / 2, shown_.window->height() / 2);
  QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(shown_.window.get(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(shown_.window.get(), &drop);
  ASSERT_TRUE(drop.isAccepted());

  ASSERT_TRUE(waitUntil([&] { return state_->navigation()->toast().has_value(); }));
  EXPECT_EQ(state_->navigation()->toast()->title, "Не удалось добавить треки");
  EXPECT_EQ(state_->navigation()->toast()->subtitle, std::optional<std::string>("Нет связи с сервером."));
  EXPECT_TRUE(MusicLibrary::shared().uploads().empty());
}

// The upload banner of the playlist screen (a demonstration upload runs) and
// the key banner of the new-playlist sheet (a session without the music key).
TEST_F(MusicDemoEdits, BannersKeepTheirRoundCornersClearOfTheHairline) {
  const struct {
    const char* scene;
    const char* banner;
    bool withoutKey;
  } cases[] = {{"music-upload", "uploadBanner", false}, {"music-new", "playlistKeyBanner", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(dark ? "dark" : "light");
      PaneWorld world;
      AppState& state = world.demo(std::string(c.scene));
      if (c.withoutKey) {
        MusicSession session;
        session.api = std::make_shared<APIClient>(
            ServerConfig(QUrl("http://127.0.0.1:9/v1"), QUrl("ws://127.0.0.1:9/v1/ws")));
        MusicLibrary::shared().start(std::move(session));
      }
      QmlSnapshot snapshot;
      auto shown = snapshot.show(kWindow, QStringLiteral("music-banner"), dark,
                                 {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
      ASSERT_NE(shown.item, nullptr);
      QQuickItem* banner = nullptr;
      ASSERT_TRUE(waitUntil([&] { return (banner = findShownItem(shown.window->contentItem(), c.banner)) != nullptr; }));
      ASSERT_TRUE(waitForSettledScene(*shown.window));
      const QImage image = shown.window->grabWindow();
      EXPECT_TRUE(image.save(outputDir() + QStringLiteral("/music-banner-") + QLatin1String(c.banner) +
                             (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
      expectRoundBottomCorners(image, banner);
      shown.item->setParentItem(nullptr);
      MusicSheetPresenter::shared().close();
      MusicLibrary::shared().reset();
      MusicLibrary::shared().setPlaylists({});
    }
  }
}

// The picker's way back to the playlists: its chevron in the title's 12.5
// points, medium.
TEST_F(MusicDemoEdits, ThePickersWayBackDrawsItsChevronLikeItsTitle) {
  state_ = &world_.demo(std::string("music-picker-playlist"));
  shown_ = snapshot_.show(kWindow, QStringLiteral("music-picker-back"), false,
                          {{"appState", QVariant::fromValue<QObject*>(state_)}}, QSize(1360, 860));
  ASSERT_NE(shown_.item, nullptr);
  QQuickItem* chevron = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (chevron = named(QStringLiteral("musicPickerBackChevron"))) != nullptr; }));
  QQuickItem* title = named(QStringLiteral("musicPickerBackTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(chevron->property("name").toString(), QStringLiteral("chevron.left"));
  EXPECT_EQ(chevron->property("size").toDouble(), 12.5);
  EXPECT_EQ(chevron->property("weight").toInt(), QFont::Medium);
  EXPECT_EQ(title->property("font").value<QFont>().weight(), QFont::Medium);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Все плейлисты"));
}

}  // namespace plimo::music_demo_edits_test
