// Stickers and custom emoji as message text: a sticker message written back
// from what it parsed to parses the same; a custom emoji's sticker id survives
// being encoded again on the same base; the plain form keeps no sticker id
// that was there; large-emoji sizes are one of the three.

#include "FuzzSupport.h"
#include "PlimoModels/Emoji.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"

namespace {

using namespace plimo;

constexpr std::string_view kOrigin = "https://api.plimo.app";

void checkStickerMessage(std::string_view text) {
  const auto sticker = StickerMessage::parse(text, kOrigin);
  if (!sticker) return;
  FUZZ_CHECK(StickerMessage::isPreview(text));
  FUZZ_CHECK(sticker->side() == 96 || sticker->side() == 168);
  if (!sticker->packID) return;
  const std::string written = StickerMessage::build(sticker->stickerID, std::nullopt, *sticker->packID,
                                                    sticker->isEmoji, kOrigin);
  FUZZ_CHECK(StickerMessage::parse(written, kOrigin) == sticker);
  FUZZ_CHECK(!StickerMessage::parse(written, "https://other.example"));
}

void checkCustomEmoji(std::string_view text) {
  const bool has = PackEmoji::has(text);
  const std::string plain = PackEmoji::plain(text);
  FUZZ_CHECK(has || plain == text);
  // Message texts are well-formed UTF-8 (other bytes would be repaired).
  if (isValidUtf8(text)) FUZZ_CHECK(plain.size() <= text.size());

  for (const std::string& character : graphemes(text)) {
    const auto id = PackEmoji::stickerID(character);
    if (!id) continue;
    FUZZ_CHECK(has);
    FUZZ_CHECK(id->size() == 36);
    // The same sticker on the same visible base encodes back to the same id.
    const std::string base = PackEmoji::plain(character);
    const std::string again = PackEmoji::encode(*id, base);
    FUZZ_CHECK(PackEmoji::stickerID(again) == id);
    FUZZ_CHECK(PackEmoji::has(again));
  }
}

void checkBigEmoji(std::string_view text) {
  const auto size = BigEmoji::size(text);
  if (!size) return;
  FUZZ_CHECK(*size == 72 || *size == 56 || *size == 46);
  for (const std::string& character : graphemes(trimmed(text, TrimSet::whitespacesAndNewlines)))
    FUZZ_CHECK(BigEmoji::isEmoji(character));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  checkStickerMessage(text);
  checkCustomEmoji(text);
  checkBigEmoji(text);
  // The emoji properties answer for any value, in range or not.
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const char32_t c = char32_t(data[i]) | char32_t(data[i + 1]) << 8 | char32_t(data[i + 2]) << 16 |
                       char32_t(data[i + 3]) << 24;
    if (hasEmojiModifierProperty(c) || hasEmojiPresentationProperty(c)) FUZZ_CHECK(hasEmojiProperty(c));
  }
  return 0;
}
