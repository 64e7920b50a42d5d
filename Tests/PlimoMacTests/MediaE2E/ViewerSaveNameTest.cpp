// The viewer's «Сохранить…» in the real window offers the name the chat
// gives the attachment: a video the contact sent as a file without a name
// is offered as «Файл.mp4», a photo of hers with a caption as «Фото.png»
// (its caption is no file name).

#include "../E2E/Support/AttachmentPeer.h"
#include "../E2E/Support/ContactChatTest.h"
#include "../E2E/Support/WindowApp.h"
#include "../Media/Support/MediaFixtures.h"
#include "LocalWorld/LocalWorld.h"

#include <gtest/gtest.h>

namespace plimo::viewer_save_name_test {

using namespace plimo::test;

class ViewerSaveName : public ContactChatTest {};

namespace {

// The contact's newest message of `kind` with media, once there is one.
std::optional<ChatMessage> hers(AppState& state, const ThreadID& chat, MessageKind kind) {
  std::optional<ChatMessage> found;
  for (const ChatMessage& m : state.messageState()->messages(chat))
    if (m.kind == kind && !m.isMine && m.media) found = m;
  return found;
}

}  // namespace

TEST_F(ViewerSaveName, TheSaveButtonOffersTheNameTheChatGives) {
  PLIMO_REQUIRE_ENCODERS();
  const QByteArray clip = bytesOnDisk(makeClip(folder.filePath(QStringLiteral("clip.mp4"))));
  ASSERT_FALSE(clip.isEmpty());

  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  MediaPayload photo;
  photo.mime = "image/png";
  photo.width = 360;
  photo.height = 640;
  await(world.sendContactAttachment(PayloadKind::image, LocalWorld::storyPicture(), photo, "Закат"));
  MediaPayload video;
  video.mime = "video/mp4";
  video.durationMs = 2000;
  video.width = 320;
  video.height = 180;
  await(world.sendContactAttachment(PayloadKind::file, clip, video));
  std::optional<ChatMessage> file;
  ASSERT_TRUE(stepWorldUntil(world, [&] {
    return hers(*app.state, chat, MessageKind::image) && (file = hers(*app.state, chat, MessageKind::file));
  }));

  // The video opens in the viewer; its save is offered under the chat's name.
  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (row = app.shown(QString::fromStdString("row-" + file->id.rawValue()))) && findShownItem(row, "videoPoster");
  }, 10000));
  ASSERT_TRUE(app.clickWhenStill(findShownItem(row, "videoPoster")));
  ASSERT_TRUE(app.clickWhenStill("viewerSave"));
  ASSERT_TRUE(waitUntil([&] { return app.platform.offeredSaveNames.size() == 1u; }, 10000));
  EXPECT_EQ(app.platform.offeredSaveNames[0], "Файл.mp4");

  // The photo before it, a key away.
  QTest::keyClick(app.window, Qt::Key_Left);
  ASSERT_TRUE(waitUntil([&] { return app.shown("viewerCopy") != nullptr; }, 5000)) << "no photo in the viewer";
  ASSERT_TRUE(app.clickWhenStill("viewerSave"));
  ASSERT_TRUE(waitUntil([&] { return app.platform.offeredSaveNames.size() == 2u; }, 10000));
  EXPECT_EQ(app.platform.offeredSaveNames[1], "Фото.png");
}

}  // namespace plimo::viewer_save_name_test
