// The channel screen on the real QML in the main window, in light and dark
// (build/test-output/channel-*.png): the feed, a linked post highlighted,
// the comments pane, and the composer holding a picture, a file and a
// caption above a poll post. What each picture must show is checked on the
// live items. A file dragged over the feed draws the dashed drop frame
// (channel-drop-frame-light.png).

#include "Harness/Await.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoMac/Views/Channels/CommentsPaneView.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace plimo::channel_scenes_test {

using namespace std::chrono_literals;
using namespace test;

namespace {

const char* kChannelWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

ChannelScreenLogic* screenLogic(QQuickItem* root) {
  QQuickItem* screen = findItem(root, "channelSlot");
  return screen ? qobject_cast<ChannelScreenLogic*>(screen->property("logic").value<QObject*>()) : nullptr;
}

QString itemText(QQuickItem* root, const char* name) {
  QQuickItem* item = findShownItem(root, name);
  return item ? item->property("text").toString() : QString();
}

int shownCount(QQuickItem* root, const QString& name) {
  int count = (root->objectName() == name && root->isVisible()) ? 1 : 0;
  for (QQuickItem* child : root->childItems()) count += shownCount(child, name);
  return count;
}

}  // namespace

TEST(ChannelScenes, PicturesOfTheChannelScreen) {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const QString picture = files.filePath("Закат.png");
  {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor("#e07a3f"));
    ASSERT_TRUE(image.save(picture));
    QFile pdf(files.filePath("План.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4");
  }

  struct Scene {
    const char* name;
    std::string demo;
    std::function<void(QmlSnapshot&, ChannelScreenLogic&)> setUp;
    std::function<void(QQuickItem*, ChannelScreenLogic&)> check;
  };
  const std::vector<Scene> scenes{
      {"feed", "channel", nullptr,
       [](QQuickItem* root, ChannelScreenLogic& screen) {
         EXPECT_EQ(itemText(root, "channelSubscribers").toStdString(), "1284 подписчика");
         EXPECT_NE(findShownItem(root, "descriptionCard"), nullptr);
         EXPECT_NE(findShownItem(root, "channelComposer"), nullptr);  // the owner may post
         EXPECT_EQ(itemText(root, "postFileDetail").toStdString(), "2,3 МБ");
         EXPECT_GE(shownCount(root, "postRow"), 3);
         EXPECT_FALSE(screen.commentsOpen());
       }},
      {"focused-post", "channel-post",
       [](QmlSnapshot& snapshot, ChannelScreenLogic&) {
         spin(100);
         snapshot.clock().advance(ChannelScreenLogic::kFocusDelay);
         spin(400);
       },
       [](QQuickItem*, ChannelScreenLogic& screen) { EXPECT_EQ(screen.highlighted().toStdString(), "p1"); }},
      {"comments", "comments", nullptr,
       [](QQuickItem* root, ChannelScreenLogic& screen) {
         EXPECT_TRUE(screen.commentsOpen());
         EXPECT_EQ(itemText(root, "commentsTitle").toStdString(), "5 комментариев");
         EXPECT_NE(findShownItem(root, "commentsPostPreview"), nullptr);
         EXPECT_GE(shownCount(root, "commentBubble"), 5);
         // Own comment in the accent text colour, anyone else's in the online colour.
         bool own = false, other = false;
         std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
           if (item->objectName() == "commentAuthor" && item->isVisible()) {
             const QColor color = item->property("color").value<QColor>();
             own = own || color == Theme::shared().accentText();
             other = other || color == Theme::shared().online();
             EXPECT_EQ(item->property("textFormat").toInt(), Qt::PlainText);
           }
           for (QQuickItem* child : item->childItems()) walk(child);
         };
         walk(root);
         EXPECT_TRUE(own && other);
       }},
      {"composer", "poll-channel",
       [&](QmlSnapshot&, ChannelScreenLogic& screen) {
         screen.addFiles({picture, files.filePath("План.pdf")});
         screen.setDraft("Итоги недели");
       },
       [](QQuickItem* root, ChannelScreenLogic& screen) {
         EXPECT_NE(findShownItem(root, "attachmentStrip"), nullptr);
         EXPECT_NE(findShownItem(root, "fileChip"), nullptr);  // the PDF; the picture is a thumbnail
         EXPECT_NE(findShownItem(root, "postPoll"), nullptr);
         EXPECT_EQ(screen.placeholder().toStdString(), "Подпись к посту");
         EXPECT_TRUE(findShownItem(root, "channelSend")->isEnabled());
       }},
  };
  for (const Scene& scene : scenes) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::string(scene.name) + (dark ? " dark" : " light"));
      QmlSnapshot snapshot;
      PaneWorld world;
      AppState& state = world.demo(scene.demo);
      auto shown = snapshot.show(kChannelWindow, QString("channel-") + scene.name, dark,
                                 {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
      ASSERT_NE(shown.item, nullptr);
      ChannelScreenLogic* screen = screenLogic(shown.item);
      ASSERT_NE(screen, nullptr);
      if (scene.setUp) scene.setUp(snapshot, *screen);
      spin(300);
      ASSERT_TRUE(waitForSettledScene(*shown.window));
      scene.check(shown.item, *screen);
      const QImage image = shown.window->grabWindow();
      const QString file = test::outputDir() + "/channel-" + scene.name + (dark ? "-dark.png" : "-light.png");
      EXPECT_TRUE(image.save(file)) << file.toStdString();
      shown.item->setParentItem(nullptr);
    }
  }
}

// Along the top of the frame the outline alternates dashes of 7 points with
// gaps of 5; the drag leaving takes the frame away.
TEST(ChannelScenes, AFileDraggedOverTheFeedDrawsADashedFrame) {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const QString picture = files.filePath("Закат.png");
  {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor("#e07a3f"));
    ASSERT_TRUE(image.save(picture));
  }
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(std::string("channel"));
  auto shown = snapshot.show(kChannelWindow, "channel-drop-frame", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* feed = findShownItem(shown.item, "channelSlot");
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(findShownItem(shown.item, "dropFrame"), nullptr);

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(picture)});
  const QPoint over = feed->mapToScene(QPointF(feed->width() / 2, feed->height() / 3)).toPoint();
  QDragEnterEvent enter(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QQuickItem* outline = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (outline = findShownItem(shown.item, "dropFrameOutline")) != nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*window));
  const QImage image = window->grabWindow();
  EXPECT_TRUE(image.save(outputDir() + "/channel-drop-frame-light.png"));

  // The row of pixels through the middle of the top stroke, between the
  // rounded corners: accent where a dash is, the frame's fill in a gap.
  const QColor accent = Theme::color(Theme::Role::accent, false);
  const QPointF topLeft = outline->mapToScene(QPointF(0, 0));
  const int y = static_cast<int>(topLeft.y() + 0.75);
  const int from = static_cast<int>(topLeft.x()) + 16;
  const int to = static_cast<int>(topLeft.x() + outline->width()) - 16;
  const auto isDash = [&](int x) {
    const QColor c = image.pixelColor(x, y);
    return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
               std::abs(c.blue() - accent.blue()) < 60;
  };
  std::vector<int> dashes, gaps;
  int run = 0;
  bool inDash = isDash(from);
  for (int x = from + 1; x < to; ++x) {
    ++run;
    if (isDash(x) == inDash) continue;
    (inDash ? dashes : gaps).push_back(run);
    run = 0;
    inDash = !inDash;
  }
  // The first and last runs are cut by where the row starts and ends.
  ASSERT_GT(dashes.size(), 20u);
  ASSERT_GT(gaps.size(), 20u);
  for (std::size_t i = 1; i + 1 < dashes.size(); ++i) EXPECT_NEAR(dashes[i], 7, 1) << "dash " << i;
  for (std::size_t i = 1; i + 1 < gaps.size(); ++i) EXPECT_NEAR(gaps[i], 5, 1) << "gap " << i;

  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(window, &leave);
  EXPECT_TRUE(waitUntil([&] { return findShownItem(shown.item, "dropFrame") == nullptr; }));
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::channel_scenes_test
