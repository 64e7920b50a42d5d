#pragma once

// Transfer records of stories: one person's current stories, one story item
// with its music, and one viewer of an own item. Story media travel as they
// are (no end-to-end encryption). Times stay the server's ISO 8601 text.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// One story item.
struct StorySlideDTO {
  // The music attached to an item.
  struct Music {
    std::string title;
    std::optional<std::string> artist;

    friend bool operator==(const Music&, const Music&) = default;
    static Music fromJson(const Json& j);
  };

  std::string id;
  std::string media_hash;  // the key of storyMedia()
  std::string kind;        // "image" or "video" from this client
  std::optional<std::string> mime;
  std::optional<std::int64_t> duration_ms;
  std::optional<bool> capture_protected;
  std::optional<std::string> caption;
  std::string created_at;
  std::string expires_at;
  std::optional<std::string> my_reaction;
  std::optional<std::string> viewed_at;  // absent: not viewed
  std::optional<Music> music;

  friend bool operator==(const StorySlideDTO&, const StorySlideDTO&) = default;
  static StorySlideDTO fromJson(const Json& j);
};

// One person's current stories.
struct StoryRingDTO {
  std::string peer_user_id;
  std::optional<std::string> viewed_at;
  std::optional<bool> download_allowed;
  std::vector<StorySlideDTO> slides;  // in the server's order

  static StoryRingDTO fromJson(const Json& j);
};

// One viewer of an own story item. Its identity is `viewer_user_id`.
struct StoryViewerDTO {
  std::string viewer_user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_hash;
  std::string viewed_at;
  std::optional<std::string> emoji;

  const std::string& id() const { return viewer_user_id; }

  friend bool operator==(const StoryViewerDTO&, const StoryViewerDTO&) = default;
  static StoryViewerDTO fromJson(const Json& j);
};

}  // namespace plimo
