#pragma once

// How the music library keeps its playlists in step with the server: which
// live events concern playlists, the display order of the library, and one
// freshly fetched playlist put in place of its older copy.

#include "PlimoModels/Json.h"
#include "PlimoModels/MusicModels.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::PlaylistSync {

// For "playlist_updated" and "playlist_member_added" (exact), the payload's
// "playlist_id" lower-cased, or the empty text when it has no text there (a
// refresh without a named playlist); nothing for every other event.
std::optional<std::string> playlistID(std::string_view event, const Json& payload);

// Owner first, then editor, then viewer and no role; within a role the newest
// update first (no time counts as the oldest), then titles in code point
// order of their NFC form. Ties keep their order.
std::vector<Playlist> sorted(std::vector<Playlist> playlists);

// `playlists` without every element of the playlist's id (exact text), with
// the playlist added last, in display order.
std::vector<Playlist> merging(const Playlist& playlist, const std::vector<Playlist>& playlists);

}  // namespace plimo::PlaylistSync
