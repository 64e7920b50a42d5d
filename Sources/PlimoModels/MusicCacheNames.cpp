/*
 * Builds cache file names: each builder hands its id and a suffix to one helper, which checks the
 * id before joining them.
 */
#include "PlimoModels/MusicCacheNames.h"

#include "PlimoModels/MusicHelpers.h"

namespace plimo::MusicCacheNames {

namespace {
constexpr std::size_t kMaxIDLength = 128;

std::optional<std::string> named(std::string_view mediaID, std::string_view suffix) {
  if (!isSafeMediaID(mediaID)) return std::nullopt;
  std::string name(mediaID);
  // An accepted id holds no dot, so the first dot ends it: "ab-1" with "img" gives "ab-1.img".
  name += '.';
  name += suffix;
  return name;
}
}  // namespace

bool isSafeMediaID(std::string_view mediaID) {
  if (mediaID.empty() || mediaID.size() > kMaxIDLength) return false;
  for (const char c : mediaID) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> audioName(std::string_view mediaID, std::string_view extension) {
  // Only the id is checked; the extension is appended as given.
  return named(mediaID, extension);
}

std::optional<std::string> audioName(std::string_view mediaID, const Bytes& plain) {
  // Empty or unrecognised bytes still yield a name, ending in ".mp3"; bytes starting "OggS" give
  // ".ogg".
  return named(mediaID, AudioContainer::fileExtension(plain));
}

std::optional<std::string> imageName(std::string_view mediaID) { return named(mediaID, "img"); }
std::optional<std::string> artworkName(std::string_view mediaID) { return named(mediaID, "art"); }
std::optional<std::string> noArtworkName(std::string_view mediaID) { return named(mediaID, "none"); }

}  // namespace plimo::MusicCacheNames
