#pragma once

// The messages slice of the application state: each chat's loaded messages
// (a list model per chat, made when the chat is first shown or written to,
// which reports every change row by row) and the newest stored message of
// each chat without one; loading, merging what arrives and what is sent,
// confirmations, edits, deletions, receipts and read marks
// (MessagesState.cpp); the user's reactions (MessagesStateReactions.cpp).
// How much history stays loaded is the history slice's. Main thread only.

#include "PlimoMac/Engine/AppStateHooks.h"
#include "PlimoMac/State/MessageListModel.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoStore/LocalStore.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class AppState;

class MessagesState : public QObject {
  Q_OBJECT

 public:
  using Incoming = AppStateHooks::Incoming;

  // Messages loaded per chat when its list is made.
  static constexpr std::int64_t kInitialMessages = 60;
  // The chats the first frame shows, read before the rest.
  static constexpr std::int64_t kFirstRows = 40;

  // `app` owns the slice.
  explicit MessagesState(AppState& app);

  // ======== the loaded lists ========
  // A chat's loaded messages, oldest first (empty when none). With a store,
  // a chat's newest page is loaded when it is first selected (or written to
  // from here); until then its messages stay in the store.
  const std::vector<ChatMessage>& messages(const ThreadID& thread) const;
  // Whether the chat has a loaded list (possibly empty), and which do.
  bool hasMessageList(const ThreadID& thread) const { return messagesByThread_.count(thread) != 0; }
  std::vector<ThreadID> loadedThreads() const;
  // The newest message of a chat, loaded or not; null when it has none.
  const ChatMessage* lastMessage(const ThreadID& thread) const;
  // The chat's list model, made when missing (from the store's newest page).
  MessageListModel* messagesModel(const ThreadID& thread) { return &listFor(thread); }
  QAbstractItemModel* messagesModel(const QString& thread);
  // Replaces one chat's loaded messages (demonstration content).
  void setMessages(const ThreadID& thread, std::vector<ChatMessage> messages);
  // What the window holds, for a fresh store: the chat list, every message
  // loaded or shown as a chat's newest, and the work not yet taken by the
  // server, each chat's in its order.
  struct Held {
    std::vector<ChatThread> rows;
    std::vector<ChatMessage> messages;
    std::vector<OutgoingEntry> waiting;
  };
  Held held() const;
  // Lets go of a chat's loaded list, its newest message kept for its row.
  void dropList(const ThreadID& thread);
  // A chat left the list: its newest stored message is forgotten.
  void forgetNewest(const ThreadID& thread) { newestStored_.erase(thread); }
  // Lets go of every loaded list and every chat's newest (sign-out).
  void forgetMessageLists();
  // The names rows show changed: every list redraws its rows.
  void rowContextChanged();
  // The state ends: the lists, which outlive it, stop asking it for names.
  void detachLists();

  // ======== loading and merging (MessagesState.cpp) ========
  // Loads the cached chat list and the newest message of each chat: the
  // `firstRows` chats of the newest activity alone when given (what the
  // first frame shows), else every one.
  void loadPersisted(std::optional<std::int64_t> firstRows = std::nullopt);
  // The engine's hooks (AppState forwards them).
  void upsertLive(const std::vector<Incoming>& incoming, bool persist);
  std::optional<ChatMessage> findMessage(const ThreadID& thread, const std::string& cid);
  void applyEdit(const ThreadID& thread, const std::string& cid, const std::optional<std::string>& newBody);
  // By value: the caller's ids may be those of the row it removes.
  void removeMessage(MessageID id, ThreadID thread);
  void updateMessage(const std::string& serverID, const std::optional<ThreadID>& thread,
                     const std::function<void(ChatMessage&)>& change);
  void markDelivered(const std::string& serverID);
  void markPeerRead(const std::string& peerUserID);
  // The message with this id, loaded or else stored.
  std::optional<ChatMessage> heldMessage(const ThreadID& thread, const MessageID& id) const;
  void confirmSent(const MessageID& localID, const std::string& serverID, const ThreadID& thread,
                   const std::optional<ChatMessage>& confirmed = std::nullopt);
  void updateMessageState(const MessageID& id, DeliveryState state);
  void markRead(const ThreadID& thread);
  // Marks someone else's voice or round video message as heard.
  void markPlayed(const ChatMessage& message);
  // A photo whose picture is too large to decode within the decode bound
  // becomes the file it is: shown as a file to save or open, under its own
  // name or "Фото.<type>", outside any album, never decoded again.
  void takePictureAsFile(const ThreadID& thread, const MessageID& id);

  // ======== reactions (MessagesStateReactions.cpp) ========
  // The user whose reactions rows mark as their own: the session's user,
  // "me" for the demonstration content while paired, else none.
  std::optional<std::string> viewerID() const;
  // Switches the user's reaction on a confirmed message: the same emoji
  // again takes it back, another replaces it. The message changes here at
  // once, then the change goes out; failures are not reported. Nothing
  // without a session or for a message the server has not confirmed.
  // `album` holds the messages of an album row (its head first): a reaction
  // is taken back from the picture that carries it, a new one goes on the
  // head.
  void react(const ChatMessage& message, const std::string& emoji, const std::vector<ChatMessage>& album = {});

 signals:
  void messagesByThreadChanged();

 private:
  // The chat's list; a missing one is made and filled with the store's newest page.
  MessageListModel& listFor(const ThreadID& thread);
  MessageListModel* existingList(const ThreadID& thread) const;
  // updateMessage's work; false when no message here has that server id.
  bool changeMessage(const std::string& serverID, const std::optional<ThreadID>& thread,
                     const std::function<void(ChatMessage&)>& change);

  AppState& app_;
  // The lists are the state's children: they outlive its members, so views
  // and slices that reach them as they end still find them.
  std::map<ThreadID, MessageListModel*> messagesByThread_;
  // The newest stored message of each chat without a loaded list.
  std::map<ThreadID, ChatMessage> newestStored_;
  // A receipt for a server id no message here has yet: the peer's device can
  // take a message before the answer to its send arrives here. A peer's read
  // mark that comes after the receipt covers that message too: the peer had
  // it when it read. A mark that comes before it does not.
  struct EarlyReceipt {
    std::string serverID;
    std::vector<std::string> readBy;  // the peers whose read marks followed it
  };
  // The send's confirmation reads them; only the latest few are kept.
  std::deque<EarlyReceipt> earlyReceipts_;
};

}  // namespace plimo
