#pragma once

// The ids and send times of the long histories the history tests fill: the
// n-th message of a chat, oldest first, two seconds apart, each chat's
// history a thousand seconds after the one before.

#include "PlimoModels/ChatModels.h"

#include <string>
#include <vector>

namespace plimo::test::histories {

inline std::string messageID(int chat, int n) { return "srv:" + std::to_string(chat) + "-" + std::to_string(n); }
inline double sentAt(int chat, int n) { return 1000 + chat * 1000 + n * 2; }

// The ids of messages, in their order.
inline std::vector<std::string> ids(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.id.rawValue());
  return out;
}

}  // namespace plimo::test::histories
