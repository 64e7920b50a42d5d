// The chat list's rows: replacing the list, a chat's flags and counts, and
// keeping the rows in the local cache.
//
// Every change is made in memory first and then written to the cache; a
// cache failure is ignored and the change in memory stands.

#include "PlimoMac/State/ChatListState.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoStore/LocalStore.h"

namespace plimo {

ChatListState::ChatListState(AppState& app) : app_(app), threads_(new ChatListModel(this)) {}

ChatListState::~ChatListState() = default;

void ChatListState::setThreads(std::vector<ChatThread> value) {
  // The same chats in the same order change row by row, so views keep their
  // place; any other list replaces the rows.
  const auto& current = threads_->rows();
  bool sameRows = current.size() == value.size();
  for (std::size_t i = 0; sameRows && i < value.size(); ++i) sameRows = current[i].id == value[i].id;
  if (sameRows) {
    for (std::size_t i = 0; i < value.size(); ++i)
      if (!(current[i] == value[i])) threads_->update(i, std::move(value[i]));
  } else {
    threads_->replaceAll(std::move(value));
  }
  emit threadsChanged();
}

void ChatListState::cacheThreads(const std::vector<ChatThread>& threads) {
  if (threads.empty()) return;
  app_.withStore([threads](LocalStore& store) { store.upsertThreads(threads); });
}

void ChatListState::listIfMissing(ChatThread row) {
  if (threads_->indexOf(row.id)) return;
  row.lastActivity = app_.now();
  threads_->insert(0, row);
  emit threadsChanged();
  cacheThreads({row});
}

void ChatListState::showChat(const ThreadID& thread) {
  app_.navigation()->setShowingLibrary(false);
  app_.navigation()->setShowingRequests(false);
  app_.navigation()->setSelectedThreadID(thread);
}

// ---- thread flags and counts ------------------------------------------------------------------

void ChatListState::setMuted(const ThreadID& thread, bool muted) {
  if (thread.rawValue().starts_with("channel:")) {
    app_.channels()->setChannelMuted(thread, muted);
    return;
  }
  changeRow(thread, Cached::yes, [muted](ChatThread& row) { row.isMuted = muted; });
}

void ChatListState::setPinned(const ThreadID& thread, bool pinned) {
  if (thread.rawValue().starts_with("channel:")) {
    app_.channels()->setChannelPinned(thread, pinned);
    return;
  }
  changeRow(thread, Cached::yes, [pinned](ChatThread& row) { row.isPinned = pinned; });
}

void ChatListState::setOnline(const ThreadID& thread, bool online) {
  changeRow(thread, Cached::no, [online](ChatThread& row) { row.isOnline = online; });
}

void ChatListState::setUnread(const ThreadID& thread, std::int64_t count) {
  const auto row = threads_->indexOf(thread);
  if (row && threads_->at(*row).unreadCount == count) return;
  changeRow(thread, Cached::yes, [count](ChatThread& row) { row.unreadCount = count; });
}

void ChatListState::setPreview(const ThreadID& thread, std::string preview) {
  changeRow(thread, Cached::yes, [&preview](ChatThread& row) { row.lastMessagePreview = std::move(preview); });
}

void ChatListState::changeRow(const ThreadID& thread, Cached cached, const std::function<void(ChatThread&)>& change) {
  const auto row = threads_->indexOf(thread);
  if (!row) return;
  ChatThread updated = threads_->at(*row);
  change(updated);
  threads_->update(*row, updated);
  emit threadsChanged();
  if (cached == Cached::yes) cacheThreads({updated});
}

}  // namespace plimo
