/*
 * Holds messages in one vector per thread, keyed by the thread's raw ID, and gives merges, edits,
 * removals and receipts that same map to work on, so a test can follow one message through its
 * life. Hand-offs with no state of their own go through record() into one ordered list of names
 * and payloads. The hooks for merging and unlinking run inside the calls that carry them.
 * logLines, count and messageCount only read what has gathered.
 */
#include "RecordingAppState.h"

#include <algorithm>

namespace plimo::test {

void RecordingAppState::upsertLive(const std::vector<Incoming>& incoming, bool) {
  // The hook runs before anything is stored, so it still sees the lists as they were before this
  // batch.
  if (onUpsert) onUpsert(incoming);
  merges.push_back(incoming);
  for (const auto& in : incoming) {
    auto& list = byThread[in.message.threadID.rawValue()];
    // A held message is replaced in place when either ID matches, so one that comes back under a
    // new ID keeps its position. The incoming client ID must be set first, since two absent ones
    // would compare equal and merge unrelated messages.
    const auto same = std::find_if(list.begin(), list.end(), [&](const ChatMessage& held) {
      return held.id == in.message.id ||
             (in.message.clientMessageID && held.clientMessageID == in.message.clientMessageID);
    });
    if (same != list.end())
      *same = in.message;
    else
      list.push_back(in.message);
  }
}

std::optional<ChatMessage> RecordingAppState::findMessage(const ThreadID& thread, const std::string& cid) {
  for (const auto& m : byThread[thread.rawValue()]) {
    if (m.clientMessageID == cid) return m;
  }
  return std::nullopt;
}

void RecordingAppState::applyEdit(const ThreadID& thread, const std::string& cid,
                                  const std::optional<std::string>& newBody) {
  auto& list = byThread[thread.rawValue()];
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const ChatMessage& m) { return m.clientMessageID == cid; });
  if (it == list.end()) return;
  // No new body means deletion. The erase invalidates the iterator, so the method must return
  // before the edit below.
  if (!newBody) {
    list.erase(it);
    return;
  }
  it->body = *newBody;
  it->edited = true;
}

void RecordingAppState::setConnection(ConnectionState state) {
  connection = state;
  connectionChanges.push_back(state);
}

void RecordingAppState::removeMessage(const MessageID& id, const ThreadID& thread) {
  std::erase_if(byThread[thread.rawValue()], [&](const ChatMessage& m) { return m.id == id; });
}

void RecordingAppState::updateMessage(const std::string& serverID, const std::optional<ThreadID>& thread,
                                      const std::function<void(ChatMessage&)>& change) {
  for (auto& [id, list] : byThread) {
    if (thread && id != thread->rawValue()) continue;
    for (auto& m : list) {
      // Both spellings of an ID match: for "42", a held "srv:42" or a plain "42".
      if (m.id.rawValue() == "srv:" + serverID || m.id.rawValue() == serverID) change(m);
    }
  }
}

void RecordingAppState::markDelivered(const std::string& serverID) {
  updateMessage(serverID, std::nullopt, [](ChatMessage& m) {
    // The state only moves forward: a message already read stays read when a late delivery receipt
    // comes.
    if (m.isMine && (m.state == DeliveryState::sending || m.state == DeliveryState::sent))
      m.state = DeliveryState::delivered;
  });
}

void RecordingAppState::markPeerRead(const std::string& peerUserID) {
  // Only the one-to-one thread with this peer is touched, and a message still sending is passed
  // over.
  for (auto& m : byThread["peer:" + peerUserID]) {
    if (m.isMine && (m.state == DeliveryState::sent || m.state == DeliveryState::delivered))
      m.state = DeliveryState::read;
  }
}

void RecordingAppState::unlink() {
  record("unlink");
  if (onUnlink) onUnlink();
}

void RecordingAppState::channelEvent(const std::string& type, const Json& payload) {
  record("channelEvent " + type, payload);
}

QCoro::Task<> RecordingAppState::syncFolders() {
  record("syncFolders");
  // The co_return makes this a coroutine. QCoro tasks start at once, so the record exists even if
  // the caller never awaits the result.
  co_return;
}

QCoro::Task<> RecordingAppState::refreshStories() {
  record("refreshStories");
  co_return;
}

QCoro::Task<> RecordingAppState::refreshAnnouncements() {
  record("refreshAnnouncements");
  co_return;
}

void RecordingAppState::registerAvatar(const std::string& key, const std::optional<std::string>& hash) {
  if (hash) avatars[key] = *hash;
}

std::vector<std::string> RecordingAppState::logLines(std::string_view needle) const {
  std::vector<std::string> out;
  for (const auto& line : log) {
    if (line.find(needle) != std::string::npos) out.push_back(line);
  }
  return out;
}

std::size_t RecordingAppState::count(std::string_view name) const {
  // Names match in full, so a channel event is counted as "channelEvent " plus its type;
  // "channelEvent" alone finds none.
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == name; }));
}

std::size_t RecordingAppState::messageCount() const {
  std::size_t n = 0;
  for (const auto& [id, list] : byThread) n += list.size();
  return n;
}

}  // namespace plimo::test
