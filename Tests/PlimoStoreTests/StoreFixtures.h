/*
 * Builds threads and messages with plain defaults, so a test spells out only the fields it checks,
 * and reduces results to id lists whose order can be compared. The log collector is the store's
 * log sink from its construction to its destruction.
 */
#pragma once

// Small builders and a log collector shared by the store's tests.

#include "PlimoModels/ChatModels.h"
#include "PlimoStore/StoreLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace plimo::test {

// The id decides the kind: "notes:self" gives notes, "group:7" a group, other ids a peer.
inline ChatThread thread(const std::string& id, double unixSeconds, const std::string& title = "Title") {
  ChatThread t;
  t.id = ThreadID(id);
  t.kind = id == "notes:self" ? ThreadKind::notes : id.starts_with("group:") ? ThreadKind::group : ThreadKind::peer;
  t.title = title;
  t.lastActivity = Date::sinceUnixEpoch(unixSeconds);
  return t;
}

// Takes milliseconds where thread() takes seconds: 1000 here is the same moment as 1 there.
inline ChatMessage message(const std::string& id, const std::string& threadID, std::int64_t sentAtMs,
                           std::optional<std::string> cid = std::nullopt, const std::string& body = "hello") {
  ChatMessage m;
  m.id = MessageID(id);
  m.threadID = ThreadID(threadID);
  m.kind = MessageKind::text;
  m.body = body;
  m.sentAt = Date::fromUnixMilliseconds(sentAtMs);
  m.state = DeliveryState::sent;
  m.clientMessageID = std::move(cid);
  return m;
}

inline std::vector<std::string> ids(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.id.rawValue());
  return out;
}

inline std::vector<std::string> ids(const std::vector<ChatThread>& threads) {
  std::vector<std::string> out;
  for (const auto& t : threads) out.push_back(t.id.rawValue());
  return out;
}

// Collects the store's log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds this object's address, so the destructor must clear it.
    setStoreLogSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { setStoreLogSink({}); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string joined() const {
    std::string out;
    // Leaves locking to lines(), since std::mutex cannot be locked twice by one thread.
    for (const auto& l : lines()) out += l + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace plimo::test
