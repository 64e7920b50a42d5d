#pragma once

// Values of the shared music library and the player: playlist summaries,
// playlist tracks, the repeat mode and the items of the play queue.

#include "PlimoModels/Dates.h"
#include "PlimoModels/Identifiers.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/RawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

enum class PlaylistRole { owner, editor, viewer };
enum class RepeatMode { off, all, one };

template <>
struct RawValues<PlaylistRole> {
  static constexpr std::array<std::string_view, 3> texts{"owner", "editor", "viewer"};
};
template <>
struct RawValues<RepeatMode> {
  static constexpr std::array<std::string_view, 3> texts{"off", "all", "one"};
};

// The summary of one playlist as the library lists it. `id` never changes.
struct Playlist {
  PlaylistID id;
  std::string title;
  std::int64_t trackCount = 0;
  std::int64_t totalDurationMs = 0;
  std::optional<std::string> coverMediaID;
  bool isOwner = false;
  std::optional<PlaylistRole> role;
  std::string coverKind;  // "gradient" or "image"; other texts are kept and match neither
  std::optional<std::string> coverSeed;
  std::string visibility;  // "private" or "public"
  bool showOnProfile = false;
  bool allowSaveTracks = false;
  std::int64_t memberCount = 0;
  std::vector<std::string> previewMediaIDs;
  std::optional<Date> updatedAt;

  Playlist() = default;
  // Stores the values as given, except that an owner without a known role
  // gets the owner role. Reading JSON does not apply that rule.
  Playlist(PlaylistID id, std::string title, std::int64_t trackCount, std::int64_t totalDurationMs,
           std::optional<std::string> coverMediaID, bool isOwner, std::optional<PlaylistRole> role,
           std::string coverKind, std::optional<std::string> coverSeed, std::string visibility, bool showOnProfile,
           bool allowSaveTracks, std::int64_t memberCount, std::vector<std::string> previewMediaIDs,
           std::optional<Date> updatedAt);

  friend bool operator==(const Playlist&, const Playlist&) = default;

  bool canEdit() const { return role == PlaylistRole::owner || role == PlaylistRole::editor; }
  bool isPublic() const { return visibility == "public"; }
  // The cover image's media id when the cover is an image and one is set.
  std::optional<std::string> imageCoverID() const;
  // The seed of the gradient cover: the cover seed, or the id when it has none.
  std::string effectiveCoverSeed() const;

  Json toJson() const;
  static Playlist fromJson(const Json& j);
};

// One track of a playlist. `id` never changes.
struct PlaylistTrack {
  std::string id;
  std::string mediaID;
  std::int64_t position = 0;
  std::string title;  // as stored; may be empty
  std::optional<std::string> artist{};
  std::int64_t durationMs = 0;
  std::optional<std::int64_t> byteSize{};
  std::optional<std::string> lyrics{};

  friend bool operator==(const PlaylistTrack&, const PlaylistTrack&) = default;

  // The title trimmed of white space and line breaks; "Без названия" when
  // nothing is left.
  std::string displayTitle() const;

  Json toJson() const;
  static PlaylistTrack fromJson(const Json& j);
};

// One item of the player's queue. `id` never changes.
struct PlaybackItem {
  std::string id;  // "pl:<playlist>:<track>" for items made from playlist tracks
  std::string title;
  std::optional<std::string> artist{};
  std::int64_t durationMs = 0;
  std::string audioMediaID;
  std::optional<std::string> artworkMediaID{};
  std::optional<std::string> localFileURL{};  // absolute URL text of a local file holding the audio
  std::optional<std::string> playlistID{};    // whose content key decrypts audioMediaID
  std::optional<std::string> lyrics{};

  friend bool operator==(const PlaybackItem&, const PlaybackItem&) = default;

  // The queue item of a playlist track; position and size are not carried.
  static PlaybackItem fromTrack(const PlaylistTrack& track, const std::string& playlistID);

  // Lyrics that are more than white space and line breaks.
  bool hasLyrics() const;

  Json toJson() const;
  static PlaybackItem fromJson(const Json& j);
};

}  // namespace plimo
