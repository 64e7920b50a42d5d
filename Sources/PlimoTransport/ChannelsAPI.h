#pragma once

// Transfer records of broadcast channels: a channel of the user's list, the
// details of one channel, posts with their media items, reactions and recent
// commenters, comments and a page of comments. The application state keeps
// them as its channel state and the views draw them directly, so they carry a
// few small rules of their own: identities, the poll of a media item, the
// optimistic-comment marker and the local like toggle.
//
// Member names are the server's JSON keys. Reading is strict: a required
// member missing or null, or any present member of the wrong JSON type, fails
// the whole reply; an optional member missing or null reads as absent and
// stays absent (no defaults). Times stay the server's text.

#include "PlimoModels/Json.h"
#include "PlimoModels/Poll.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// One media item of a post: an encrypted attachment or a poll. The only
// channel record that is also written (in the bodies of new and edited posts).
// Equality and hashing cover every member; texts compare by canonical
// equivalence.
struct ChannelMediaDTO {
  std::optional<std::string> kind;  // "image", "video", "audio", "file", "poll", or the server's own
  std::optional<std::string> id;    // blob id of the encrypted attachment
  std::optional<std::string> key;   // base64
  std::optional<std::string> iv;    // base64
  std::optional<std::string> mime;
  std::optional<std::int64_t> byte_size;
  std::optional<std::string> file_name;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::vector<double>> waveform;
  std::optional<std::string> poll_id;
  std::optional<std::string> question;
  std::optional<std::string> mode;
  std::optional<std::vector<ChatPoll::Option>> options;

  ChannelMediaDTO() = default;
  // An attachment item; the poll members stay absent.
  ChannelMediaDTO(std::optional<std::string> kind, std::optional<std::string> id, std::optional<std::string> key,
                  std::optional<std::string> iv, std::optional<std::string> mime,
                  std::optional<std::int64_t> byte_size, std::optional<std::string> file_name,
                  std::optional<std::int64_t> width, std::optional<std::int64_t> height,
                  std::optional<std::int64_t> duration_ms, std::optional<std::vector<double>> waveform);

  // The poll item of a poll: kind "poll", its id, question, mode and options.
  static ChannelMediaDTO poll(const ChatPoll& poll);
  // The poll this item carries: only for kind exactly "poll" with a non-empty
  // poll id; question, mode and options default to "", "single" and none.
  std::optional<ChatPoll> poll() const;

  friend bool operator==(const ChannelMediaDTO& a, const ChannelMediaDTO& b);

  // Writes present members only. A waveform holding NaN or an infinity
  // cannot be written: JsonError(dataCorrupted), rather than a silent null.
  Json toJson() const;
  static ChannelMediaDTO fromJson(const Json& j);
};

// One reaction chip of a post.
struct ChannelReactionDTO {
  std::string emoji;
  std::int64_t count = 0;
  std::optional<bool> reacted_by_me;

  friend bool operator==(const ChannelReactionDTO& a, const ChannelReactionDTO& b);
  static ChannelReactionDTO fromJson(const Json& j);
};

// One recent commenter of a post.
struct ChannelCommenterDTO {
  std::string user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_hash;

  friend bool operator==(const ChannelCommenterDTO& a, const ChannelCommenterDTO& b);
  static ChannelCommenterDTO fromJson(const Json& j);
};

// One channel post. Equal only when every member is equal (two copies of one
// post that differ in their view count are different values).
struct ChannelPostDTO {
  std::string post_id;
  std::string channel_id;
  std::optional<std::string> author_id;
  std::optional<std::string> author_name;
  std::optional<std::string> body;
  std::optional<std::vector<ChannelMediaDTO>> media;
  std::string created_at;
  std::optional<std::string> updated_at;
  std::optional<std::int64_t> view_count;
  std::optional<std::vector<ChannelReactionDTO>> reactions;
  std::optional<std::string> my_reaction;
  std::optional<bool> comments_enabled;
  std::optional<std::int64_t> comment_count;                    // changed by comment-count events
  std::optional<std::vector<ChannelCommenterDTO>> commenters;  // changed by comment-count events

  // The post's identity: `post_id` lower-cased (locale-independent).
  std::string id() const;

  friend bool operator==(const ChannelPostDTO& a, const ChannelPostDTO& b);
  static ChannelPostDTO fromJson(const Json& j);
};

// One comment on a post, from the server or optimistic ("local-" and a UUID
// until the server's copy replaces it).
struct ChannelCommentDTO {
  std::string comment_id;
  std::string post_id;
  std::optional<std::string> author_id;
  std::optional<std::string> author_name;
  std::optional<std::string> author_avatar_hash;
  std::optional<std::string> author_badge;
  std::optional<std::string> body;
  std::optional<std::string> reply_to;
  std::optional<std::string> reply_to_author;
  std::optional<std::string> reply_to_body;
  std::string created_at;
  std::optional<std::string> edited_at;
  std::optional<bool> deleted;
  std::optional<std::int64_t> like_count;
  std::optional<bool> liked_by_me;

  ChannelCommentDTO() = default;
  // An optimistic comment; avatar, badge, edit time, deletion and likes stay
  // absent.
  ChannelCommentDTO(std::string comment_id, std::string post_id, std::optional<std::string> author_id,
                    std::optional<std::string> author_name, std::optional<std::string> body,
                    std::optional<std::string> reply_to, std::optional<std::string> reply_to_author,
                    std::optional<std::string> reply_to_body, std::string created_at);

  // The comment's identity: `comment_id` lower-cased (locale-independent).
  std::string id() const;
  // Still waiting for the server: the id begins with "local-" (case-sensitive).
  bool isLocal() const;
  // A copy with the like set to `liked`. Unchanged when it already is; else
  // the count moves by one from its value (0 when absent), never below 0 and
  // never past the largest count.
  ChannelCommentDTO withLike(bool liked) const;

  friend bool operator==(const ChannelCommentDTO& a, const ChannelCommentDTO& b);
  static ChannelCommentDTO fromJson(const Json& j);
};

// One channel of the user's list.
struct ChannelDTO {
  std::string channel_id;
  std::string name;
  std::optional<std::string> role;
  std::int64_t subscriber_count = 0;
  std::optional<std::string> description;
  std::optional<std::string> avatar_hash;
  std::optional<bool> is_public;
  std::optional<bool> is_verified;
  std::optional<bool> muted;
  std::optional<std::int64_t> unread_count;
  std::optional<std::string> created_at;
  std::optional<ChannelPostDTO> latest_post;

  // The channel's identity: `channel_id` lower-cased (locale-independent).
  std::string id() const;

  static ChannelDTO fromJson(const Json& j);
};

// The details of one channel, as its header shows them.
struct ChannelDetailsDTO {
  std::string channel_id;
  std::string name;
  std::optional<std::string> role;  // "owner" offers no way to leave
  std::int64_t subscriber_count = 0;
  std::optional<std::string> description;
  std::optional<bool> is_public;
  std::optional<std::string> avatar_hash;
  std::optional<bool> is_verified;
  std::optional<std::vector<std::string>> reaction_emojis;  // absent: the views' own set
  std::optional<bool> already_member;
  std::optional<bool> muted;
  std::optional<std::vector<std::string>> my_rights;
  std::optional<bool> comments_enabled;  // absent counts as allowed

  static ChannelDetailsDTO fromJson(const Json& j);
};

// One page of a post's comments.
struct ChannelCommentsDTO {
  std::vector<ChannelCommentDTO> comments;  // in the server's order
  std::optional<bool> comments_enabled;
  std::optional<std::int64_t> total;

  static ChannelCommentsDTO fromJson(const Json& j);
};

}  // namespace plimo

// Hashes agree with the records' equality (texts hash by their NFC form).
template <>
struct std::hash<plimo::ChannelMediaDTO> {
  std::size_t operator()(const plimo::ChannelMediaDTO& value) const;
};
template <>
struct std::hash<plimo::ChannelReactionDTO> {
  std::size_t operator()(const plimo::ChannelReactionDTO& value) const;
};
template <>
struct std::hash<plimo::ChannelCommenterDTO> {
  std::size_t operator()(const plimo::ChannelCommenterDTO& value) const;
};
template <>
struct std::hash<plimo::ChannelPostDTO> {
  std::size_t operator()(const plimo::ChannelPostDTO& value) const;
};
template <>
struct std::hash<plimo::ChannelCommentDTO> {
  std::size_t operator()(const plimo::ChannelCommentDTO& value) const;
};
