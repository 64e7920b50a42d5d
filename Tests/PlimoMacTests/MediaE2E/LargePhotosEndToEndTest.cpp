// Photos as large as cameras take them, in the real window against the test
// server; the pictures are made at test time by GStreamer's colour bars:
// - a phone's photo of 8064 × 6048 (48.8 megapixels) from the contact shows
//   in its bubble, opens in the viewer at least as sharp as the area it is
//   fitted into, is decoded for the viewer's largest zoom once zoomed in,
//   and «Копировать изображение» puts it on the clipboard whole;
// - a 200-megapixel photo and a panorama 20,000 pixels wide, picked in the
//   attach panel, reach the contact as photos with their sizes, show in the
//   album's tiles and in the viewer, and the panorama copies whole.

#include "../E2E/Support/AttachmentPeer.h"
#include "../E2E/Support/ContactChatTest.h"
#include "../E2E/Support/WindowApp.h"
#include "../Media/Support/MediaFixtures.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Views/Media/PhotoViewer.h"
#include "TestMain/TestPaths.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cmath>

namespace plimo::large_photos_test {

using namespace plimo::test;

class LargePhotos : public ContactChatTest {};

namespace {

QPoint centreOf(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The colour bars' green shows at the centre of the item: the picture, not
// the placeholder or the backdrop.
bool greenAtCentre(QQuickWindow* window, QQuickItem* item) {
  const QImage shot = window->grabWindow();
  const QPoint at = (QPointF(centreOf(item)) * window->devicePixelRatio()).toPoint();
  if (!shot.rect().contains(at)) return false;
  const QColor colour = shot.pixelColor(at);
  return colour.green() > 150 && colour.red() < 80 && colour.blue() < 80;
}

// The picture shown in a bubble or a tile, once it is decoded and drawn.
bool pictureShown(const WindowApp& app, const QString& name) {
  QQuickItem* picture = app.shown(name);
  return picture && picture->property("status").toString() == QStringLiteral("ready") &&
         greenAtCentre(app.window, picture);
}

PhotoViewerLogic* viewerLogic(const WindowApp& app) {
  QQuickItem* viewer = app.shown(QStringLiteral("photoViewer"));
  return viewer ? qobject_cast<PhotoViewerLogic*>(viewer->property("logic").value<QObject*>()) : nullptr;
}

// The size the viewer draws a photo of `size` at, shown in `area` at
// `zoom`, in device pixels, never beyond its own.
QSize viewerSize(const QQuickWindow& window, QSizeF area, QSize size, double zoom) {
  const QSizeF zoomed = area * window.devicePixelRatio() * zoom;
  const QSize box(static_cast<int>(std::ceil(zoomed.width())), static_cast<int>(std::ceil(zoomed.height())));
  if (size.width() <= box.width() && size.height() <= box.height()) return size;
  return size.scaled(box, Qt::KeepAspectRatio);
}

// The photo is in the viewer, drawn, without the spinner: fitted, at least
// as sharp as the screen shows it (the bubble's picture may be that already);
// zoomed in, decoded for the largest zoom.
bool viewerShows(const WindowApp& app, QSize photo, bool zoomed) {
  PhotoViewerLogic* logic = viewerLogic(app);
  QQuickItem* picture = app.shown(QStringLiteral("viewerPhoto"));
  if (!logic || !picture || app.shown(QStringLiteral("viewerSpinner")) != nullptr ||
      !greenAtCentre(app.window, picture))
    return false;
  const QSizeF area(picture->width(), picture->height());
  const QSize held = logic->picture().size();
  if (zoomed) return held == viewerSize(*app.window, area, photo, 4);
  const QSize fitted = viewerSize(*app.window, area, photo, 1);
  return held.width() >= fitted.width() && held.height() >= fitted.height() &&
         held.width() <= viewerSize(*app.window, area, photo, 4).width();
}

// A double click on the photo zooms it in.
void zoomIn(const WindowApp& app) {
  QQuickItem* picture = app.shown(QStringLiteral("viewerPhoto"));
  if (!picture) return;
  QTest::mouseDClick(app.window, Qt::LeftButton, Qt::NoModifier, centreOf(picture));
}

QImage copiedImage() {
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  if (!copied || !copied->hasFormat(QStringLiteral("image/png"))) return {};
  return copied->imageData().value<QImage>();
}

}  // namespace

TEST_F(LargePhotos, APhonesPhotoShowsInItsBubbleAndTheViewerAndCopiesWhole) {
  const QSize size(8064, 6048);
  const QByteArray photo = bytesOnDisk(makePhoto(folder.filePath(QStringLiteral("phone.jpg")), size.width(),
                                                 size.height()));
  ASSERT_FALSE(photo.isEmpty());

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  MediaPayload facts;
  facts.mime = "image/jpeg";
  facts.width = size.width();
  facts.height = size.height();
  await(world.sendContactAttachment(PayloadKind::image, photo, facts));
  ASSERT_TRUE(stepWorldUntil(world, [&] { return pictureShown(app, QStringLiteral("picture")); }))
      << "the bubble shows no picture";

  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("picture")));
  ASSERT_TRUE(waitUntil([&] { return viewerShows(app, size, false); }, 20000)) << "the viewer shows no picture";
  zoomIn(app);
  ASSERT_TRUE(waitUntil([&] { return viewerShows(app, size, true); }, 20000)) << "no sharper picture zoomed in";

  // Every test server numbers its blobs alike: a readable copy that an
  // earlier test exported under this blob and name would be copied instead.
  QDir(MediaExport::standardFolder()).removeRecursively();
  QGuiApplication::clipboard()->setText(QStringLiteral("до"));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("viewerCopy")));
  ASSERT_TRUE(waitUntil([&] { return app.text(QStringLiteral("toastTitle")) == "Изображение скопировано"; }, 30000));
  EXPECT_EQ(copiedImage().size(), size);
  app.window->grabWindow().save(outputDir() + QStringLiteral("/e2e-phone-photo.png"));
}

TEST_F(LargePhotos, A200MegapixelPhotoAndAPanoramaGoAsPhotosShowAndCopy) {
  const QSize large(16320, 12240);
  const QSize panorama(20000, 2500);
  const QString largeFile = makePhoto(folder.filePath(QStringLiteral("Большое.jpg")), large.width(), large.height());
  const QString panoramaFile = makePhoto(folder.filePath(QStringLiteral("Панорама.jpg")), panorama.width(),
                                         panorama.height());

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  app.platform.filesToChoose = {largeFile.toStdString(), panoramaFile.toStdString()};
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("attachButton")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("attach-files")));

  // She receives two photos with their sizes, not two files.
  ASSERT_TRUE(stepWorldUntil(world, [&] { return attachmentsFromUser(world).size() >= 2; }, std::chrono::seconds(90)));
  const std::vector<MessagePayload> sent = attachmentsFromUser(world);
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<QSize> sizes{large, panorama};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].kind, PayloadKind::image);
    EXPECT_EQ(sent[i].media->width, sizes[i].width());
    EXPECT_EQ(sent[i].media->height, sizes[i].height());
  }

  // Our album shows both, and the viewer each.
  ASSERT_TRUE(waitUntil([&] { return sentAttachments(*app.state, chat) == 2; }, 30000));
  ASSERT_TRUE(waitUntil(
      [&] { return pictureShown(app, QStringLiteral("tile-0")) && pictureShown(app, QStringLiteral("tile-1")); },
      30000))
      << "the album's tiles show no pictures";
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("tileArea-0")));
  ASSERT_TRUE(waitUntil([&] { return viewerShows(app, large, false); }, 30000)) << "the viewer shows no picture";
  zoomIn(app);
  ASSERT_TRUE(waitUntil([&] { return viewerShows(app, large, true); }, 30000)) << "no sharper picture zoomed in";
  QTest::keyClick(app.window, Qt::Key_Right);
  ASSERT_TRUE(waitUntil([&] { return viewerShows(app, panorama, false); }, 30000)) << "the viewer shows no panorama";

  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("viewerCopy")));
  ASSERT_TRUE(waitUntil([&] { return app.text(QStringLiteral("toastTitle")) == "Изображение скопировано"; }, 30000));
  EXPECT_EQ(copiedImage().size(), panorama);
}

}  // namespace plimo::large_photos_test
