#pragma once

// Transfer records of sticker packs and custom-emoji packs: the catalog, the
// user's own packs and one pack with its stickers. Reading is strict about
// types; optional members missing or null read as absent.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// One sticker. Its identity is `sticker_id` lower-cased.
struct StickerDTO {
  std::string sticker_id;  // a UUID text
  std::optional<std::string> emoji;
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};
  std::optional<bool> animated{};
  std::optional<std::string> mime{};

  std::string id() const;

  friend bool operator==(const StickerDTO&, const StickerDTO&) = default;
  static StickerDTO fromJson(const Json& j);
};

// One pack. Its identity is `pack_id` lower-cased.
struct StickerPackDTO {
  std::string pack_id;
  std::optional<std::string> kind{};  // "sticker" or "emoji"
  std::optional<std::string> title{};
  std::optional<std::string> author{};
  std::optional<std::string> cover_sticker_id{};
  std::optional<std::int64_t> count{};
  std::optional<bool> animated{};
  std::optional<bool> featured{};
  std::optional<bool> added{};
  std::optional<std::vector<StickerDTO>> stickers{};  // a single-pack reply carries them

  std::string id() const;
  // A custom-emoji pack: `kind` is exactly "emoji".
  bool isEmoji() const;
  // The cover's sticker id lower-cased: the named cover, else the first
  // sticker; nothing without either.
  std::optional<std::string> coverID() const;

  friend bool operator==(const StickerPackDTO&, const StickerPackDTO&) = default;
  static StickerPackDTO fromJson(const Json& j);
};

// Reply of the pack listings.
struct StickerPacksDTO {
  std::vector<StickerPackDTO> packs;  // in the server's order

  static StickerPacksDTO fromJson(const Json& j);
};

}  // namespace plimo
