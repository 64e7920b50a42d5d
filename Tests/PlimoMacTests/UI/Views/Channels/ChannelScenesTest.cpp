// The channel screen on the real QML in the main window, in light and dark
// (build/test-output/channel-*.png): the feed, a linked post highlighted,
// the comments pane, and the composer holding a picture, a file and a
// caption above a poll post. What each picture must show is checked on the
// live items.

#include "Harness/Await.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoMac/Views/Channels/CommentsPaneView.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QFile>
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

}  // namespace plimo::channel_scenes_test
