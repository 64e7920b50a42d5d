// Sticker views: the tile's texts and sizes, the big-emoji items, the layer
// that loads and plays frames, and the tile on the live QML (clicks that open
// the pack, animation only while on screen).

#include "Harness/Await.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Stickers/StickerLayerView.h"
#include "PlimoMac/Views/Stickers/StickerViews.h"
#include "PlimoModels/Stickers.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QQmlProperty>
#include <QTest>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Items by the visual tree: list delegates need not be QObject children.
template <class T = QQuickItem>
T* child(QQuickItem* root, const char* name = nullptr) {
  // The walk is depth first in childItems() order and does not test the root itself, so
  // child<StickerLayerView>(tile) looks only at what lies inside the tile. Without a name, the
  // first item of type T wins.
  for (QQuickItem* item : root->childItems()) {
    if (auto* found = qobject_cast<T*>(item); found && (!name || item->objectName() == QString::fromUtf8(name)))
      return found;
    // T has to be spelled out, because it can't be deduced from the arguments: a bare child(item,
    // name) would fall back to QQuickItem and lose the type being searched for.
    if (T* deeper = child<T>(item, name)) return deeper;
  }
  return nullptr;
}

// Three frames of different colours, put into the memory cache as the art of
// `id` at `pixel`, so views show it without a download.
void cacheAnimated(const std::string& id, int pixel) {
  // Frames and delays are pushed in pairs, so a frame and its delay share an index and the two
  // lists stay equally long.
  auto art = std::make_shared<StickerArt>();
  for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
    QImage frame(pixel, pixel, QImage::Format_ARGB32_Premultiplied);
    frame.fill(colour);
    art->frames.push_back(frame);
    art->delays.push_back(0.05);
  }
  // The key is made from the id and the pixel size together, so a view finds this art only when it
  // asks for the same size. The tests cache at 200 because a 168-point view on a screen of scale 1
  // picks that size.
  StickerFiles::storeInCache(StickerFiles::cacheKey(id, pixel), art);
}

const std::string kAnimated = "5717c4e2-0003-4000-8000-000000000001";

}  // namespace

TEST(StickerTileTexts, FallbackLabelTooltipAndSide) {
  struct Case {
    const char* text;
    const char* emoji;
  };
  // The emoji is whatever stands before the first line break. Without a break, or with nothing
  // before it, the result is empty; the joined family comes back whole, and the third line of its
  // text is ignored.
  const Case cases[] = {
      {"😻\nhttps://x/v1/stickers/files/a", "😻"},
      {"no line break", ""},
      {"\nhttps://x/v1/stickers/files/a", ""},
      {"👨‍👩‍👧\nlink\nmore", "👨‍👩‍👧"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StickerViews::tileEmoji(QString::fromUtf8(c.text)), QString::fromUtf8(c.emoji)) << c.text;
    // With no emoji the label still ends in the space after the word, so the expected text is the
    // bare prefix and not a trimmed one.
    EXPECT_EQ(StickerViews::tileLabel(QString::fromUtf8(c.text)), QStringLiteral("Стикер ") + QString::fromUtf8(c.emoji));
  }
  // The tooltip depends on having a pack to open: an empty pack id gives an empty tooltip.
  EXPECT_EQ(StickerViews::tileTooltip(QStringLiteral("9ac4")), QStringLiteral("Открыть набор"));
  EXPECT_EQ(StickerViews::tileTooltip(QString()), QString());
  EXPECT_EQ(StickerViews::tileSide(true), 96);
  EXPECT_EQ(StickerViews::tileSide(false), 168);
  EXPECT_EQ(StickerViews::standaloneOpacity(QStringLiteral("failed")), 0.75);
  for (const char* state : {"sending", "sent", "delivered", "read"})
    EXPECT_EQ(StickerViews::standaloneOpacity(QString::fromUtf8(state)), 1.0) << state;
}

TEST(BigEmojiItems, OneItemPerCharacterWithCustomEmojiAsStickers) {
  const std::string first = "5717c4e2-0003-4000-8000-0000000000a1", second = "5717c4e2-0003-4000-8000-0000000000a2";
  // The middle character is a thumb plus a skin tone, two code points that must stay one item. The
  // last emoji is encoded without a fallback.
  const QString custom = QString::fromStdString(PackEmoji::encode(first, "🦊") + "👍🏽" +
                                                PackEmoji::encode(second, std::nullopt));
  // The spaces and line breaks on both sides must not become items, so exactly three are left.
  const QVariantList three = StickerViews::bigEmojiItems(QStringLiteral(" \n") + custom + QStringLiteral("\n "));
  ASSERT_EQ(three.size(), 3);
  // Dashes are removed from both sides, so the comparison holds whether the id comes back with or
  // without them.
  EXPECT_EQ(three[0].toMap()[QStringLiteral("stickerId")].toString().remove(QLatin1Char('-')),
            QString::fromStdString(first).remove(QLatin1Char('-')));
  EXPECT_EQ(three[0].toMap()[QStringLiteral("fallback")].toString(), QStringLiteral("🦊"));
  // An ordinary emoji has an empty stickerId and carries its characters in "text"; a custom one
  // has its id and a "fallback".
  EXPECT_EQ(three[1].toMap()[QStringLiteral("stickerId")].toString(), QString());
  EXPECT_EQ(three[1].toMap()[QStringLiteral("text")].toString(), QStringLiteral("👍🏽"));
  EXPECT_FALSE(three[2].toMap()[QStringLiteral("stickerId")].toString().isEmpty());
  EXPECT_EQ(StickerViews::bigEmojiStickerSide(46), 46 * 1.15);

  EXPECT_EQ(StickerViews::bigEmojiItems(QStringLiteral("🔥")).size(), 1);
  // Nine code points make two items: four people held together by three joiners, then a flag built
  // from two regional letters.
  EXPECT_EQ(StickerViews::bigEmojiItems(QStringLiteral("👨‍👩‍👧‍👦🇷🇺")).size(), 2);
  EXPECT_TRUE(StickerViews::bigEmojiItems(QStringLiteral(" \n\t")).isEmpty());
}

TEST(StickerLayer, PixelSizeCoversTheLongerSideOnScreen) {
  // Side times scale picks the smallest of 64, 200 and 384 that is not below it. So 32 × 2 = 64
  // still fits 64, 65 moves up to 200, 168 × 2 = 336 takes 384, and 500 is held at 384, the
  // largest size.
  const std::tuple<double, double, int> cases[] = {
      {32, 2, 64}, {64, 1, 64}, {65, 1, 200}, {96, 2, 200}, {100, 2, 200}, {168, 1, 200}, {168, 2, 384}, {500, 1, 384},
  };
  for (const auto& [side, scale, pixel] : cases) EXPECT_EQ(StickerLayerView::pixelBucket(side, scale), pixel) << side << "×" << scale;
}

TEST(StickerLayer, ShowsCachedArtAndReplacesItOnlyForAnotherId) {
  // The art has to be in the cache before show() is called, because the frame count is checked
  // right after it with no waiting.
  cacheAnimated(kAnimated, 200);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nimport Plimo\nItem { implicitWidth: 200; implicitHeight: 200\n"
                                            "  StickerLayerView { objectName: \"layer\"; width: 168; height: 168 } }"),
                             QStringLiteral("sticker-layer"), false);
  ASSERT_NE(shown.item, nullptr);
  auto* layer = child<StickerLayerView>(shown.item, "layer");
  ASSERT_NE(layer, nullptr);

  layer->show(QString::fromStdString(kAnimated), QStringLiteral("🐱"));
  EXPECT_EQ(layer->pixelSize(), 200);  // 168 points on a screen of scale 1
  EXPECT_EQ(layer->frameCount(), 3);
  EXPECT_TRUE(layer->animating());
  // The index returns to 0 on each pass through the three frames, so the test polls for a moment
  // when it is something else.
  EXPECT_TRUE(waitUntil([&] { return layer->frameIndex() != 0; }, 3000));

  // The same id with another fallback changes nothing.
  layer->show(QString::fromStdString(kAnimated), QStringLiteral("🐶"));
  EXPECT_EQ(layer->frameCount(), 3);
  // Another id clears the picture before its own art arrives (here: never).
  layer->show(QStringLiteral("5717c4e2-0003-4000-8000-00000000ffff"), QString());
  // Checked straight after show(): the old frames must be gone at once, so that one sticker's
  // picture does not stand under another's id.
  EXPECT_EQ(layer->frameCount(), 0);
  EXPECT_FALSE(layer->animating());

  // Stopped, or with motion reduced, only the first frame is shown.
  layer->show(QString::fromStdString(kAnimated), QString());
  // play() after setPlaying(false) must not start the animation: the call asks for motion, but the
  // playing flag and the reduced-motion flag both have to permit it.
  layer->setPlaying(false);
  layer->play();
  EXPECT_FALSE(layer->animating());
  EXPECT_EQ(layer->frameIndex(), 0);
  layer->setPlaying(true);
  // This flag is static, shared by the layers of the whole process. It is set back below,
  // otherwise tests that run later would find their layers standing still.
  StickerLayerView::setReduceMotion(true);
  layer->play();
  EXPECT_FALSE(layer->animating());
  StickerLayerView::setReduceMotion(false);
  layer->play();
  EXPECT_TRUE(layer->animating());
}

TEST(StickerTile, AClickOpensThePackAsWritten) {
  QmlSnapshot snapshot;
  // In the raw string "\n" reaches QML as an escape, and QML turns it into the line break that
  // separates the emoji from the link. The second tile has neither a break nor a pack.
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      Row {
          StickerTile { objectName: "withPack"; stickerId: "5717c4e2-0003-4000-8000-000000000002"; packId: "9AC4-Pack"; text: "🦊\nlink" }
          StickerTile { objectName: "noPack"; stickerId: "5717c4e2-0003-4000-8000-000000000003"; isEmoji: true; text: "link" }
      })"),
                             QStringLiteral("sticker-tiles"), false);
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* withPack = child(shown.item, "withPack");
  QQuickItem* noPack = child(shown.item, "noPack");
  ASSERT_TRUE(withPack && noPack);
  EXPECT_EQ(withPack->size(), QSizeF(168, 168));
  EXPECT_EQ(noPack->size(), QSizeF(96, 96));

  StickerLibrary& library = StickerLibrary::shared();
  // The library is shared by the process, so a sheet left open from before is cleared first, and
  // the one opened here is cleared at the end.
  library.setPackSheet(std::nullopt);
  // The click lands 2 points in from the top right corner, at (166, 2) in the 168-point tile, so
  // the tile must take clicks right up to its edges and not just on the picture.
  const auto clickOn = [&](QQuickItem* item) {
    QTest::mouseClick(shown.window.get(), Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() - 2, 2)).toPoint());
  };
  // The tile without a pack goes first: after the other click a sheet is set, and this check could
  // no longer tell who opened it.
  clickOn(noPack);
  EXPECT_FALSE(library.packSheet().has_value());
  clickOn(withPack);
  ASSERT_TRUE(library.packSheet().has_value());
  // The id must arrive with its capitals and dashes unchanged.
  EXPECT_EQ(library.packSheet()->id, "9AC4-Pack");
  library.setPackSheet(std::nullopt);
}

TEST(StickerTile, AnimatesOnlyWhileInViewAndRestartsFromTheFirstFrame) {
  cacheAnimated(kAnimated, 200);
  QmlSnapshot snapshot;
  // Twelve rows of 180 make 2160 points, enough to scroll to 1500. Row 0 then ends 1320 points
  // above the view, inside the 2000-point buffer, so the tile and layer pointers taken below stay
  // valid.
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      ListView {
          objectName: "list"
          width: 200; height: 200
          clip: true
          cacheBuffer: 2000
          model: 12
          delegate: Item {
              width: 200; height: 180
              StickerTile { objectName: "tile" + index; stickerId: "%1"; text: "🦊\nlink" }
          }
      })").arg(QString::fromStdString(kAnimated)),
                             QStringLiteral("sticker-list"), false, {}, QSize(200, 200));
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* tile = child(shown.item, "tile0");
  ASSERT_NE(tile, nullptr);
  auto* layer = child<StickerLayerView>(tile);
  ASSERT_NE(layer, nullptr);
  // Waiting for an index above 0 gives the later checks their meaning: a 0 after scrolling is then
  // a real reset and not an animation that had yet to start.
  ASSERT_TRUE(waitUntil([&] { return layer->animating() && layer->frameIndex() > 0; }, 3000));

  // Scrolled far away (the delegate stays alive in the cache buffer).
  auto* list = shown.item;
  list->setProperty("contentY", 1500);
  // The tile's "shown" changes some time after the scroll, so it is waited for. The layer must
  // already be stopped and rewound by then.
  EXPECT_TRUE(waitUntil([&] { return !tile->property("shown").toBool(); }, 3000));
  EXPECT_FALSE(layer->animating());
  EXPECT_EQ(layer->frameIndex(), 0);

  list->setProperty("contentY", 0);
  EXPECT_TRUE(waitUntil([&] { return tile->property("shown").toBool(); }, 3000));
  EXPECT_TRUE(layer->animating());
  // Read as soon as the wait ends, while the first frame is still within its 0.05 delay.
  EXPECT_EQ(layer->frameIndex(), 0);
}

TEST(StandaloneMessage, OwnMessagesSitAtTheTrailingEdgeAndFailedOnesAreDimmed) {
  QmlSnapshot snapshot;
  // Only the first message has isMine and a quote, and its quote is too long for one line of 240
  // points, which puts the width limit to the test.
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      Column {
          width: 400
          StandaloneMessage {
              objectName: "mine"; width: 400; isMine: true; deliveryState: "failed"
              quote: Component { Text { text: "Ответ на очень длинное сообщение, которое не помещается в двести сорок точек"; textFormat: Text.PlainText } }
              content: Component { BigEmojiLine { text: "🔥"; size: 72 } }
              meta: Component { Text { text: "16:00"; color: "white"; textFormat: Text.PlainText } }
          }
          StandaloneMessage {
              objectName: "theirs"; width: 400; deliveryState: "sent"
              content: Component { BigEmojiLine { text: "🔥🇷🇺"; size: 56 } }
              meta: Component { Text { text: "16:01"; color: "white"; textFormat: Text.PlainText } }
          }
      })"),
                             QStringLiteral("standalone-messages"), false);
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* mine = child(shown.item, "mine");
  QQuickItem* theirs = child(shown.item, "theirs");
  ASSERT_TRUE(mine && theirs);
  EXPECT_EQ(mine->opacity(), 0.75);
  EXPECT_EQ(theirs->opacity(), 1.0);

  // These are the direct visual children in order. The quote box comes first and keeps that place,
  // hidden, in a message without a quote, so index 0 is valid for both.
  const auto parts = [](QQuickItem* message) { return message->childItems(); };
  for (QQuickItem* part : parts(mine)) {
    if (!part->isVisible()) continue;
    EXPECT_NEAR(part->x() + part->width(), 400, 0.5);  // trailing edge
  }
  const QQuickItem* quoteBox = parts(mine)[0];
  // The quote may take 240 points, and its box 12 more around it.
  EXPECT_LE(quoteBox->width(), 240 + 12);
  for (QQuickItem* part : parts(theirs)) {
    if (part->isVisible()) {
      EXPECT_EQ(part->x(), 0);
    }
  }
  EXPECT_FALSE(parts(theirs)[0]->isVisible());  // no quote
  const QImage picture = shown.window->grabWindow();
  EXPECT_TRUE(picture.save(outputDir() + QStringLiteral("/standalone-messages-shown-light.png")));
}

TEST(PostBody, AStickerMessageBecomesATileAndAnyOtherTextStaysText) {
  const std::string sticker = "5717c4e2-0003-4000-8000-000000000004", pack = "9ac40000-0000-4000-8000-000000000001";
  const QString stickerText =
      QString::fromStdString(StickerMessage::build(sticker, "😻", pack, false, StickerFiles::origin()));
  const QString emojiPackText =
      QString::fromStdString(StickerMessage::build(sticker, "⭐️", pack, true, StickerFiles::origin()));
  // A round trip: what build() wrote must be read back with the same sticker id, pack id and kind.
  const QVariantMap found = StickerViews::postSticker(stickerText);
  EXPECT_EQ(found[QStringLiteral("stickerId")].toString().toStdString(), sticker);
  EXPECT_EQ(found[QStringLiteral("packId")].toString().toStdString(), pack);
  EXPECT_FALSE(found[QStringLiteral("isEmoji")].toBool());
  // An empty map means "not a sticker". A link to a sticker file alone, without the rest of the
  // message, must stay text.
  for (const char* text : {"🔥", "просто текст", "https://example.org/v1/stickers/files/5717c4e2-0003-4000-8000-000000000004"})
    EXPECT_TRUE(StickerViews::postSticker(QString::fromUtf8(text)).isEmpty()) << text;

  QmlSnapshot snapshot;
  // The built texts are handed over as properties of the Column, so they need no escaping inside
  // the QML source.
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      Column {
          width: 300
          property string stickerText
          property string emojiPackText
          PostBody { objectName: "sticker"; width: 300; text: parent.stickerText }
          PostBody { objectName: "emojiPack"; width: 300; text: parent.emojiPackText }
          PostBody { objectName: "emoji"; width: 300; text: "🔥" }
          PostBody { objectName: "plain"; width: 300; text: "<b>не жирный</b> текст, который переносится на вторую строку в узкой колонке" }
      })"),
                             QStringLiteral("post-bodies"), false,
                             {{QStringLiteral("stickerText"), stickerText}, {QStringLiteral("emojiPackText"), emojiPackText}});
  ASSERT_NE(shown.item, nullptr);
  // The heights are those of tileSide(): 168 for a sticker and 96 for one from an emoji pack.
  EXPECT_EQ(child(shown.item, "sticker")->height(), 168);
  EXPECT_EQ(child(shown.item, "emojiPack")->height(), 96);
  for (const char* name : {"emoji", "plain"}) {
    QQuickItem* body = child(shown.item, name);
    ASSERT_NE(body, nullptr);
    QQuickItem* text = nullptr;
    // Follows the first child at each level until it meets a text edit or runs out of children.
    // The class is matched by name because QQuickTextEdit is not part of Qt's public headers.
    for (QQuickItem* item = body; item && !text; item = item->childItems().isEmpty() ? nullptr : item->childItems()[0])
      if (item->inherits("QQuickTextEdit")) text = item;
    ASSERT_NE(text, nullptr) << name;
    // Plain text keeps the <b> in the last message visible as typed instead of turning it into
    // bold.
    EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText) << name;
    EXPECT_EQ(text->property("color").value<QColor>(), Theme::shared().textPrimary()) << name;
  }
  EXPECT_GT(child(shown.item, "plain")->height(), 20);  // wrapped onto more lines
}
