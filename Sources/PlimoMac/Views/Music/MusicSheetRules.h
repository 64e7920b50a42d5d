#pragma once

// The rules of the music sheets that need no window: how typed text is
// trimmed and cut, the patches the edit sheets send, what the picker lists
// for a search, and which chats the send sheet offers.

#include "PlimoModels/ChatModels.h"
#include "PlimoModels/MusicModels.h"
#include "PlimoTransport/PlaylistsAPI.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plimo::MusicSheetRules {

// Removes space separators and tabs from both ends (line breaks stay).
QString trimSpacesAndTabs(const QString& text);
// Removes every white-space and line-break character from both ends.
QString trimWhitespace(const QString& text);
// The first `limit` user-perceived characters.
QString firstCharacters(const QString& text, int limit);
// A search text: spaces and tabs trimmed, then lower-cased.
QString searchKey(const QString& query);
// Whether lower-cased `text` holds the search key (canonically equivalent
// sequences count as equal).
bool matches(const QString& text, const QString& key);

// ---- playlist edit ----
constexpr int kPlaylistTitleLimit = 120;
QString playlistName(const QString& typed);
bool playlistSaveEnabled(bool busy, const QString& typed, bool createMode, bool canCreate);
// What an edit changes against the playlist the sheet was opened with; the
// switches only for the owner. Nothing set means no request.
PlaylistPatch playlistPatch(const Playlist& opened, const QString& name, bool showOnProfile, bool allowSave);
bool isEmpty(const PlaylistPatch& patch);
// "Сбросить" shows for an image cover with a media id.
bool coverResettable(const Playlist& playlist);

// ---- track edit ----
constexpr int kTrackTextLimit = 240;
constexpr int kLyricsLimit = 50000;
// Trimmed of white space and line breaks, cut to `limit`; none when empty.
std::optional<std::string> clean(const QString& text, int limit);
// Every save sends all three keys; an empty title becomes "Без названия".
TrackPatch trackPatch(const QString& title, const QString& artist, const QString& lyrics);

// ---- picker ----
// "1 трек", "3 трека", "5 треков".
std::string tracksCount(std::int64_t count);
struct PickerHit {
  Playlist playlist;
  PlaylistTrack track;
  std::string rowID() const { return playlist.id.rawValue() + ":" + track.id; }
};
// The tracks of a playlist as the library keeps them (under the lower-cased id).
const std::vector<PlaylistTrack>* tracksOf(const std::map<std::string, std::vector<PlaylistTrack>>& tracks,
                                          const std::string& playlistID);
std::vector<PickerHit> trackHits(const QString& key, const std::vector<Playlist>& playlists,
                                 const std::map<std::string, std::vector<PlaylistTrack>>& tracks);
std::vector<Playlist> playlistHits(const QString& key, const std::vector<Playlist>& playlists);
// The second line of a track row: artist (or the playlist's title), then
// " · " and the duration when it has one.
std::string trackSubtitle(const PlaylistTrack& track, const Playlist& playlist);

// ---- send ----
std::vector<ChatThread> listedChats(const std::vector<ChatThread>& threads, bool directOnly, const QString& query);

}  // namespace plimo::MusicSheetRules
