#pragma once

// The content families as the server keeps them: the posts, reactions and
// comments of broadcast channels; polls; sticker packs and their files; the
// music library; stories; the active announcement. Ids are plain texts made
// by World::newId; times are RFC 3339 texts that strictly increase.

#include "Http.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testserver {

// ---- channels ----

struct ChannelPost {
  std::string id;
  std::string channelId;
  std::string authorId;
  std::optional<std::string> body;
  Json media = Json::array();  // the items exactly as the client wrote them
  std::string createdAt;
  std::optional<std::string> updatedAt;
  bool commentsEnabled = true;
  std::set<std::string> viewers;
  std::map<std::string, std::string> reactions;  // user -> emoji
};

struct ChannelComment {
  std::string id;
  std::string postId;
  std::string authorId;
  std::string body;
  std::optional<std::string> replyTo;
  std::string createdAt;
  bool deleted = false;
  std::set<std::string> likers;
};

// The posts and comments of the channels in World::channels.
struct ChannelContent {
  std::vector<ChannelPost> posts;        // in creation order
  std::vector<ChannelComment> comments;  // in creation order

  ChannelPost* post(const std::string& id);
  ChannelComment* comment(const std::string& id);
};

// ---- polls ----

struct PollState {
  std::string id;
  std::string authorId;
  std::string question;
  std::string mode;  // "single" or "multiple"
  std::vector<std::pair<std::string, std::string>> options;  // id, label
  std::string contextKind;
  std::string contextId;
  bool anonymous = true;
  std::optional<std::int64_t> correctOption;
  std::optional<std::string> explanation;
  std::optional<std::string> closesAt;
  std::optional<std::string> closedAt;
  std::map<std::string, std::vector<std::string>> votes;  // user -> option ids
};

// ---- sticker packs ----

struct StickerPack {
  Json record;  // as the hook gave it, without "stickers"
  std::string id;
  std::optional<std::string> kind;
  std::optional<std::string> title;
  Json stickers = Json::array();
};

struct Stickers {
  std::vector<StickerPack> packs;  // catalog order
  std::map<std::string, QByteArray> files;  // lower-case sticker id -> bytes
  std::map<std::string, std::vector<std::string>> added;  // user -> pack ids in adding order

  StickerPack* pack(const std::string& id);
};

// ---- music library ----

struct PlaylistTrackState {
  std::string id;
  std::string mediaId;
  std::int64_t position = 0;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::int64_t> durationMs;
  std::optional<std::int64_t> byteSize;
  std::optional<std::string> lyrics;
};

struct PlaylistState {
  std::string id;
  std::string ownerId;
  std::string title;
  std::string coverKind = "gradient";
  std::optional<std::string> coverSeed;
  std::optional<std::string> coverMediaId;
  bool isPublic = false;
  bool showOnProfile = true;
  bool allowSaveTracks = true;
  std::optional<std::string> publicContentKey;
  std::map<std::string, std::string> roles;        // user -> "owner", "editor", "viewer"
  std::map<std::string, std::string> wrappedKeys;  // user -> wrapped content key
  std::vector<PlaylistTrackState> tracks;          // ascending position
  std::string updatedAt;
};

struct Playlists {
  std::map<std::string, PlaylistState> playlists;
  std::map<std::string, QByteArray> blobs;  // media id -> encrypted bytes
  struct Share {
    std::string playlistId;
    std::string role;
  };
  std::map<std::string, Share> shares;  // token -> invitation
  struct TrackShare {
    std::string playlistId;
    std::string trackId;
  };
  std::map<std::string, TrackShare> trackShares;
};

// ---- stories ----

struct StoryItem {
  std::string id;
  std::string ownerId;
  std::string mediaHash;
  std::string kind;
  std::string mime;
  std::optional<std::int64_t> durationMs;
  std::optional<std::string> caption;
  std::string createdAt;
  std::string expiresAt;
  std::map<std::string, std::string> views;      // viewer -> time
  std::map<std::string, std::string> reactions;  // user -> emoji
  std::vector<std::string> viewOrder;
};

struct Stories {
  std::vector<StoryItem> items;  // in publishing order
  std::map<std::string, QByteArray> media;  // hash -> bytes

  StoryItem* item(const std::string& id);
};

// ---- announcements ----

struct Announcements {
  std::optional<Json> active;  // the announcement record as the hook gave it
  // Only for this version text, when set.
  std::optional<std::string> version;
  // (user, announcement id, "dismiss" | "seen" | "click") in arrival order.
  std::vector<std::vector<std::string>> reports;
};

struct Content {
  ChannelContent channels;
  std::map<std::string, PollState> polls;
  Stickers stickers;
  Playlists playlists;
  Stories stories;
  Announcements announcements;

  // Now in microseconds since 1970, later than any time this returned
  // before, so that items made in one millisecond still order.
  std::int64_t nextMicros();
  // RFC 3339 UTC text with six fraction digits.
  static std::string format(std::int64_t micros);
  std::string stamp() { return format(nextMicros()); }

 private:
  std::int64_t lastMicros_ = 0;
};

}  // namespace testserver
