// Attachments end to end in the real window against the test server: what
// the user picks in the attach menu's file panel or drops on the pane
// reaches the local contact, whose own phone fetches and decrypts it to the
// very bytes on the user's disk. A photo and a 5 MB document; forwarding the
// photo sends the same bytes again as a new blob under a new key; two photos
// go as one album; a drop of three files of which one is gone sends the other
// two in order and names the missing one; the photo shown in the viewer
// drags out of the window as a readable private copy.

#include "Support/AttachmentPeer.h"
#include "Support/ContactChatTest.h"
#include "Support/WindowApp.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "TestMain/TestPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

class AttachmentsEndToEnd : public ContactChatTest {};

namespace {

// A file of `size` random bytes, the same for the same seed.
QString writeRandomFile(const QString& path, qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(seed);
  generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_EQ(file.write(bytes), bytes.size());
  return path;
}

QString writePicture(const QString& path, QSize size, QColor color) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(color);
  EXPECT_TRUE(picture.save(path));
  return path;
}

}  // namespace

TEST_F(AttachmentsEndToEnd, APhotoAndAFileFromTheWindowReachTheContactByteForByte) {

  // What the user picks: a photo and a 5 MB document of random bytes.
  const QString photo = writePicture(folder.filePath(QStringLiteral("Закат.png")), QSize(96, 64), QColor("#3f7ae0"));
  const QString document = writeRandomFile(folder.filePath(QStringLiteral("Отчёт.pdf")), 5 * 1024 * 1024, 15);

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));

  // The attach menu's "files" entry opens the panel, which answers with both.
  app.platform.filesToChoose = {photo.toStdString(), document.toStdString()};
  ASSERT_TRUE(waitUntil([&] { return app.shown("attachButton") != nullptr; }, 5000));
  ASSERT_TRUE(app.click("attachButton"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("attach-files") != nullptr; }, 5000));
  ASSERT_TRUE(app.click("attach-files"));

  // Both arrive at the contact's phone, a picture and a document, in order.
  ASSERT_TRUE(stepWorldUntil(world, [&] { return attachmentsFromUser(world).size() >= 2; }));
  const std::vector<MessagePayload> received = attachmentsFromUser(world);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].kind, PayloadKind::image);
  EXPECT_EQ(received[0].media->mime, "image/png");
  EXPECT_EQ(received[0].media->width, 96);
  EXPECT_EQ(received[0].media->height, 64);
  EXPECT_EQ(received[1].kind, PayloadKind::file);
  EXPECT_EQ(received[1].body, "Отчёт.pdf");
  EXPECT_EQ(received[1].media->mime, "application/pdf");
  EXPECT_EQ(received[1].media->byteSize, 5 * 1024 * 1024);

  // Decrypted on her side, each is exactly what was picked.
  EXPECT_EQ(receivedContent(world, received[0]), bytesOnDisk(photo));
  EXPECT_EQ(receivedContent(world, received[1]), bytesOnDisk(document));

  // Our copies show in the chat as taken by the server.
  ASSERT_TRUE(waitUntil([&] { return sentAttachments(*app.state, chat) == 2; }, 15000));
  // The photo's bubble follows its row from the local copy to the server's
  // blob and shows the picture, not a failure.
  EXPECT_TRUE(waitUntil([&] {
    QQuickItem* picture = app.shown(QStringLiteral("picture"));
    return picture && picture->property("status").toString() == QStringLiteral("ready") &&
           picture->property("blobId").toString().toStdString() == received[0].media->id;
  }));
  app.window->grabWindow().save(outputDir() + "/e2e-attachments.png");

  // Forwarding the photo sends its bytes again, as a new blob under a new key.
  const auto messages = app.state->messageState()->messages(chat);
  const auto sentPhoto = std::find_if(messages.begin(), messages.end(),
                                      [](const ChatMessage& m) { return m.isMine && m.kind == MessageKind::image; });
  ASSERT_NE(sentPhoto, messages.end());
  app.state->sending()->forward(*sentPhoto, chat);
  ASSERT_TRUE(stepWorldUntil(world, [&] { return attachmentsFromUser(world).size() >= 3; }));
  const MessagePayload forwarded = attachmentsFromUser(world).at(2);
  EXPECT_EQ(forwarded.kind, PayloadKind::image);
  EXPECT_NE(forwarded.media->id, received[0].media->id);
  EXPECT_NE(forwarded.media->key, received[0].media->key);
  EXPECT_FALSE(forwarded.forwardedFrom);
  EXPECT_EQ(receivedContent(world, forwarded), bytesOnDisk(photo));
}

// A photo is the picture it is from the moment it is in the chat: the
// bubble of a tall photo whose upload the server refuses is as tall as the
// sent photo's (300 wide, at most 360 high), not the 225 points a photo of
// unknown size gets, which would crop it to its middle and make the bubble
// jump once the server has it; and saving it offers a name of its type.
TEST_F(AttachmentsEndToEnd, APhotoShowsInItsOwnShapeBeforeTheServerHasIt) {
  const QString photo =
      writePicture(folder.filePath(QStringLiteral("Портрет.png")), QSize(90, 160), QColor("#8ab17d"));
  server.injectFault("POST", "/v1/attachments", 413, R"({"detail":"слишком большой"})");

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  app.platform.filesToChoose = {photo.toStdString()};
  ASSERT_TRUE(waitUntil([&] { return app.shown("attachButton") != nullptr; }, 5000));
  ASSERT_TRUE(app.click("attachButton"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("attach-files") != nullptr; }, 5000));
  ASSERT_TRUE(app.click("attach-files"));

  ASSERT_TRUE(waitUntil([&] {
    for (const ChatMessage& m : app.state->messageState()->messages(chat))
      if (m.kind == MessageKind::image && m.state == DeliveryState::failed) return true;
    return false;
  }, 15000));
  // The refusal is told in the window's alert, which the user dismisses.
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("answer-ok")) != nullptr; }, 10000));
  EXPECT_EQ(app.text(QStringLiteral("alertMessage")), "Не удалось отправить: ошибка сервера 413 — слишком большой");
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("answer-ok")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("sendErrorAlertBody")) == nullptr; }, 5000));
  QQuickItem* picture = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    picture = app.shown(QStringLiteral("picture"));
    return picture && picture->property("status").toString() == QStringLiteral("ready");
  }));
  EXPECT_EQ(picture->width(), 300);
  EXPECT_EQ(picture->height(), 360);
  app.window->grabWindow().save(outputDir() + "/e2e-photo-unsent.png");

  ASSERT_TRUE(app.waitStill(picture));
  QTest::mouseClick(app.window, Qt::RightButton, Qt::NoModifier,
                    picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2)).toPoint());
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("menuItem-Сохранить фото…")));
  ASSERT_TRUE(waitUntil([&] { return !app.platform.offeredSaveNames.empty(); }, 5000));
  EXPECT_EQ(app.platform.offeredSaveNames.front(), "Фото.png");
}

TEST_F(AttachmentsEndToEnd, TwoPhotosGoAsOneAlbumAndArriveIntact) {
  // Of different sizes, so a swap in order or in bytes shows.
  const QString first = writePicture(folder.filePath(QStringLiteral("Море.png")), QSize(120, 80), QColor("#2a9d8f"));
  const QString second = writePicture(folder.filePath(QStringLiteral("Горы.png")), QSize(60, 90), QColor("#e76f51"));

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  app.platform.filesToChoose = {first.toStdString(), second.toStdString()};
  ASSERT_TRUE(waitUntil([&] { return app.shown("attachButton") != nullptr; }, 5000));
  ASSERT_TRUE(app.click("attachButton"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("attach-files") != nullptr; }, 5000));
  ASSERT_TRUE(app.click("attach-files"));

  ASSERT_TRUE(stepWorldUntil(world, [&] { return attachmentsFromUser(world).size() >= 2; }));
  const std::vector<MessagePayload> received = attachmentsFromUser(world);
  ASSERT_EQ(received.size(), 2u);
  for (const MessagePayload& photo : received) {
    EXPECT_EQ(photo.kind, PayloadKind::image);
    ASSERT_TRUE(photo.albumId);
    EXPECT_EQ(photo.albumId, received[0].albumId);
  }
  EXPECT_EQ(received[0].media->width, 120);
  EXPECT_EQ(received[1].media->width, 60);
  EXPECT_NE(received[0].media->id, received[1].media->id);
  EXPECT_NE(received[0].media->key, received[1].media->key);
  EXPECT_EQ(receivedContent(world, received[0]), bytesOnDisk(first));
  EXPECT_EQ(receivedContent(world, received[1]), bytesOnDisk(second));

  // Our side shows one album whose two tiles draw the server's pictures.
  ASSERT_TRUE(waitUntil([&] { return sentAttachments(*app.state, chat) == 2; }, 15000));
  EXPECT_TRUE(waitUntil([&] {
    for (const char* name : {"tile-0", "tile-1"}) {
      QQuickItem* tile = app.shown(QString::fromLatin1(name));
      if (!tile || tile->property("status").toString() != QStringLiteral("ready")) return false;
    }
    return true;
  }));
  app.window->grabWindow().save(outputDir() + "/e2e-album.png");
}

TEST_F(AttachmentsEndToEnd, ADropOfThreeWithOneGoneSendsTheOtherTwoInOrderAndNamesIt) {
  const QString first = writeRandomFile(folder.filePath(QStringLiteral("Договор.pdf")), 300 * 1024, 31);
  const QString gone = writeRandomFile(folder.filePath(QStringLiteral("Черновик.docx")), 4096, 32);
  const QString third = writeRandomFile(folder.filePath(QStringLiteral("notes.txt")), 2048, 33);

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  QQuickItem* area = nullptr;
  // Once the pane is laid out.
  ASSERT_TRUE(waitUntil([&] {
    area = app.shown(QStringLiteral("messageArea"));
    QQuickItem* target = app.item(QStringLiteral("paneDropTarget"));
    return area && area->width() > 0 && target && target->width() > 0;
  }, 5000));
  const QPoint point = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();

  // The middle file is moved away while it is being dragged.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(gone), QUrl::fromLocalFile(third)});
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(app.window, &enter);
  ASSERT_TRUE(enter.isAccepted());
  ASSERT_TRUE(QFile::remove(gone));
  QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(app.window, &drop);
  ASSERT_TRUE(drop.isAccepted());

  // The user is told which file could not be read.
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("toastSubtitle")) != nullptr; }));
  EXPECT_EQ(app.text(QStringLiteral("toastTitle")), "Файл не отправлен");
  EXPECT_EQ(app.text(QStringLiteral("toastSubtitle")), "Не удалось прочитать «Черновик.docx».");

  // The other two arrive, in the order they were dropped, byte for byte.
  ASSERT_TRUE(stepWorldUntil(world, [&] { return attachmentsFromUser(world).size() >= 2; }));
  // Once our side has sent all it will, she has these two and nothing more.
  ASSERT_TRUE(waitUntil([&] { return sentAttachments(*app.state, chat) == 2; }, 15000));
  await(world.step());
  const std::vector<MessagePayload> received = attachmentsFromUser(world);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].body, "Договор.pdf");
  EXPECT_EQ(received[1].body, "notes.txt");
  EXPECT_EQ(receivedContent(world, received[0]), bytesOnDisk(first));
  EXPECT_EQ(receivedContent(world, received[1]), bytesOnDisk(third));
}

TEST_F(AttachmentsEndToEnd, ThePhotoShownInTheViewerDragsOutAsAReadablePrivateCopy) {
  const QString photo = writePicture(folder.filePath(QStringLiteral("Поле.png")), QSize(200, 120), QColor("#8ab17d"));

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  app.platform.filesToChoose = {photo.toStdString()};
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("attachButton")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("attach-files")));
  ASSERT_TRUE(stepWorldUntil(world, [&] { return !attachmentsFromUser(world).empty(); }));
  const std::string blob = attachmentsFromUser(world).at(0).media->id;
  ASSERT_TRUE(waitUntil([&] { return sentAttachments(*app.state, chat) == 1; }, 15000));
  // Once the row carries the server's copy.
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* picture = app.shown(QStringLiteral("picture"));
    return picture && picture->property("status").toString() == QStringLiteral("ready") &&
           picture->property("blobId").toString().toStdString() == blob;
  }, 15000));

  // A click opens the viewer on it.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("pictureArea")));
  QQuickItem* area = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    area = app.shown(QStringLiteral("viewerPhotoArea"));
    return area && area->width() > 0 && app.shown(QStringLiteral("viewerPhoto"));
  }, 10000));
  QQuickItem* viewer = app.shown(QStringLiteral("photoViewer"));
  ASSERT_NE(viewer, nullptr);

  // A drag from the photo carries a private copy named as a photo, with the
  // picked bytes; the viewer stays open and unzoomed.
  const QPoint from = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
  QTest::mousePress(app.window, Qt::LeftButton, {}, from);
  for (int step = 1; step <= 4; ++step) QTest::mouseMove(app.window, from + QPoint(12 * step, 3 * step));
  QQuickItem* source = findItem(viewer, QStringLiteral("mediaDragSource"));
  ASSERT_NE(source, nullptr);
  const bool dragging = source->property("dragging").toBool();
  const QString url = source->property("url").toString();
  QTest::mouseRelease(app.window, Qt::LeftButton, {}, from + QPoint(48, 12));
  EXPECT_TRUE(dragging);
  const QString copy = QUrl(url).toLocalFile();
  ASSERT_FALSE(copy.isEmpty()) << url.toStdString();
  EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("Фото.png"));
  EXPECT_TRUE(copy.startsWith(MediaExport::standardFolder() + QLatin1Char('/')));
  EXPECT_EQ(bytesOnDisk(copy), bytesOnDisk(photo));
  EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
  // Once the drag has ended, the viewer is still there.
  EXPECT_TRUE(waitUntil([&] { return !source->property("dragging").toBool(); }, 5000));
  drainPostedEvents();
  EXPECT_NE(app.shown(QStringLiteral("photoViewer")), nullptr);
  EXPECT_EQ(app.state->navigation()->viewerMessage().has_value(), true);
  EXPECT_EQ(app.shown(QStringLiteral("viewerPhoto"))->scale(), 1);
}
