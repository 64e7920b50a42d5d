// Custom pack emoji inside message text and channel posts: the document keeps
// the characters but leaves an empty, emoji-wide place for each; the overlay
// puts one sticker square over each place and reuses its rows; a peer cannot
// make one text create more than the bounded number of stickers.

#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/Views/Bubbles/PackEmojiText.h"
#include "PlimoMac/Views/Bubbles/RichBody.h"
#include "PlimoMac/Views/Stickers/StickerLayerView.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QAbstractTextDocumentLayout>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

using plimo::PackEmoji::encode;

const std::string kFox = "5717c4e2-0005-4000-8000-0000000000f1";
const std::string kOwl = "5717c4e2-0005-4000-8000-0000000000f2";

QString packText(const std::string& utf8) { return QString::fromStdString(utf8); }

// A document laid out as a bubble's text: 14-point text, wrapping at `width`.
void layOutBody(QTextDocument& document, const QString& text, double width = 400) {
  QFont font;
  font.setPointSizeF(plimo::richbody::points(14));
  document.setDefaultFont(font);
  document.setDocumentMargin(0);
  plimo::richbody::fill(document, text, QString(), 3);
  document.setTextWidth(width);
  (void)document.documentLayout()->documentSize();
}

double xAt(QTextDocument& document, int position) {
  const QTextBlock block = document.findBlock(position);
  const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
  return line.cursorToX(position - block.position());
}

// Solid art of one colour for a sticker at every pixel size, so views show
// it at once.
void cacheSolidArt(const std::string& id, QColor colour) {
  for (int pixel : {64, 200, 384}) {
    auto art = std::make_shared<plimo::StickerArt>();
    QImage frame(pixel, pixel, QImage::Format_ARGB32_Premultiplied);
    frame.fill(colour);
    art->frames.push_back(frame);
    art->delays.push_back(0.1);
    plimo::StickerFiles::storeInCache(plimo::StickerFiles::cacheKey(id, pixel), art);
  }
}

// The sticker squares of the overlays under `root`, by the visual tree.
void collectPackStickers(QQuickItem* root, std::vector<QQuickItem*>& found) {
  for (QQuickItem* item : root->childItems()) {
    if (item->objectName() == QStringLiteral("packEmojiSticker")) found.push_back(item);
    collectPackStickers(item, found);
  }
}

}  // namespace

TEST(PackEmojiPlaces, EmptyPlacesAsWideAsTheEmojiWithTagsTakingNoRoom) {
  const std::string fox = encode(kFox, "🦊");
  const QString text = packText("Лиса " + fox + " и " + fox + fox + " 🦊 сова " + encode(kOwl, "🦉"));
  QTextDocument document;
  layOutBody(document, text);

  // Every character stays in the document: a copied selection keeps them.
  EXPECT_EQ(document.toPlainText(), text);

  const auto places = plimo::packemoji::places(document);
  ASSERT_EQ(places.size(), 4u);
  for (int i : {0, 1, 2}) {
    EXPECT_EQ(QString(places[i].stickerID).remove(QLatin1Char('-')), QString::fromStdString(kFox).remove(QLatin1Char('-')));
    EXPECT_EQ(places[i].base, QStringLiteral("🦊"));
  }
  EXPECT_EQ(places[3].base, QStringLiteral("🦉"));
  // Equal emoji side by side get a square each, left to right, all 19 points
  // and on one line.
  EXPECT_LT(places[0].square.x(), places[1].square.x());
  EXPECT_LT(places[1].square.x() + 10, places[2].square.x());
  for (const auto& place : places) {
    EXPECT_EQ(place.square.size(), QSizeF(19, 19));
    EXPECT_DOUBLE_EQ(place.square.center().y(), places[0].square.center().y());
  }

  // The tag characters after the first fox's base emoji add no width, and
  // the place is as wide as the ordinary fox emoji further on.
  const int firstFox = int(text.indexOf(QStringLiteral("🦊")));
  const int afterBase = firstFox + 2;
  const int afterTags = firstFox + int(packText(fox).size());
  EXPECT_DOUBLE_EQ(xAt(document, afterBase), xAt(document, afterTags));
  const int plainFox = int(text.lastIndexOf(QStringLiteral(" 🦊 "))) + 1;
  const double placeWidth = xAt(document, afterTags) - xAt(document, firstFox);
  const double emojiWidth = xAt(document, plainFox + 2) - xAt(document, plainFox);
  EXPECT_NEAR(placeWidth, emojiWidth, 0.5);
  EXPECT_GT(placeWidth, 15);
}

TEST(PackEmojiPlaces, StrayTagsAndMarkupStayTextAndStickersAreBounded) {
  // Tags without a base emoji, and markup, are no places.
  QTextDocument document;
  const QString stray = QStringLiteral("<img src=\"http://127.0.0.1:9/x\"> ") + QString::fromUcs4(U"\U000E0061\U000E007F", 2);
  layOutBody(document, stray);
  EXPECT_TRUE(plimo::packemoji::places(document).empty());
  EXPECT_EQ(document.toPlainText(), stray);

  // Two hundred custom emoji: the first 64 are stickers, the rest ordinary
  // emoji in the colour emoji font.
  std::string many;
  for (int i = 0; i < 200; ++i) many += encode(kFox, "🦊") + " ";
  layOutBody(document, packText(many), 300);
  EXPECT_EQ(plimo::packemoji::places(document).size(), std::size_t(plimo::packemoji::kMaxStickers));
  const QTextBlock last = document.lastBlock();
  QTextCharFormat tail;
  for (auto it = last.begin(); !it.atEnd(); ++it) tail = it.fragment().charFormat();
  EXPECT_FALSE(tail.foreground().color().alpha() == 0 && tail.foreground().style() != Qt::NoBrush);
}

// What a peer (or a paste into the composer) can put around the tag
// characters: each custom emoji is one place however many tag terminators
// its base holds, tags that make no custom emoji are no place, no text gets
// more than the bound, and every sticker sits over its own custom emoji.
TEST(PackEmojiPlaces, HostileCustomEmojiTextsTakeOnePlaceEachAndStayBounded) {
  const std::string end = "\U000E007F";  // the tag terminator
  // A custom emoji's tag characters after its base: the fox's id and the terminator.
  const std::string foxTags = encode(kFox, "🙂").substr(std::string("🙂").size());
  const std::string sixEnds = end + end + end + end + end + end;
  // Its base holds six more terminators: the most a bubble keeps whole (40
  // code points a character).
  const std::string terminated = "🙂" + sixEnds + foxTags;
  const auto times = [](const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += text;
    return all;
  };
  struct Case {
    const char* what;
    std::string text;
    std::size_t bubble;    // places in a bubble (shown form: 40 code points a character)
    std::size_t composer;  // places in the composer (the text as typed)
  };
  const std::size_t max = plimo::packemoji::kMaxStickers;
  const Case cases[] = {
      {"a base with six extra terminators", terminated, 1, 1},
      {"three of them side by side", times(terminated, 3), 3, 3},
      {"a hundred of them", times(terminated, 100), max, max},
      {"a hundred between words", times("слово " + terminated + " ", 100), max, max},
      {"terminators alone", times(end, 50), 0, 0},
      {"terminators after a letter", "текст" + sixEnds, 0, 0},
      {"tag letters and terminators inside the base", "🙂" + times("\U000E0061" + end, 3) + foxTags, 1, 1},
      {"a whole custom emoji as the base", encode(kOwl, "🦉") + foxTags, 0, 1},
      {"a terminator after a custom emoji spoils it", encode(kFox, "🦊") + end + " " + encode(kOwl, "🦉"), 1, 1},
      {"tags without a terminator, then a custom emoji", "🙂" + foxTags.substr(0, foxTags.size() - end.size()) +
                                                              encode(kOwl, "🦉"), 1, 1},
      {"mixed with plain emoji", encode(kFox, "🦊") + "👍🏽🇷🇺" + terminated + "❤️ a" + encode(kOwl, "🦉") + "👨‍👩‍👧", 3, 3},
      {"a thousand well-formed", times(encode(kFox, "🦊"), 1000), max, max},
  };

  // Every place is centred over a custom emoji of its own, in text order.
  const auto checkOverTheirEmoji = [](QTextDocument& document, const std::vector<plimo::packemoji::Place>& places) {
    std::size_t next = 0;
    for (QTextBlock block = document.begin(); block.isValid() && next < places.size(); block = block.next()) {
      int at = 0;
      for (const std::string& character : plimo::graphemes(block.text().toStdString())) {
        const int length = int(QString::fromStdString(character).size());
        if (plimo::PackEmoji::stickerID(character) && next < places.size()) {
          const QTextLine line = block.layout()->lineForTextPosition(at);
          const QPointF origin = document.documentLayout()->blockBoundingRect(block).topLeft();
          const QRectF own(origin.x() + line.cursorToX(at), origin.y() + line.y(),
                           line.cursorToX(at + length) - line.cursorToX(at), line.height());
          EXPECT_GT(own.width(), 10) << "custom emoji " << next;
          EXPECT_TRUE(own.contains(places[next].square.center()))
              << "sticker " << next << " at " << places[next].square.center().x() << " over " << own.left() << ".."
              << own.right();
          ++next;
        }
        at += length;
      }
    }
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTextDocument bubble;
    layOutBody(bubble, packText(c.text), 300);
    const auto inBubble = plimo::packemoji::places(bubble);
    EXPECT_EQ(inBubble.size(), c.bubble);
    checkOverTheirEmoji(bubble, inBubble);

    QTextDocument composer;
    QFont font;
    font.setPointSizeF(plimo::richbody::points(14));
    composer.setDefaultFont(font);
    composer.setDocumentMargin(0);
    plimo::PackEmojiStyler styler;
    styler.attach(&composer);
    composer.setPlainText(packText(c.text));
    composer.setTextWidth(300);
    (void)composer.documentLayout()->documentSize();
    const auto inComposer = plimo::packemoji::places(composer);
    EXPECT_EQ(inComposer.size(), c.composer);
    checkOverTheirEmoji(composer, inComposer);
  }

  // Drawn in a bubble: one sticker over each of the four, each in its own
  // colour under its centre, and the words around them left uncovered.
  cacheSolidArt(kFox, QColor(255, 0, 0));
  const QString body = packText("Лиса " + terminated + " и " + times(terminated, 3) + " конец");
  plimo::test::QmlSnapshot snapshot;
  auto shown = snapshot.show(QStringLiteral(R"(
      import QtQuick
      import Plimo
      Rectangle {
          property string body
          width: 320; height: 60
          color: Theme.bubbleIn
          RichBody { objectName: "bubbleText"; x: 10; y: 10; body: parent.body; maxWidth: 300 }
      })"),
                             QStringLiteral("pack-emoji-hostile"), false, {{QStringLiteral("body"), body}});
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(plimo::test::waitForSettledScene(*shown.window));
  const QImage grab = shown.window->grabWindow();
  grab.save(plimo::test::outputDir() + QStringLiteral("/pack-emoji-hostile.png"));
  std::vector<QQuickItem*> stickers;
  collectPackStickers(shown.item, stickers);
  ASSERT_EQ(stickers.size(), 4u);
  std::sort(stickers.begin(), stickers.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  for (std::size_t i = 0; i < stickers.size(); ++i) {
    const QRectF square = stickers[i]->mapRectToScene(QRectF(0, 0, 19, 19));
    EXPECT_EQ(grab.pixelColor(square.center().toPoint()), QColor(255, 0, 0)) << "sticker " << i;
    // Each a place's width (an emoji's) on from the one before.
    if (i > 0) {
      EXPECT_GT(square.center().x() - stickers[i - 1]->mapRectToScene(QRectF(0, 0, 19, 19)).center().x(), 15)
          << "sticker " << i;
    }
  }
}

TEST(PackEmojiOverlayModel, RowsAreKeptInOrderAsTheTextChanges) {
  plimo::PackEmojiOverlay overlay;
  QSignalSpy removed(&overlay, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&overlay, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&overlay, &QAbstractItemModel::modelReset);
  QTextDocument document;

  const std::string fox = encode(kFox, "🦊"), owl = encode(kOwl, "🦉");
  layOutBody(document, packText(fox + " " + owl + " " + fox));
  overlay.refreshFrom(document);
  ASSERT_EQ(overlay.rowCount(), 3);
  EXPECT_EQ(overlay.data(overlay.index(1), plimo::PackEmojiOverlay::FallbackRole).toString(), QStringLiteral("🦉"));
  EXPECT_EQ(overlay.data(overlay.index(2), plimo::PackEmojiOverlay::SideRole).toDouble(), 19);

  // Three to one: the first row stays, the other two go.
  layOutBody(document, packText("только " + fox));
  overlay.refreshFrom(document);
  ASSERT_EQ(overlay.rowCount(), 1);
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 1);
  EXPECT_EQ(removed[0][2].toInt(), 2);
  EXPECT_EQ(inserted.size(), 1);  // the first three

  // None left: every row goes; no reset ever.
  layOutBody(document, QStringLiteral("без стикеров 🙂"));
  overlay.refreshFrom(document);
  EXPECT_EQ(overlay.rowCount(), 0);
  EXPECT_EQ(reset.size(), 0);
}

TEST(PackEmojiInRichText, BubbleTextAndChannelPostDrawStickersOverTheirPlaces) {
  cacheSolidArt(kFox, QColor(255, 0, 0));
  cacheSolidArt(kOwl, QColor(0, 0, 255));
  const QString body = packText("Смотри " + encode(kFox, "🦊") + " и " + encode(kOwl, "🦉") + " — <b>не жирный</b>");
  for (const bool dark : {false, true}) {
    plimo::test::QmlSnapshot snapshot;
    const QImage picture = snapshot.render(QStringLiteral(R"(
        import QtQuick
        import Plimo
        Column {
            property string body
            spacing: 12
            padding: 12
            Rectangle {
                width: bubbleText.width + 24; height: bubbleText.height + 14
                radius: 16
                color: Theme.bubbleIn
                RichBody { id: bubbleText; objectName: "bubbleText"; x: 12; y: 7; body: parent.parent.body; lineSpacing: 3; maxWidth: 300 }
            }
            PostBody { objectName: "postText"; width: 300; text: parent.body }
        })"),
                                           QStringLiteral("pack-emoji-text"), dark, {{QStringLiteral("body"), body}});
    ASSERT_FALSE(picture.isNull());

    // Both drew the stickers where their places are: red for the fox, blue
    // for the owl, at the centre of each square.
    plimo::test::QmlSnapshot shownSnapshot;
    auto shown = shownSnapshot.show(QStringLiteral(R"(
        import QtQuick
        Column {
            property string body
            RichBody { objectName: "bubbleText"; body: parent.body; maxWidth: 300 }
            PostBody { objectName: "postText"; width: 300; text: parent.body }
        })"),
                                    QStringLiteral("pack-emoji-text-shown"), dark, {{QStringLiteral("body"), body}});
    ASSERT_NE(shown.item, nullptr);
    ASSERT_TRUE(plimo::test::waitForSettledScene(*shown.window));
    const QImage grab = shown.window->grabWindow();
    for (const char* name : {"bubbleText", "postText"}) {
      QQuickItem* text = plimo::test::findItem(shown.item, QString::fromLatin1(name));
      ASSERT_NE(text, nullptr) << name;
      std::vector<QQuickItem*> stickers;
      collectPackStickers(text, stickers);
      ASSERT_EQ(stickers.size(), 2u) << name;
      std::sort(stickers.begin(), stickers.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
      const QColor expected[] = {QColor(255, 0, 0), QColor(0, 0, 255)};
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(stickers[i]->size(), QSizeF(19, 19)) << name;
        const QPoint centre = stickers[i]->mapToScene(QPointF(9.5, 9.5)).toPoint();
        EXPECT_EQ(grab.pixelColor(centre), expected[i]) << name << " sticker " << i;
      }
    }
  }
}
