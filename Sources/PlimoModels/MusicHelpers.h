#pragma once

// Three small pure functions the music library and its views share: the file
// extension of decrypted audio, the two hues of a gradient cover, and the
// title and artist read from an audio file's name. None of them fails.

#include "PlimoModels/Bytes.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plimo {

namespace AudioContainer {
// "mp3", "m4a", "ogg", "flac" or "wav", judged from the first 12 bytes only;
// "mp3" when nothing is recognised.
std::string fileExtension(const Bytes& data);
}  // namespace AudioContainer

namespace CoverGradient {
// Two hues in whole degrees (0...359), the second 38 degrees past the first.
// The same seed always gives the same hues, on every device: the hash runs
// over UTF-16 code units.
std::pair<double, double> hues(std::string_view seed);
}  // namespace CoverGradient

namespace TrackFileName {
struct Parsed {
  std::string title;
  std::optional<std::string> artist;

  friend bool operator==(const Parsed&, const Parsed&) = default;
};

// Splits "Artist - Title.ext" (also with an en or em dash, and "_" for
// spaces). Takes the last path component, extension included.
Parsed parse(std::string_view fileName);
}  // namespace TrackFileName

}  // namespace plimo
