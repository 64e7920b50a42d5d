#pragma once

// Music shared as chat text: the track link, the playlist invite link and the
// web share link of a playlist, with their builders and Russian display texts.
// The playlist content key travels only inside the link.

#include "PlimoModels/Bytes.h"
#include "PlimoModels/PercentEncoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace plimo {

class MusicLink {
 public:
  struct Track {
    std::string token;
    std::optional<std::string> keyB64;  // as the link carries it (unpadded base64url)
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::int64_t> durationMs;  // after parsing, present only when at least 1
    bool allowSave = true;
    friend bool operator==(const Track&, const Track&) = default;
  };

  struct PlaylistInvite {
    std::string token;
    std::optional<std::string> keyB64;  // as the link carries it (standard base64)
    std::string title;
    std::optional<std::int64_t> trackCount;
    std::optional<std::string> owner;
    bool editor = false;  // false: the viewer role
    // The track count when it can be true. Anyone can write a link by hand:
    // a count below zero, or beyond what any playlist holds, is left unsaid.
    std::optional<std::int64_t> shownTrackCount() const;
    friend bool operator==(const PlaylistInvite&, const PlaylistInvite&) = default;
  };

  enum class Kind { track, playlist };

  MusicLink(Track v) : value_(std::move(v)) {}
  MusicLink(PlaylistInvite v) : value_(std::move(v)) {}

  Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  const Track* track() const noexcept { return std::get_if<Track>(&value_); }
  const PlaylistInvite* playlist() const noexcept { return std::get_if<PlaylistInvite>(&value_); }

  const std::string& token() const;

  // The one-line chat-list text, e.g. "🎵 A – B · 3:05" or "🎶 Mix · 3 трека · DJ".
  std::string listPreview() const;

  friend bool operator==(const MusicLink&, const MusicLink&) = default;

  // The characters a link value may hold unencoded.
  static constexpr AsciiSet unreserved{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()"};

  // The track link of the text if it has one, else its invite link, else its
  // web share link.
  static std::optional<MusicLink> parse(std::string_view inMessage);

  // Builders of the whole message texts. Tokens are inserted as they are; the
  // key is the raw playlist content key.
  static std::string trackBody(std::string_view token, const Bytes& key, std::string_view title,
                               const std::optional<std::string>& artist, bool allowSave,
                               std::optional<std::int64_t> durationMs);
  static std::string inviteBody(std::string_view token, const Bytes& key, std::string_view title,
                                std::int64_t trackCount, bool editor, const std::optional<std::string>& owner);

  // "<apiBase>/p/<token>#k=<key>", apiBase being the API base URL text.
  static std::string shareURL(std::string_view apiBase, std::string_view token, const Bytes& key);

  // The Russian noun "трек" in the form that goes with n.
  static std::string tracksWord(std::int64_t n);

 private:
  std::variant<Track, PlaylistInvite> value_;  // alternatives in the order of Kind
};

}  // namespace plimo
