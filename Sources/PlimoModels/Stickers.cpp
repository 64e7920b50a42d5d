/*
 * Carries stickers and custom emoji inside ordinary text. A sticker message is a short emoji line
 * above a file address naming the sticker, its pack and its type; build writes this form and parse
 * reads it back for one origin. A custom emoji is a visible base followed by the sticker's hex
 * digits as tag characters and a cancel tag, which stickerID decodes and plain strips. Texts of
 * one to three emoji get a display size.
 */
#include "PlimoModels/Stickers.h"

#include "PlimoModels/Emoji.h"
#include "PlimoModels/Regex.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo {

namespace {

constexpr std::string_view kPathMarker = "/v1/stickers/files/";
constexpr char32_t kFramedPicture = 0x1F5BC;
constexpr char32_t kSlightlySmilingFace = 0x1F642;
constexpr char32_t kTagBase = 0xE0000;
constexpr char32_t kCancelTag = 0xE007F;
constexpr std::size_t kStickerIDDigits = 32;

// The whole sticker text: an optional first line of at most 24 code points,
// then the file address with an optional pack and pack type. The address's
// origin may carry a port and be plain http (a development server); only an
// origin equal to the given one counts.
const Regex& stickerPattern() {
  // Compiled once, on first use. parse relies on the group numbers: 1 origin, 2 sticker, 3 pack, 4
  // type. Only lowercase hex matches, which is why build lowercases both ids.
  static const Regex pattern = [] {
    const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
    return Regex(R"(^(?:[^\n]{0,24}\n)?(https?://[a-z0-9.-]+(?::[0-9]{1,5})?)/v1/stickers/files/()" + uuid + R"()(?:\?p=()" + uuid +
                 R"()(?:&k=([se]))?)?$)");
  }();
  return pattern;
}

std::string encodedCodePoint(char32_t c) {
  std::string out;
  appendCodePoint(out, c);
  return out;
}

bool isTagHexDigit(char32_t c) {
  return (c >= kTagBase + U'0' && c <= kTagBase + U'9') || (c >= kTagBase + U'a' && c <= kTagBase + U'f');
}

}  // namespace

namespace StickerMessage {

// An emoji that is missing or blank after trimming becomes the framed picture. parse accepts the
// result only with an equal origin and a first line within the pattern's 24 code points.
std::string build(std::string_view stickerID, const std::optional<std::string>& emoji, std::string_view packID,
                  bool isEmoji, std::string_view origin) {
  std::string firstLine = emoji ? trimmed(*emoji, TrimSet::whitespacesAndNewlines) : std::string();
  if (firstLine.empty()) firstLine = encodedCodePoint(kFramedPicture);
  std::string text = firstLine + "\n";
  text += origin;
  text += kPathMarker;
  text += lowercased(stickerID);
  text += "?p=" + lowercased(packID);
  text += isEmoji ? "&k=e" : "&k=s";
  return text;
}

std::optional<StickerRef> parse(std::string_view text, std::string_view origin) {
  // Cheap rejections before any matching.
  if (text.size() >= 256) return std::nullopt;
  if (text.find(kPathMarker) == std::string_view::npos) return std::nullopt;
  const std::string trimmedText = trimmed(text, TrimSet::whitespacesAndNewlines);
  const auto match = stickerPattern().firstMatch(trimmedText);
  if (!match || match->group(1) != origin) return std::nullopt;
  // An address without a pack leaves group 3 empty, and one without a type reads as a sticker, not
  // an emoji.
  return StickerRef{*match->group(2), match->group(3), match->group(4) == "e"};
}

bool isPreview(std::string_view text) {
  return text == "Sticker" || text == preview || text.find(kPathMarker) != std::string_view::npos;
}

}  // namespace StickerMessage

namespace PackEmoji {

std::string encode(std::string_view stickerID, const std::optional<std::string>& fallback) {
  std::string id(stickerID);
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  id = lowercased(id);

  std::string text;
  if (fallback) {
    const auto characters = graphemes(trimmed(*fallback, TrimSet::whitespacesAndNewlines));
    if (!characters.empty()) text = characters.front();
  }
  if (text.empty()) text = encodedCodePoint(kSlightlySmilingFace);
  for (char32_t c : codePoints(id)) {
    // The guard keeps the sum within Unicode's last code point. The digit 7 (0x37) becomes
    // U+E0037.
    if (c <= 0x10FFFF - kTagBase) appendCodePoint(text, kTagBase + c);
  }
  appendCodePoint(text, kCancelTag);
  return text;
}

// A quick test only: flag emoji built from tags, such as Scotland's, end in the same cancel tag,
// so stickerID must decide.
bool has(std::string_view text) { return text.find(encodedCodePoint(kCancelTag)) != std::string_view::npos; }

std::optional<std::string> stickerID(std::string_view character) {
  const std::u32string cps = codePoints(character);
  if (cps.size() < kStickerIDDigits + 2 || cps.back() != kCancelTag) return std::nullopt;
  std::string hex;
  // Counts back from the cancel tag, so the base may be several code points long. With the minimum
  // of 34, digits are read from indexes 1 to 32.
  for (std::size_t i = cps.size() - 1 - kStickerIDDigits; i < cps.size() - 1; ++i) {
    if (!isTagHexDigit(cps[i])) return std::nullopt;
    hex.push_back(static_cast<char>(cps[i] - kTagBase));
  }
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string plain(std::string_view text) {
  if (!has(text)) return std::string(text);
  std::string out;
  for (const std::string& character : graphemes(text)) {
    if (stickerID(character)) {
      const std::u32string cps = codePoints(character);
      // Drops the 32 digits and the cancel tag: of 34 code points, one remains.
      out += fromCodePoints(std::u32string_view(cps).substr(0, cps.size() - kStickerIDDigits - 1));
    } else {
      out += character;
    }
  }
  return out;
}

}  // namespace PackEmoji

namespace BigEmoji {

std::optional<double> size(std::string_view text) {
  const std::string t = trimmed(text, TrimSet::whitespacesAndNewlines);
  // The limit is in bytes. Three custom emoji with four-byte bases still fit: 34 code points of
  // four bytes make 136 each, 408 together.
  if (t.empty() || t.size() >= 512) return std::nullopt;
  const auto characters = graphemes(t);
  if (characters.size() > 3) return std::nullopt;
  if (!std::all_of(characters.begin(), characters.end(), [](const std::string& c) { return isEmoji(c); })) {
    return std::nullopt;
  }
  constexpr double kSizes[] = {72, 56, 46};
  // The text is not empty here, so the count is 1 to 3: one emoji gets 72, three get 46.
  return kSizes[characters.size() - 1];
}

bool isEmoji(std::string_view character) {
  const std::u32string cps = codePoints(character);
  if (cps.empty()) return false;
  if (hasEmojiPresentationProperty(cps.front())) return true;
  if (!hasEmojiProperty(cps.front())) return false;
  // A text-default emoji (a digit, "©") becomes one with a presentation
  // selector, a keycap, a tag sequence or a skin tone.
  return std::any_of(cps.begin() + 1, cps.end(), [](char32_t c) {
    return c == 0xFE0F || c == 0x20E3 || c == kCancelTag || hasEmojiModifierProperty(c);
  });
}

}  // namespace BigEmoji

}  // namespace plimo
