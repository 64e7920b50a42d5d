#include "PlimoModels/MusicHelpers.h"

#include "PlimoModels/UnicodeText.h"

#include <algorithm>
#include <cstdint>

namespace plimo {

namespace AudioContainer {

namespace {

// Whether `head` holds `magic` at `offset`; false when it is too short.
bool hasAt(const Bytes& head, std::size_t offset, std::string_view magic) {
  if (head.size() < offset + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), head.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

std::string fileExtension(const Bytes& data) {
  const Bytes head(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), 12)));
  if (hasAt(head, 0, "ID3")) return "mp3";
  if (head.size() >= 2 && head[0] == 0xFF && head[1] >= 0xE0) return "mp3";  // MPEG frame sync
  if (hasAt(head, 4, "ftyp")) return "m4a";  // any ISO base media file
  if (hasAt(head, 0, "OggS")) return "ogg";
  if (hasAt(head, 0, "fLaC")) return "flac";
  if (hasAt(head, 0, "RIFF") && hasAt(head, 8, "WAVE")) return "wav";
  return "mp3";
}

}  // namespace AudioContainer

namespace CoverGradient {

std::pair<double, double> hues(std::string_view seed) {
  std::uint32_t h = 0;
  for (const char16_t unit : toUtf16(seed)) h = (h * 31u + unit) & 0x7FFFFFFFu;
  const std::uint32_t first = h % 360;
  return {static_cast<double>(first), static_cast<double>((first + 38) % 360)};
}

}  // namespace CoverGradient

namespace TrackFileName {

namespace {

std::string trimBlanks(std::string_view text) { return trimmed(text, TrimSet::whitespaces); }

}  // namespace

Parsed parse(std::string_view fileName) {
  std::string name(fileName);
  // Drop the extension, but keep a name that only starts with a dot.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  std::replace(name.begin(), name.end(), '_', ' ');
  name = trimBlanks(name);

  // Hyphen-minus, en dash, em dash; only the first occurrence of each is tried.
  for (const std::string_view separator : {" - ", " \u2013 ", " \u2014 "}) {
    const auto at = name.find(separator);
    if (at == std::string::npos) continue;
    std::string artist = trimBlanks(std::string_view(name).substr(0, at));
    std::string title = trimBlanks(std::string_view(name).substr(at + separator.size()));
    if (!artist.empty() && !title.empty()) return {std::move(title), std::move(artist)};
  }
  if (name.empty()) return {"Без названия", std::nullopt};
  return {name, std::nullopt};
}

}  // namespace TrackFileName

}  // namespace plimo
