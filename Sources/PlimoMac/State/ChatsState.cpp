// Construction of the chats slice, its published properties, and what goes
// at sign-out.

#include "PlimoMac/State/ChatsState.h"

namespace plimo {

ChatsState::ChatsState(AppState& app) : app_(app) {}

ChatsState::~ChatsState() {
  presenceTask_.cancel();
  for (auto& [thread, timer] : typingTimers_) timer.cancel();
}

void ChatsState::setTypingThreads(std::set<ThreadID> value) {
  typingThreads_ = std::move(value);
  emit typingThreadsChanged();
}

void ChatsState::forget() {
  for (auto& [thread, timer] : typingTimers_) timer.cancel();
  typingTimers_.clear();
  setTypingThreads({});
  lastTypingSent_.reset();
  presenceByUser_.clear();
  emit presenceByUserChanged();
  lastSeenByUser_.clear();
  emit lastSeenByUserChanged();
}

}  // namespace plimo
