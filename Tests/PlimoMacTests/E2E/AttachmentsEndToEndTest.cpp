// Attachments end to end in the real window against the test server: a photo
// and a 5 MB document picked in the attach menu's file panel reach the local
// contact, whose own phone fetches and decrypts them to the very bytes that
// were picked; forwarding the photo sends the same bytes again as a new blob
// under a new key.

#include "Support/WindowApp.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

bool stepWorldUntil(LocalWorld& world, const std::function<bool()>& condition, int turns = 80) {
  for (int i = 0; i < turns; ++i) {
    if (condition()) return true;
    await(world.step());
    spin(150);
  }
  return condition();
}

QByteArray pickedFileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray receivedBytes(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

std::vector<MessagePayload> attachmentsFromUser(const LocalWorld& world) {
  std::vector<MessagePayload> found;
  for (const MessagePayload& payload : world.payloadsFromUser())
    if (payload.media) found.push_back(payload);
  return found;
}

}  // namespace

TEST(AttachmentsEndToEnd, APhotoAndAFileFromTheWindowReachTheContactByteForByte) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-XXXXXX"));
  const ThreadID chat("peer:" + world.people().contactId);

  // What the user picks: a photo and a 5 MB document of random bytes.
  const QString photo = folder.filePath(QStringLiteral("Закат.png"));
  QImage picture(96, 64, QImage::Format_RGB32);
  picture.fill(QColor("#3f7ae0"));
  ASSERT_TRUE(picture.save(photo));
  const QString document = folder.filePath(QStringLiteral("Отчёт.pdf"));
  {
    QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(15);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  WindowApp app(server, folder, computer);
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  ASSERT_TRUE(waitUntil([&] { return app.window->isExposed() && app.state->api() != nullptr; }, 15000));
  ASSERT_TRUE(waitUntil([&] { return app.item("sidebar") != nullptr; }, 15000));
  app.state->openChat(RosterEntryDTO{.peer_user_id = world.people().contactId,
                                     .display_name = world.people().contactName});
  ASSERT_EQ(app.state->selectedThreadID(), chat);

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
  EXPECT_EQ(receivedBytes(await(world.attachmentContent(*received[0].media))), pickedFileBytes(photo));
  EXPECT_EQ(receivedBytes(await(world.attachmentContent(*received[1].media))), pickedFileBytes(document));

  // Our copies show in the chat as taken by the server.
  ASSERT_TRUE(waitUntil([&] {
    const auto messages = app.state->messages(chat);
    return std::count_if(messages.begin(), messages.end(), [](const ChatMessage& m) {
             return m.isMine && m.media && m.state != DeliveryState::sending && m.state != DeliveryState::failed;
           }) == 2;
  }, 15000));
  // The photo's bubble follows its row from the local copy to the server's
  // blob and shows the picture, not a failure.
  EXPECT_TRUE(waitUntil([&] {
    QQuickItem* picture = app.shown(QStringLiteral("picture"));
    return picture && picture->property("status").toString() == QStringLiteral("ready");
  }));
  app.window->grabWindow().save(outputDir() + "/e2e-attachments.png");

  // Forwarding the photo sends its bytes again, as a new blob under a new key.
  const auto messages = app.state->messages(chat);
  const auto sentPhoto = std::find_if(messages.begin(), messages.end(),
                                      [](const ChatMessage& m) { return m.isMine && m.kind == MessageKind::image; });
  ASSERT_NE(sentPhoto, messages.end());
  app.state->forward(*sentPhoto, chat);
  ASSERT_TRUE(stepWorldUntil(world, [&] { return attachmentsFromUser(world).size() >= 3; }));
  const MessagePayload forwarded = attachmentsFromUser(world).at(2);
  EXPECT_EQ(forwarded.kind, PayloadKind::image);
  EXPECT_NE(forwarded.media->id, received[0].media->id);
  EXPECT_NE(forwarded.media->key, received[0].media->key);
  EXPECT_FALSE(forwarded.forwardedFrom);
  EXPECT_EQ(receivedBytes(await(world.attachmentContent(*forwarded.media))), pickedFileBytes(photo));
}
