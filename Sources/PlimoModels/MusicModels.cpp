/*
 * Converts playlist summaries, playlist tracks and play queue items to and from JSON, and derives
 * the few values a screen or the player needs from them. Each toJson writes the keys that the
 * fromJson of the same type reads, so a key has to change in both. A stored track keeps its raw
 * title; cleaning happens in displayTitle, whose result fromTrack copies into the queue item. The
 * functions share no mutable state and can be called in any order.
 */
#include "PlimoModels/MusicModels.h"

#include "PlimoModels/UnicodeText.h"

namespace plimo {

namespace {
// Reaches queue items as well: fromTrack takes its title from displayTitle, so a PlaybackItem made
// from an untitled track stores this text as its own title.
constexpr const char* kUntitled = "Без названия";
}  // namespace

// ---- Playlist ---------------------------------------------------------------

Playlist::Playlist(PlaylistID id, std::string title, std::int64_t trackCount, std::int64_t totalDurationMs,
                   std::optional<std::string> coverMediaID, bool isOwner, std::optional<PlaylistRole> role,
                   std::string coverKind, std::optional<std::string> coverSeed, std::string visibility,
                   bool showOnProfile, bool allowSaveTracks, std::int64_t memberCount,
                   std::vector<std::string> previewMediaIDs, std::optional<Date> updatedAt)
    : id(std::move(id)),
      title(std::move(title)),
      trackCount(trackCount),
      totalDurationMs(totalDurationMs),
      coverMediaID(std::move(coverMediaID)),
      isOwner(isOwner),
      role(!role && isOwner ? std::optional(PlaylistRole::owner) : role),
      coverKind(std::move(coverKind)),
      coverSeed(std::move(coverSeed)),
      visibility(std::move(visibility)),
      showOnProfile(showOnProfile),
      allowSaveTracks(allowSaveTracks),
      memberCount(memberCount),
      previewMediaIDs(std::move(previewMediaIDs)),
      updatedAt(updatedAt) {}

// The kind decides first: with coverKind "gradient" and coverMediaID "m1" the answer is nothing,
// although an id is stored. With "image" and no stored id the empty optional is passed on.
std::optional<std::string> Playlist::imageCoverID() const {
  if (coverKind != "image") return std::nullopt;
  return coverMediaID;
}

// An empty seed counts as none, so an absent coverSeed and a coverSeed of "" both yield the id. As
// the id never changes, the fallback seed stays the same through renames and other edits.
std::string Playlist::effectiveCoverSeed() const {
  return coverSeed && !coverSeed->empty() ? *coverSeed : id.rawValue();
}

// Writes the stored fields, not derived ones: coverSeed goes out as it is, without the fallback of
// effectiveCoverSeed, so reading back does not turn an id into a seed.
Json Playlist::toJson() const {
  Json o = Json::object();
  json::put(o, "id", id);
  json::put(o, "title", title);
  json::put(o, "trackCount", trackCount);
  json::put(o, "totalDurationMs", totalDurationMs);
  json::putOpt(o, "coverMediaID", coverMediaID);
  json::put(o, "isOwner", isOwner);
  json::putOptEnum(o, "role", role);
  json::put(o, "coverKind", coverKind);
  json::putOpt(o, "coverSeed", coverSeed);
  json::put(o, "visibility", visibility);
  json::put(o, "showOnProfile", showOnProfile);
  json::put(o, "allowSaveTracks", allowSaveTracks);
  json::put(o, "memberCount", memberCount);
  json::put(o, "previewMediaIDs", previewMediaIDs);
  json::putOpt(o, "updatedAt", updatedAt);
  return o;
}

Playlist Playlist::fromJson(const Json& j) {
  // Field by field, so that a stored record keeps exactly the role it had.
  Playlist p;
  p.id = json::req<PlaylistID>(j, "id");
  p.title = json::req<std::string>(j, "title");
  p.trackCount = json::req<std::int64_t>(j, "trackCount");
  p.totalDurationMs = json::req<std::int64_t>(j, "totalDurationMs");
  p.coverMediaID = json::opt<std::string>(j, "coverMediaID");
  p.isOwner = json::req<bool>(j, "isOwner");
  // Assigned directly instead of through the long constructor, which would fill in the owner role.
  // A record with isOwner true and no role therefore comes back without one, and canEdit, which
  // looks at role alone, answers false for it.
  p.role = json::optEnum<PlaylistRole>(j, "role");
  p.coverKind = json::req<std::string>(j, "coverKind");
  p.coverSeed = json::opt<std::string>(j, "coverSeed");
  p.visibility = json::req<std::string>(j, "visibility");
  p.showOnProfile = json::req<bool>(j, "showOnProfile");
  p.allowSaveTracks = json::req<bool>(j, "allowSaveTracks");
  p.memberCount = json::req<std::int64_t>(j, "memberCount");
  p.previewMediaIDs = json::req<std::vector<std::string>>(j, "previewMediaIDs");
  p.updatedAt = json::opt<Date>(j, "updatedAt");
  return p;
}

// ---- PlaylistTrack ----------------------------------------------------------

std::string PlaylistTrack::displayTitle() const {
  // Works on a trimmed copy, so the title member stays as stored: "  Song\n" is shown as "Song".
  std::string shown = trimmed(title, TrimSet::whitespacesAndNewlines);
  return shown.empty() ? kUntitled : shown;
}

Json PlaylistTrack::toJson() const {
  Json o = Json::object();
  json::put(o, "id", id);
  json::put(o, "mediaID", mediaID);
  json::put(o, "position", position);
  // The raw title, not displayTitle(); otherwise the placeholder for a blank title would be saved
  // as if it were the real one.
  json::put(o, "title", title);
  json::putOpt(o, "artist", artist);
  json::put(o, "durationMs", durationMs);
  json::putOpt(o, "byteSize", byteSize);
  json::putOpt(o, "lyrics", lyrics);
  return o;
}

PlaylistTrack PlaylistTrack::fromJson(const Json& j) {
  PlaylistTrack t;
  t.id = json::req<std::string>(j, "id");
  t.mediaID = json::req<std::string>(j, "mediaID");
  t.position = json::req<std::int64_t>(j, "position");
  t.title = json::req<std::string>(j, "title");
  t.artist = json::opt<std::string>(j, "artist");
  t.durationMs = json::req<std::int64_t>(j, "durationMs");
  t.byteSize = json::opt<std::int64_t>(j, "byteSize");
  t.lyrics = json::opt<std::string>(j, "lyrics");
  return t;
}

// ---- PlaybackItem -----------------------------------------------------------

PlaybackItem PlaybackItem::fromTrack(const PlaylistTrack& track, const std::string& playlistID) {
  // Track "t7" of playlist "p1" gets the id "pl:p1:t7", so the same track id in two playlists
  // gives two different queue ids. artworkMediaID and localFileURL are not named here and stay
  // empty. The designated initializers must keep the order in which the struct declares its
  // members.
  return PlaybackItem{.id = "pl:" + playlistID + ":" + track.id,
                      .title = track.displayTitle(),
                      .artist = track.artist,
                      .durationMs = track.durationMs,
                      .audioMediaID = track.mediaID,
                      .playlistID = playlistID,
                      .lyrics = track.lyrics};
}

// Tests for presence before dereferencing; lyrics of " \n" count as none.
bool PlaybackItem::hasLyrics() const {
  return lyrics && !trimmed(*lyrics, TrimSet::whitespacesAndNewlines).empty();
}

Json PlaybackItem::toJson() const {
  Json o = Json::object();
  json::put(o, "id", id);
  json::put(o, "title", title);
  json::putOpt(o, "artist", artist);
  json::put(o, "durationMs", durationMs);
  json::put(o, "audioMediaID", audioMediaID);
  json::putOpt(o, "artworkMediaID", artworkMediaID);
  json::putOpt(o, "localFileURL", localFileURL);
  json::putOpt(o, "playlistID", playlistID);
  json::putOpt(o, "lyrics", lyrics);
  return o;
}

PlaybackItem PlaybackItem::fromJson(const Json& j) {
  PlaybackItem item;
  // Taken as stored and not rebuilt from playlistID, since the "pl:" form applies to items made
  // from playlist tracks.
  item.id = json::req<std::string>(j, "id");
  item.title = json::req<std::string>(j, "title");
  item.artist = json::opt<std::string>(j, "artist");
  item.durationMs = json::req<std::int64_t>(j, "durationMs");
  item.audioMediaID = json::req<std::string>(j, "audioMediaID");
  item.artworkMediaID = json::opt<std::string>(j, "artworkMediaID");
  item.localFileURL = json::opt<std::string>(j, "localFileURL");
  item.playlistID = json::opt<std::string>(j, "playlistID");
  item.lyrics = json::opt<std::string>(j, "lyrics");
  return item;
}

}  // namespace plimo
