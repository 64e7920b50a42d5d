// The demo sticker packs, the sticker texts the other builders use, the
// sticker messages and the sticker files written into the sticker folder.

#include "DemoSupport.h"

#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace plimo {
namespace {

using demotest::screenshotTime;

// A stand-in for the emoji font: a solid square, so drawing never depends on
// the fonts of the machine.
QImage solidGlyph(const std::string&, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::darkBlue);
  return image;
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike to
// the callers. Where that difference matters, the count returned by the seeding is checked as
// well.
Bytes readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  return Bytes(data.begin(), data.end());
}

// Pack and sticker ids go into one set, which drops duplicates. The total therefore holds only if
// no id repeats within a pack, between packs, or between a pack and a sticker.
TEST(DemoStickers, IdsAreUniqueLowerCaseUuids) {
  std::set<std::string> ids;
  const auto& packs = MockData::stickerPacks();
  ASSERT_EQ(packs.size(), 6u);
  for (int p = 0; p < int(packs.size()); ++p) {
    ids.insert(MockData::packID(p));
    for (int n = 0; n < int(packs[p].emoji.size()); ++n) ids.insert(MockData::stickerID(p, n));
  }
  EXPECT_EQ(ids.size(), 6u + 48u);
  for (const std::string& id : ids) {
    EXPECT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(id, lowercased(id));
  }
  EXPECT_EQ(MockData::packID(0), "9ac40000-0000-4000-8000-000000000000");
  // The indexes can be read in the id: pack 3 is the second group, 0003, and sticker 11 is the
  // hexadecimal b at the end. Changing this scheme changes every id that the messages and file
  // names are built from.
  EXPECT_EQ(MockData::stickerID(3, 11), "5717c4e2-0003-4000-8000-00000000000b");
}

TEST(DemoStickers, EveryEmojiIsOneCharacter) {
  for (const MockStickerPack& pack : MockData::stickerPacks())
    for (const std::string& emoji : pack.emoji) EXPECT_EQ(graphemeCount(emoji), 1u) << pack.title << " " << emoji;
  // Emoji that need the emoji-form selector carry it.
  EXPECT_EQ(MockData::stickerPacks()[2].emoji[0], "\u2600\uFE0F");
  EXPECT_EQ(MockData::stickerPacks()[5].emoji[3], "\U0001F3F3\uFE0F");
}

// Sorts the pack indexes by kind and by flag while walking the catalog, then compares the lists. A
// pack that changes kind or loses its flag shows up by its index.
TEST(DemoStickers, CatalogListsThePacksAsTheServerWould) {
  const auto catalog = MockData::stickerCatalog();
  ASSERT_EQ(catalog.size(), 6u);
  std::vector<int> stickerKind, emojiKind, added, animated;
  for (int p = 0; p < 6; ++p) {
    const StickerPackDTO& pack = catalog[p];
    EXPECT_EQ(pack.pack_id, MockData::packID(p));
    (pack.isEmoji() ? emojiKind : stickerKind).push_back(p);
    if (pack.added == true) added.push_back(p);
    if (pack.animated == true) animated.push_back(p);
    // Has to stop the test here, because the next lines dereference the sticker list.
    ASSERT_TRUE(pack.stickers.has_value());
    EXPECT_EQ(pack.count, std::int64_t(pack.stickers->size()));
    // The cover is the pack's first sticker, so reordering a pack's emoji also changes its cover.
    EXPECT_EQ(pack.coverID(), pack.stickers->front().sticker_id);
    for (const StickerDTO& s : *pack.stickers) EXPECT_EQ(s.animated, pack.animated);
  }
  EXPECT_EQ(stickerKind, (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(emojiKind, (std::vector<int>{2, 5}));
  EXPECT_EQ(added, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(animated, (std::vector<int>{1}));

  std::vector<std::string> mine;
  for (const StickerPackDTO& pack : MockData::addedStickerPacks()) mine.push_back(pack.title.value_or(""));
  EXPECT_EQ(mine, (std::vector<std::string>{"Коты", "Лисы и друзья", "Погода"}));
  // Pack 1 is both added and animated, as the two lists above show.
  EXPECT_EQ(MockData::packSheetScene(), MockData::packID(1));
}

TEST(DemoStickers, StickerTextsPointBackToTheirStickers) {
  const std::string origin = StickerFiles::origin();
  // Samples both kinds: packs 0 and 1 hold stickers, packs 2 and 5 hold emoji, so the isEmoji
  // check below sees both answers.
  const std::pair<int, int> stickers[] = {{0, 0}, {0, 11}, {1, 2}, {2, 9}, {5, 3}};
  for (const auto& [p, n] : stickers) {
    const auto ref = StickerMessage::parse(MockData::stickerBody(p, n), origin);
    ASSERT_TRUE(ref.has_value()) << p << "," << n;
    EXPECT_EQ(ref->stickerID, MockData::stickerID(p, n));
    EXPECT_EQ(ref->packID, MockData::packID(p));
    EXPECT_EQ(ref->isEmoji, MockData::stickerPacks()[p].kind == "emoji");
  }
  // An emoji from pack 2 carries its sticker id inside the text and still counts as one character.
  // The id can be read back from it, and plain() gives the bare emoji again. Pack 2 needs at least
  // 16 emoji for this loop.
  for (int n = 0; n < 16; ++n) {
    const std::string text = MockData::packEmoji(n);
    EXPECT_EQ(graphemeCount(text), 1u) << n;
    EXPECT_EQ(PackEmoji::stickerID(text), MockData::stickerID(2, n)) << n;
    EXPECT_EQ(PackEmoji::plain(text), MockData::stickerPacks()[2].emoji[n]) << n;
  }
}

// Checks the messages of the lead's chat first, then those of the team chat. Both derive the
// client id from the message id with a "c-" prefix.
TEST(DemoStickers, ChatMessagesAreTimedAndQuoteTheirSticker) {
  const MockTime time = screenshotTime();
  const auto messages = MockData::stickerMessages(time);
  ASSERT_EQ(messages.size(), 8u);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].threadID.rawValue(), MockPeople::lead.chat());
    EXPECT_EQ(messages[i].clientMessageID, "c-" + messages[i].id.rawValue());
    if (i > 0) {
      // Neighbours lie exactly 400 seconds apart, so the eight messages span 7 × 400 = 2800
      // seconds, in ascending order.
      EXPECT_EQ(messages[i].sentAt.timeIntervalSince(messages[i - 1].sentAt), 400.0);
    }
  }
  const ChatMessage& quote = messages[1];
  ASSERT_EQ(quote.replyToID, messages[0].id.rawValue());
  // The preview is the quoted message's raw body, which is itself a sticker text, as the parse
  // below confirms. It is not a readable label.
  EXPECT_EQ(quote.replyPreview, messages[0].body);
  EXPECT_TRUE(StickerMessage::parse(messages[0].body, StickerFiles::origin()).has_value());
  EXPECT_EQ(BigEmoji::size(messages[3].body), 56.0) << "a family sequence and a flag are two emoji";

  const auto group = MockData::groupStickerMessages(time);
  ASSERT_EQ(group.size(), 4u);
  for (const ChatMessage& m : group) {
    EXPECT_EQ(m.threadID.rawValue(), MockPeople::teamChat);
    EXPECT_EQ(m.clientMessageID, "c-" + m.id.rawValue());
  }
  // The unreadable lion is among them.
  EXPECT_EQ(StickerMessage::parse(group[1].body, StickerFiles::origin())->stickerID, MockData::stickerID(0, 11));
}

// The return value counts the files written, so a fresh folder gives 48: one per sticker, the stub
// included. Each file is named by its sticker id, without an extension, so the reader has to find
// the format from the content.
TEST(DemoStickers, SeedingWritesEveryFileOnceInItsFormat) {
  QTemporaryDir temp;
  const QString folder = temp.filePath("stickers");
  ASSERT_EQ(MockData::seedStickerFiles(folder, solidGlyph), 48);
  // Masks the folder's permissions down to the group and other read bits; both must be off.
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

  const QDir dir(folder);
  const auto& packs = MockData::stickerPacks();
  for (int p = 0; p < int(packs.size()); ++p) {
    for (int n = 0; n < int(packs[p].emoji.size()); ++n) {
      SCOPED_TRACE(std::to_string(p) + "," + std::to_string(n));
      const QString path = dir.filePath(QString::fromStdString(MockData::stickerID(p, n)));
      // This one sticker gets a fixed four-byte stub instead of a picture. It is compared byte for
      // byte and skips the image checks, which it could not pass.
      if (p == 0 && n == 11) {
        EXPECT_EQ(readAll(path), (Bytes{0x1F, 0x8B, 0x08, 0x00}));
        continue;
      }
      QImageReader reader(path);
      // Emoji packs are drawn at 128 pixels a side and sticker packs at 384. The glyph drawn ahead
      // for a sticker has to match what its card asks for.
      const int side = packs[p].kind == "emoji" ? 128 : 384;
      EXPECT_EQ(reader.size(), QSize(side, side));
      if (p == 1) {
        EXPECT_EQ(reader.format(), "gif");
        EXPECT_EQ(reader.imageCount(), 8);
        EXPECT_EQ(reader.loopCount(), -1);  // forever
        // Reads the first frame before asking for the delay. At 90 ms a frame, a round of eight
        // frames would take 720 ms.
        EXPECT_FALSE(reader.read().isNull());
        EXPECT_EQ(reader.nextImageDelay(), 90);
      } else {
        EXPECT_EQ(reader.format(), "png");
      }
    }
  }
}

// Seeding can be repeated: a file with content is left alone, and an empty one counts as missing
// and is written again.
TEST(DemoStickers, SeedingAgainKeepsFilesAndRepairsEmptyOnes) {
  QTemporaryDir temp;
  const QString folder = temp.filePath("stickers");
  ASSERT_EQ(MockData::seedStickerFiles(folder, solidGlyph), 48);
  const QString kept = QDir(folder).filePath(QString::fromStdString(MockData::stickerID(0, 0)));
  const QString cut = QDir(folder).filePath(QString::fromStdString(MockData::stickerID(3, 0)));
  const Bytes before = readAll(kept);
  QFile::resize(cut, 0);  // a write cut short

  // Of the 48 files only the emptied one is written, hence 1. This count is what shows that the
  // others were skipped, since a redraw with the same glyph could give equal bytes.
  EXPECT_EQ(MockData::seedStickerFiles(folder, solidGlyph), 1);
  EXPECT_EQ(readAll(kept), before);
  EXPECT_FALSE(readAll(cut).empty());
}

// The demonstration draws the emoji before its worker paints the cards: the
// drawings made ahead give the same files, the worker asks for no glyph the
// drawings lack, and files already there cost no drawing.
TEST(DemoStickers, GlyphsDrawnAheadGiveTheSameFiles) {
  QTemporaryDir temp;
  const QString direct = temp.filePath("direct");
  const QString ahead = temp.filePath("ahead");
  ASSERT_EQ(MockData::seedStickerFiles(direct, solidGlyph), 48);

  std::vector<std::pair<std::string, int>> asked;
  // Records each request before drawing, so the list tells which glyphs were asked for and at what
  // size. It is captured by reference and cleared between the phases.
  const MockData::GlyphArt counting = [&](const std::string& emoji, int pixels) {
    asked.emplace_back(emoji, pixels);
    return solidGlyph(emoji, pixels);
  };
  const MockData::GlyphArt drawn = MockData::glyphsDrawnAhead(ahead, counting);
  // One drawing per emoji and side; the lion's stub needs none.
  EXPECT_EQ(asked.size(), 47u);
  // A set of the pairs as large as the list means that no emoji was drawn twice at the same size.
  EXPECT_EQ(std::set(asked.begin(), asked.end()).size(), asked.size());
  asked.clear();
  ASSERT_EQ(MockData::seedStickerFiles(ahead, drawn), 48);
  // The cards were painted from the stored drawings alone: a call back into the counting function
  // would have left an entry here.
  EXPECT_TRUE(asked.empty());
  const auto& packs = MockData::stickerPacks();
  for (int p = 0; p < int(packs.size()); ++p)
    for (int n = 0; n < int(packs[p].emoji.size()); ++n) {
      const QString name = QString::fromStdString(MockData::stickerID(p, n));
      // Two missing files would also compare equal, but both seedings reported 48 files written.
      EXPECT_EQ(readAll(QDir(ahead).filePath(name)), readAll(QDir(direct).filePath(name))) << p << "," << n;
    }
  // A glyph not drawn ahead is none.
  EXPECT_TRUE(drawn("😺", 16).isNull());

  // With the files there, nothing is drawn.
  MockData::glyphsDrawnAhead(ahead, counting);
  // The list was cleared before the seeding, so an entry here would come from a drawing made for a
  // file that already exists.
  EXPECT_TRUE(asked.empty());
}

// A null image from the glyph function means no file at all, rather than an empty or blank card.
// The stub needs no glyph and is written regardless.
TEST(DemoStickers, NoFileWithoutAGlyph) {
  const auto none = [](const std::string&, int) { return QImage(); };
  EXPECT_FALSE(MockData::stickerFile("😺", 0, false, 1, none).has_value());
  QTemporaryDir temp;
  // Only the lion's stub can be written.
  EXPECT_EQ(MockData::seedStickerFiles(temp.filePath("s"), none), 1);
  // The placeholder art of the sticker art cache draws the glyph.
  EXPECT_TRUE(MockData::stickerFile("😺", 0, true, 1, MockData::emojiGlyph).has_value());
}

TEST(DemoStickers, ScenesDraftTheirComposerText) {
  EXPECT_EQ(MockData::sceneDraft(std::string("composer-short")),
            "Привет! Посмотрела макеты.\nПо боковой панели всё ок,\nа вот шапку чата я бы ещё обсудила");
  const std::string panel = MockData::sceneDraft(std::string("sticker-panel"));
  // The panel scene puts two emoji of pack 2, numbers 0 and 5, into the draft in their id-carrying
  // form, not as plain emoji.
  EXPECT_EQ(panel, "Смотри, какая погода " + MockData::packEmoji(0) + MockData::packEmoji(5) + " едем?");

  const std::string longDraft = MockData::sceneDraft(std::string("composer-long"));
  std::vector<std::string> paragraphs;
  for (std::size_t start = 0;;) {
    const std::size_t end = longDraft.find("\n\n", start);
    // For the last paragraph end is npos. The length npos - start is then huge and substr cuts it
    // to the rest of the text, so the paragraph is stored before the loop breaks.
    paragraphs.push_back(longDraft.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  ASSERT_EQ(paragraphs.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(paragraphs[i].starts_with(std::to_string(i + 1) + ". "));
    // Cuts off the number, the dot and the space, three characters as long as the number has one
    // digit. What remains is the same text in each paragraph, between 210 and 290 characters long.
    EXPECT_EQ(paragraphs[i].substr(3), paragraphs[0].substr(3));
    EXPECT_NEAR(double(graphemeCount(paragraphs[i].substr(3))), 250.0, 40.0);
  }
  // No scene, a name in another letter case and an empty name all give an empty draft, so scene
  // names match exactly.
  for (const std::optional<std::string>& other :
       {std::optional<std::string>(), std::optional<std::string>("Composer-short"), std::optional<std::string>("")})
    EXPECT_EQ(MockData::sceneDraft(other), "");
}

}  // namespace
}  // namespace plimo
