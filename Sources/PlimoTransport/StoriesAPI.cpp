/*
 * Reads story JSON into records and implements the story calls of APIClient on top of its shared
 * transport helpers. A listing awaits request<T> with a small private wrapper type whose fromJson
 * picks one member out of the reply, and returns just that member. Calls that expect no content go
 * through postNoContent, media through the download helpers, and a new story through a multipart
 * upload. Ids and hashes pass through pathSegment before they join a path. The coroutines take
 * their arguments by value, so these stay alive in the coroutine frame while a request is pending.
 */
#include "PlimoTransport/StoriesAPI.h"

#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"

namespace plimo {

// ---- records --------------------------------------------------------------

StorySlideDTO::Music StorySlideDTO::Music::fromJson(const Json& j) {
  return {json::req<std::string>(j, "title"), json::opt<std::string>(j, "artist")};
}

StorySlideDTO StorySlideDTO::fromJson(const Json& j) {
  StorySlideDTO s;
  s.id = json::req<std::string>(j, "id");
  s.media_hash = json::req<std::string>(j, "media_hash");
  s.kind = json::req<std::string>(j, "kind");
  s.mime = json::opt<std::string>(j, "mime");
  s.duration_ms = json::opt<std::int64_t>(j, "duration_ms");
  s.capture_protected = json::opt<bool>(j, "capture_protected");
  s.caption = json::opt<std::string>(j, "caption");
  s.created_at = json::req<std::string>(j, "created_at");
  s.expires_at = json::req<std::string>(j, "expires_at");
  s.my_reaction = json::opt<std::string>(j, "my_reaction");
  s.viewed_at = json::opt<std::string>(j, "viewed_at");
  s.music = json::opt<Music>(j, "music");
  return s;
}

StoryRingDTO StoryRingDTO::fromJson(const Json& j) {
  StoryRingDTO r;
  r.peer_user_id = json::req<std::string>(j, "peer_user_id");
  r.viewed_at = json::opt<std::string>(j, "viewed_at");
  r.download_allowed = json::opt<bool>(j, "download_allowed");
  // The member is required, but nothing here demands an element in it, so a caller must not count
  // on a first slide.
  r.slides = json::req<std::vector<StorySlideDTO>>(j, "slides");
  return r;
}

StoryViewerDTO StoryViewerDTO::fromJson(const Json& j) {
  StoryViewerDTO v;
  v.viewer_user_id = json::req<std::string>(j, "viewer_user_id");
  v.display_name = json::opt<std::string>(j, "display_name");
  v.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  v.viewed_at = json::req<std::string>(j, "viewed_at");
  v.emoji = json::opt<std::string>(j, "emoji");
  return v;
}

// ---- endpoints ------------------------------------------------------------

namespace {

struct Feed {
  std::vector<StoryRingDTO> rings;
  static Feed fromJson(const Json& j) { return {json::req<std::vector<StoryRingDTO>>(j, "rings")}; }
};

// Unlike the list in Feed, the ring is read as optional: a reply without one gives nullopt.
struct Archive {
  std::optional<StoryRingDTO> ring;
  static Archive fromJson(const Json& j) { return {json::opt<StoryRingDTO>(j, "ring")}; }
};

struct Viewers {
  std::vector<StoryViewerDTO> viewers;
  static Viewers fromJson(const Json& j) { return {json::req<std::vector<StoryViewerDTO>>(j, "viewers")}; }
};

// Stories are published for a day.
constexpr const char* kStoryLifetimeHours = "24";
// Counts grapheme clusters, not bytes: 500 letters of two UTF-8 bytes each make a caption of 1000
// bytes.
constexpr std::size_t kCaptionCharacters = 500;

// Callers append the action: item "abc" gives "stories/items/abc", and viewStory makes it
// "stories/items/abc/view".
std::string itemPath(const std::string& itemID) { return "stories/items/" + APIClient::pathSegment(itemID); }

}  // namespace

QCoro::Task<std::vector<StoryRingDTO>> APIClient::storiesFeed() {
  auto reply = co_await request<Feed>("stories/feed", "GET", std::nullopt);
  // A member of a local is not moved implicitly on return; without std::move the whole vector
  // would be copied.
  co_return std::move(reply.rings);
}

QCoro::Task<std::optional<StoryRingDTO>> APIClient::storiesArchive(std::string userID) {
  std::string path = "stories/users/" + pathSegment(userID) + "/archive";
  auto reply = co_await request<Archive>(std::move(path), "GET", std::nullopt);
  co_return std::move(reply.ring);
}

QCoro::Task<Bytes> APIClient::storyMedia(std::string hash) {
  std::string path = "stories/media/" + pathSegment(hash);
  co_return co_await download(std::move(path));
}

// Uses the same path as storyMedia, but the content goes to `target` instead of a buffer handed to
// the caller, which suits large videos.
QCoro::Task<std::int64_t> APIClient::storyMediaToFile(std::string hash, QString target) {
  std::string path = "stories/media/" + pathSegment(hash);
  co_return co_await downloadToFile(std::move(path), std::move(target));
}

QCoro::Task<> APIClient::viewStory(std::string itemID) {
  std::string path = itemPath(itemID) + "/view";
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

// An absent emoji takes the reaction back with a DELETE on the same path. An empty string still
// counts as a value and is posted.
QCoro::Task<> APIClient::reactToStory(std::string itemID, std::optional<std::string> emoji) {
  std::string path = itemPath(itemID) + "/react";
  if (!emoji) {
    co_await postNoContent(std::move(path), std::nullopt, "DELETE");
    co_return;
  }
  Json body = Json::object();
  json::put(body, "emoji", *emoji);
  Bytes bytes = toBytes(json::dump(body));
  co_await postNoContent(std::move(path), std::move(bytes), "POST");
}

QCoro::Task<> APIClient::deleteStory(std::string itemID) {
  std::string path = itemPath(itemID);
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

QCoro::Task<std::vector<StoryViewerDTO>> APIClient::storyViewers(std::string itemID) {
  std::string path = itemPath(itemID) + "/viewers";
  auto reply = co_await request<Viewers>(std::move(path), "GET", std::nullopt);
  co_return std::move(reply.viewers);
}

QCoro::Task<> APIClient::publishStory(Bytes file, std::string mime, std::string fileName, std::string kind,
                                      std::optional<std::int64_t> durationMs, std::optional<std::string> caption) {
  std::vector<std::pair<std::string, std::string>> fields{
      {"kind", kind}, {"expires_in_hours", kStoryLifetimeHours}, {"publish_to_profile", "true"}};
  // Form fields are text, hence the conversion. A duration of 0 is still sent as "0"; only an
  // absent one leaves the field out.
  if (durationMs) fields.emplace_back("duration_ms", std::to_string(*durationMs));
  if (caption && !caption->empty()) {
    // At most 500 characters as the reader sees them (grapheme clusters).
    const std::vector<std::string> characters = graphemes(*caption);
    std::string cut;
    // Whole clusters are appended, so an emoji built from several code points is never split. Of
    // 501 clusters the first 500 remain, of 3 all; the caller is not told of a cut.
    for (std::size_t i = 0; i < characters.size() && i < kCaptionCharacters; ++i) cut += characters[i];
    fields.emplace_back("caption", std::move(cut));
  }
  co_await uploadMultipart("stories", std::move(fields), std::move(file), "file", std::move(fileName),
                           std::move(mime));
}

}  // namespace plimo
