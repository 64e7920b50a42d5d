#pragma once

// The application state as the engine sees it: keeps the messages that reach
// it per thread and records the send log, so tests can look at both.

#include "PlimoMac/Engine/AppStateHooks.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::test {

class RecordingAppState : public AppStateHooks {
 public:
  void upsertLive(const std::vector<Incoming>& incoming, bool persist) override;
  std::optional<ChatMessage> findMessage(const ThreadID& thread, const std::string& cid) override;
  void applyEdit(const ThreadID& thread, const std::string& cid, const std::optional<std::string>& newBody) override;
  void appendLog(const std::string& text) override { log.push_back(text); }

  // The messages of a thread in arrival order.
  const std::vector<ChatMessage>& messages(const std::string& thread) { return threads[thread]; }
  // Send-log texts that contain `needle`.
  std::vector<std::string> logLines(std::string_view needle) const;

  std::map<std::string, std::vector<ChatMessage>> threads;
  std::vector<std::string> log;
};

}  // namespace plimo::test
