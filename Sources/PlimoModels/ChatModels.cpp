/*
 * Converts chat threads, media references and messages to JSON objects and back, and groups album
 * images into display rows. Each toJson has a fromJson that reads the same keys, so a key changed
 * in one must change in the other. A message nests the JSON of its media and poll inside its own
 * object. For rows, albumRowSizes alone decides where one ends, albumRows copies the messages by
 * those lengths, and albumHead folds one row into a single message.
 */
#include "PlimoModels/ChatModels.h"

#include <cmath>

namespace plimo {

// ---- ChatThread -------------------------------------------------------------

Json ChatThread::toJson() const {
  Json o = Json::object();
  json::put(o, "id", id);
  json::putEnum(o, "kind", kind);
  json::put(o, "title", title);
  json::putOpt(o, "handle", handle);
  json::putOpt(o, "avatarHash", avatarHash);
  json::putOpt(o, "lastMessagePreview", lastMessagePreview);
  json::put(o, "lastActivity", lastActivity);
  json::put(o, "unreadCount", unreadCount);
  json::put(o, "isOnline", isOnline);
  json::put(o, "isMuted", isMuted);
  json::put(o, "isPinned", isPinned);
  return o;
}

ChatThread ChatThread::fromJson(const Json& j) {
  ChatThread t;
  t.id = json::req<ThreadID>(j, "id");
  t.kind = json::reqEnum<ThreadKind>(j, "kind");
  t.title = json::req<std::string>(j, "title");
  t.handle = json::opt<std::string>(j, "handle");
  t.avatarHash = json::opt<std::string>(j, "avatarHash");
  t.lastMessagePreview = json::opt<std::string>(j, "lastMessagePreview");
  t.lastActivity = json::req<Date>(j, "lastActivity");
  t.unreadCount = json::req<std::int64_t>(j, "unreadCount");
  t.isOnline = json::req<bool>(j, "isOnline");
  t.isMuted = json::req<bool>(j, "isMuted");
  t.isPinned = json::req<bool>(j, "isPinned");
  return t;
}

// ---- MediaRef ---------------------------------------------------------------

Json MediaRef::toJson() const {
  Json o = Json::object();
  json::put(o, "blobID", blobID);
  json::put(o, "keyB64", keyB64);
  json::put(o, "ivB64", ivB64);
  json::put(o, "mime", mime);
  json::put(o, "byteSize", byteSize);
  json::putOpt(o, "durationMs", durationMs);
  json::putOpt(o, "width", width);
  json::putOpt(o, "height", height);
  json::putOpt(o, "fileName", fileName);
  // An empty waveform still writes an empty array, while an absent one writes no key, which keeps
  // the two apart in the stored form.
  if (waveform) {
    // JSON has no NaN or infinity (the writer would put null there and the
    // stored message could no longer be read): such samples are written as 0.
    Json samples = Json::array();
    for (const double sample : *waveform) samples.push_back(std::isfinite(sample) ? sample : 0.0);
    o["waveform"] = std::move(samples);
  }
  return o;
}

MediaRef MediaRef::fromJson(const Json& j) {
  MediaRef m;
  m.blobID = json::req<std::string>(j, "blobID");
  m.keyB64 = json::req<std::string>(j, "keyB64");
  m.ivB64 = json::req<std::string>(j, "ivB64");
  m.mime = json::req<std::string>(j, "mime");
  m.byteSize = json::req<std::int64_t>(j, "byteSize");
  m.durationMs = json::opt<std::int64_t>(j, "durationMs");
  m.width = json::opt<std::int64_t>(j, "width");
  m.height = json::opt<std::int64_t>(j, "height");
  m.fileName = json::opt<std::string>(j, "fileName");
  m.waveform = json::opt<std::vector<double>>(j, "waveform");
  return m;
}

// ---- ChatMessage ------------------------------------------------------------

Json ChatMessage::toJson() const {
  Json o = Json::object();
  json::put(o, "id", id);
  json::put(o, "threadID", threadID);
  json::putOpt(o, "senderID", senderID);
  json::put(o, "isMine", isMine);
  json::putEnum(o, "kind", kind);
  json::put(o, "body", body);
  // Media and poll are nested objects written by their own toJson; the key is left out when the
  // value is absent.
  if (media) o["media"] = media->toJson();
  json::put(o, "sentAt", sentAt);
  json::putEnum(o, "state", state);
  json::put(o, "reactionByUser", reactionByUser);
  json::putOpt(o, "clientMessageID", clientMessageID);
  json::putOpt(o, "replyToID", replyToID);
  json::putOpt(o, "replyPreview", replyPreview);
  json::putOpt(o, "edited", edited);
  json::putOpt(o, "played", played);
  json::putOpt(o, "albumID", albumID);
  if (poll) o["poll"] = poll->toJson();
  return o;
}

ChatMessage ChatMessage::fromJson(const Json& j) {
  ChatMessage m;
  m.id = json::req<MessageID>(j, "id");
  m.threadID = json::req<ThreadID>(j, "threadID");
  m.senderID = json::opt<UserID>(j, "senderID");
  m.isMine = json::req<bool>(j, "isMine");
  m.kind = json::reqEnum<MessageKind>(j, "kind");
  m.body = json::req<std::string>(j, "body");
  m.media = json::opt<MediaRef>(j, "media");
  m.sentAt = json::req<Date>(j, "sentAt");
  m.state = json::reqEnum<DeliveryState>(j, "state");
  m.reactionByUser = json::req<std::map<std::string, std::string>>(j, "reactionByUser");
  m.clientMessageID = json::opt<std::string>(j, "clientMessageID");
  m.replyToID = json::opt<std::string>(j, "replyToID");
  m.replyPreview = json::opt<std::string>(j, "replyPreview");
  m.edited = json::opt<bool>(j, "edited");
  m.played = json::opt<bool>(j, "played");
  m.albumID = json::opt<std::string>(j, "albumID");
  m.poll = json::opt<ChatPoll>(j, "poll");
  return m;
}

namespace {

// An empty albumID counts as no album, so two neighbouring images that both carry "" stay in
// separate rows.
bool isAlbumImage(const ChatMessage& m) {
  return m.kind == MessageKind::image && m.albumID && !m.albumID->empty();
}

// Whether `m` continues the album row that `head` started.
bool joinsRow(const ChatMessage& head, const ChatMessage& m) {
  // Expects `m` to have passed isAlbumImage: otherwise two absent albumIDs would compare equal.
  // The head's kind is tested here because a message of another kind can start a row and carry the
  // same albumID.
  return head.albumID == m.albumID && head.kind == MessageKind::image && head.isMine == m.isMine &&
         head.senderID == m.senderID;
}

}  // namespace

// Walks the list once, either lengthening the last row or starting a new one. Two images of album
// A, a text without an albumID and a third image of A give 2, 1, 1: the text becomes the head, so
// the third image no longer matches.
std::vector<std::size_t> ChatMessage::albumRowSizes(const std::vector<ChatMessage>& messages) {
  std::vector<std::size_t> sizes;
  std::size_t head = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // The test for empty sizes must come before joinsRow: at the first message `head` is still 0,
    // so an album image would match itself and sizes.back() would have no element to count up.
    if (isAlbumImage(messages[i]) && !sizes.empty() && joinsRow(messages[head], messages[i])) {
      ++sizes.back();
    } else {
      sizes.push_back(1);
      // Later messages are compared with the row's first one; as joining requires equal album,
      // side and sender, the whole row agrees on them.
      head = i;
    }
  }
  return sizes;
}

std::vector<std::vector<ChatMessage>> ChatMessage::albumRows(const std::vector<ChatMessage>& messages) {
  std::vector<std::vector<ChatMessage>> rows;
  auto next = messages.begin();
  for (const std::size_t size : albumRowSizes(messages)) {
    // The sizes add up to messages.size(), so `next` ends exactly at the end. Sizes 2, 1, 1 copy
    // the ranges [0,2), [2,3) and [3,4).
    rows.emplace_back(next, next + static_cast<std::ptrdiff_t>(size));
    next += static_cast<std::ptrdiff_t>(size);
  }
  return rows;
}

std::optional<ChatMessage> ChatMessage::albumHead(const std::vector<ChatMessage>& row) {
  if (row.empty()) return std::nullopt;
  ChatMessage head = row.front();
  // Starts at 1 because the copy already holds the first message's reactions. Assigning by user
  // replaces an earlier reaction, while users missing from later messages keep theirs.
  for (std::size_t i = 1; i < row.size(); ++i)
    for (const auto& [user, reaction] : row[i].reactionByUser) head.reactionByUser[user] = reaction;
  return head;
}

}  // namespace plimo
