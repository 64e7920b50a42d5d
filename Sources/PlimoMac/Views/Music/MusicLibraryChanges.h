#pragma once

// What every music view follows besides its state: the music library's
// published fields (playlists, tracks, uploads, cover art).

#include "PlimoMac/Services/Music/MusicLibrary.h"

#include <array>

namespace plimo {

inline constexpr std::array kLibraryChanges{&MusicLibrary::playlistsChanged, &MusicLibrary::tracksChanged,
                                            &MusicLibrary::uploadsChanged, &MusicLibrary::artVersionChanged};

}  // namespace plimo
