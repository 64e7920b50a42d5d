// The photo and video viewer: its rules without a window, a late load that
// must not replace a newer item, and its pictures on the real main window
// (build/test-output/viewer-*.png): a photo of an album with its position, a
// video waiting for its player under the spinner, in light and dark. A video
// shows the large white spinner, and nothing of its poster, for as long as
// it has no player: while its file is fetched, when the file cannot be had,
// and for good when the file is a picture, which never goes to a player.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/Views/Media/PhotoViewer.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QBuffer>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace plimo::photo_viewer_test {

using namespace test;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

const ThreadID kAnna("peer:u-anna");

ChatMessage photo(const std::string& id, double secondsAgo, bool mine, const std::string& album = "") {
  ChatMessage m = PaneWorld::message(id, kAnna.rawValue(), secondsAgo, mine, "", mine ? std::nullopt
                                                                                      : std::optional<std::string>("u-anna"));
  m.kind = MessageKind::image;
  m.media = MediaRef{.blobID = "blob-" + id, .mime = "image/jpeg", .width = 1200, .height = 800};
  if (!album.empty()) m.albumID = album;
  return m;
}

ChatMessage video(const std::string& id, double secondsAgo) {
  ChatMessage m = PaneWorld::message(id, kAnna.rawValue(), secondsAgo, false, "clip.mp4", "u-anna");
  m.kind = MessageKind::file;
  m.media = MediaRef{.blobID = "blob-" + id, .mime = "video/mp4", .width = 1280, .height = 720, .fileName = "clip.mp4"};
  return m;
}

ChatMessage text(const std::string& id, double secondsAgo) {
  return PaneWorld::message(id, kAnna.rawValue(), secondsAgo, false, "Привет", "u-anna");
}

// A picture with a gradient and a disc, so fit and colour show in the PNG.
QImage scenery(QSize size, QColor sky, QColor sun) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, size.height());
  gradient.setColorAt(0, sky);
  gradient.setColorAt(1, sky.darker(180));
  painter.fillRect(image.rect(), gradient);
  painter.setBrush(sun);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.35), size.height() * 0.15, size.height() * 0.15);
  return image;
}

Bytes jpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

TEST(PhotoViewerRules, PhotosAreTheThreadsPicturesAndVideosInOrder) {
  const std::vector<ChatMessage> messages{text("t1", 50), photo("p1", 40, true), video("v1", 30), text("t2", 20),
                                          photo("p2", 10, false)};
  const auto shown = PhotoViewerLogic::photos(messages);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].id.rawValue(), "p1");
  EXPECT_EQ(shown[1].id.rawValue(), "v1");
  EXPECT_EQ(shown[2].id.rawValue(), "p2");
  EXPECT_EQ(PhotoViewerLogic::indexOf(shown, MessageID("v1")), 1u);
  EXPECT_FALSE(PhotoViewerLogic::indexOf(shown, MessageID("t1")));
}

TEST(PhotoViewerRules, ZoomStaysBetweenOneAndFour) {
  struct Pinch {
    double zoom, magnification, expected;
  };
  for (const Pinch& p : std::vector<Pinch>{{1, 10, 4}, {1, 0.5, 1}, {3, 1.2, 3.6}, {2, 1, 2},
                                           {2, std::numeric_limits<double>::quiet_NaN(), 2},
                                           {2, std::numeric_limits<double>::infinity(), 4}})
    EXPECT_DOUBLE_EQ(PhotoViewerLogic::endPinch(p.zoom, p.magnification), p.expected) << p.zoom << " × " << p.magnification;
  struct Click {
    double zoom, expected;
  };
  for (const Click& c : std::vector<Click>{{1.5, 1}, {1, 2}, {4, 1}})
    EXPECT_DOUBLE_EQ(PhotoViewerLogic::doubleClickZoom(c.zoom), c.expected) << c.zoom;
}

// A photo is decoded for the area it is fitted into at a zoom, in device
// pixels.
TEST(PhotoViewerRules, PhotosAreDecodedForTheirZoomInDevicePixels) {
  struct Case {
    QSizeF area;
    double ratio;
    double zoom;
    QSize expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases{{{1216, 756}, 1, 1, {1216, 756}},        {{1216, 756}, 2, 1, {2432, 1512}},
                                {{1216, 756}, 1, 4, {4864, 3024}},       {{1216.3, 756}, 1.25, 4, {6082, 3780}},
                                {{0, 756}, 1, 1, {}},                    {{1216, 756}, 0, 1, {}},
                                {{1216, 756}, nan, 1, {}},               {{nan, 756}, 1, 1, {}},
                                {{1216, 756}, 1, 0.5, {}},               {{1216, 756}, 1, nan, {}},
                                {{1e300, 756}, 1, 4, {1 << 20, 3024}}};
  for (const Case& c : cases)
    EXPECT_EQ(PhotoViewerLogic::pictureBox(c.area, c.ratio, c.zoom), c.expected)
        << c.area.width() << " × " << c.area.height() << " at " << c.ratio << " zoomed " << c.zoom;
}

TEST(PhotoViewerRules, OpenedCopiesAreNamedByIdAndOnlyEverPicturesOrVideos) {
  struct Case {
    std::string id, mime;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases{
      {"srv:xyzabcdefgh", "image/jpeg", "Plimo-abcdefgh.jpg"},
      {"srv:xyzabcdefgh", "image/png", "Plimo-abcdefgh.png"},
      {"srv:xyzabcdefgh", "", "Plimo-abcdefgh.jpg"},
      {"srv:xyzabcdefgh", "png", "Plimo-abcdefgh.png"},
      {"srv:xyzabcdefgh", "video/mp4", "Plimo-abcdefgh.mp4"},
      {"abc123", "image/gif", "Plimo-abc123.gif"},
      {"srv:../../x", "image/png", "Plimo-x.png"},
      {"srv:1", "application/x-sh", std::nullopt},
      {"srv:1", "text/html", std::nullopt},
      {"srv:1", "application/java-archive", std::nullopt},
      {"srv:1", "image/../../sh", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PhotoViewerLogic::openName(c.id, c.mime), c.expected) << c.id << " " << c.mime;
}

TEST(PhotoViewerState, LinesArrowsAndPagingFollowTheThread) {
  PaneWorld world;
  AppState& state = world.signedIn();
  state.chatList()->setThreads({ViewState::chat(kAnna.rawValue(), "Анна")});
  state.messageState()->setMessages(kAnna, {photo("p1", 300, true), text("t1", 200), photo("p2", 100, false)});
  PhotoViewerLogic viewer;
  viewer.setState(&state);
  EXPECT_FALSE(viewer.shown());

  state.navigation()->setViewerMessage(state.messageState()->messages(kAnna)[0]);
  const Date sentAt = state.messageState()->messages(kAnna)[0].sentAt;
  const QString day = Format::shortDay(sentAt) + ", " + Format::clock(sentAt);
  EXPECT_EQ(viewer.senderLine(), "Вы");
  EXPECT_EQ(viewer.dateLine(), day + " · 1 из 2");
  EXPECT_FALSE(viewer.hasPrevious());
  EXPECT_TRUE(viewer.hasNext());
  EXPECT_TRUE(viewer.copyOffered());
  viewer.previous();  // never wraps
  EXPECT_EQ(viewer.messageId(), "p1");
  viewer.doubleClicked();
  EXPECT_EQ(viewer.zoom(), 2);

  viewer.next();
  EXPECT_EQ(viewer.messageId(), "p2");
  EXPECT_EQ(viewer.zoom(), 1);  // a new item starts fitted
  EXPECT_EQ(viewer.senderLine(), "Анна");
  EXPECT_FALSE(viewer.hasNext());
  viewer.next();
  EXPECT_EQ(viewer.messageId(), "p2");

  // A photo that arrives while open counts at once.
  auto messages = state.messageState()->messages(kAnna);
  messages.push_back(video("v1", 10));
  state.messageState()->setMessages(kAnna, messages);
  EXPECT_TRUE(viewer.hasNext());
  viewer.next();
  EXPECT_TRUE(viewer.isVideo());
  EXPECT_FALSE(viewer.copyOffered());
  viewer.doubleClicked();
  EXPECT_EQ(viewer.zoom(), 1);  // videos do not zoom

  // A message that is not among the photos: no position, no paging.
  state.navigation()->setViewerMessage(state.messageState()->messages(kAnna)[1]);
  EXPECT_EQ(viewer.dateLine().count(" из "), 0);
  EXPECT_FALSE(viewer.hasPrevious());
  viewer.next();
  EXPECT_EQ(viewer.messageId(), "t1");

  // Forwarding hands the message on and closes.
  state.navigation()->setViewerMessage(state.messageState()->messages(kAnna)[0]);
  viewer.forward();
  EXPECT_FALSE(state.navigation()->viewerMessage());
  ASSERT_TRUE(state.sending()->forwardTarget());
  EXPECT_EQ(state.sending()->forwardTarget()->id.rawValue(), "p1");
}

TEST(PhotoViewerState, ALateLoadNeverReplacesANewerItem) {
  Thumbnails::clear();
  PaneWorld world;
  AppState& state = world.signedIn();
  state.chatList()->setThreads({ViewState::chat(kAnna.rawValue(), "Анна")});
  const ChatMessage first = photo("p1", 300, false);
  const ChatMessage second = photo("p2", 100, false);
  state.messageState()->setMessages(kAnna, {first, second});
  PhotoViewerLogic viewer;
  viewer.setState(&state);
  const QSizeF area(300, 200);
  viewer.setPictureArea(area);

  // The first photo's file exists; the second's does not (it never loads).
  bool stored = false;
  spawn(&state, [&](CancelToken) -> QCoro::Task<> {
    co_await state.mediaLoader().store(jpeg(scenery(QSize(60, 40), Qt::blue, Qt::yellow)), *first.media);
    stored = true;
  });
  ASSERT_TRUE(waitUntil([&] { return stored; }));
  state.navigation()->setViewerMessage(first);
  state.navigation()->setViewerMessage(second);  // paged before the first decode ended
  // The first one's decode still lands in the cache, where it is useful, and
  // what follows it finds another photo shown.
  const QString firstKey = Thumbnails::imageKey(first.media->blobID, PhotoViewerLogic::pictureBox(area, 1, 1));
  ASSERT_TRUE(waitUntil([&] { return !Thumbnails::cached(firstKey).isNull(); }));
  drainPostedEvents();
  EXPECT_EQ(viewer.messageId(), "p2");
  EXPECT_FALSE(viewer.pictureReady());

  state.navigation()->setViewerMessage(first);
  ASSERT_TRUE(waitUntil([&] { return viewer.pictureReady(); }));
  EXPECT_EQ(viewer.picture().size(), QSize(60, 40));
  Thumbnails::clear();
}

// The photo is decoded for the area it is fitted into; a window that grows
// has it decoded again, sharper, and one that shrinks keeps what it has.
// Zoomed in, it is decoded for the largest zoom, up to its own size.
TEST(PhotoViewerState, AGrowingAreaHasThePhotoDecodedAgainUpToItsOwnSize) {
  Thumbnails::clear();
  PaneWorld world;
  AppState& state = world.signedIn();
  state.chatList()->setThreads({ViewState::chat(kAnna.rawValue(), "Анна")});
  const ChatMessage shown = photo("p1", 300, false);
  state.messageState()->setMessages(kAnna, {shown});
  bool stored = false;
  spawn(&state, [&](CancelToken) -> QCoro::Task<> {
    co_await state.mediaLoader().store(jpeg(scenery(QSize(1200, 800), Qt::blue, Qt::yellow)), *shown.media);
    stored = true;
  });
  ASSERT_TRUE(waitUntil([&] { return stored; }));
  PhotoViewerLogic viewer;
  viewer.setState(&state);
  state.navigation()->setViewerMessage(shown);
  drainPostedEvents();
  EXPECT_FALSE(viewer.pictureReady()) << "decoded before its area was known";

  struct Step {
    QSizeF area;
    double ratio;
    QSize expected;
  };
  const std::vector<Step> steps{
      {{60, 40}, 1, {60, 40}},       // the area, no more
      {{120, 80}, 1, {120, 80}},     // a larger window
      {{90, 60}, 1, {120, 80}},      // a smaller one keeps the sharper picture
      {{120, 80}, 2, {240, 160}},    // a screen of finer pixels
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.area.width() << " × " << step.area.height() << " at " << step.ratio);
    viewer.setPixelRatio(step.ratio);
    viewer.setPictureArea(step.area);
    EXPECT_TRUE(waitUntil([&] { return viewer.picture().size() == step.expected; })) << viewer.picture().size().width();
  }
  // Zoomed in: four times the area, in device pixels.
  viewer.doubleClicked();
  EXPECT_TRUE(waitUntil([&] { return viewer.picture().size() == QSize(960, 640); })) << viewer.picture().size().width();
  // Never beyond the photo's own size.
  viewer.setPixelRatio(1);
  viewer.setPictureArea(QSizeF(600, 400));
  EXPECT_TRUE(waitUntil([&] { return viewer.picture().size() == QSize(1200, 800); })) << viewer.picture().size().width();
  Thumbnails::clear();
}

TEST(PhotoViewerScenes, PhotoOfAnAlbumAndAVideoWaitingForItsPlayer) {
  struct Scene {
    const char* name;
    std::size_t shown;
    std::function<void(QQuickItem*)> check;
  };
  const std::vector<Scene> scenes{
      {"album", 1,
       [](QQuickItem* root) {
         EXPECT_TRUE(findShownItem(root, "viewerPhoto")->isVisible());
         EXPECT_TRUE(findShownItem(root, "viewerDate")->property("text").toString().endsWith(" · 2 из 4"));
         EXPECT_EQ(findShownItem(root, "viewerSender")->property("text").toString(), "Анна");
         EXPECT_EQ(findItem(root, "viewerPrevious")->opacity(), 1);
         EXPECT_TRUE(findShownItem(root, "viewerCopy"));
       }},
      {"video", 3,
       [](QQuickItem* root) {
         EXPECT_FALSE(findShownItem(root, "viewerPoster"));
         EXPECT_FALSE(findItem(root, "viewerCopy")->isVisible());
         EXPECT_TRUE(findItem(root, "viewerSpinner")->isVisible());
         EXPECT_EQ(findItem(root, "viewerNext")->opacity(), 0);
         EXPECT_TRUE(findShownItem(root, "viewerDate")->property("text").toString().endsWith(" · 4 из 4"));
       }},
  };
  for (const Scene& scene : scenes) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::string(scene.name) + (dark ? " dark" : " light"));
      Thumbnails::clear();
      QmlSnapshot snapshot;
      PaneWorld world;
      AppState& state = world.signedIn();
      state.chatList()->setThreads({ViewState::chat(kAnna.rawValue(), "Анна")});
      const std::vector<ChatMessage> messages{photo("a1", 400, false, "album-1"), photo("a2", 399, false, "album-1"),
                                              photo("a3", 398, false, "album-1"), video("v1", 100)};
      state.messageState()->setMessages(kAnna, messages);
      state.navigation()->setSelectedThreadID(kAnna);
      int stored = 0;
      const std::vector<std::pair<QColor, QColor>> colours{
          {QColor(70, 130, 200), QColor(250, 220, 90)}, {QColor(220, 120, 80), QColor(255, 240, 200)},
          {QColor(60, 160, 110), QColor(240, 250, 240)}};
      for (std::size_t i = 0; i < 3; ++i)
        spawn(&state, [&, i](CancelToken) -> QCoro::Task<> {
          co_await state.mediaLoader().store(jpeg(scenery(QSize(1200, 800), colours[i].first, colours[i].second)),
                                             *messages[i].media);
          ++stored;
        });
      ASSERT_TRUE(waitUntil([&] { return stored == 3; }));
      Thumbnails::store(scenery(QSize(640, 360), QColor(30, 30, 60), QColor(200, 60, 90)),
                        Thumbnails::posterKey(messages[3].media->blobID));
      state.navigation()->setViewerMessage(messages[scene.shown]);
      auto shown = snapshot.show(kWindow, QString("viewer-") + scene.name, dark,
                                 {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
      ASSERT_NE(shown.item, nullptr);
      if (scene.shown != 3) {
        ASSERT_TRUE(waitUntil([&] {
          QQuickItem* p = findItem(shown.item, "viewerPhoto");
          return p && p->isVisible();
        }));
      }
      ASSERT_TRUE(waitForSettledScene(*shown.window));
      scene.check(shown.item);
      const QImage image = shown.window->grabWindow();
      EXPECT_TRUE(image.save(outputDir() + "/viewer-" + scene.name + (dark ? "-dark.png" : "-light.png")));
      // The backdrop is near black all around the media.
      const QColor corner = image.pixelColor(image.width() - 5, image.height() / 2 + 100);
      EXPECT_LT(corner.lightness(), 40);
      shown.item->setParentItem(nullptr);
    }
  }
  Thumbnails::clear();
}

namespace {

// The spinner of the shown viewer: large, in the middle of the media area,
// and white; nothing of the poster anywhere around it.
void expectTheLargeWhiteSpinnerAlone(QQuickItem* root, QQuickWindow& window, QColor posterColour) {
  QQuickItem* spinner = findShownItem(root, "viewerSpinner");
  ASSERT_NE(spinner, nullptr) << "no spinner";
  EXPECT_EQ(spinner->size(), QSizeF(48, 48));
  // The media area lies 72 in from the sides, 64 from the top, 40 from the foot.
  const QPointF centre = spinner->mapToItem(root, QPointF(24, 24));
  EXPECT_EQ(centre, QPointF(72 + (root->width() - 144) / 2, 64 + (root->height() - 104) / 2));
  EXPECT_EQ(findShownItem(root, "viewerPoster"), nullptr);
  EXPECT_EQ(findShownItem(root, "viewerVideo"), nullptr);
  EXPECT_EQ(findShownItem(root, "viewerPlayback"), nullptr);
  ASSERT_TRUE(waitForSettledScene(window));
  const QImage image = window.grabWindow();
  const double ratio = image.devicePixelRatio();
  const QRect drawn = QRectF(spinner->mapToScene(QPointF(0, 0)) * ratio, spinner->size() * ratio).toRect();
  int white = 0;
  for (int y = drawn.top(); y <= drawn.bottom(); ++y)
    for (int x = drawn.left(); x <= drawn.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.red() > 235 && pixel.green() > 235 && pixel.blue() > 235) ++white;
      EXPECT_LT(std::abs(pixel.red() - pixel.blue()), 24) << "a coloured spinner pixel at " << x << ", " << y;
    }
  EXPECT_GT(white, 20) << "the spinner is drawn in white";
  // A quarter of the way across the media area, where a poster would be.
  for (const QPointF share : {QPointF(0.3, 0.3), QPointF(0.7, 0.7), QPointF(0.3, 0.7)}) {
    const QPointF at(72 + (root->width() - 144) * share.x(), 64 + (root->height() - 104) * share.y());
    const QColor pixel = image.pixelColor((root->mapToScene(at) * ratio).toPoint());
    EXPECT_NE(pixel, posterColour);
    EXPECT_LT(pixel.lightness(), 40) << "the backdrop, not a poster, at " << share.x() << ", " << share.y();
  }
}

}  // namespace

// A video whose poster is made and cached already, and whose file cannot be
// fetched (the server does not answer): the spinner shows from the start and
// stays once the fetch has failed; the poster never shows.
TEST(PhotoViewerScenes, AVideoShowsTheSpinnerUntilItsPlayerEvenWithItsPosterCached) {
  Thumbnails::clear();
  const QColor posterColour(200, 60, 90);
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  state.chatList()->setThreads({ViewState::chat(kAnna.rawValue(), "Анна")});
  const ChatMessage clip = video("v1", 100);
  state.messageState()->setMessages(kAnna, {clip});
  state.navigation()->setSelectedThreadID(kAnna);
  QImage poster(640, 360, QImage::Format_RGB32);
  poster.fill(posterColour);
  Thumbnails::store(poster, Thumbnails::posterKey(clip.media->blobID));
  state.navigation()->setViewerMessage(clip);
  auto shown = snapshot.show(kWindow, "viewer-video-unfetched", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  ASSERT_NO_FATAL_FAILURE(expectTheLargeWhiteSpinnerAlone(shown.item, *shown.window, posterColour));

  // The viewer's fetch is the one this look joins: once it has failed, so
  // has the viewer's.
  bool fetched = false;
  std::optional<QString> file;
  spawn(&state, [&](CancelToken) -> QCoro::Task<> {
    file = co_await state.mediaLoader().localURL(*clip.media);
    fetched = true;
  });
  ASSERT_TRUE(waitUntil([&] { return fetched; }, 20000));
  ASSERT_FALSE(file.has_value());
  drainPostedEvents();
  ASSERT_NO_FATAL_FAILURE(expectTheLargeWhiteSpinnerAlone(shown.item, *shown.window, posterColour));
  shown.item->setParentItem(nullptr);
  Thumbnails::clear();
}

// A video whose file is a picture (a peer sent one under a video's name)
// gets no player: Qt's player, opening a picture, could hang the window for
// good. The spinner stays once the file is here.
TEST(PhotoViewerScenes, AVideoWhoseFileIsAPictureGetsNoPlayerAndKeepsTheSpinner) {
  Thumbnails::clear();
  const QColor posterColour(200, 60, 90);
  Thumbnails::setFrameGrabber([posterColour](QString) -> QCoro::Task<QImage> {
    QImage frame(640, 360, QImage::Format_RGB32);
    frame.fill(posterColour);
    co_return frame;
  });
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  state.chatList()->setThreads({ViewState::chat(kAnna.rawValue(), "Анна")});
  const ChatMessage clip = video("v1", 100);
  state.messageState()->setMessages(kAnna, {clip});
  state.navigation()->setSelectedThreadID(kAnna);
  bool stored = false;
  spawn(&state, [&](CancelToken) -> QCoro::Task<> {
    co_await state.mediaLoader().store(jpeg(scenery(QSize(1200, 800), QColor(70, 130, 200), QColor(250, 220, 90))),
                                       *clip.media);
    stored = true;
  });
  ASSERT_TRUE(waitUntil([&] { return stored; }));
  state.navigation()->setViewerMessage(clip);
  auto shown = snapshot.show(kWindow, "viewer-picture-as-video", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* viewer = findShownItem(shown.item, "photoViewer");
  ASSERT_NE(viewer, nullptr);
  // The file is the viewer's as soon as it is this look's.
  bool fetched = false;
  spawn(&state, [&](CancelToken) -> QCoro::Task<> {
    co_await state.mediaLoader().localURL(*clip.media);
    fetched = true;
  });
  ASSERT_TRUE(waitUntil([&] { return fetched; }));
  drainPostedEvents();
  EXPECT_EQ(viewer->property("player").value<QObject*>(), nullptr);
  ASSERT_NO_FATAL_FAILURE(expectTheLargeWhiteSpinnerAlone(shown.item, *shown.window, posterColour));
  shown.item->setParentItem(nullptr);
  Thumbnails::setFrameGrabber(nullptr);
  Thumbnails::clear();
}

}  // namespace plimo::photo_viewer_test
