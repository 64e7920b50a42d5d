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

#include "PlimoMac/State/HistoryState.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoStore/LocalStore.h"

#include <algorithm>

namespace plimo {

HistoryState::HistoryState(AppState& app) : QObject(&app), app_(app) {}

void HistoryState::chatOpening(const ThreadID& thread) {
  // A chat's history is read when it is first shown, before anyone hears of
  // the selection.
  if (app_.store() && !app_.messageState()->hasMessageList(thread) && app_.chatList()->threadsModel()->indexOf(thread)) app_.messageState()->messagesModel(thread);
}

void HistoryState::selectionMoved(const std::optional<ThreadID>& left) {
  const std::optional<ThreadID>& selected = app_.navigation()->selectedThreadID();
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

void HistoryState::historyOffScreen(const ThreadID& thread) {
  // Without a store nothing could be read back: every list stays.
  if (!app_.store() || !app_.messageState()->hasMessageList(thread)) return;
  const auto now = app_.environment().clock->monotonicNow();
  offScreenSince_.insert_or_assign(thread, now);
  scheduleRelease(now + kHistoryKeptOffScreen);
}

void HistoryState::scheduleRelease(std::chrono::milliseconds due) {
  if (releaseTimer_ && releaseDue_ <= due) return;
  Clock& clock = *app_.environment().clock;
  if (releaseTimer_) clock.cancelTimer(releaseTimer_);
  releaseDue_ = due;
  const auto wait = std::max(due - clock.monotonicNow(), std::chrono::milliseconds(0));
  releaseTimer_ = clock.startTimer(wait, [this] { releaseOffScreenHistories(); });
}

void HistoryState::releaseOffScreenHistories() {
  releaseTimer_ = 0;
  const auto now = app_.environment().clock->monotonicNow();
  const auto keptLeft = std::min(leftChats_.size(), kLeftChatsKept);
  const std::optional<ThreadID> playing = app_.player()->currentChatAudio()
                                              ? std::optional(app_.player()->currentChatAudio()->threadID)
                                              : std::nullopt;
  std::optional<std::chrono::milliseconds> next;
  bool released = false;
  for (auto it = offScreenSince_.begin(); it != offScreenSince_.end();) {
    const ThreadID& thread = it->first;
    if (!app_.messageState()->hasMessageList(thread) || app_.navigation()->selectedThreadID() == thread) {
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
  if (released) emit app_.messageState()->messagesByThreadChanged();
}

bool HistoryState::releaseHistory(const ThreadID& thread) {
  if (!app_.messageState()->hasMessageList(thread)) return true;
  LocalStore* store = app_.store();
  if (!store || app_.storeState()->writesWaiting() || app_.outbox()->holdsWork(thread)) return false;
  try {
    for (const ChatMessage& message : app_.messageState()->messages(thread))
      if (!store->hasMessage(message.id)) return false;
  } catch (const std::exception&) {
    return false;
  }
  app_.messageState()->dropList(thread);
  historyExhausted_.erase(thread);
  return true;
}

void HistoryState::forget() {
  forgetOffScreenHistories();
  historyExhausted_.clear();
}

void HistoryState::forgetOffScreenHistories() {
  if (releaseTimer_) app_.environment().clock->cancelTimer(releaseTimer_);
  releaseTimer_ = 0;
  offScreenSince_.clear();
  leftChats_.clear();
}

// ---- paging ----------------------------------------------------------------------------------

bool HistoryState::loadOlder(const ThreadID& thread) {
  MessagesState& messages = *app_.messageState();
  if (historyExhausted_.count(thread) || !app_.store() || messages.messages(thread).empty()) return false;
  MessageListModel* list = messages.messagesModel(thread);
  // The oldest message shown by the store's order: the list keeps time
  // order, and messages of its first millisecond (a bulk import writes many)
  // may stand in any order of id.
  LocalStore::MessageKey bound = LocalStore::MessageKey::of(list->at(0));
  for (std::size_t i = 1; i < list->size(); ++i) {
    const LocalStore::MessageKey key = LocalStore::MessageKey::of(list->at(i));
    if (key.sentAtMs != bound.sentAtMs) break;
    bound = std::min(bound, key);
  }
  std::vector<ChatMessage> older;
  try {
    older = app_.store()->listMessages(thread, kOlderPage, bound);
  } catch (const std::exception&) {
    // A passing read failure is no end of history: the next call tries again.
    return false;
  }
  std::erase_if(older, [&](const ChatMessage& m) { return list->indexOfId(m.id).has_value(); });
  if (older.empty()) {
    historyExhausted_.insert(thread);
    return false;
  }
  list->prepend(std::move(older));
  emit messages.messagesByThreadChanged();
  return true;
}

}  // namespace plimo
