// The channel composer of the real window, for the channel's owner against
// the test server: a picture file dropped on the channel shows as its
// thumbnail in the composer's strip, decoded through the shared thumbnail
// cache and drawn with rounded corners; a dropped document shows as a chip.

#include "Support/WindowApp.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Views/Media/LocalThumbnail.h"
#include "TestMain/TestPaths.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

TEST(ChannelComposerPreview, ADroppedPictureShowsItsThumbnailFromTheSharedCache) {
  TestServer server;
  const TestDevice owner = server.createAccount("owner-user");
  server.hook("POST", QStringLiteral("/test/channels"),
              Json{{"channel_id", "news"}, {"name", "Новости"}, {"owner_user_id", owner.userId}});
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-XXXXXX"));
  // A wide picture: red on the left half, blue on the right.
  const QString photo = folder.filePath(QStringLiteral("Флаг.png"));
  QImage picture(400, 200, QImage::Format_RGB32);
  picture.fill(QColor("#d62828"));
  for (int y = 0; y < 200; ++y)
    for (int x = 200; x < 400; ++x) picture.setPixelColor(x, y, QColor("#1d4ed8"));
  ASSERT_TRUE(picture.save(photo));
  const QString document = folder.filePath(QStringLiteral("План.txt"));
  {
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("план");
  }

  WindowApp app(server, folder, owner);
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("row-channel:news")));
  QQuickItem* composer = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (composer = app.shown(QStringLiteral("channelComposer"))) != nullptr; }, 15000));

  // Both files dropped on the channel, as a file manager drops them.
  const QPoint at = composer->mapToScene(QPointF(composer->width() / 2, -120)).toPoint();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(photo), QUrl::fromLocalFile(document)});
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(app.window, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(app.window, &move);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(app.window, &drop);
  ASSERT_TRUE(drop.isAccepted());

  // The picture's tile fills with the picture from its centre: red left of
  // the middle, blue right of it; its corners stay the field's.
  LocalThumbnail* thumbnail = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    thumbnail = qobject_cast<LocalThumbnail*>(app.shown(QStringLiteral("fileThumbnail")));
    return thumbnail && thumbnail->ready();
  }, 10000));
  EXPECT_EQ(thumbnail->width(), 64);
  // Decoded once into the shared cache, at the preview's size.
  EXPECT_EQ(Thumbnails::cached(Thumbnails::localKey(thumbnail->path(), 160)).size(), QSize(160, 80));
  EXPECT_NE(app.shown(QStringLiteral("fileChip")), nullptr);
  spin(300);
  const QImage shown = app.window->grabWindow();
  const QPoint origin = thumbnail->mapToScene(QPointF(0, 0)).toPoint();
  const QColor left = shown.pixelColor(origin + QPoint(20, 32));
  const QColor right = shown.pixelColor(origin + QPoint(44, 32));
  EXPECT_GT(left.red(), 180) << left.name().toStdString();
  EXPECT_LT(left.blue(), 90) << left.name().toStdString();
  EXPECT_GT(right.blue(), 180) << right.name().toStdString();
  EXPECT_LT(right.red(), 90) << right.name().toStdString();
  const QColor corner = shown.pixelColor(origin + QPoint(0, 0));
  EXPECT_FALSE(corner.red() > 180 && corner.blue() < 90) << "the corner is rounded off";
  shown.save(outputDir() + "/e2e-channel-composer-preview.png");
}
