// The rules behind a message row, without QML: the classification of message
// texts and its shared cache, the styled text document, the bubble's width
// cap and outline, the content dispatch, the meta and quote texts, the roles
// the message list derives from them, the retry of a failed text and the
// hover machine.

#include "PlimoMac/Services/Bubbles/BodyShape.h"
#include "PlimoMac/Services/Bubbles/MessageContent.h"
#include "PlimoMac/Services/Bubbles/MessageTexts.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/Shell/Components.h"
#include "PlimoMac/Shell/EmojiFont.h"
#include "PlimoMac/State/MessageListModel.h"
#include "PlimoMac/Views/Bubbles/BubbleShape.h"
#include "PlimoMac/Views/Bubbles/HoverMachine.h"
#include "PlimoMac/Views/Bubbles/MessageRowLogic.h"
#include "PlimoMac/Views/Bubbles/RichBody.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"
#include "Support/UnevenDigitsFont.h"
#include "Support/ViewState.h"

#include "PlimoMac/Platform/AppClock.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace plimo::test::bubblerules {

using namespace std::chrono_literals;

// ---- fixtures -----------------------------------------------------------------------

ChatMessage textMessage(std::string id, std::string body, bool mine = false) {
  // The message is a sent text in a peer chat. One that is not ours gets the sender "anna"; ours
  // keeps senderID unset. Tests that need another author, chat or state change the field on the
  // returned copy.
  ChatMessage m;
  m.id = MessageID(std::move(id));
  m.threadID = ThreadID("peer:anna");
  if (!mine) m.senderID = UserID("anna");
  m.isMine = mine;
  m.kind = MessageKind::text;
  m.body = std::move(body);
  m.sentAt = Date::fromUnixMilliseconds(1'790'686'800'000);  // 2026-09-29 13:00 UTC
  m.state = DeliveryState::sent;
  return m;
}

ChatMessage ofKind(MessageKind kind, std::optional<MediaRef> media = std::nullopt, std::string body = "") {
  ChatMessage m = textMessage("srv:k", std::move(body));
  m.kind = kind;
  m.media = std::move(media);
  return m;
}

MediaRef mediaOf(std::string mime, std::optional<std::string> fileName = std::nullopt) {
  MediaRef media;
  media.blobID = "blob";
  media.mime = std::move(mime);
  media.fileName = std::move(fileName);
  return media;
}

ChatPoll aPoll() {
  ChatPoll poll;
  poll.pollID = "p1";
  poll.question = "Куда едем?";
  return poll;
}

std::string ourStickerLink() {
  // The origin passed last makes the link one of ours; the same build with another origin is the
  // foreign sticker below, which stays text. The second id is the pack's, and the row role test
  // reads both ids back.
  return StickerMessage::build("5717c4e2-0003-4000-8000-000000000001", std::string("😻"),
                               "5717c4e2-0003-4000-8000-0000000000ff", false,
                               StickerFiles::origin());
}

// ---- classification -------------------------------------------------------------------

TEST(BodyShapeRules, ClassifiesTexts) {
  using Run = BodyShape::Run;
  // What the shape of one text must report. An absent `big` means the text is not drawn as big
  // emoji, and absent `runs` means it needs no styling at all, which differs from a list with one
  // run.
  struct Case {
    std::string text;
    bool sticker;
    std::optional<double> big;
    bool pack;
    std::optional<std::vector<Run>> runs;
    std::string preview;
  };
  // Encodes a custom emoji into plain text: the fox character followed by tag characters that
  // carry the id. A preview drops the tags and keeps the fox, so "да " plus this text previews as
  // "да 🦊".
  const std::string pack = PackEmoji::encode("5717c4e2-0003-4000-8000-0000000000a1", std::string("🦊"));
  const std::string foreignSticker =
      StickerMessage::build("5717c4e2-0003-4000-8000-000000000001", std::string("😻"), "", false, "https://evil.example");
  // Runs are {begin, length, emoji} in UTF-16 units. "Привет 👋 мир" gives 7 units of text, 2 for
  // the surrogate pair and 4 for " мир". The foreign link's size is in UTF-8 bytes: its emoji
  // takes 4 of them but 2 units, and the rest is ASCII, so the second run begins at 2 and is size
  // - 4 long.
  const Case cases[] = {
      {"", false, std::nullopt, false, std::nullopt, ""},
      // Digits, "#", "*", "©" carry the Emoji property but lie below U+2000.
      {"123#*©®", false, std::nullopt, false, std::nullopt, "123#*©®"},
      {"просто текст", false, std::nullopt, false, std::nullopt, "просто текст"},
      {"🔥", false, 72, false, std::vector<Run>{{0, 2, true}}, "🔥"},
      {"🔥👍", false, 56, false, std::vector<Run>{{0, 4, true}}, "🔥👍"},
      {"👍🏽", false, 72, false, std::vector<Run>{{0, 4, true}}, "👍🏽"},
      // A keycap is one emoji although its first scalar is a digit.
      {"1\uFE0F\u20E3", false, 72, false, std::vector<Run>{{0, 3, true}}, "1\uFE0F\u20E3"},
      {"Привет 👋 мир", false, std::nullopt, false,
       std::vector<Run>{{0, 7, false}, {7, 2, true}, {9, 4, false}}, "Привет 👋 мир"},
      // A text-default symbol without a selector is not an emoji: no runs.
      {"a \u2764 b", false, std::nullopt, false, std::nullopt, "a \u2764 b"},
      {ourStickerLink(), true, std::nullopt, false, std::nullopt, "Стикер"},
      // A sticker link of another server is text (its emoji line is styled).
      {foreignSticker, false, std::nullopt, false, std::vector<Run>{{0, 2, true}, {2, std::size_t(foreignSticker.size()) - 4, false}},
       foreignSticker},
      {"да " + pack, false, std::nullopt, true, std::nullopt, "да 🦊"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto shape = BodyShape::of(c.text);
    EXPECT_EQ(shape->sticker().has_value(), c.sticker);
    EXPECT_EQ(shape->bigEmoji(), c.big);
    EXPECT_EQ(shape->hasPackEmoji(), c.pack);
    // The row with a pack emoji leaves `runs` empty because the length of its run depends on what
    // encode() writes; the checks after the loop compare it with the encoded text instead.
    if (!c.pack) {
      EXPECT_EQ(shape->styledRuns(), c.runs);
    }
    EXPECT_EQ(shape->preview(), c.preview);
  }
  // A pack emoji is styled as one emoji character: its tag characters do not
  // split it from its base.
  const auto packed = BodyShape::of("да " + pack);
  ASSERT_TRUE(packed->styledRuns());
  ASSERT_EQ(packed->styledRuns()->size(), 2u);
  EXPECT_EQ(packed->styledRuns()->at(1).begin, 3u);
  EXPECT_TRUE(packed->styledRuns()->at(1).emoji);
  EXPECT_EQ(packed->styledRuns()->at(1).length, QString::fromStdString(pack).size());
}

// A huge text is classified by what a bubble shows of it: its start, cut
// with "…", and the preview a line's worth of that; an emoji or custom emoji
// only past the shown part styles nothing.
TEST(BodyShapeRules, AHugeTextIsClassifiedByItsShownStart) {
  const std::string pack = PackEmoji::encode("5717c4e2-0003-4000-8000-0000000000a1", std::string("🦊"));
  std::string text;
  while (text.size() < 200000) text += "слово ";
  // "слово " takes 11 bytes in UTF-8, so the loop stops after 18182 words at 200002 bytes, or
  // 109092 characters. The emoji come after all of them, so they fall in the part that is cut off.
  text += "🔥" + pack;
  const auto shape = BodyShape::of(text);
  EXPECT_TRUE(shape->cut());
  EXPECT_TRUE(shape->shown().ends_with("слово…"));
  EXPECT_LE(graphemeCount(shape->shown()), shown::kBubble.characters + 1);
  EXPECT_TRUE(shape->preview().ends_with("…"));
  EXPECT_LE(graphemeCount(shape->preview()), shown::kPreview.characters + 1);
  EXPECT_FALSE(shape->styledRuns());
  EXPECT_FALSE(shape->hasPackEmoji());
  EXPECT_FALSE(shape->bigEmoji());

  // A text within the bound is shown whole, overrides dropped.
  const auto whole = BodyShape::of("счёт\u202Egpj.exe 🔥");
  EXPECT_FALSE(whole->cut());
  EXPECT_EQ(whole->shown(), "счётgpj.exe 🔥");
  EXPECT_EQ(whole->preview(), "счётgpj.exe 🔥");
  ASSERT_TRUE(whole->styledRuns());
  // Runs count in the shown text, after U+202E is gone: 4 letters, 7 characters of "gpj.exe" and a
  // space put the emoji at 12. Counted in the given text it would be 13.
  EXPECT_EQ(whole->styledRuns()->back(), (BodyShape::Run{12, 2, true}));
}

// However many huge texts pass, the shared cache keeps no more than its
// byte budget of them.
TEST(BodyShapeRules, TheCacheKeepsItsByteBudget) {
  // The cache is shared by the whole process, so it is emptied first to keep shapes from earlier
  // tests out of the count, and emptied again at the end to let go of the large texts.
  BodyShape::clearCache();
  // Each text is 1 MiB of one letter plus its number. The letters repeat after 26 texts, so the
  // number is what keeps text 0 and text 26 apart and gives 40 different entries to fit.
  for (int i = 0; i < 40; ++i) BodyShape::of(std::string(1 << 20, static_cast<char>('a' + i % 26)) + std::to_string(i));
  EXPECT_LE(BodyShape::cachedCount(), BodyShape::kCacheBytes / (1 << 20));
  EXPECT_GE(BodyShape::cachedCount(), 1u);
  BodyShape::clearCache();
}

// Shapes are compared as pointers, so equality here means the same shared object, not only equal
// results. The first shape must be shared, then pushed out by newer texts, while a text that is
// asked for again now and then must stay.
TEST(BodyShapeRules, SameTextSharesOneShapeWhileCached) {
  BodyShape::clearCache();
  const auto first = BodyShape::of("общий текст 🙂");
  EXPECT_EQ(BodyShape::of(std::string("общий текст ") + "🙂"), first);
  EXPECT_NE(BodyShape::of("другой текст"), first);

  // The least recently used text leaves first; asked again, it is made anew
  // with the same result.
  const auto kept = BodyShape::of("держим");
  // With the three texts above, limit + 3 different texts pass through, so three must leave.
  // "держим" is asked for again at 0, 500, 1000 and so on, which keeps it recent; "общий текст 🙂"
  // is not asked for, so it is among those that go.
  for (std::size_t i = 0; i < BodyShape::kCacheLimit; ++i) {
    BodyShape::of("заполнитель " + std::to_string(i));
    if (i % 500 == 0) BodyShape::of("держим");
  }
  EXPECT_EQ(BodyShape::cachedCount(), BodyShape::kCacheLimit);
  EXPECT_EQ(BodyShape::of("держим"), kept);
  const auto again = BodyShape::of("общий текст 🙂");
  // The local `first` still owns the old shape, so its memory can't be reused and a different
  // pointer proves that the text was classified again.
  EXPECT_NE(again, first);
  EXPECT_EQ(again->styledRuns(), first->styledRuns());
  EXPECT_EQ(again->preview(), first->preview());
}

// The result slots are made before the threads start, and each thread appends only to its own, so
// `seen` needs no lock. After the joins the main thread checks that the threads were given the
// same shape for the same text.
TEST(BodyShapeRules, ThreadsShareShapesSafely) {
  BodyShape::clearCache();
  constexpr int kThreads = 8, kTexts = 300;
  std::vector<std::vector<std::shared_ptr<const BodyShape>>> seen(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread counts itself in and spins until all eight are there, so their first lookups
      // meet in the empty cache and have a chance to collide.
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      for (int i = 0; i < kTexts; ++i) {
        // Every thread asks for the same texts, in different orders.
        const int n = (i * (t + 1)) % kTexts;
        // Thread t steps by t + 1 through the numbers modulo 300: thread 0 goes 0, 1, 2, while
        // thread 1 goes 0, 2, 4 and comes round to 0 again after 150 texts. Numbers divisible by 3
        // get no emoji and so no styled runs.
        seen[t].push_back(BodyShape::of("текст " + std::to_string(n) + (n % 3 ? " 👍" : "")));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kTexts; ++i) {
    // Asking again must return the shape the threads received, which needs all 300 texts to fit in
    // the cache at once; if some had been dropped, this call would make new objects and the
    // pointers would differ.
    const auto shape = BodyShape::of("текст " + std::to_string(i) + (i % 3 ? " 👍" : ""));
    EXPECT_EQ(shape->styledRuns().has_value(), i % 3 != 0);
    for (int t = 0; t < kThreads; ++t) {
      const int at = [&] {
        for (int j = 0; j < kTexts; ++j)
          if ((j * (t + 1)) % kTexts == i) return j;
        // A thread whose step shares a factor with 300 misses some texts: thread 1 never asks for
        // text 1. The -1 skips the comparison for those.
        return -1;
      }();
      if (at >= 0) {
        EXPECT_EQ(seen[t][at], shape) << "thread " << t << " text " << i;
      }
    }
  }
}

// ---- the styled text document ----------------------------------------------------------

struct Piece {
  QString text;
  double pointSize;  // 0: the document's own size
  bool clear;
  bool emojiFont;
  bool evenDigits;  // in the font of even digits
};

// Flattens the document block by block into its fragments. Qt joins neighbouring text with equal
// formatting in one fragment, so the number of pieces tells where the formatting changes.
std::vector<Piece> piecesOf(const QTextDocument& document) {
  std::vector<Piece> pieces;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat format = f.charFormat();
      // A size the format does not set is reported as 0, which tells inherited text from text with
      // its own size. The style check on the foreground keeps a format without a brush from
      // counting as clear.
      pieces.push_back({f.text(), format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : 0,
                        format.foreground().color().alpha() == 0 && format.foreground().style() != Qt::NoBrush,
                        format.fontFamilies().toStringList().contains(QString::fromLatin1(kColorEmojiFamily)),
                        format.fontFamilies().toStringList().contains(Components::timeFamily())});
    }
  }
  return pieces;
}

TEST(RichBodyDocument, EmojiRunsAreLargerAndTheReserveIsInvisible) {
  QTextDocument document;
  richbody::fill(document, QStringLiteral("Привет 👋 мир"), QStringLiteral("00:00 ✓✓ "), 3);
  const auto pieces = piecesOf(document);
  // Three pieces come from the body, split around the emoji, and three from the reserve, split
  // around the time. The count is asserted because the indexes below reach up to 5.
  ASSERT_EQ(pieces.size(), 6u);
  EXPECT_EQ(pieces[0].text, QStringLiteral("Привет "));
  EXPECT_EQ(pieces[0].pointSize, 0);
  EXPECT_EQ(pieces[1].text, QStringLiteral("👋"));
  // The factor 0.75 turns the size into the points a text format takes: 17.5 gives 13.125 for an
  // emoji in the text, and 11.5 gives 8.625 for the reserve.
  EXPECT_DOUBLE_EQ(pieces[1].pointSize, 17.5 * 0.75);
  EXPECT_TRUE(pieces[1].emojiFont);
  EXPECT_EQ(pieces[2].text, QStringLiteral(" мир"));
  EXPECT_FALSE(pieces[2].clear);
  // The reserve, clear at the time line's size; its time in the font the
  // time line draws its digits with.
  const std::vector<std::pair<QString, bool>> reserve{
      {QStringLiteral("\u200E  "), false}, {QStringLiteral("00:00"), true}, {QStringLiteral(" ✓✓ "), false}};
  for (size_t i = 0; i < reserve.size(); ++i) {
    const Piece& piece = pieces[3 + i];
    EXPECT_EQ(piece.text, reserve[i].first);
    EXPECT_DOUBLE_EQ(piece.pointSize, 11.5 * 0.75);
    EXPECT_TRUE(piece.clear);
    EXPECT_EQ(piece.evenDigits, reserve[i].second) << piece.text.toStdString();
  }
  EXPECT_EQ(document.begin().blockFormat().lineHeight(), 3);
  EXPECT_EQ(document.begin().blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));

  // Without a reserve nothing is appended; a text without emoji is one piece
  // in the document's own font; every line of a multi-line text is spaced.
  richbody::fill(document, QStringLiteral("строка\nещё строка"), QString(), 3);
  EXPECT_EQ(document.toPlainText(), QStringLiteral("строка\nещё строка"));
  ASSERT_EQ(document.blockCount(), 2);
  EXPECT_EQ(document.lastBlock().blockFormat().lineHeight(), 3);
  for (const Piece& p : piecesOf(document)) EXPECT_EQ(p.pointSize, 0) << p.text.toStdString();

  // A sticker link given to the text path is shown as its text.
  const QString sticker = QString::fromStdString(ourStickerLink());
  richbody::fill(document, sticker, QString(), 0);
  EXPECT_EQ(document.toPlainText(), sticker);
}

// The reserve keeps to the end of the last paragraph whichever way it runs:
// a mark of the paragraph's direction leads it, so digits never join a word
// of the other direction before them.
TEST(RichBodyDocument, TheReserveFollowsTheLastParagraphsDirection) {
  struct Case {
    QString text;
    bool rightToLeft;
  };
  // The first letter with a direction decides: "نلتقي في Plimo" runs right to left in spite of its
  // Latin end, and "Встреча שלום" left to right. Only the last paragraph counts, so "Привет"
  // followed by a Hebrew line is right to left. "👍 12" has no such letter and falls back to left
  // to right.
  const std::vector<Case> cases{
      {QStringLiteral("Привет"), false},
      {QStringLiteral("مرحبا كيف حالك"), true},
      {QStringLiteral("نلتقي في Plimo"), true},
      {QStringLiteral("Встреча שלום"), false},
      {QStringLiteral("Привет\nשלום עולם"), true},
      {QStringLiteral("שלום\nПривет"), false},
      {QStringLiteral("👍 12"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QTextDocument document;
    EXPECT_EQ(richbody::fill(document, c.text, QStringLiteral("00:00 ✓ "), 3), c.rightToLeft);
    // U+200F is the right-to-left mark and U+200E the left-to-right mark. Both are invisible and
    // have a strong direction, which the spaces and digits after them lack.
    const QChar mark(c.rightToLeft ? 0x200F : 0x200E);
    EXPECT_TRUE(document.toPlainText().endsWith(QString(mark) + QStringLiteral("  00:00 ✓ ")));
  }
}

TEST(RichBodyDocument, PeerMarkupStaysText) {
  QTextDocument document;
  const QString body = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"> <b>жирный</b> &amp; <a href=\"x\">ссылка</a>");
  richbody::fill(document, body, QStringLiteral("00:00 "), 3);
  // Tags and "&amp;" must come back letter for letter. Had the text been read as HTML, the tags
  // would be gone and the entity would be a bare "&".
  EXPECT_EQ(document.toPlainText(), body + QStringLiteral("\u200E  00:00 "));
  // Qt puts this character in the text where an inline image stands, so a piece made of it would
  // mean that the img tag had been turned into a picture.
  for (const Piece& p : piecesOf(document)) EXPECT_NE(p.text, QString(QChar::ObjectReplacementCharacter));
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
      EXPECT_FALSE(it.fragment().charFormat().isAnchor());
      EXPECT_EQ(it.fragment().charFormat().fontWeight(), QFont::Normal);
    }
}

// ---- frame, cap and outline -------------------------------------------------------------

TEST(BubbleFrameRules, WidthCapFromTheListAndFrameOpacity) {
  // The cap stays between 440 and 640. In between it grows with the list, by 144 from 1080 to
  // 1400, and comes out whole: 1079 gives 460 and 1080 gives 461. A width of 0 gets the lower
  // limit instead of a bubble without room.
  const std::pair<double, double> caps[] = {{1000, 440}, {1400, 605}, {1600, 640}, {0, 440}, {1033.8, 440},
                                            {1079, 460}, {1080, 461}, {10000, 640}};
  for (const auto& [width, cap] : caps) EXPECT_EQ(bubbles::bubbleMaxWidth(width), cap) << width;
  EXPECT_EQ(bubbles::kDefaultMaxWidth, 440);
  for (auto state : {DeliveryState::sending, DeliveryState::sent, DeliveryState::delivered, DeliveryState::read})
    EXPECT_EQ(bubbles::frameOpacity(state), 1.0);
  EXPECT_EQ(bubbles::frameOpacity(DeliveryState::failed), 0.75);
}

TEST(BubbleFrameRules, SharpCornerOnlyOnTheSendersSideOfARunsLastBubble) {
  using R = BubbleShape::Radii;
  struct Case {
    bool mine, tail;
    R radii;
  };
  // The third radius is the bottom right corner and the fourth the bottom left. A tail sharpens
  // one of them from 16 to 6: the right one for our bubbles, the left one for those of others.
  // Without a tail the sender makes no difference.
  const Case cases[] = {
      {false, false, R{16, 16, 16, 16}},
      {true, false, R{16, 16, 16, 16}},
      {true, true, R{16, 16, 6, 16}},
      {false, true, R{16, 16, 16, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ((BubbleShape{c.mine, c.tail, 0}.radii()), c.radii) << c.mine << c.tail;
}

TEST(BubbleFrameRules, OutlineFillsItsRectangleAndInsetsKeepTheRadii) {
  const QRectF rect(10, 20, 200, 48);
  for (bool mine : {false, true}) {
    for (bool tail : {false, true}) {
      const BubbleShape shape{mine, tail, 0};
      const QPainterPath path = shape.path(rect);
      EXPECT_EQ(path.boundingRect(), rect);
      // The corners are cut: the rectangle's corner points lie outside,
      // except that no corner is square.
      for (QPointF corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()})
        EXPECT_FALSE(path.contains(corner + (rect.center() - corner) * 0.01));
      // A sharper corner lets the fill reach further into it.
      const QPointF nearBottomRight = rect.bottomRight() + QPointF(-2.5, -2.5);
      // The point lies 2.5 inside both edges. From the centre of a corner of radius 6 it is 3.5
      // away each way, about 4.9 in all, so it is inside. From the centre of a corner of radius 16
      // it is 13.5 each way, about 19.1, so it is outside.
      EXPECT_EQ(path.contains(nearBottomRight), mine && tail) << mine << tail;

      // Insetting twice by 0.5 is the outline of the rectangle 1 point
      // smaller, with the same radii.
      const BubbleShape twice = shape.insetBy(0.5).insetBy(0.5);
      EXPECT_EQ(twice.inset, 1.0);
      EXPECT_EQ(twice.radii(), shape.radii());
      EXPECT_EQ(twice.path(rect), shape.path(rect.adjusted(1, 1, -1, -1)));
    }
  }
  // A bubble smaller than its corners still closes without crossing itself.
  const QPainterPath tiny = BubbleShape{true, true, 0}.path(QRectF(0, 0, 12, 10));
  // Two corners of 16 can't fit in a width of 12, so the arcs have to give way while the outline
  // still spans the whole rectangle. A rectangle without width gives an empty path.
  EXPECT_EQ(tiny.boundingRect(), QRectF(0, 0, 12, 10));
  EXPECT_TRUE(BubbleShape{}.path(QRectF(0, 0, 0, 10)).isEmpty());
}

TEST(BubbleFrameRules, SenderPalette) {
  // No user and an empty id both give 1, the starting value's remainder, and the remainder by 4
  // keeps each index within 0 to 3.
  EXPECT_EQ(bubbles::paletteIndex(std::nullopt), 1u);  // 2166136261 mod 4
  EXPECT_EQ(bubbles::paletteIndex(UserID("abc")), 3u);
  EXPECT_EQ(bubbles::paletteIndex(UserID("")), 1u);
  BubbleStyle logic;
  EXPECT_EQ(logic.senderColor(3, false), QColor("#8A4FB8"));
  EXPECT_EQ(logic.senderColor(0, true), QColor("#F0936F"));
  EXPECT_EQ(logic.borderColor(true, false).alpha(), 0);
  EXPECT_GT(logic.borderColor(false, false).alpha(), 0);
  EXPECT_EQ(logic.metaColor(false, true, false), QColor(Qt::white));
  EXPECT_EQ(logic.frameOpacity(QStringLiteral("failed")), 0.75);
  EXPECT_EQ(logic.frameOpacity(QStringLiteral("read")), 1.0);
}

// ---- content dispatch -----------------------------------------------------------------

TEST(ContentDispatch, KindFirstThenWhatTheTextHolds) {
  const std::string invite = "заходи: plimo://group-invite/Ab_9-x?v=1&k=KEY123";
  const std::string track = MusicLink::trackBody("tok_1", {}, "Песня", std::nullopt, false, 185000);
  auto reply = [](ChatMessage m) {
    m.replyToID = "srv:1";
    m.replyPreview = "что?";
    return m;
  };
  auto withPoll = [](ChatMessage m) {
    m.poll = aPoll();
    return m;
  };
  auto system = [](ChatMessage m) {
    m.kind = MessageKind::system;
    return m;
  };
  struct Case {
    const char* name;
    ChatMessage message;
    std::size_t album;
    ContentKind kind;
    bool standalone;
  };
  // A file is a video by its type or by the ending of its name, so "CLIP.MOV" with a general type
  // counts. Without a file name the body gives it, as with "clip.webm", but a file with no media
  // stays a file even if its body is "clip.mp4". A system kind keeps invites, stickers and emoji
  // as text, and a poll does so for a track link. A reply turns big emoji back into text but
  // leaves a sticker a sticker.
  const Case cases[] = {
      {"photo alone", ofKind(MessageKind::image, mediaOf("image/png")), 1, ContentKind::image, false},
      {"photo in an album of two", ofKind(MessageKind::image, mediaOf("image/png")), 2, ContentKind::album, false},
      {"MOV in capitals, not a video type", ofKind(MessageKind::file, mediaOf("application/octet-stream", "CLIP.MOV")), 1,
       ContentKind::videoAttachment, false},
      {"video type", ofKind(MessageKind::file, mediaOf("video/mp4", "x.bin")), 1, ContentKind::videoAttachment, false},
      {"pdf", ofKind(MessageKind::file, mediaOf("application/pdf", "brief.pdf")), 1, ContentKind::file, false},
      {"name from the body", ofKind(MessageKind::file, mediaOf("application/octet-stream"), "clip.webm"), 1,
       ContentKind::videoAttachment, false},
      {"no media, body .mp4", ofKind(MessageKind::file, std::nullopt, "clip.mp4"), 1, ContentKind::file, false},
      {"voice", ofKind(MessageKind::voice, mediaOf("audio/mp4")), 1, ContentKind::voice, false},
      {"audio track", ofKind(MessageKind::audioTrack, mediaOf("audio/mpeg")), 1, ContentKind::voice, false},
      {"round video", ofKind(MessageKind::videoCircle, mediaOf("video/mp4")), 1, ContentKind::videoCircle, false},
      {"round video without media", ofKind(MessageKind::videoCircle, std::nullopt, "кружок"), 1, ContentKind::text,
       false},
      {"playlist message", ofKind(MessageKind::playlistCard), 1, ContentKind::playlistMessage, false},
      {"invite", textMessage("srv:1", invite), 1, ContentKind::invite, false},
      {"invite in a system message", system(textMessage("srv:1", invite)), 1, ContentKind::text, false},
      {"track link", textMessage("srv:1", track), 1, ContentKind::trackCard, false},
      {"track link with a poll", withPoll(textMessage("srv:1", track)), 1, ContentKind::text, false},
      {"sticker", textMessage("srv:1", ourStickerLink()), 1, ContentKind::sticker, true},
      {"sticker that replies", reply(textMessage("srv:1", ourStickerLink())), 1, ContentKind::sticker, true},
      {"sticker link in a system message", system(textMessage("srv:1", ourStickerLink())), 1, ContentKind::text, false},
      {"big emoji", textMessage("srv:1", "🔥👍"), 1, ContentKind::bigEmoji, true},
      {"big emoji that replies", reply(textMessage("srv:1", "🔥")), 1, ContentKind::text, false},
      {"four emoji", textMessage("srv:1", "🔥🔥🔥🔥"), 1, ContentKind::text, false},
      {"emoji in a system message", system(textMessage("srv:1", "🔥")), 1, ContentKind::text, false},
      {"plain text", textMessage("srv:1", "привет"), 1, ContentKind::text, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bubbles::contentKind(c.message, c.album), c.kind) << c.name;
    EXPECT_EQ(bubbles::isStandalone(c.message), c.standalone) << c.name;
  }
}

// ---- meta and quote texts --------------------------------------------------------------

TEST(MetaTexts, InlineReserveKeepsRoomForTheTimeLine) {
  // The first flag adds the word for an edited message and the second the ticks. The trailing
  // space is part of the reserve, and the time is kept as "00:00", so the text does not depend on
  // the hour.
  EXPECT_EQ(bubbles::inlineReserve(false, false), "00:00 ");
  EXPECT_EQ(bubbles::inlineReserve(false, true), "00:00 \u2713\u2713 ");
  EXPECT_EQ(bubbles::inlineReserve(true, true), "изменено 00:00 \u2713\u2713 ");
  EXPECT_EQ(bubbles::inlineReserve(true, false), "изменено 00:00 ");
  // Moscow is three hours ahead of UTC, so 13:00 becomes 16:00, and 03:05 becomes "06:05" with the
  // hour padded to two digits.
  setAppTimeZone(QTimeZone("Europe/Moscow"));
  EXPECT_EQ(bubbles::timeText(Date::fromUnixMilliseconds(1'790'686'800'000)), QStringLiteral("16:00"));
  EXPECT_EQ(bubbles::timeText(Date::fromUnixMilliseconds(1'790'651'100'000)), QStringLiteral("06:05"));
  // The zone is set for the whole application, so it is unset again before other tests read times.
  setAppTimeZone(QTimeZone());
  EXPECT_EQ(bubbles::senderName(std::nullopt), "Участник");
  EXPECT_EQ(bubbles::senderName(std::string("Анна")), "Анна");
}

TEST(MetaTexts, InlineReserveIsAtLeastAsWideAsTheTimeLine) {
  // The reserve holds "00:00" for any time and ticks about as wide as two
  // check marks; measured with the fonts the views use: the time's digits
  // in the font of even digits, the rest in the text font, also when that
  // font's digits differ in width.
  for (const QString& family : {QGuiApplication::font().family(), unevenDigitsFamily()}) {
    SCOPED_TRACE(family.toStdString());
    QFont text(family);
    text.setPointSizeF(richbody::points(11.5));
    QFont time = text;
    time.setFamilies({Components::timeFamily()});
    const QFontMetricsF words(text);
    const QFontMetricsF digits(time);
    const double widest = [&] {
      double w = 0;
      for (const char* clock : {"00:00", "11:11", "23:59", "18:48"})
        w = std::max(w, digits.horizontalAdvance(QString::fromLatin1(clock)));
      return w;
    }();
    // None of the clock texts may be wider than "00:00" in the digit font, which is what lets one
    // fixed text keep room for whatever time is shown.
    EXPECT_EQ(widest, digits.horizontalAdvance(QStringLiteral("00:00")));
    const double ticks = 16;  // DeliveryTicks' double tick
    const double needed = words.horizontalAdvance(QStringLiteral("изменено")) + 3 + widest + 3 + ticks;
    const QString reserve = QString::fromStdString(bubbles::inlineReserve(true, true));
    ASSERT_TRUE(reserve.contains(QStringLiteral("00:00")));
    // fill() puts two spaces before the reserve, so they count as room too. The five characters of
    // "00:00" are measured in the digit font, and what stands before and after them in the text
    // font, as the document draws them.
    const qsizetype at = reserve.indexOf(QStringLiteral("00:00"));
    const double reserved = words.horizontalAdvance(QStringLiteral("  ") + reserve.left(at)) +
                            digits.horizontalAdvance(QStringLiteral("00:00")) +
                            words.horizontalAdvance(reserve.mid(at + 5));
    EXPECT_GE(reserved, needed);
  }
}

TEST(ReplyQuoteTexts, IconByQuotedKindOrByPreview) {
  struct Case {
    std::optional<ChatMessage> quoted;
    std::string preview;
    std::optional<std::string> icon;
  };
  ChatMessage poll = textMessage("srv:p", "опрос");
  poll.poll = aPoll();
  ChatMessage systemPoll = poll;
  systemPoll.kind = MessageKind::system;
  // When the quoted message is loaded its kind decides and the preview is ignored: a text message
  // quoted with a voice preview gets no icon. A poll has its icon even in a system message.
  // Without the message the preview decides, also with a length after it, so "Голосовое сообщение
  // · 0:42" still gives "mic".
  const Case cases[] = {
      {ofKind(MessageKind::voice), "", "mic"},
      {ofKind(MessageKind::image), "", "photo"},
      {ofKind(MessageKind::file), "", "doc"},
      {ofKind(MessageKind::file, mediaOf("video/mp4")), "", "doc"},
      {ofKind(MessageKind::videoCircle), "", "video.circle"},
      {ofKind(MessageKind::audioTrack), "", "music.note"},
      {poll, "", "chart.bar"},
      {systemPoll, "", "chart.bar"},
      {ofKind(MessageKind::playlistCard), "", std::nullopt},
      {textMessage("srv:t", "Голосовое"), "Голосовое сообщение", std::nullopt},  // the message decides
      {std::nullopt, "Голосовое сообщение · 0:42", "mic"},
      {std::nullopt, "Фото", "photo"},
      {std::nullopt, "Видеосообщение", "video.circle"},
      {std::nullopt, "просто текст", std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bubbles::replyIcon(c.quoted ? &*c.quoted : nullptr, c.preview), c.icon) << c.preview;

  EXPECT_EQ(bubbles::quoteText("Стикер"), "Стикер");
  EXPECT_EQ(bubbles::quoteText("Sticker"), "Стикер");
  EXPECT_EQ(bubbles::quoteText(ourStickerLink()), "Стикер");
  EXPECT_EQ(bubbles::quoteText("ну " + PackEmoji::encode("5717c4e2-0003-4000-8000-0000000000a1", std::string("🦊"))),
            "ну 🦊");
  EXPECT_EQ(bubbles::quoteText("<b>текст</b>"), "<b>текст</b>");
}

TEST(ReplyQuoteTexts, TheQuotedMessagesAuthor) {
  ChatMessage mine = textMessage("srv:1", "моё", true);
  mine.clientMessageID = "c-1";
  ChatMessage theirs = textMessage("srv:2", "их");
  ChatMessage unnamed = textMessage("srv:3", "кто-то");
  unnamed.senderID = UserID("stranger");
  ChatMessage laterSameClient = textMessage("srv:4", "дубликат");
  laterSameClient.clientMessageID = "c-1";
  const std::vector<ChatMessage> thread{mine, theirs, unnamed, laterSameClient};

  const bubbles::DisplayNameLookup names = [](const std::optional<UserID>& user) -> std::optional<std::string> {
    if (user && user->rawValue() == "anna") return "Анна";
    return std::nullopt;
  };
  // The answers are tried in order: no loaded message gives the general word even if the chat has
  // a title, our own message gives "Вы", then comes the author's name, then the chat's title, and
  // the general word again if there is none.
  EXPECT_EQ(bubbles::replyAuthor(nullptr, names, std::string("Чат")), "Ответ");
  EXPECT_EQ(bubbles::replyAuthor(&thread[0], names, std::string("Чат")), "Вы");
  EXPECT_EQ(bubbles::replyAuthor(&thread[1], names, std::string("Чат")), "Анна");
  EXPECT_EQ(bubbles::replyAuthor(&thread[2], names, std::string("Чат")), "Чат");
  EXPECT_EQ(bubbles::replyAuthor(&thread[2], names, std::nullopt), "Ответ");
}

// ---- the message list's row roles -----------------------------------------------------

class FakeRowContext final : public MessageRowContext {
 public:
  // Keys are raw user ids, matched with their case: "Boss" and "boss" are different users here.
  // Changing the maps tells the model nothing; a test has to call contextChanged().
  std::map<std::string, std::string> names;
  std::set<std::string> verified;
  std::optional<std::string> displayName(const std::optional<UserID>& user) const override {
    if (!user) return std::nullopt;
    const auto it = names.find(user->rawValue());
    return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<std::string> memberTitle(const ThreadID& thread, const std::optional<std::string>& user) const override {
    // A title is given for this exact id in group chats, so a test can tell whether the model
    // passes the id as it was received or in lower case.
    if (thread.rawValue().starts_with("group:") && user == "boss") return "владелец";
    return std::nullopt;
  }
  bool isVerifiedUser(const UserID& user) const override { return verified.count(user.rawValue()) != 0; }
  std::optional<std::string> threadTitle(const ThreadID&) const override { return "Анна Петрова"; }
};

QVariant role(const MessageListModel& model, int row, MessageListModel::Role r) {
  return model.data(model.index(row), r);
}

TEST(MessageListRoles, WhatTheRowShows) {
  FakeRowContext context;
  context.names["anna"] = "Анна";
  MessageListModel model;
  // The model is handed the context's address, so the context is declared before it and is
  // destroyed after it.
  model.setContext(&context);
  ChatMessage failed = textMessage("local-1", "не ушло", true);
  failed.state = DeliveryState::failed;
  failed.edited = true;
  ChatMessage emoji = textMessage("srv:2", "🔥");
  emoji.senderID = UserID("Boss");
  emoji.threadID = ThreadID("group:g");
  ChatMessage sticker = textMessage("srv:3", ourStickerLink());
  model.replaceAll({failed, emoji, sticker});

  EXPECT_EQ(role(model, 0, MessageListModel::ContentKindRole).toString(), QStringLiteral("text"));
  EXPECT_TRUE(role(model, 0, MessageListModel::CanRetryRole).toBool());
  EXPECT_TRUE(role(model, 0, MessageListModel::IsLocalRole).toBool());
  EXPECT_EQ(role(model, 0, MessageListModel::MetaReserveRole).toString(), QStringLiteral("изменено 00:00 ✓✓ "));
  EXPECT_EQ(role(model, 0, MessageListModel::SenderAvatarKeyRole).toString(), QString());
  EXPECT_TRUE(role(model, 0, MessageListModel::ReplyAuthorRole).isNull());

  EXPECT_EQ(role(model, 1, MessageListModel::ContentKindRole).toString(), QStringLiteral("bigEmoji"));
  EXPECT_EQ(role(model, 1, MessageListModel::BigEmojiSizeRole).toDouble(), 72);
  EXPECT_TRUE(role(model, 1, MessageListModel::StandaloneRole).toBool());
  EXPECT_EQ(role(model, 1, MessageListModel::SenderNameRole).toString(), QStringLiteral("Участник"));
  // The avatar key holds the id in lower case, while the name lookup and the member title get
  // "Boss" as it came.
  EXPECT_EQ(role(model, 1, MessageListModel::SenderAvatarKeyRole).toString(), QStringLiteral("peer:boss"));
  EXPECT_EQ(role(model, 1, MessageListModel::MemberTitleRole).toString(), QString());  // "Boss" is not "boss"

  const QVariantMap stickerRole = role(model, 2, MessageListModel::StickerRole).toMap();
  EXPECT_EQ(stickerRole.value(QStringLiteral("stickerId")).toString(),
            QStringLiteral("5717c4e2-0003-4000-8000-000000000001"));
  EXPECT_EQ(stickerRole.value(QStringLiteral("packId")).toString(), QStringLiteral("5717c4e2-0003-4000-8000-0000000000ff"));
  EXPECT_EQ(role(model, 2, MessageListModel::SenderNameRole).toString(), QStringLiteral("Анна"));
  EXPECT_TRUE(role(model, 1, MessageListModel::StickerRole).isNull());

  // Names arriving later reach the rows through one change of the name roles.
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  context.names["Boss"] = "Борис";
  context.verified.insert("Boss");
  model.contextChanged();
  // One signal covers rows 0 to 2 instead of one for each row; its arguments are the first index,
  // the last index and the changed roles.
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(changes[0][1].toModelIndex().row(), 2);
  EXPECT_TRUE(changes[0][2].value<QList<int>>().contains(MessageListModel::SenderNameRole));
  EXPECT_EQ(role(model, 1, MessageListModel::SenderNameRole).toString(), QStringLiteral("Борис"));
  EXPECT_TRUE(role(model, 1, MessageListModel::SenderVerifiedRole).toBool());
}

TEST(MessageListRoles, AQuoteFollowsItsMessageInAndOut) {
  FakeRowContext context;
  context.names["anna"] = "Анна";
  MessageListModel model;
  model.setContext(&context);
  ChatMessage reply = textMessage("srv:10", "отвечаю", true);
  // The reply names the quoted message by client id, not by server id. Until such a row is loaded
  // the quote falls back on the preview text, and the author is the general word.
  reply.replyToID = "c-voice";
  reply.replyPreview = "Голосовое сообщение · 0:42";
  model.replaceAll({reply});
  EXPECT_EQ(role(model, 0, MessageListModel::ReplyAuthorRole).toString(), QStringLiteral("Ответ"));
  EXPECT_EQ(role(model, 0, MessageListModel::ReplyIconRole).toString(), QStringLiteral("mic"));
  EXPECT_EQ(role(model, 0, MessageListModel::ReplyTextRole).toString(), QStringLiteral("Голосовое сообщение · 0:42"));

  // The quoted message comes with an older page, found by its client id.
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  ChatMessage photo = ofKind(MessageKind::image, mediaOf("image/png"));
  photo.id = MessageID("srv:5");
  photo.clientMessageID = "c-voice";
  photo.sentAt = Date::fromUnixMilliseconds(1'790'600'000'000);
  model.prepend({photo});
  // The insertion itself is announced as new rows, so the one data change is the reply's, now at
  // row 1, whose quote has found its message.
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(role(model, 1, MessageListModel::ReplyAuthorRole).toString(), QStringLiteral("Анна"));
  EXPECT_EQ(role(model, 1, MessageListModel::ReplyIconRole).toString(), QStringLiteral("photo"));

  // It changes, and it leaves.
  photo.kind = MessageKind::file;
  model.replace(0, photo);
  EXPECT_EQ(changes.size(), 3);  // the photo's own row, then the reply's quote
  EXPECT_EQ(role(model, 1, MessageListModel::ReplyIconRole).toString(), QStringLiteral("doc"));
  model.removeAll(MessageID("srv:5"));
  EXPECT_EQ(role(model, 0, MessageListModel::ReplyAuthorRole).toString(), QStringLiteral("Ответ"));
  EXPECT_EQ(role(model, 0, MessageListModel::ReplyIconRole).toString(), QStringLiteral("mic"));
}

TEST(MessageListRoles, AQuoteIsTheFirstLoadedRowWithItsIdOrClientId) {
  FakeRowContext context;
  context.names["anna"] = "Анна";
  MessageListModel model;
  model.setContext(&context);
  ChatMessage mine = textMessage("srv:1", "моё", true);
  mine.clientMessageID = "c-1";
  ChatMessage theirs = textMessage("srv:2", "их");
  ChatMessage laterSameClient = textMessage("srv:4", "дубликат");
  laterSameClient.clientMessageID = "c-1";
  const auto replyTo = [](std::string id, std::string target) {
    ChatMessage reply = textMessage(std::move(id), "ответ", true);
    reply.replyToID = std::move(target);
    reply.replyPreview = "цитата";
    return reply;
  };
  // Two rows share the client id "c-1", ours first. A reply to it must take the first: the later
  // row is from "anna" and would give "Анна" instead of "Вы". "srv:9" is in no row, so the last
  // reply gets the general word.
  model.replaceAll({mine, theirs, laterSameClient, replyTo("srv:5", "srv:2"), replyTo("srv:6", "c-1"),
                    replyTo("srv:7", "srv:9")});
  EXPECT_EQ(role(model, 3, MessageListModel::ReplyAuthorRole).toString(), QStringLiteral("Анна"));
  EXPECT_EQ(role(model, 4, MessageListModel::ReplyAuthorRole).toString(), QStringLiteral("Вы"));  // not the later row
  EXPECT_EQ(role(model, 5, MessageListModel::ReplyAuthorRole).toString(), QStringLiteral("Ответ"));  // not loaded
}

TEST(MessageListRoles, TheStateNamesSendersAndTellsTheRows) {
  ViewState view;
  AppState& state = view.state();
  state.chatList()->setThreads({ViewState::chat("peer:anna", "Анна Петрова")});
  ChatMessage theirs = textMessage("srv:1", "привет");
  theirs.senderID = UserID("Zoya");
  ChatMessage reply = textMessage("srv:2", "да", true);
  reply.replyToID = "srv:1";
  reply.replyPreview = "привет";
  state.messageState()->setMessages(ThreadID("peer:anna"), {theirs, reply});
  MessageListModel* model = state.messageState()->messagesModel(ThreadID("peer:anna"));
  EXPECT_EQ(role(*model, 0, MessageListModel::SenderNameRole).toString(), QStringLiteral("Участник"));
  // Without a name for the quoted author, the chat's title stands above it.
  EXPECT_EQ(role(*model, 1, MessageListModel::ReplyAuthorRole).toString(), QStringLiteral("Анна Петрова"));

  QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
  // The known name is keyed "zoya" while the sender is "Zoya", so the state's lookup disregards
  // case. One change must carry it to both the sender's row and the quote.
  state.names()->setKnownNames({{"zoya", "Зоя"}});
  EXPECT_EQ(changes.size(), 1);
  EXPECT_EQ(role(*model, 0, MessageListModel::SenderNameRole).toString(), QStringLiteral("Зоя"));
  EXPECT_EQ(role(*model, 1, MessageListModel::ReplyAuthorRole).toString(), QStringLiteral("Зоя"));
}

// ---- retry ------------------------------------------------------------------------------

TEST(RetryFailedText, WithoutASessionTheFailedTextStays) {
  ViewState view;
  AppState& state = view.state();
  const ThreadID chat("peer:anna");
  ChatMessage failed = textMessage("local-f", "не ушло", true);
  failed.state = DeliveryState::failed;
  state.messageState()->setMessages(chat, {failed});
  MessageRowLogic logic;
  logic.setState(&state);
  logic.retry(QStringLiteral("local-f"), QStringLiteral("peer:anna"));
  // A retry that can't start must not lose the text: the chat still has exactly one row, under its
  // local id, neither removed nor doubled.
  ASSERT_EQ(state.messageState()->messages(chat).size(), 1u);
  EXPECT_EQ(state.messageState()->messages(chat).front().id, MessageID("local-f"));
}

// ---- hover machine -----------------------------------------------------------------------

class FakeTimers {
 public:
  // The returned function keeps a pointer to this object, so the timers must outlive the machine;
  // the tests declare them first. A wait can't be cancelled here, so the machine itself has to
  // ignore work that has become out of date.
  HoverMachine::Scheduler scheduler() {
    return [this](std::chrono::milliseconds delay, std::function<void()> work) {
      pending_.push_back({delay, std::move(work)});
    };
  }
  // Runs every wait started so far, in order, as if its time had passed.
  void fireAll() {
    // The list is taken out and emptied before any work runs, because work may start new waits;
    // those join the fresh list and are left for the next call.
    auto due = std::move(pending_);
    pending_.clear();
    for (auto& [delay, work] : due) work();
  }
  std::vector<std::chrono::milliseconds> delays() const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& p : pending_) out.push_back(p.first);
    return out;
  }

 private:
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending_;
};

TEST(HoverMachineRules, ShowsAfterARestAndHidesAtOnce) {
  FakeTimers timers;
  HoverMachine machine;
  machine.setScheduler(timers.scheduler());

  // Passing over the row in under 120 ms never shows the toolbar.
  machine.entered();
  EXPECT_EQ(timers.delays(), std::vector<std::chrono::milliseconds>{120ms});
  machine.exited();
  // The 120 ms work still runs after the pointer has left, and it must do nothing.
  timers.fireAll();
  EXPECT_FALSE(machine.hover());
  EXPECT_FALSE(machine.showsToolbar());

  // Resting shows it; leaving hides it at once.
  QSignalSpy shown(&machine, &HoverMachine::showsToolbarChanged);
  machine.entered();
  EXPECT_FALSE(machine.hover());
  timers.fireAll();
  EXPECT_TRUE(machine.hover());
  EXPECT_TRUE(machine.showsToolbar());
  machine.exited();
  EXPECT_FALSE(machine.hover());
  EXPECT_FALSE(machine.showsToolbar());
  EXPECT_EQ(shown.size(), 2);

  // An unconfirmed message never shows it.
  machine.setLocal(true);
  machine.entered();
  timers.fireAll();
  // Hover is still followed for a local message; the toolbar alone is withheld.
  EXPECT_TRUE(machine.hover());
  EXPECT_FALSE(machine.showsToolbar());
}

TEST(HoverMachineRules, AnOpenPickerSurvivesAShortExcursion) {
  FakeTimers timers;
  HoverMachine machine;
  machine.setScheduler(timers.scheduler());
  machine.entered();
  timers.fireAll();
  machine.setReactionsOpen(true);

  // Leaving: the toolbar stays while the picker is open.
  machine.exited();
  EXPECT_EQ(timers.delays(), std::vector<std::chrono::milliseconds>{350ms});
  EXPECT_FALSE(machine.hover());
  EXPECT_TRUE(machine.showsToolbar());
  // Back within 350 ms: the pending close is void.
  machine.entered();
  // This runs the old 350 ms close as well as anything the return has started, so it shows that
  // coming back disarmed the close and not merely that its time hadn't passed.
  timers.fireAll();
  EXPECT_TRUE(machine.reactionsOpen());
  EXPECT_TRUE(machine.hover());

  EXPECT_FALSE(machine.toolbarFollowsPicker()) << "it came with the pointer";

  // Away for longer: it closes, and the toolbar goes because the picker
  // did, with the picker's motion.
  machine.exited();
  timers.fireAll();
  EXPECT_FALSE(machine.reactionsOpen());
  EXPECT_FALSE(machine.showsToolbar());
  EXPECT_TRUE(machine.toolbarFollowsPicker());
  // Back with the pointer: the pointer's motion again.
  machine.entered();
  timers.fireAll();
  EXPECT_TRUE(machine.showsToolbar());
  EXPECT_FALSE(machine.toolbarFollowsPicker());

  // The real timers: a machine destroyed with a wait pending is never called.
  auto* real = new HoverMachine;
  real->entered();
  delete real;
}

TEST(HoverMachineRules, TheToolbarsMenuKeepsItUpUntilTheMenuCloses) {
  FakeTimers timers;
  HoverMachine machine;
  machine.setScheduler(timers.scheduler());
  machine.entered();
  timers.fireAll();
  machine.setMenuOpen(true);
  // On the way into the menu the pointer leaves the row.
  machine.exited();
  // Running the waits shows that no delayed work takes the toolbar down while the menu is open.
  timers.fireAll();
  EXPECT_FALSE(machine.hover());
  EXPECT_TRUE(machine.showsToolbar());
  // The menu closes with the pointer elsewhere: the toolbar goes.
  QSignalSpy shown(&machine, &HoverMachine::showsToolbarChanged);
  machine.setMenuOpen(false);
  EXPECT_FALSE(machine.showsToolbar());
  // Closing the menu is what hides the toolbar, at once and with a single signal, as the hover has
  // ended already.
  EXPECT_EQ(shown.size(), 1);
}

}  // namespace plimo::test::bubblerules
