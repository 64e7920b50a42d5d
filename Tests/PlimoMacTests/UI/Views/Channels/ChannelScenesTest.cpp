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
#include "Support/HoverToolTip.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace plimo::channel_scenes_test {

using namespace std::chrono_literals;
using namespace test;

namespace {

// RootView alone, so the AppState given as appState decides what appears; the tests fill it from
// PaneWorld::demo. They then work from two sides: through the live items, found by name, and
// through the ChannelScreenLogic behind the screen. The wait for a settled scene comes before a
// picture or a measurement, because positions and colours may still be changing until then.
const char* kChannelWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

// Reaches the C++ object behind the screen through the item's logic property. Gives null both when
// the slot is missing and when the property holds another type, so callers assert on the result.
// The pointer is borrowed from the shown scene.
ChannelScreenLogic* screenLogic(QQuickItem* root) {
  QQuickItem* screen = findItem(root, "channelSlot");
  return screen ? qobject_cast<ChannelScreenLogic*>(screen->property("logic").value<QObject*>()) : nullptr;
}

// A missing item gives an empty string, so a comparison with the expected text fails cleanly and
// does not dereference null.
QString itemText(QQuickItem* root, const char* name) {
  QQuickItem* item = findShownItem(root, name);
  return item ? item->property("text").toString() : QString();
}

// Counts the root itself and everything below it. isVisible() is false for an item inside a hidden
// parent, so rows of a hidden pane are not counted.
int shownCount(QQuickItem* root, const QString& name) {
  int count = (root->objectName() == name && root->isVisible()) ? 1 : 0;
  for (QQuickItem* child : root->childItems()) count += shownCount(child, name);
  return count;
}

}  // namespace

TEST(ChannelScenes, PicturesOfTheChannelScreen) {
  // Declared outside the scenes because the composer's setUp refers to it; the directory and its
  // files are deleted when it goes out of scope.
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const QString picture = files.filePath("Закат.png");
  {
    // The inner block closes both QFile objects at its end, so their bytes are on disk before the
    // composer reads them.
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor("#e07a3f"));
    ASSERT_TRUE(image.save(picture));
    QFile pdf(files.filePath("План.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4");
    QFile broken(files.filePath("Битый.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Only the beginning of a PNG signature: by its name the file is a picture, but it cannot be
    // decoded, which is what the composer scene needs.
    broken.write("\x89PNG but nothing after");
  }

  // One row for each kind of picture. setUp may be empty and runs before the scene settles; check
  // runs on the settled scene, before the picture is saved, so whatever it changes it must put
  // back.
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
         // The description card: 16 points above the oldest post, its own
         // 8 below it and the feed's 8 between items.
         QQuickItem* card = findShownItem(root, "descriptionCard");
         ASSERT_NE(card, nullptr);
         QQuickItem* feed = findShownItem(root, "channelFeed");
         ASSERT_NE(feed, nullptr);
         QQuickItem* oldest = nullptr;
         // itemAtIndex belongs to the QML list and is called by name through the meta-object. It
         // gives null for a row that has no item at the moment, hence the assertion after it.
         QMetaObject::invokeMethod(feed, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, oldest), Q_ARG(int, 0));
         ASSERT_NE(oldest, nullptr);
         EXPECT_EQ(oldest->mapToScene(QPointF(0, 0)).y() - card->mapToScene(QPointF(0, card->height())).y(), 16);
         EXPECT_NE(findShownItem(root, "channelComposer"), nullptr);  // the owner may post
         EXPECT_EQ(itemText(root, "postFileDetail").toStdString(), "2,3 МБ");
         EXPECT_GE(shownCount(root, "postRow"), 3);
         EXPECT_FALSE(screen.commentsOpen());
       }},
      {"focused-post", "channel-post",
       [](QmlSnapshot& snapshot, ChannelScreenLogic&) {
         // The highlight waits for kFocusDelay on the snapshot's clock, so the clock is moved on
         // by that amount. The spin before it lets the screen get as far as starting the delay,
         // and the one after lets the result reach the view.
         spin(100);
         snapshot.clock().advance(ChannelScreenLogic::kFocusDelay);
         spin(400);
       },
       [](QQuickItem*, ChannelScreenLogic& screen) { EXPECT_EQ(screen.highlighted().toStdString(), "p1"); }},
      {"commenters", "channel-comments", nullptr,
       [](QQuickItem* root, ChannelScreenLogic&) {
         // The commenters under a post: each avatar has its 1.5-point ring
         // in the bubble's colour.
         QQuickItem* ring = findShownItem(root, "commenterRing");
         ASSERT_NE(ring, nullptr);
         EXPECT_EQ(ring->width(), 20);
         // border is an object of its own inside the rectangle, so its width and colour are read
         // in a second step.
         EXPECT_EQ(ring->property("border").value<QObject*>()->property("width").toDouble(), 1.5);
         EXPECT_EQ(ring->property("border").value<QObject*>()->property("color").value<QColor>(),
                   Theme::shared().bubbleIn());
       }},
      {"comments", "comments", nullptr,
       [](QQuickItem* root, ChannelScreenLogic& screen) {
         EXPECT_TRUE(screen.commentsOpen());
         EXPECT_EQ(itemText(root, "commentsTitle").toStdString(), "5 комментариев");
         EXPECT_NE(findShownItem(root, "commentsPostPreview"), nullptr);
         EXPECT_GE(shownCount(root, "commentBubble"), 5);
         // Own comment in the accent text colour, anyone else's in the online colour.
         bool own = false, other = false;
         // A std::function, because the walk has to call itself. It visits the whole tree and only
         // records which colours occur, so the order of the comments does not matter.
         std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
           if (item->objectName() == "commentAuthor" && item->isVisible()) {
             const QColor color = item->property("color").value<QColor>();
             own = own || color == Theme::shared().accentText();
             other = other || color == Theme::shared().online();
             // Plain text, so that markup in an author's name is shown as typed.
             EXPECT_EQ(item->property("textFormat").toInt(), Qt::PlainText);
           }
           for (QQuickItem* child : item->childItems()) walk(child);
         };
         walk(root);
         EXPECT_TRUE(own && other);
         // 5 points between a quote and the text under it.
         QQuickItem* quote = findShownItem(root, "commentQuote");
         ASSERT_NE(quote, nullptr);
         // Climbs from the quote to the bubble around it, so the body measured below belongs to
         // the same comment. A search from the root could return the text of another one.
         QQuickItem* bubble = quote;
         while (bubble && bubble->objectName() != "commentBubble") bubble = bubble->parentItem();
         ASSERT_NE(bubble, nullptr);
         QQuickItem* body = findShownItem(bubble, "commentBody");
         ASSERT_NE(body, nullptr);
         EXPECT_EQ(body->mapToScene(QPointF(0, 0)).y() - quote->mapToScene(QPointF(0, quote->height())).y(), 5);
         // The text field ends 10 points before the send button, and as far
         // before the counter of a draft over the limit.
         QQuickItem* input = findShownItem(root, "commentInput");
         QQuickItem* send = findShownItem(root, "commentSend");
         ASSERT_TRUE(input && send);
         // Edges in scene coordinates, as the field, the counter and the button need not share a
         // parent.
         const auto right = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width(), 0)).x(); };
         const auto left = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); };
         EXPECT_EQ(left(send) - right(input), 10);
         QObject* pane = qvariant_cast<QObject*>(findItem(root, "commentsPane")->property("logic"));
         ASSERT_NE(pane, nullptr);
         // One character over the limit of 2000, which is the first length that brings up the
         // counter. It is set on the pane's logic, which saves typing it key by key.
         pane->setProperty("draft", QString(2001, QLatin1Char('a')));
         QQuickItem* counter = nullptr;
         ASSERT_TRUE(waitUntil([&] { return (counter = findShownItem(root, "commentCounter")) != nullptr; }));
         EXPECT_EQ(counter->property("text").toString(), "2001 / 2000");
         // With the counter in between, the 10 points move to its left side and 6 remain between
         // it and the button, so the field has to give up width.
         EXPECT_EQ(left(counter) - right(input), 10);
         EXPECT_EQ(left(send) - right(counter), 6);
         // Emptied again because the picture is taken after this check returns and should show the
         // ordinary composer.
         pane->setProperty("draft", QString());
       }},
      {"composer", "poll-channel",
       [&](QmlSnapshot&, ChannelScreenLogic& screen) {
         // Hands over all three files at once, through the logic and not through a file dialog.
         screen.addFiles({picture, files.filePath("План.pdf"), files.filePath("Битый.png")});
         screen.setDraft("Итоги недели");
       },
       [](QQuickItem* root, ChannelScreenLogic& screen) {
         EXPECT_NE(findShownItem(root, "attachmentStrip"), nullptr);
         // The PDF and the picture that does not decode are chips; the
         // picture is a thumbnail.
         EXPECT_TRUE(waitUntil([&] { return shownCount(root, "fileChip") == 2; })) << shownCount(root, "fileChip");
         // Together with the two chips this accounts for the three files added.
         EXPECT_EQ(shownCount(root, "fileImageTile"), 1);
         EXPECT_NE(findShownItem(root, "postPoll"), nullptr);
         // With files staged, the text is a caption to them, and the placeholder says so.
         EXPECT_EQ(screen.placeholder().toStdString(), "Подпись к посту");
         EXPECT_TRUE(findShownItem(root, "channelSend")->isEnabled());
       }},
  };
  // Five scenes in two colour schemes give ten pictures. Snapshot and world are made anew for
  // each, so drafts, staged files and open panes do not carry over. Both are declared before the
  // shown window and therefore outlive it.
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
  // A URL to a file that exists on disk, which is the form a file manager's drag takes.
  data.setUrls({QUrl::fromLocalFile(picture)});
  const QPoint over = feed->mapToScene(QPointF(feed->width() / 2, feed->height() / 3)).toPoint();
  // The event is built by hand and sent to the window, so no real drag is running. It only points
  // to the mime data, which must stay alive as long as the event is in use.
  QDragEnterEvent enter(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  // Without acceptance there is no frame, and the wait below would only run out without saying
  // why.
  ASSERT_TRUE(enter.isAccepted());
  QQuickItem* outline = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (outline = findShownItem(shown.item, "dropFrameOutline")) != nullptr; }));
  // The pixels are compared with fixed colours, so the frame must have finished appearing.
  ASSERT_TRUE(waitForSettledScene(*window));
  const QImage image = window->grabWindow();
  EXPECT_TRUE(image.save(outputDir() + "/channel-drop-frame-light.png"));

  // The row of pixels through the middle of the top stroke, between the
  // rounded corners: accent where a dash is, the frame's fill in a gap.
  const QColor accent = Theme::color(Theme::Role::accent, false);
  // The scene position is used directly as a pixel position, which is right at a device pixel
  // ratio of 1. The row lies 0.75 below the outline's top, and 16 points are left out at each end
  // for the corners.
  const QPointF topLeft = outline->mapToScene(QPointF(0, 0));
  const int y = static_cast<int>(topLeft.y() + 0.75);
  const int from = static_cast<int>(topLeft.x()) + 16;
  const int to = static_cast<int>(topLeft.x() + outline->width()) - 16;
  // Adds up the differences in red, green and blue and allows less than 60 in total, so pixels
  // slightly off the accent through smoothing still count as part of a dash.
  const auto isDash = [&](int x) {
    const QColor c = image.pixelColor(x, y);
    return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
               std::abs(c.blue() - accent.blue()) < 60;
  };
  // Measures runs of equal pixels. run counts the steps since the last change; at a change it goes
  // to the list of the kind that has just ended, and counting starts again. A dash of seven pixels
  // thus adds 7 to dashes when the first gap pixel is met. The run still open when the loop ends
  // is not stored.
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
  // Makes sure the loops below have something to check. With a dash and a gap taking 12 points
  // together, twenty of each cover about 240 points of the frame.
  ASSERT_GT(gaps.size(), 20u);
  // Writing i + 1 < size() avoids subtracting from an unsigned size, which would wrap around for
  // an empty list. One pixel of tolerance covers dashes that do not start on a whole pixel.
  for (std::size_t i = 1; i + 1 < dashes.size(); ++i) EXPECT_NEAR(dashes[i], 7, 1) << "dash " << i;
  for (std::size_t i = 1; i + 1 < gaps.size(); ++i) EXPECT_NEAR(gaps[i], 5, 1) << "gap " << i;

  // Ends the drag without a drop, which must clear the frame just as a drop does.
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(window, &leave);
  EXPECT_TRUE(waitUntil([&] { return findShownItem(shown.item, "dropFrame") == nullptr; }));
  shown.item->setParentItem(nullptr);
}

// The staged picture's remove button says what it does, and the attach
// menu's entries show their symbols.
TEST(ChannelScenes, TheComposersRemoveButtonAndAttachMenuExplainThemselves) {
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
  auto shown = snapshot.show(kChannelWindow, "channel-composer-help", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ChannelScreenLogic* screen = screenLogic(shown.item);
  ASSERT_NE(screen, nullptr);
  screen->addFiles({picture});
  QQuickItem* remove = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (remove = findShownItem(shown.item, "fileTileRemove")) != nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_TRUE(hoverUntilToolTip(window, remove, "Убрать"));
  // Moves the pointer away and waits for the tooltip to go, so that it is not still up when the
  // menu is opened.
  QTest::mouseMove(window, QPoint(700, 200));
  ASSERT_TRUE(waitUntil([&] { return shownToolTipText(window->contentItem()).isEmpty(); }));

  QQuickItem* attach = findShownItem(shown.item, "attachButton");
  ASSERT_NE(attach, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, attach->mapToScene(QPointF(16, 16)).toPoint());
  // The entries are looked up from the window's content item, because a menu need not be a child
  // of the root item. Each is waited for, as the menu opens only after the click has been handled.
  for (const auto& [entry, symbol] : {std::pair{"attachFileEntry", "paperclip"}, {"attachPollEntry", "chart.bar"}}) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (item = findShownItem(window->contentItem(), entry)) != nullptr; })) << entry;
    EXPECT_EQ(item->property("symbol").toString(), symbol);
  }
  // Closes the menu before the root item is taken out of the window.
  QTest::keyClick(window, Qt::Key_Escape);
  shown.item->setParentItem(nullptr);
}

// A post that was edited and has more reactions than its footer holds keeps
// 8 points between the chips and its views, edited mark and time.
TEST(ChannelScenes, AFullFooterKeepsItsGapBeforeTheTime) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(std::string("channel"));
  // A copy of the posts: the changes below reach the state only through setChannelPosts, which is
  // called before the window is shown so that the feed is first laid out with the long footer.
  auto all = state.channels()->channelPosts();
  ASSERT_FALSE(all.empty());
  auto& posts = all.begin()->second;
  ASSERT_FALSE(posts.empty());
  ChannelPostDTO& last = posts.back();
  std::vector<ChannelReactionDTO> reactions;
  // Fourteen different reactions, each with a four-digit count, ask for more width than the footer
  // has.
  for (const char* emoji : {"👍", "🔥", "❤️", "👏", "😁", "🎉", "🤔", "😢", "🙏", "👀", "💯", "🚀", "⚡", "🌟"})
    reactions.push_back(ChannelReactionDTO{emoji, 1234, std::nullopt});
  last.reactions = reactions;
  // The edit time and the large view count lengthen the other end of the footer, so the chips are
  // pressed from both sides.
  last.updated_at = "2026-09-29T09:00:00Z";
  last.view_count = 1'500'000;
  state.channels()->setChannelPosts(all);
  auto shown = snapshot.show(kChannelWindow, "channel-full-footer", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  int footers = 0;
  // Hidden branches are skipped whole. The lambda returns nothing, which a fatal gtest assertion
  // requires, and such an assertion leaves only the current call of the walk.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName() == "postReactions") {
      // Searched from the parent of these reactions, so the chips are compared with the time of
      // the same post and not with another footer's.
      QQuickItem* trailing = findShownItem(item->parentItem(), "postFooterTrailing");
      ASSERT_NE(trailing, nullptr);
      const double reactionsEnd = item->mapToScene(QPointF(item->width(), 0)).x();
      // The hundredth of a point allows for rounding in the mapped coordinates. More than 8 points
      // is fine, as a post with few reactions has room to spare.
      EXPECT_GE(trailing->mapToScene(QPointF(0, 0)).x() - reactionsEnd, 8 - 0.01);
      ++footers;
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(shown.item);
  // If no footer was visited, the walk would pass without having compared anything.
  EXPECT_GT(footers, 0);
  EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + "/channel-full-footer-light.png"));
  shown.item->setParentItem(nullptr);
}

// A picture or a movie dragged in as data, not as a file, shows the drop
// frame and joins the next post; dragged over the screen of somebody who may
// not post, it still shows the frame, and its drop is refused.
TEST(ChannelScenes, PicturesAndMoviesDraggedAsDataAreDropped) {
  QTemporaryDir caches;
  ASSERT_TRUE(caches.isValid());
  // The cache directory is pointed at a temporary one before the window opens, because dragged
  // data ends up as a file and should not land in the user's own cache. The old value is kept for
  // the end of the test.
  const QByteArray oldCaches = qgetenv("XDG_CACHE_HOME");
  qputenv("XDG_CACHE_HOME", caches.path().toUtf8());
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(std::string("channel"));
  auto shown = snapshot.show(kChannelWindow, "channel-drop-data", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ASSERT_TRUE(waitForSettledScene(*window));
  ChannelScreenLogic* screen = screenLogic(shown.item);
  ASSERT_NE(screen, nullptr);
  QQuickItem* feed = findShownItem(shown.item, "channelSlot");
  ASSERT_NE(feed, nullptr);
  const QPoint over = feed->mapToScene(QPointF(feed->width() / 2, feed->height() / 3)).toPoint();

  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(QColor("#3f7ae0"));
  QMimeData pictureData;
  pictureData.setImageData(picture);
  QMimeData movieData;
  // The length is given because the data starts with zero bytes, at which a C string would end.
  // The literal is split after \x18 because the "f" that follows is a hex digit and would
  // otherwise be read as part of the escape.
  movieData.setData("video/mp4", QByteArray("\0\0\0\x18" "ftypmp42", 12));
  struct Case {
    const char* what;
    QMimeData* data;
    // Compared with the end of the file name only: the picture's expected name is known, while for
    // the movie just the extension is.
    QString name;
  };
  const Case cases[] = {{"a picture", &pictureData, "Снимок.png"}, {"a movie", &movieData, ".mp4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files pile up from one case to the next, so the test looks for one more than before and not
    // for a fixed number.
    const auto before = screen->files().size();
    QDragEnterEvent enter(over, Qt::CopyAction, c.data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_TRUE(waitUntil([&] { return findShownItem(shown.item, "dropFrame") != nullptr; }));
    // A fresh event at the same place. Entering and dropping are two separate events, and the
    // screen has to accept each.
    QDropEvent drop(over, Qt::CopyAction, c.data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The data must first become a file, so the list may grow only after the drop event has
    // returned.
    ASSERT_TRUE(waitUntil([&] { return screen->files().size() == before + 1; }));
    EXPECT_TRUE(QFileInfo(screen->files().back()).fileName().endsWith(c.name)) << screen->files().back().toStdString();
    EXPECT_EQ(findShownItem(shown.item, "dropFrame"), nullptr);
  }
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "attachmentStrip") != nullptr; }));

  // Without the right to post: the frame, then a refused drop.
  auto details = state.channels()->channelDetails();
  // An empty list, not an unset one: the details are known and grant nothing. They are changed in
  // a copy and then set back, so the state sees the change.
  details[screen->channelId().toStdString()].my_rights = std::vector<std::string>{};
  state.channels()->setChannelDetails(details);
  // The drag below is worth sending only once the screen itself knows that posting is not allowed.
  ASSERT_TRUE(waitUntil([&] { return !screen->mayPost(); }));
  // The dock instead of the composer: the notifications switch shows its bell.
  ASSERT_TRUE(screen->isMember());
  QQuickItem* bell = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (bell = findShownItem(shown.item, "dockNotifications")) != nullptr; }));
  // The expected symbol follows the current mute setting, so the check does not depend on how the
  // demo channel starts out.
  EXPECT_EQ(bell->property("symbol").toString(), screen->muted() ? "bell.slash" : "bell");
  EXPECT_NE(findShownItem(bell, "pillSymbol"), nullptr);
  // The two files from the cases above are still staged; the refused drop must leave their number
  // as it is.
  const auto staged = screen->files().size();
  QDragEnterEvent enter(over, Qt::CopyAction, &pictureData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  EXPECT_TRUE(waitUntil([&] { return findShownItem(shown.item, "dropFrame") != nullptr; }));
  QDropEvent drop(over, Qt::CopyAction, &pictureData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  // Showing the frame does not promise that the drop will be taken: the right to post is what
  // decides here.
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_EQ(findShownItem(shown.item, "dropFrame"), nullptr);
  EXPECT_EQ(screen->files().size(), staged);
  shown.item->setParentItem(nullptr);
  // A null QByteArray means the variable was not set at all, which is different from set but
  // empty, so it is removed in the one case and written back in the other.
  if (oldCaches.isNull()) qunsetenv("XDG_CACHE_HOME");
  else qputenv("XDG_CACHE_HOME", oldCaches);
}

}  // namespace plimo::channel_scenes_test

namespace plimo::channel_scenes_test {

// A comment the user just sent shows the clock until the server has it; the
// clock says what it means when the pointer rests on it.
TEST(ChannelScenes, AStillSendingCommentsClockSaysSoOnHover) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(std::string("comments"));
  auto shown = snapshot.show(kChannelWindow, "channel-comment-sending", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  ASSERT_TRUE(waitForSettledScene(*window));
  // Two searches, one inside the other: the text field is looked for within the comments composer,
  // so a field of the same name in another composer is not picked up.
  QQuickItem* field = findShownItem(findShownItem(shown.item, "commentsComposer"), "composerText");
  ASSERT_NE(field, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    field->mapToScene(QPointF(field->width() / 2, field->height() / 2)).toPoint());
  // Keys go to the item with focus; typed any earlier, the first letters could be lost.
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
  // Latin letters on purpose: each character goes through toLatin1(), which has no value for
  // Cyrillic ones. The Return key then sends the comment as a user would.
  for (const QChar c : QStringLiteral("Da, edem")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return);
  QQuickItem* clock = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (clock = findShownItem(shown.item, "commentSending")) != nullptr; }));
  // The new comment may still be moving into place, and the pointer has to rest on the clock for
  // the tooltip to come up.
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_TRUE(hoverUntilToolTip(window, clock, QStringLiteral("Отправляется…")));
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::channel_scenes_test
