#pragma once

// The names of the decrypted music cache. The cache is one flat folder; every
// file is named after the server's media id, so a media id has to be checked
// before it names anything: ids come from server replies and from other
// playlist members' track records, and one holding "/" or ".." would reach
// files outside the folder (and could be read, re-encrypted and uploaded by a
// copy). Only short lower-case ids of letters, digits, "-" and "_" are
// accepted; any other id counts as missing.

#include "PlimoModels/Bytes.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace plimo::MusicCacheNames {

// The audio extensions in the order a lookup tries them.
inline constexpr std::array<std::string_view, 5> kAudioExtensions{"mp3", "m4a", "ogg", "flac", "wav"};

// [a-z0-9_-]{1,128}.
bool isSafeMediaID(std::string_view mediaID);

// The file names of one media id; nothing for an id that is not safe.
std::optional<std::string> audioName(std::string_view mediaID, std::string_view extension);
// The audio name of the decrypted bytes: their container decides the extension.
std::optional<std::string> audioName(std::string_view mediaID, const Bytes& plain);
std::optional<std::string> imageName(std::string_view mediaID);
std::optional<std::string> artworkName(std::string_view mediaID);
// The empty marker of cached audio that carries no artwork.
std::optional<std::string> noArtworkName(std::string_view mediaID);

}  // namespace plimo::MusicCacheNames
