/*
 * Builds the chat history of one user from what a phone received and writes it out as a JSON
 * snapshot. The two take overloads turn a message into an entry and a thread id ("peer:", "group:"
 * or "notes:self"), which takeMessage appends unless it is already held; edits go to change
 * instead, and takeEvent applies reactions and revocations. Chats come into being through chat(),
 * which reads a title just once, so a peer has to be named before the first message of that chat.
 * The results of the taking methods tell whether anything was taken or changed.
 */
#include "PhoneDouble/PhoneHistory.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

namespace plimo::test {

namespace {

constexpr const char* kNotes = "notes:self";
constexpr const char* kGroupPrefix = "group:";

// Always UTC with milliseconds: 1500 gives "1970-01-01T00:00:01.500Z".
std::string isoText(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// The kinds a chat shows as a message; the rest (session set-up, stories,
// invites) are no chat lines.
std::optional<std::string> kindName(PayloadKind kind) {
  // A poll is written as "text"; its content goes into a separate member of the message. The take
  // methods refuse kinds without a name, and snapshot relies on that when it dereferences the
  // result.
  switch (kind) {
    case PayloadKind::text:
    case PayloadKind::poll: return "text";
    case PayloadKind::voice: return "voice";
    case PayloadKind::image: return "image";
    case PayloadKind::file: return "file";
    case PayloadKind::videoCircle: return "videoCircle";
    default: return std::nullopt;
  }
}

// Bytes become a list of numbers, not base64: the bytes 1 and 255 give [1,255].
Json byteArray(const Bytes& bytes) {
  Json out = Json::array();
  for (const std::uint8_t b : bytes) out.push_back(b);
  return out;
}

// The payload must carry media; snapshot checks that before the call. Optional members that are
// not set are left out rather than written as null.
Json mediaJson(const MessagePayload& p) {
  const MediaPayload& m = *p.media;
  Json out{{"attachmentId", m.id}, {"key", byteArray(m.key)}, {"iv", byteArray(m.iv)}, {"byteSize", m.byteSize}};
  if (!m.mime.empty()) out["mime"] = m.mime;
  if (m.durationMs) out["durationMs"] = *m.durationMs;
  if (m.width) out["width"] = *m.width;
  if (m.height) out["height"] = *m.height;
  if (m.waveform) out["waveform"] = *m.waveform;
  // A file travels with its name as the message's text.
  if (p.kind == PayloadKind::file && !p.body.empty()) out["fileName"] = p.body;
  return out;
}

// A text member of a frame's payload; nothing when it is missing, not a text
// or empty.
std::optional<std::string> textAt(const Json& payload, const char* key) {
  const auto it = payload.find(key);
  // The type test has to come before get_ref, which throws on a value that is not a string.
  if (it == payload.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The line a chat list shows for a message.
std::string previewOf(const MessagePayload& p) {
  // The first match wins, in the order body, caption, poll question. For a file the body is its
  // name, so the name is shown. With none of them the result is empty and snapshot leaves the
  // preview out.
  if (!p.body.empty()) return p.body;
  if (p.caption) return *p.caption;
  if (p.poll) return p.poll->question;
  return {};
}

}  // namespace

PhoneHistory::PhoneHistory(std::string selfUserId) : self_(std::move(selfUserId)) {}

void PhoneHistory::nameChat(const std::string& userId, std::string title) { titles_[userId] = std::move(title); }

// Finds a chat or creates it. The id is what follows the first colon, so "group:42" looks up "42".
// Title and group flag are set on creation only; later nameChat calls do not rename a chat, while
// takeGroups renames groups itself.
PhoneHistory::Chat& PhoneHistory::chat(const std::string& threadId) {
  auto [it, added] = chats_.try_emplace(threadId);
  if (added) {
    const std::string id = threadId.substr(threadId.find(':') + 1);
    if (threadId == kNotes) {
      it->second.title = "Заметки";
    } else if (threadId.starts_with(kGroupPrefix)) {
      const auto name = groupNames_.find(id);
      it->second.title = name != groupNames_.end() ? name->second : "Группа";
      it->second.isGroup = true;
    } else {
      const auto title = titles_.find(id);
      it->second.title = title != titles_.end() ? title->second : "Контакт";
    }
  }
  return it->second;
}

// Sorts a one-to-one message into its chat. Notes have to be recognised first: they arrive as a
// session set-up, a kind that has no chat line and would be refused further down.
bool PhoneHistory::take(const PhoneDouble::Received& received) {
  if (!received.payload) return false;
  const MessagePayload& p = *received.payload;
  const bool fromSelf = received.senderId == self_;

  Entry entry;
  entry.id = "srv:" + received.messageId;
  entry.sentAtMs = received.sentAtMs;

  // A note of the user's other device, wrapped for its own devices only.
  if (fromSelf && p.kind == PayloadKind::sessionSetup && p.note) {
    MessagePayload inner = MessagePayload::decode(*p.note);
    if (inner.kind == PayloadKind::edit) return change(kNotes, inner);
    if (!kindName(inner.kind)) return false;
    // A note made at 1000 and delivered at 5000 is filed under 1000 when it carries its original
    // time, otherwise under the delivery time.
    entry.sentAtMs = inner.originalAtMs.value_or(received.sentAtMs);
    entry.isMine = true;
    entry.cid = inner.cid.value_or("");
    entry.payload = std::move(inner);
    return takeMessage(kNotes, std::move(entry));
  }
  // A message the phone handed on itself is one it already holds.
  if (fromSelf && p.relayed) return false;

  // For a message of the user's own device the sender is the user, so the chat is taken from
  // selfSyncPeerId; without it the message is refused.
  const std::string peer = fromSelf ? p.selfSyncPeerId.value_or("") : received.senderId;
  if (peer.empty()) return false;
  const std::string threadId = "peer:" + peer;
  // Must stand before the kind check, which would turn an edit away as no chat line.
  if (p.kind == PayloadKind::edit) return change(threadId, p);
  if (!kindName(p.kind)) return false;
  entry.isMine = fromSelf;
  if (!fromSelf) entry.authorId = peer;
  entry.cid = p.cid.value_or("");
  entry.payload = p;
  return takeMessage(threadId, std::move(entry));
}

bool PhoneHistory::take(const PhoneDouble::GroupReceived& received) {
  const MessagePayload& p = received.payload;
  const std::string threadId = kGroupPrefix + received.groupId;
  if (p.kind == PayloadKind::edit) return change(threadId, p);
  if (!kindName(p.kind)) return false;
  Entry entry;
  entry.id = "srv:" + received.messageId;
  entry.sentAtMs = received.sentAtMs;
  entry.isMine = received.senderId == self_;
  if (!entry.isMine) entry.authorId = received.senderId;
  entry.cid = p.cid.value_or("");
  entry.payload = p;
  return takeMessage(threadId, std::move(entry));
}

// Makes the group chats match the given list. With groups 1 and 2 held and a list of 1 under a new
// name and 3, chat 2 goes with its messages, 1 is renamed, 3 is created empty, and the result is
// true.
bool PhoneHistory::takeGroups(const std::vector<GroupSummaryDTO>& groups) {
  bool changed = false;
  std::map<std::string, std::string> names;
  for (const GroupSummaryDTO& g : groups) names[g.group_id] = g.name;
  // A group the user left (or was taken out of) is no chat of the phone's.
  changed = std::erase_if(chats_, [&](const auto& entry) {
              return entry.second.isGroup && !names.count(entry.first.substr(std::string(kGroupPrefix).size()));
            }) > 0;
  // Set before the loop, because chat() takes the title of a new group from here.
  groupNames_ = names;
  for (const auto& [id, name] : names) {
    const std::string threadId = kGroupPrefix + id;
    // Has to be read before chat(), which creates the entry and would make every group look known.
    const bool known = chats_.count(threadId) > 0;
    Chat& group = chat(threadId);
    if (!known || group.title != name) changed = true;
    group.title = name;
  }
  return changed;
}

// Replaces the whole set, so keys absent from the new map are dropped.
bool PhoneHistory::takeGroupKeys(const std::map<std::string, std::map<std::int64_t, std::string>>& keys) {
  if (keys == groupKeys_) return false;
  groupKeys_ = keys;
  return true;
}

// Applies a reaction or a revocation to a message already held. Other frame types, incomplete
// frames and events for unknown messages change nothing and return false.
bool PhoneHistory::takeEvent(const Json& frame) {
  if (!frame.is_object() || !frame.contains("type") || !frame["type"].is_string()) return false;
  const std::string type = frame["type"];
  if (type != "message_reaction" && type != "message_revoked") return false;
  // A missing or malformed payload becomes an empty object, which the check for message id and
  // actor then refuses.
  const Json payload = frame.contains("payload") && frame["payload"].is_object() ? frame["payload"] : Json::object();
  const auto messageId = textAt(payload, "message_id");
  const auto actor = textAt(payload, "actor_user_id");
  if (!messageId || !actor) return false;

  // The chat the event belongs to, as every client of the user reads it: a
  // group's events name the group; the echo of the user's own event names
  // the peer; a peer's event is its chat.
  std::string threadId;
  if (const auto group = textAt(payload, "group_id")) {
    threadId = kGroupPrefix + *group;
  } else {
    std::optional<std::string> peer = *actor;
    if (*actor == self_) peer = textAt(payload, "peer_user_id");
    if (!peer) return false;
    threadId = "peer:" + *peer;
  }

  if (type == "message_revoked") {
    const auto found = chats_.find(threadId);
    if (found == chats_.end()) return false;
    auto& messages = found->second.messages;
    const auto before = messages.size();
    // Only the message goes; its chat stays, even with nothing left in it.
    std::erase_if(messages, [&](const Entry& e) { return e.id == "srv:" + *messageId || e.id == *messageId; });
    return messages.size() != before;
  }
  Entry* target = held(threadId, *messageId);
  if (!target) return false;
  // An empty or missing emoji takes the reaction back.
  if (const auto emoji = textAt(payload, "emoji")) {
    // Each user has one reaction per message, so a new emoji replaces the old one. For a first
    // reaction the lookup creates an empty text, which cannot equal the emoji because textAt never
    // returns an empty one.
    std::string& mine = target->reactionByUser[*actor];
    if (mine == *emoji) return false;
    mine = *emoji;
    return true;
  }
  return target->reactionByUser.erase(*actor) > 0;
}

// The pointer leads into the chat's message list and holds only until that list changes, so use it
// at once.
PhoneHistory::Entry* PhoneHistory::held(const std::string& threadId, const std::string& serverId) {
  const auto found = chats_.find(threadId);
  if (found == chats_.end()) return nullptr;
  for (Entry& e : found->second.messages)
    if (e.id == "srv:" + serverId || e.id == serverId) return &e;
  return nullptr;
}

bool PhoneHistory::takeMessage(const std::string& threadId, Entry entry) {
  Chat& target = chat(threadId);
  // A copy sent again (after a stop mid-send) is the message already held.
  const bool held = std::any_of(target.messages.begin(), target.messages.end(), [&](const Entry& e) {
    // An empty cid matches nothing; otherwise all messages without one would count as copies of
    // the first.
    return e.id == entry.id || (!entry.cid.empty() && e.cid == entry.cid);
  });
  if (held) return false;
  target.messages.push_back(std::move(entry));
  return true;
}

// Finds the message by cid within one chat and edits or deletes it. An unknown chat is not created
// for it, and an edit whose message is not held is dropped, not kept for later.
bool PhoneHistory::change(const std::string& threadId, const MessagePayload& edit) {
  // Entries without a cid hold an empty text, so an empty editsCid would hit the first of them.
  if (!edit.editsCid || edit.editsCid->empty()) return false;
  const auto found = chats_.find(threadId);
  if (found == chats_.end()) return false;
  auto& messages = found->second.messages;
  const auto it =
      std::find_if(messages.begin(), messages.end(), [&](const Entry& e) { return e.cid == *edit.editsCid; });
  if (it == messages.end()) return false;
  if (edit.revoke) {
    messages.erase(it);
  } else if (it->payload.caption) {
    it->payload.caption = edit.body;
  } else {
    it->payload.body = edit.body;
  }
  return true;
}

// Writes the thread list and, under the same thread ids, the messages of each chat. It leaves the
// held order alone by sorting pointers.
Json PhoneHistory::snapshot() const {
  Json threads = Json::array();
  Json messages = Json::object();
  for (const auto& [threadId, chat] : chats_) {
    std::vector<const Entry*> ordered;
    for (const Entry& e : chat.messages) ordered.push_back(&e);
    // Entries are held in arrival order, which may differ from send order. Times 30, 10, 10 come
    // out as 10, 10, 30, with the two equal ones still in arrival order. The last one then
    // supplies the thread's time and preview.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Entry* a, const Entry* b) { return a->sentAtMs < b->sentAtMs; });
    Json list = Json::array();
    for (const Entry* e : ordered) {
      const MessagePayload& p = e->payload;
      Json m{{"id", e->id}, {"sentAt", isoText(e->sentAtMs)}, {"isMine", e->isMine}, {"kind", *kindName(p.kind)}};
      if (!p.body.empty()) m["body"] = p.body;
      if (p.caption) m["caption"] = *p.caption;
      if (!e->authorId.empty()) m["authorId"] = e->authorId;
      if (!e->cid.empty()) m["cid"] = e->cid;
      if (p.albumId) m["albumId"] = *p.albumId;
      if (p.poll) m["poll"] = p.poll->toJson();
      if (p.media) m["media"] = mediaJson(p);
      if (e->isMine) m["state"] = "sent";
      if (!e->reactionByUser.empty()) m["reactionByUser"] = e->reactionByUser;
      list.push_back(std::move(m));
    }
    Json thread{{"id", threadId}, {"title", chat.title}};
    if (chat.isGroup) thread["isGroup"] = true;
    if (!ordered.empty()) {
      thread["lastAt"] = isoText(ordered.back()->sentAtMs);
      if (const std::string preview = previewOf(ordered.back()->payload); !preview.empty())
        thread["lastPreview"] = preview;
    } else {
      // Every message of the chat was deleted: the chat stays, empty.
      thread["lastAt"] = isoText(0);
    }
    threads.push_back(std::move(thread));
    messages[threadId] = std::move(list);
  }
  Json snapshot{{"schema", 1}, {"threads", threads}, {"messages", messages}};
  // Named "<group>@<epoch>", as every phone's backup names its keys.
  if (!groupKeys_.empty()) {
    Json keys = Json::object();
    // The key of epoch 3 of group "g1" is written under "g1@3", so all epochs share one flat
    // object.
    for (const auto& [groupId, epochs] : groupKeys_)
      for (const auto& [epoch, key] : epochs) keys[groupId + "@" + std::to_string(epoch)] = key;
    snapshot["groupKeys"] = std::move(keys);
  }
  return snapshot;
}

// Refused duplicates and deleted messages are not held, so they do not count.
std::size_t PhoneHistory::messageCount() const {
  std::size_t count = 0;
  for (const auto& [id, chat] : chats_) count += chat.messages.size();
  return count;
}

}  // namespace plimo::test
