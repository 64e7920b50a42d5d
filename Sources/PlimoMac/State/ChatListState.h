#pragma once

// The chat-list slice of the application state: the chats the sidebar lists
// (one row per person, group or the notes, in the order of their latest
// activity after every merge), their flags and counts, and keeping the rows
// in the local cache (ChatListState.cpp); which chats are listed with the
// channels, opening and dropping a chat, the last-message line of a row
// (ChatListStateListed.cpp). The list reaches views through its model, which
// reports every change row by row; threadsChanged follows every change.
// Main thread only.

#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoMac/State/ChatListModel.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoTransport/ContactsAPI.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class APIClient;
class AppState;

// The other side of a chat: the person of a one-to-one chat (lowercased) and
// the group of a group chat; none for any other chat.
namespace chatIDs {
std::optional<std::string> peerID(const std::optional<ChatThread>& thread);
std::optional<std::string> groupID(const std::optional<ChatThread>& thread);
}  // namespace chatIDs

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
  // The last-message line a chat's row shows (a confirmed send's own text).
  void setPreview(const ThreadID& thread, std::string preview);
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
  // The last-message line of a chat's row.
  RowPreview rowPreview(const ChatThread& thread) const;

  // ======== the chats listed (ChatListStateListed.cpp) ========
  // The chats of the list less the contact requests, with the channels, the
  // latest activity first.
  std::vector<ChatThread> listedThreads() const;
  // The same chats in place, for callers that only read them (valid until
  // the chat list or the channels change).
  std::vector<const ChatThread*> listedThreadRows() const;
  // Lists the contact's chat when missing and shows it.
  void openChat(const RosterEntryDTO& entry);
  // Takes the chat out of the list, the cache and the selection. These two
  // take the id by value: it may be the row's own, which they remove.
  void dropThread(ThreadID thread);
  // Takes the chat off the screen at once and asks the server; deletes it
  // once the server agreed, else runs `undo`, puts the chat back in its place
  // and shows `failureTitle` with the reason.
  void dropThreadOnceAgreed(ThreadID thread, std::function<QCoro::Task<>(APIClient&)> call,
                            std::string failureTitle, std::function<void()> undo);

 signals:
  void threadsChanged();

 private:
  enum class Cached : bool { no, yes };
  // Lets `change` alter a copy of the chat's row, puts the copy in its place,
  // announces it and, when `cached`, keeps it in the cache; nothing for a
  // chat the list does not have.
  void changeRow(const ThreadID& thread, Cached cached, const std::function<void(ChatThread&)>& change);

  AppState& app_;
  ChatListModel* threads_;
};

}  // namespace plimo
