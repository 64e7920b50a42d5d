#pragma once

// Transfer records of the shared music library: playlists as the library
// lists them, one playlist with its tracks and key material, tracks, track
// share links, and the two partial updates the client sends. Playlist and
// track metadata travel as plain JSON; audio and covers only as blobs the
// caller has already encrypted, and content keys only as base64 texts.
//
// Reading is strict: a required member missing, null or of another type, a
// present optional member of another type, or one bad element of any list
// fails the whole reply. The records convert to the shared music values; the
// conversions never fail.

#include "PlimoModels/Dates.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/MusicModels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

// One playlist as listed in the library.
struct PlaylistSummaryDTO {
  std::string id;
  std::optional<std::string> owner_user_id;
  std::optional<std::string> title;
  std::optional<std::string> cover_kind;  // "gradient" or "image"
  std::optional<std::string> cover_seed;
  std::optional<std::string> cover_media_id;
  std::optional<std::string> visibility;  // "private" or "public"
  std::optional<bool> show_on_profile;
  std::optional<bool> allow_save_tracks;
  std::optional<std::int64_t> track_count;
  std::optional<std::int64_t> member_count;
  std::optional<std::string> my_role;  // "owner", "editor" or "viewer"
  std::optional<std::vector<std::string>> preview_track_media_ids;
  std::optional<std::string> updated_at;

  // The library value, with the defaults of a summary that leaves members
  // out; ids lower-cased, a blank title becomes "Новый плейлист".
  Playlist model() const;
  // The wall-clock time in the first 19 characters ("yyyy-MM-ddTHH:mm:ss"),
  // read as UTC; whatever follows (fraction, "Z", an offset) is ignored.
  // Nothing for absent, shorter or other text.
  static std::optional<Date> date(const std::optional<std::string>& text);

  static PlaylistSummaryDTO fromJson(const Json& j);
};

// Reply of the library listing.
struct PlaylistLibraryDTO {
  std::optional<std::vector<PlaylistSummaryDTO>> mine;
  std::optional<std::vector<PlaylistSummaryDTO>> collaborative;
  std::optional<std::vector<PlaylistSummaryDTO>> shared_with_me;

  // Mine, then collaborative, then shared with me, each as received; a
  // playlist listed twice is there twice.
  std::vector<Playlist> playlists() const;

  static PlaylistLibraryDTO fromJson(const Json& j);
};

// One track of a playlist.
struct PlaylistTrackDTO {
  std::string id;
  std::string media_id;
  std::optional<std::int64_t> position;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> byte_size;
  std::optional<std::string> lyrics;

  // Ids lower-cased; an empty artist becomes absent.
  PlaylistTrack model() const;

  static PlaylistTrackDTO fromJson(const Json& j);
};

// One playlist with its tracks and key material. On the wire this is one flat
// object: the summary's members stand beside the detail's own.
struct PlaylistDetailDTO {
  PlaylistSummaryDTO summary;
  std::vector<PlaylistTrackDTO> tracks;  // absent or null: none
  // The user's copy of the content key, wrapped with the account's playlist
  // wrap key (base64).
  std::optional<std::string> my_wrapped_key_b64;
  // The content key itself (base64), for playlists opened to the public.
  std::optional<std::string> public_content_key_b64;

  // The summary's id lower-cased.
  std::string id() const;
  // The tracks as model values, stably sorted by position.
  std::vector<PlaylistTrack> trackModels() const;
  // The summary's value with the track count, the total duration and the
  // first four preview media ids taken from the tracks themselves.
  Playlist model() const;

  static PlaylistDetailDTO fromJson(const Json& j);
};

// Reply of a new track share link.
struct TrackShareDTO {
  std::string token;
  std::optional<bool> allow_save_tracks;

  static TrackShareDTO fromJson(const Json& j);
};

// Reply of a redeemed track share link.
struct TrackShareRedeemDTO {
  std::string playlist_id;
  PlaylistTrackDTO track;
  std::optional<bool> allow_save_tracks;
  std::optional<std::string> public_content_key_b64;

  static TrackShareRedeemDTO fromJson(const Json& j);
};

// A partial update of one playlist's settings; only what is set is written.
struct PlaylistPatch {
  std::optional<std::string> title;
  std::optional<std::string> coverKind;
  std::optional<std::string> coverSeed;
  // Not set; set to nothing (written as null: the cover picture is removed);
  // or set to a media id.
  std::optional<std::optional<std::string>> coverMediaID;
  std::optional<bool> showOnProfile;
  std::optional<bool> allowSaveTracks;

  Json toJson() const;
};

// The editable text of one track. Every member is always written, an absent
// artist or lyrics as null (which clears it).
struct TrackPatch {
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> lyrics;

  Json toJson() const;
};

}  // namespace plimo
