// A custom emoji from one of the user's emoji packs, picked in the sticker
// panel of the real window, shows in the composer's draft as its sticker
// over an empty place, as the sent bubble shows it; the text keeps its
// characters, goes to the contact as typed, and a Backspace takes the
// sticker away with the emoji.

#include "Support/AttachmentPeer.h"
#include "Support/WindowApp.h"
#include "LocalWorld/LocalWorld.h"
#include "PhoneDouble/PhoneDouble.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoModels/Stickers.h"
#include "TestMain/TestPaths.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

constexpr const char* kPackId = "e3000000-0000-4000-8000-0000000000e0";
const std::vector<std::string> kEmojiIds = {"e3000000-0000-4000-8000-000000000001",
                                            "e3000000-0000-4000-8000-000000000002"};

// A filled square of one colour: the art of one custom emoji.
std::string squareArt(const QColor& colour) {
  QImage picture(96, 96, QImage::Format_ARGB32_Premultiplied);
  picture.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

void typeText(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The stickers shown over the composer's draft.
QList<QQuickItem*> draftStickers(const WindowApp& app) {
  QList<QQuickItem*> found;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName() == QLatin1String("composerPackEmojiSticker")) found.append(item);
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  if (QQuickItem* input = app.shown(QStringLiteral("composerText"))) visit(input);
  return found;
}

}  // namespace

TEST(ComposerPackEmoji, APickedCustomEmojiShowsAsItsStickerInTheDraftAndGoesOutAsText) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  server.hook("POST", QStringLiteral("/test/sticker-packs"),
              nlohmann::json{{"pack_id", kPackId},
                             {"kind", "emoji"},
                             {"title", "Квадраты"},
                             {"stickers", nlohmann::json::array({
                                              {{"sticker_id", kEmojiIds[0]}, {"emoji", "🟧"}, {"mime", "image/png"},
                                               {"file_b64", squareArt(QColor("#f4a259"))}},
                                              {{"sticker_id", kEmojiIds[1]}, {"emoji", "🟦"}, {"mime", "image/png"},
                                               {"file_b64", squareArt(QColor("#3f7ae0"))}},
                                          })}});
  // The pack was added on the user's phone; the computer finds it among his.
  PhoneDouble phone(server, server.createDevice(world.people().userId, nlohmann::json{{"is_companion", false}}));
  await(phone.api().addStickerPack(kPackId));

  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-XXXXXX"));
  const ThreadID chat("peer:" + world.people().contactId);
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));

  QQuickItem* input = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (input = app.shown(QStringLiteral("composerText"))) != nullptr; }, 5000));
  app.window->requestActivate();
  input->forceActiveFocus();
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 2000));
  typeText(app.window, QStringLiteral("Вот "));

  // The panel shows the pack; a click on its second emoji types it at the
  // caret and leaves the panel open.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("stickerButton")));
  QQuickItem* cell = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* grid = app.shown(QStringLiteral("stickerGrid"));
    if (!grid) return false;
    cell = nullptr;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (item->isVisible() && item->objectName() == QLatin1String("stickerCell") &&
          item->property("index").toInt() == 1)
        cell = item;
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(grid);
    return cell != nullptr;
  }, 10000));
  ASSERT_TRUE(app.clickWhenStill(cell));
  const std::string emoji = PackEmoji::encode(kEmojiIds[1], std::string("🟦"));
  ASSERT_TRUE(waitUntil([&] { return input->property("text").toString().toStdString() == "Вот " + emoji; }, 5000));
  EXPECT_NE(app.shown(QStringLiteral("stickerPanel")), nullptr);

  // The draft shows the sticker, 19 points square, over the emoji's place
  // after the typed word and inside the field.
  QList<QQuickItem*> stickers;
  ASSERT_TRUE(waitUntil([&] { return (stickers = draftStickers(app)).size() == 1; }, 5000));
  QQuickItem* sticker = stickers.first();
  EXPECT_EQ(sticker->property("stickerId").toString().toStdString(), kEmojiIds[1]);
  EXPECT_EQ(sticker->width(), 19);
  EXPECT_EQ(sticker->height(), 19);
  const QRectF box = sticker->mapRectToItem(input, QRectF(0, 0, sticker->width(), sticker->height()));
  EXPECT_GT(box.left(), 20) << "after «Вот »";
  EXPECT_GE(box.top(), 0);
  EXPECT_LE(box.bottom(), input->height());
  // Text typed after it starts past the place, not under the sticker.
  typeText(app.window, QStringLiteral("!"));
  ASSERT_TRUE(waitUntil([&] { return input->property("text").toString().endsWith(QStringLiteral("!")); }, 2000));
  QRectF caret;
  QMetaObject::invokeMethod(input, "positionToRectangle", Q_RETURN_ARG(QRectF, caret),
                            Q_ARG(int, int(input->property("length").toInt()) - 1));
  EXPECT_GE(caret.left(), box.right() - 2);
  spin(300);
  app.window->grabWindow().save(outputDir() + "/e2e-composer-pack-emoji.png");

  // Backspace takes the "!" and then the whole emoji, and its sticker.
  QTest::keyClick(app.window, Qt::Key_Backspace);
  QTest::keyClick(app.window, Qt::Key_Backspace);
  ASSERT_TRUE(waitUntil([&] { return input->property("text").toString() == QStringLiteral("Вот "); }, 2000));
  EXPECT_TRUE(waitUntil([&] { return draftStickers(app).isEmpty(); }, 2000));

  // Picked again and sent: the contact gets the text with the emoji's
  // characters, and the sent bubble draws the same sticker.
  ASSERT_TRUE(app.clickWhenStill(cell));
  ASSERT_TRUE(waitUntil([&] { return draftStickers(app).size() == 1; }, 5000));
  input->forceActiveFocus();
  QTest::keyClick(app.window, Qt::Key_Return);
  ASSERT_TRUE(stepWorldUntil(world, [&] {
    const auto texts = world.textsFromUser();
    return std::find(texts.begin(), texts.end(), "Вот " + emoji) != texts.end();
  }));
  EXPECT_TRUE(waitUntil([&] { return draftStickers(app).isEmpty(); }, 5000)) << "the sent draft is cleared";
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("packEmojiSticker")) != nullptr; }, 5000));
}
