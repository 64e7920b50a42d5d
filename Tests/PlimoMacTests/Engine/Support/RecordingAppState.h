#pragma once

// The application state as the engine sees it: keeps the messages that reach
// it per thread, the connection, presence, typing and unread state the engine
// sets, records every other hand-off and the send log, so tests can look at
// all of it.

#include "PlimoMac/Engine/SyncAppState.h"

#include <functional>
#include <utility>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::test {

// The call manager's entry points, recorded.
class RecordingCalls : public CallSignalling {
 public:
  struct Call {
    std::string type;  // the frame type, "group_event" or "refresh"
    Json payload;
    std::optional<double> ts;
  };
  void handle(const std::string& type, const Json& payload, std::optional<double> ts) override {
    calls.push_back({type, payload, ts});
  }
  void handleGroupEvent(const Json& payload) override { calls.push_back({"group_event", payload, std::nullopt}); }
  void refreshGroupCall(const std::string& groupID) override {
    calls.push_back({"refresh", Json{{"group_id", groupID}}, std::nullopt});
  }
  std::vector<Call> calls;
};

class RecordingAppState : public SyncAppState {
 public:
  // ---- messengers' hooks ----
  void upsertLive(const std::vector<Incoming>& incoming, bool persist) override;
  std::optional<ChatMessage> findMessage(const ThreadID& thread, const std::string& cid) override;
  void applyEdit(const ThreadID& thread, const std::string& cid, const std::optional<std::string>& newBody) override;
  void appendLog(const std::string& text) override { log.push_back(text); }

  // ---- the engine's ----
  void setConnection(ConnectionState state) override;
  void setCatchingUp(std::int64_t count) override { catchingUp.push_back(count); }
  std::vector<ChatThread> threads() const override { return chatList; }
  void notifyIncoming(const std::vector<ChatMessage>& messages) override { notified.push_back(messages); }
  void removeMessage(const MessageID& id, const ThreadID& thread) override;
  void updateMessage(const std::string& serverID, const std::optional<ThreadID>& thread,
                     const std::function<void(ChatMessage&)>& change) override;
  void markDelivered(const std::string& serverID) override;
  void markPeerRead(const std::string& peerUserID) override;
  void setUnread(const ThreadID& thread, std::int64_t count) override { unread[thread.rawValue()] = count; }
  void updatePresence(const std::string& userID, bool online, std::optional<Date> lastSeen) override {
    presence[userID] = {online, lastSeen};
  }
  void setTyping(const ThreadID& thread, bool isTyping) override { typing[thread.rawValue()] = isTyping; }
  void unlink() override;
  void channelEvent(const std::string& type, const Json& payload) override;
  void channelCommentsChanged(const Json& payload) override { record("channelCommentsChanged", payload); }
  QCoro::Task<> syncFolders() override;
  QCoro::Task<> refreshStories() override;
  QCoro::Task<> refreshAnnouncements() override;
  CallSignalling* calls() override { return callManager; }
  void musicLibraryEvent(const std::string& type, const Json& payload) override { record("music " + type, payload); }
  void registerAvatar(const std::string& key, const std::optional<std::string>& hash) override;
  bool arrivalsUnstored() const override { return storeLags; }
  void whenArrivalsStored(std::function<void()> then) override { storeWaiters.push_back(std::move(then)); }

  // The store holds what arrived again: those waiting for it are told.
  void storeCatchesUp() {
    storeLags = false;
    for (auto& then : std::exchange(storeWaiters, {})) then();
  }

  // The messages of a thread in arrival order.
  const std::vector<ChatMessage>& messages(const std::string& thread) { return byThread[thread]; }
  // Send-log texts that contain `needle`.
  std::vector<std::string> logLines(std::string_view needle) const;
  // How many hand-offs of this name were recorded.
  std::size_t count(std::string_view name) const;
  std::size_t messageCount() const;

  // Messages per thread, as merged.
  std::map<std::string, std::vector<ChatMessage>> byThread;
  std::vector<std::string> log;

  ConnectionState connection = ConnectionState::connecting;
  std::vector<ConnectionState> connectionChanges;
  std::vector<std::int64_t> catchingUp;
  std::vector<ChatThread> chatList;
  std::vector<std::vector<Incoming>> merges;       // each upsertLive call
  std::vector<std::vector<ChatMessage>> notified;  // each notifyIncoming call
  std::map<std::string, std::int64_t> unread;
  std::map<std::string, std::pair<bool, std::optional<Date>>> presence;
  std::map<std::string, bool> typing;
  std::map<std::string, std::string> avatars;
  // Other hand-offs in order: name and payload.
  std::vector<std::pair<std::string, Json>> events;
  RecordingCalls* callManager = nullptr;
  // The local store lags what arrived (a full disk, say).
  bool storeLags = false;
  std::vector<std::function<void()>> storeWaiters;
  // Runs at the start of every merge.
  std::function<void(const std::vector<Incoming>&)> onUpsert;
  // Runs inside unlink(), as the application state stops the engine there.
  std::function<void()> onUnlink;

 private:
  void record(std::string name, Json payload = Json::object()) {
    events.emplace_back(std::move(name), std::move(payload));
  }
};

}  // namespace plimo::test
