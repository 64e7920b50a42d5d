#include "RecordingAppState.h"

#include <algorithm>

namespace plimo::test {

void RecordingAppState::upsertLive(const std::vector<Incoming>& incoming, bool) {
  for (const auto& in : incoming) {
    auto& list = threads[in.message.threadID.rawValue()];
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
  for (const auto& m : threads[thread.rawValue()]) {
    if (m.clientMessageID == cid) return m;
  }
  return std::nullopt;
}

void RecordingAppState::applyEdit(const ThreadID& thread, const std::string& cid,
                                  const std::optional<std::string>& newBody) {
  auto& list = threads[thread.rawValue()];
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const ChatMessage& m) { return m.clientMessageID == cid; });
  if (it == list.end()) return;
  if (!newBody) {
    list.erase(it);
    return;
  }
  it->body = *newBody;
  it->edited = true;
}

std::vector<std::string> RecordingAppState::logLines(std::string_view needle) const {
  std::vector<std::string> out;
  for (const auto& line : log) {
    if (line.find(needle) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace plimo::test
