#pragma once

// The chat-list slice of the application state: the chats the sidebar lists
// (one row per person, group or the notes, in the order of their latest
// activity after every merge), their flags and counts, and keeping the rows
// in the local cache. Defined in ChatListState.cpp. The list reaches views
// through its model, which reports every change row by row; threadsChanged
// follows every change. Main thread only.

#include "PlimoMac/State/ChatListModel.h"
#include "PlimoModels/ChatModels.h"

#include <QObject>

#include <cstdint>
#include <vector>

namespace plimo {

class AppState;

class ChatListState : public QObject {
  Q_OBJECT

 public:
  // `app` owns the slice.
  explicit ChatListState(AppState& app);
  ~ChatListState() override;

  // ======== the chat list ========
  const std::vector<ChatThread>& threadRows() const { return threads_->rows(); }
  // The list's model. Whoever changes its rows emits threadsChanged after.
  ChatListModel* threadsModel() const { return threads_; }
  // Replaces the whole chat list (demonstration content, directory refresh).
  void setThreads(std::vector<ChatThread> value);

  // ======== a chat's row ========
  void setMuted(const ThreadID& thread, bool muted);
  void setPinned(const ThreadID& thread, bool pinned);
  void setUnread(const ThreadID& thread, std::int64_t count);
  // Shows a chat online or not; only the chat with exactly this id. Not
  // cached: presence is news of this run only.
  void setOnline(const ThreadID& thread, bool online);
  // Puts a chat the list does not have yet at its top, active now, and keeps
  // it in the cache; a listed chat stays as it is.
  void listIfMissing(ChatThread row);
  // Shows a chat in the detail pane in place of the library or the requests.
  void showChat(const ThreadID& thread);
  // Keeps the chats' rows in the cache.
  void cacheThreads(const std::vector<ChatThread>& threads);

 signals:
  void threadsChanged();

 private:
  AppState& app_;
  ChatListModel* threads_;
};

}  // namespace plimo
