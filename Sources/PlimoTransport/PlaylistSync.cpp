/*
 * Recognises the live events that concern playlists and keeps a list of playlists ordered and free
 * of older copies. merging drops entries with the fresh playlist's id, appends that playlist and
 * lets sorted put it in its place. No state is kept between calls.
 */
#include "PlimoTransport/PlaylistSync.h"

#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo::PlaylistSync {

namespace {

// A viewer and a playlist without a role share rank 2, so date and title alone order them.
int roleRank(const std::optional<PlaylistRole>& role) {
  if (role == PlaylistRole::owner) return 0;
  if (role == PlaylistRole::editor) return 1;
  return 2;
}

}  // namespace

std::optional<std::string> playlistID(std::string_view event, const Json& payload) {
  if (event != "playlist_updated" && event != "playlist_member_added") return std::nullopt;
  if (payload.is_object()) {
    const auto it = payload.find("playlist_id");
    // Lower-cased like the ids that PlaylistSummaryDTO::model produces, so the two can be compared
    // as plain text.
    if (it != payload.end() && it->is_string()) return lowercased(it->get_ref<const std::string&>());
  }
  return std::string();
}

std::vector<Playlist> sorted(std::vector<Playlist> playlists) {
  struct Keyed {
    int rank;
    std::optional<Date> updatedAt;
    std::string title;  // NFC: its byte order is the code point order
    Playlist playlist;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(playlists.size());
  // Braced initialisers are evaluated left to right, so the keys are read before p is moved from.
  // The move must stay last.
  for (auto& p : playlists) keyed.push_back({roleRank(p.role), p.updatedAt, nfc(p.title), std::move(p)});

  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.updatedAt != b.updatedAt) {
      if (!a.updatedAt) return false;  // no time: the distant past
      if (!b.updatedAt) return true;
      return *a.updatedAt > *b.updatedAt;
    }
    return a.title < b.title;
  });

  std::vector<Playlist> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.playlist));
  return out;
}

std::vector<Playlist> merging(const Playlist& playlist, const std::vector<Playlist>& playlists) {
  std::vector<Playlist> out;
  out.reserve(playlists.size() + 1);
  for (const auto& p : playlists) {
    if (p.id != playlist.id) out.push_back(p);
  }
  out.push_back(playlist);
  return sorted(std::move(out));
}

}  // namespace plimo::PlaylistSync
