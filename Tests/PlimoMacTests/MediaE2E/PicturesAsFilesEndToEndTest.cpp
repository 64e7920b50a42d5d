// Pictures whose decode would pass the decode bound, in the real window
// against the test server. The pictures are small files of every format
// whose headers claim huge sizes (UI/Support/PictureBomb.h), made at test
// time:
// - picked in the attach panel, each goes to the contact as a file message
//   under its name, and a baseline JPEG of the same claim, which decodes
//   straight to the size shown, still goes as a photo;
// - received from the contact as a photo, the picture is a file bubble to
//   save or open, and is never decoded;
// - «Копировать изображение» says it is copying until it has copied, a
//   second copy asked meanwhile is ignored, and what is copied keeps to the
//   bound.

#include "../E2E/Support/AttachmentPeer.h"
#include "../E2E/Support/ContactChatTest.h"
#include "../E2E/Support/WindowApp.h"
#include "../UI/Support/PictureBomb.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "TestMain/TestPaths.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <set>

namespace plimo::pictures_as_files_test {

using namespace plimo::test;

class PicturesAsFiles : public ContactChatTest {};

namespace {

QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
  const QString path = folder.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

}  // namespace

TEST_F(PicturesAsFiles, PicturesTooLargeToDecodeGoAsFilesAndAPhotoOfTheSameClaimAsAPhoto) {
  struct Picked {
    QString name;
    QByteArray bytes;
  };
  const std::vector<Picked> picked{
      {QStringLiteral("Прогрессивный.jpg"), jpegClaiming(20000, 20000, true)},
      {QStringLiteral("Схема.png"), pngClaiming(20000, 20000)},
      {QStringLiteral("Наклейка.webp"), webpClaiming(16383, 16383)},
      {QStringLiteral("Скан.tif"), tiffClaiming(20000, 20000)},
      {QStringLiteral("Анимация.gif"), gifClaiming(16000, 16000)},
      {QStringLiteral("Рисунок.bmp"), bmpClaiming(16000, 16000)},
      {QStringLiteral("Фото.jpg"), jpegClaiming(20000, 20000)},
  };
  std::vector<std::string> paths;
  for (const Picked& p : picked) {
    ASSERT_FALSE(p.bytes.isEmpty()) << p.name.toStdString();
    paths.push_back(writeFile(folder, p.name, p.bytes).toStdString());
  }

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  app.platform.filesToChoose = paths;
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("attachButton")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("attach-files")));

  ASSERT_TRUE(stepWorldUntil(world, [&] { return attachmentsFromUser(world).size() >= picked.size(); },
                             std::chrono::seconds(90)));
  const std::vector<MessagePayload> sent = attachmentsFromUser(world);
  ASSERT_EQ(sent.size(), picked.size());
  std::set<std::string> files;
  for (const MessagePayload& payload : sent) {
    if (payload.kind == PayloadKind::image) {
      // The baseline JPEG: a photo, with the size it claims.
      EXPECT_EQ(payload.media->width, 20000);
      EXPECT_EQ(payload.media->mime, "image/jpeg");
      continue;
    }
    EXPECT_EQ(payload.kind, PayloadKind::file);
    EXPECT_FALSE(payload.albumId) << payload.body;
    files.insert(payload.body);
  }
  std::set<std::string> expected;
  for (std::size_t i = 0; i + 1 < picked.size(); ++i) expected.insert(picked[i].name.toStdString());
  EXPECT_EQ(files, expected);
}

TEST_F(PicturesAsFiles, AReceivedPictureTooLargeToDecodeIsAFileToSaveOrOpenAndIsNeverDecoded) {
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  MediaPayload facts;
  facts.mime = "image/png";
  facts.width = 20000;
  facts.height = 20000;
  await(world.sendContactAttachment(PayloadKind::image, pngClaiming(20000, 20000), facts));

  // Her photo is a file bubble: its name, its save button.
  ASSERT_TRUE(stepWorldUntil(world, [&] { return app.shown(QStringLiteral("fileName")) != nullptr; }))
      << "no file bubble";
  EXPECT_EQ(app.text(QStringLiteral("fileName")), "Фото.png");
  EXPECT_EQ(app.shown(QStringLiteral("picture")), nullptr);
  const std::vector<ChatMessage> messages = app.state->messageState()->messages(chat);
  ASSERT_FALSE(messages.empty());
  ASSERT_TRUE(messages.back().media);
  EXPECT_TRUE(Thumbnails::cachedImage(*messages.back().media, 1280).isNull()) << "decoded";

  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("saveButton")));
  ASSERT_TRUE(waitUntil([&] { return !app.platform.offeredSaveNames.empty(); }, 10000));
  EXPECT_EQ(app.platform.offeredSaveNames.front(), "Фото.png");

  // A click on the bubble opens a copy of it with the desktop's application.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("fileName")));
  ASSERT_TRUE(waitUntil([&] { return !app.platform.openedURLs.empty(); }, 10000));
  QFile opened(QUrl(QString::fromStdString(app.platform.openedURLs.front())).toLocalFile());
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  EXPECT_EQ(opened.readAll(), pngClaiming(20000, 20000));
  app.window->grabWindow().save(outputDir() + QStringLiteral("/e2e-picture-as-file.png"));
}

TEST_F(PicturesAsFiles, ACopySaysItIsCopyingAndASecondCopyMeanwhileIsIgnored) {
  // Every test server numbers its blobs alike: a readable copy that an
  // earlier test exported under this blob and name would be copied instead.
  QDir(MediaExport::standardFolder()).removeRecursively();
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  MediaPayload facts;
  facts.mime = "image/jpeg";
  facts.width = 20000;
  facts.height = 20000;
  await(world.sendContactAttachment(PayloadKind::image, jpegClaiming(20000, 20000), facts));
  ASSERT_TRUE(stepWorldUntil(world, [&] {
    QQuickItem* picture = app.shown(QStringLiteral("picture"));
    return picture && picture->property("status").toString() == QStringLiteral("ready");
  })) << "the bubble shows no picture";
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("picture")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("viewerCopy")) != nullptr; }, 10000));

  std::vector<std::string> toasts;
  QObject::connect(app.state->navigation(), &NavigationState::toastChanged, app.window, [&] {
    if (const auto& toast = app.state->navigation()->toast()) toasts.push_back(toast->title);
  });
  QGuiApplication::clipboard()->setText(QStringLiteral("до"));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("viewerCopy")));
  ASSERT_TRUE(waitUntil([&] { return app.text(QStringLiteral("toastTitle")) == "Копирование изображения…"; }, 10000));
  // ⌘C while the copy runs.
  QTest::keyClick(app.window, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return app.text(QStringLiteral("toastTitle")) == "Изображение скопировано"; }, 60000));
  // Whatever the second copy would have started has ended by now.
  QThreadPool::globalInstance()->waitForDone();
  drainPostedEvents();
  EXPECT_EQ(toasts, (std::vector<std::string>{"Копирование изображения…", "Изображение скопировано"}));

  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(copied && copied->hasImage());
  const QImage image = copied->imageData().value<QImage>();
  EXPECT_EQ(image.width(), image.height());
  EXPECT_LE(std::int64_t{image.width()} * image.height() * 4, PictureDecode::kDecodeBound)
      << image.width() << " × " << image.height();
}

}  // namespace plimo::pictures_as_files_test
