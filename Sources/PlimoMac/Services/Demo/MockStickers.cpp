// The demo sticker and custom-emoji packs, their catalog, the sticker files
// drawn into the sticker folder, and the chat messages that show stickers,
// big emoji and custom emoji.

#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Platform/FirstFrame.h"
#include "PlimoModels/Stickers.h"
#include "PlimoMac/Services/Stickers/StickerDownloads.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QThreadPool>

#include <cstdio>
#include <map>
#include <memory>
#include <utility>

namespace plimo::MockData {

namespace {

using namespace MockPeople;
using mock::message;

// U+FE0F, which turns the preceding character into its emoji form.
#define VS16 "\xEF\xB8\x8F"

// The order is part of the data. Pack and emoji indices go into the ids, and other code names
// packs by number: pack 1 is animated, packEmoji() draws from pack 2, and the last emoji of pack 0
// is the stub. Inserting in the middle shifts the ids, while files already in the folder keep
// their old pictures because they count as present. Add new packs at the end.
std::vector<MockStickerPack> makePacks() {
  return {
      {"Коты", "Plimo", "sticker", {"😺", "😸", "😹", "😻", "😼", "😽", "🙀", "😿", "😾", "🐱", "🐈", "🦁"}, true},
      {"Лисы и друзья", std::string(designer.name), "sticker", {"🦊", "🐻", "🐼", "🐨", "🐯", "🐸"}, true},
      {"Погода",
       "Plimo",
       "emoji",
       {"\u2600" VS16, "\U0001F324", "\u26C5" VS16, "\U0001F327", "\u26C8", "\U0001F308", "\u2744" VS16, "\U0001F32A",
        "\U0001F319", "\u2B50" VS16, "\U0001F525", "\U0001F4A7", "\U0001F340", "\U0001F338", "\U0001F341",
        "\u26A1" VS16},
       true},
      {"Еда", std::nullopt, "sticker", {"🍕", "🍔", "🍣", "🍩", "🍓", "🥑"}, false},
      {"Спорт", std::string(contactD.name), "sticker", {"\u26BD" VS16, "🏀", "🎾", "🏓"}, false},
      {"Флажки", std::nullopt, "emoji", {"🚩", "🏁", "🎌", "\U0001F3F3" VS16}, false},
  };
}

// Only pack 1 is animated.
bool animated(int pack) { return pack == 1; }

// The lion's file: the start of a gzip stream, which the sticker decoder
// refuses, so this sticker always shows its emoji.
bool isStub(int pack, int sticker) { return pack == 0 && sticker == int(stickerPacks()[0].emoji.size()) - 1; }

// Calls each(path, pack, sticker) for every sticker file the folder lacks.
template <class Each>
void forEachMissingFile(const QString& folder, Each each) {
  const QDir dir(folder);
  const auto& packs = stickerPacks();
  for (int p = 0; p < int(packs.size()); ++p) {
    for (int n = 0; n < int(packs[p].emoji.size()); ++n) {
      // The file name is the bare sticker id, without an extension.
      const QString path = dir.filePath(QString::fromStdString(stickerID(p, n)));
      if (!mock::hasContent(path)) each(path, p, n);
    }
  }
}

// The client id is set afterwards because message() has no argument for it. Stickers and pack
// emoji are carried in the body, so the kind stays text.
ChatMessage stickerLine(std::string id, std::string cid, std::string_view thread, std::string_view sender,
                        std::string body, Date sentAt) {
  auto m = message(id, thread, sender, MessageKind::text, std::move(body), sentAt, DeliveryState::read);
  m.clientMessageID = std::move(cid);
  return m;
}

}  // namespace

// Built once on first use; C++ makes that initialisation thread-safe, which matters because the
// worker started by seedStickers() reads the table too. makePacks() must not call this function,
// directly or through stickerID() users such as stickerBody().
const std::vector<MockStickerPack>& stickerPacks() {
  static const std::vector<MockStickerPack> packs = makePacks();
  return packs;
}

std::string packID(int pack) {
  // The id takes 36 characters and the closing zero, so 40 is enough. The number is hexadecimal,
  // padded to twelve digits: pack 1 ends in 000000000001.
  char text[40];
  std::snprintf(text, sizeof text, "9ac40000-0000-4000-8000-%012x", pack);
  return text;
}

// Both indices are in the id, so stickers of different packs never share one. Pack 2, sticker 5
// gives 5717c4e2-0002-4000-8000-000000000005.
std::string stickerID(int pack, int sticker) {
  char text[40];
  std::snprintf(text, sizeof text, "5717c4e2-%04x-4000-8000-%012x", pack, sticker);
  return text;
}

// Each pack is written as a JSON record and decoded into the DTO rather than filled in directly. A
// record that fails to decode is left out silently, so a position in the catalog equals the pack
// index only while all of them decode.
std::vector<StickerPackDTO> stickerCatalog() {
  std::vector<StickerPackDTO> catalog;
  const auto& packs = stickerPacks();
  for (int p = 0; p < int(packs.size()); ++p) {
    const MockStickerPack& pack = packs[p];
    Json stickers = Json::array();
    for (int n = 0; n < int(pack.emoji.size()); ++n) {
      stickers.push_back(
          Json{{"sticker_id", stickerID(p, n)}, {"emoji", pack.emoji[n]}, {"animated", animated(p)}});
    }
    Json record{{"pack_id", packID(p)},
                {"kind", pack.kind},
                {"title", pack.title},
                {"cover_sticker_id", stickerID(p, 0)},
                {"count", pack.emoji.size()},
                {"animated", animated(p)},
                {"added", pack.added},
                {"stickers", stickers}};
    // The key is absent, not null, for a pack without an author.
    if (pack.author) record["author"] = *pack.author;
    if (auto decoded = mock::decode<StickerPackDTO>(record)) catalog.push_back(std::move(*decoded));
  }
  return catalog;
}

std::vector<StickerPackDTO> addedStickerPacks() {
  std::vector<StickerPackDTO> added;
  // The temporary catalog lives until the loop ends, so its packs can be moved out instead of
  // copied.
  for (StickerPackDTO& pack : stickerCatalog())
    if (pack.added == true) added.push_back(std::move(pack));
  return added;
}

std::string packSheetScene() { return packID(1); }

// Both lookups use at(), so a pack or sticker index out of range throws. The flag taken from the
// pack's kind tells custom emoji from stickers.
std::string stickerBody(int pack, int sticker) {
  const MockStickerPack& p = stickerPacks().at(pack);
  return StickerMessage::build(stickerID(pack, sticker), p.emoji.at(sticker), packID(pack), p.kind == "emoji",
                               StickerFiles::origin());
}

// n is an index into the weather pack, 0 to 15; anything else throws. For example, 0 is the sun
// and 5 the rainbow.
std::string packEmoji(int n) { return PackEmoji::encode(stickerID(2, n), stickerPacks().at(2).emoji.at(n)); }

std::vector<ChatMessage> stickerMessages(const MockTime& time) {
  const std::string chat = mock::mainChat();
  // One number makes both ids: 1 gives "st-1" and the client id "c-st-1". Reactions and replies
  // are set through out.back(), so they must directly follow the line they belong to.
  const auto line = [&](int number, std::string_view sender, std::string body, double secondsAgo) {
    const std::string n = std::to_string(number);
    return stickerLine("st-" + n, "c-st-" + n, chat, sender, std::move(body), time.ago(secondsAgo));
  };
  std::vector<ChatMessage> out;
  out.push_back(line(1, lead.id, stickerBody(0, 3), 7'600));
  out.back().reactionByUser = {{"me", "❤️"}};
  out.push_back(line(2, {}, "Беру его в набор " + packEmoji(5), 7'200));
  out.back().replyToID = "st-1";
  // The preview repeats the full body of st-1, so it must name the same sticker as the first line.
  out.back().replyPreview = stickerBody(0, 3);
  out.push_back(line(3, {}, "🔥", 6'800));
  out.push_back(line(4, lead.id, "👨‍👩‍👧‍👦🇷🇺", 6'400));
  out.push_back(line(5, {}, packEmoji(0) + "👍🏽" + packEmoji(10), 6'000));
  out.push_back(line(6, lead.id,
                     "На выходных " + packEmoji(3) + " обещают то дождь, то " + packEmoji(0) + packEmoji(0) +
                         " — а к вечеру даже " + packEmoji(5) + " над заливом",
                     5'600));
  out.push_back(line(7, {}, "Отлично 🎉 я за " + packEmoji(12), 5'200));
  out.back().reactionByUser = {{std::string(lead.id), "👍"}};
  // This one comes from the emoji pack, so its body is built with the emoji flag set.
  out.push_back(line(8, lead.id, stickerBody(2, 9), 4'800));
  return out;
}

std::vector<ChatMessage> groupStickerMessages(const MockTime& time) {
  const auto line = [&](int number, std::string_view sender, std::string body, double secondsAgo) {
    const std::string n = std::to_string(number);
    return stickerLine("t-st" + n, "c-t-st" + n, teamChat, sender, std::move(body), time.ago(secondsAgo));
  };
  // The second line uses sticker 11 of pack 0, the last of twelve and therefore the one isStub()
  // selects.
  return {
      line(1, designer.id, "Кто за пикник? " + packEmoji(0), 540),
      line(2, designer.id, stickerBody(0, 11), 480),
      line(3, {}, stickerBody(1, 0), 420),
      line(4, admin.id, stickerBody(1, 2), 360),
  };
}

// Fills the library at once, but only schedules the files: the future handed to StickerDownloads
// finishes when the worker is through with them.
void seedStickers() {
  StickerLibrary& library = StickerLibrary::shared();
  library.setMockCatalog(stickerCatalog());
  library.setMine(addedStickerPacks());
  library.setLoad(StickerLibrary::Load::ready);
  // Painting the cards and encoding them takes longer than the window takes
  // to show: that runs on a worker thread, and reading a sticker waits for
  // it. The emoji are drawn on this thread first: text drawn on a worker
  // while the window draws its own would share the font engines between
  // threads. Neither is in the first frame, so both wait for it.
  const QString folder = StickerFiles::dir();
  // A QPromise can't be copied; the shared pointer lets both lambdas hold it and keeps it alive
  // until the worker has finished it.
  auto filled = std::make_shared<QPromise<void>>();
  filled->start();
  // Handed over before the work is scheduled, so that a sticker read in between already has
  // something to wait for.
  StickerDownloads::shared().setFilling(filled->future());
  FirstFrame::whenShown(&StickerDownloads::shared(), [folder, filled] {
    // The capture is evaluated while the lambda is being made, before start() passes it to the
    // pool. That is what keeps the emoji drawing off the worker.
    QThreadPool::globalInstance()->start([folder, filled, glyphs = glyphsDrawnAhead(folder, emojiGlyph)] {
      // Several demonstrations in one process share the folder: one
      // writes at a time, and the next finds its files there.
      static QMutex oneAtATime;
      const QMutexLocker lock(&oneAtATime);
      // The returned count is ignored on purpose of the wait: finish() follows even if some files
      // could not be written, so readers are released.
      seedStickerFiles(folder, glyphs);
      filled->finish();
    });
  });
}

// Calls glyph once for each pair of emoji and size the missing files need, and returns a function
// that only looks the images up. It never draws: a pair not prepared here, or asked for in another
// size, gives a null QImage.
GlyphArt glyphsDrawnAhead(const QString& folder, const GlyphArt& glyph) {
  using Key = std::pair<std::string, int>;
  auto drawn = std::make_shared<std::map<Key, QImage>>();
  forEachMissingFile(folder, [&](const QString&, int p, int n) {
    if (isStub(p, n)) return;
    const MockStickerPack& pack = stickerPacks()[p];
    const int side = stickerSide(pack.kind == "emoji");
    // The check comes first because emplace() alone would draw the glyph even when the key is
    // already there.
    if (!drawn->count({pack.emoji[n], side})) drawn->emplace(Key{pack.emoji[n], side}, glyph(pack.emoji[n], side));
  });
  // The map is const from here on and shared by copies of the function, so another thread can read
  // it without a lock.
  return [drawn = std::shared_ptr<const std::map<Key, QImage>>(std::move(drawn))](const std::string& emoji,
                                                                                  int pixels) {
    const auto found = drawn->find({emoji, pixels});
    return found == drawn->end() ? QImage() : found->second;
  };
}

int seedStickerFiles(const QString& folder, const GlyphArt& glyph) {
  AppFolders::makePrivateFolder(folder);
  const auto& packs = stickerPacks();
  int written = 0;
  forEachMissingFile(folder, [&](const QString& path, int p, int n) {
    const MockStickerPack& pack = packs[p];
    std::optional<Bytes> data;
    // The stub is written without asking for a glyph, in step with glyphsDrawnAhead(), which skips
    // it.
    if (isStub(p, n)) {
      data = Bytes{0x1F, 0x8B, 0x08, 0x00};
    } else {
      // Sixteen hues from 0 to 15/16. A step of 3 shares no factor with 16, so up to sixteen
      // stickers of a pack all differ. Pack 1, sticker 2 gives 5 + 6 = 11, a hue of 0.6875.
      const double hue = ((5 * p + 3 * n) % 16) / 16.0;
      data = stickerFile(pack.emoji[n], hue, pack.kind == "emoji", animated(p) ? 8 : 1, glyph);
    }
    // A sticker that can't be drawn or written is not counted; while its file has no content, the
    // next run tries it again.
    if (data && mock::writeWhole(path, *data)) ++written;
  });
  return written;
}

}  // namespace plimo::MockData
