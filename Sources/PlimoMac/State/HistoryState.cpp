// Letting the histories of chats off screen go. A chat's messages are read
// from the store when it is first shown and paged in as it scrolls; once the
// user has left it, its loaded history would otherwise stay in memory for the
// rest of the run, and a long day of switching through a large account holds
// thousands of messages nobody looks at. So a chat off screen keeps only its
// row and its newest message (what the row shows), and opening it again
// reads its newest page from the store as the first time.
//
// Kept: the open chat, the chats left last (a quick way back shows them as
// they were, scroll depth included), the chat whose voice message plays (its
// next one follows from the list), and any chat until the store could give
// back everything its list holds: work still queued for the server, writes
// that wait, or messages the store never took stay in memory.

#include "PlimoMac/State/AppState.h"
#include "PlimoStore/LocalStore.h"

#include <algorithm>

namespace plimo {

void AppState::chatOpening(const ThreadID& thread) {
  // A chat's history is read when it is first shown, before anyone hears of
  // the selection.
  if (store() && !existingList(thread) && threads_->indexOf(thread)) listFor(thread);
}

void AppState::selectionMoved(const std::optional<ThreadID>& left) {
  const std::optional<ThreadID>& selected = navigation_->selectedThreadID();
  if (selected) {
    offScreenSince_.erase(*selected);
    std::erase(leftChats_, *selected);
  }
  if (!left || left == selected) return;
  std::erase(leftChats_, *left);
  leftChats_.push_front(*left);
  historyOffScreen(*left);
  if (leftChats_.size() <= kLeftChatsKept) return;
  // The chat left before them may go now, if it has been off screen long enough.
  const ThreadID pushedOut = leftChats_.back();
  leftChats_.pop_back();
  if (const auto since = offScreenSince_.find(pushedOut); since != offScreenSince_.end())
    scheduleRelease(since->second + kHistoryKeptOffScreen);
}

void AppState::historyOffScreen(const ThreadID& thread) {
  // Without a store nothing could be read back: every list stays.
  if (!store() || !existingList(thread)) return;
  const auto now = env_.clock->monotonicNow();
  offScreenSince_.insert_or_assign(thread, now);
  scheduleRelease(now + kHistoryKeptOffScreen);
}

void AppState::scheduleRelease(std::chrono::milliseconds due) {
  if (releaseTimer_ && releaseDue_ <= due) return;
  if (releaseTimer_) env_.clock->cancelTimer(releaseTimer_);
  releaseDue_ = due;
  const auto wait = std::max(due - env_.clock->monotonicNow(), std::chrono::milliseconds(0));
  releaseTimer_ = env_.clock->startTimer(wait, [this] { releaseOffScreenHistories(); });
}

void AppState::releaseOffScreenHistories() {
  releaseTimer_ = 0;
  const auto now = env_.clock->monotonicNow();
  const auto keptLeft = std::min(leftChats_.size(), kLeftChatsKept);
  const std::optional<ThreadID> playing =
      player_->currentChatAudio() ? std::optional(player_->currentChatAudio()->threadID) : std::nullopt;
  std::optional<std::chrono::milliseconds> next;
  bool released = false;
  for (auto it = offScreenSince_.begin(); it != offScreenSince_.end();) {
    const ThreadID& thread = it->first;
    if (!existingList(thread) || navigation_->selectedThreadID() == thread) {
      it = offScreenSince_.erase(it);
      continue;
    }
    // The chats left last wait for another chat to take their place.
    if (std::find(leftChats_.begin(), leftChats_.begin() + static_cast<std::ptrdiff_t>(keptLeft), thread) !=
        leftChats_.begin() + static_cast<std::ptrdiff_t>(keptLeft)) {
      ++it;
      continue;
    }
    auto due = it->second + kHistoryKeptOffScreen;
    if (due <= now) {
      if (playing != thread && releaseHistory(thread)) {
        released = true;
        it = offScreenSince_.erase(it);
        continue;
      }
      // Not all of it can be read back yet (or it plays): another try later.
      due = now + kHistoryKeptOffScreen;
    }
    next = std::min(next.value_or(due), due);
    ++it;
  }
  if (next) scheduleRelease(*next);
  if (released) emit messagesByThreadChanged();
}

bool AppState::releaseHistory(const ThreadID& thread) {
  MessageListModel* list = existingList(thread);
  if (!list) return true;
  if (!store() || storeState_->writesWaiting() || outbox_->holdsWork(thread)) return false;
  try {
    for (const ChatMessage& message : list->rows())
      if (!store()->hasMessage(message.id)) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (!list->empty()) newestStored_.insert_or_assign(thread, list->rows().back());
  messagesByThread_.erase(thread);
  historyExhausted_.erase(thread);
  // Views holding the list hear of its end (MessageRows follows `destroyed`).
  list->setContext(nullptr);
  list->deleteLater();
  return true;
}

void AppState::forgetMessageLists() {
  for (auto& [id, list] : messagesByThread_) list->deleteLater();
  messagesByThread_.clear();
  newestStored_.clear();
  forgetOffScreenHistories();
  historyExhausted_.clear();
}

void AppState::forgetOffScreenHistories() {
  if (releaseTimer_) env_.clock->cancelTimer(releaseTimer_);
  releaseTimer_ = 0;
  offScreenSince_.clear();
  leftChats_.clear();
}

}  // namespace plimo
