#pragma once

// Stickers and custom emoji travel as ordinary message text:
// - a sticker message is the sticker's emoji, a line feed and the address of
//   the sticker's file on the API server;
// - a custom emoji is an ordinary emoji followed by invisible tag characters
//   that spell the sticker id, so clients that cannot draw it show the emoji;
// - a text of one to three emoji is drawn large.

#include <optional>
#include <string>
#include <string_view>

namespace plimo {

struct StickerRef {
  std::string stickerID;              // lower-case UUID text
  std::optional<std::string> packID;  // lower-case UUID text
  bool isEmoji = false;               // belongs to an emoji pack

  // Side length in points at which a sticker message is drawn.
  double side() const { return isEmoji ? 96 : 168; }

  friend bool operator==(const StickerRef&, const StickerRef&) = default;
};

namespace StickerMessage {

// Stands for a sticker message in previews and quotes.
inline constexpr std::string_view preview = "Стикер";

// "<emoji>\n<origin>/v1/stickers/files/<id>?p=<pack>&k=e|s". An absent or
// blank emoji is written as U+1F5BC FRAME WITH PICTURE.
std::string build(std::string_view stickerID, const std::optional<std::string>& emoji, std::string_view packID,
                  bool isEmoji, std::string_view origin);

// The sticker a message text points to on the server at `origin` (scheme,
// host and port, compared exactly); nothing for any other text.
std::optional<StickerRef> parse(std::string_view text, std::string_view origin);

// True for the texts that stand for a sticker.
bool isPreview(std::string_view text);

}  // namespace StickerMessage

namespace PackEmoji {

// One character: the first character of the fallback (or U+1F642), then one
// tag character per character of the id without dashes, then U+E007F.
std::string encode(std::string_view stickerID, const std::optional<std::string>& fallback);

// True when the text holds the terminator U+E007F anywhere.
bool has(std::string_view text);

// The sticker id spelled by the tag characters of one character.
std::optional<std::string> stickerID(std::string_view character);

// The text with every custom emoji reduced to its visible base emoji.
std::string plain(std::string_view text);

}  // namespace PackEmoji

namespace BigEmoji {

// 72, 56 or 46 points for a text of one, two or three emoji and nothing else.
std::optional<double> size(std::string_view text);

// Whether one character (extended grapheme cluster) counts as an emoji.
bool isEmoji(std::string_view character);

}  // namespace BigEmoji

}  // namespace plimo
