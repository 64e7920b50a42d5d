#pragma once

// The application state: the one object on the main thread that holds
// everything the window shows and everything the signed-in session owns. It
// is a facade over slices: each slice (a QObject owned here) holds one part of
// the state with its published values, setters, signals and operations.
// Screens and other slices reach a slice through its getter (QML through the
// constant properties below); the messaging engine and the call manager reach
// the state through the hooks it implements, each a one-line forwarder to the
// slice that holds the value.
//
// Published values are plain C++ values read through const getters, each with
// a change signal emitted after every write (also of an equal value). The chat
// list and each thread's messages reach QML only through their list models
// (ChatListModel, MessageListModel), which report every change row by row.
//
// What stays here: the slice getters, the hooks, construction and teardown,
// what the slices share (the store, the engine, the server client, the media
// cache) and the few operations that join slices (the open chat, the clock,
// forgetting an account); defined in AppState.cpp, forgetAccount in
// SessionState.cpp.
//
// The slices, by getter:
//   session (SessionState)     pairing, the connection, the account's name;
//                              sign-in, boot, the start-up task, unlink; the
//                              account's linked devices
//   directory (DirectoryState) contacts, requests, blocks, groups and their
//                              administration, reports and their subjects
//   player (PlayerState)       the music queue, chat audio and round videos
//   navigation (NavigationState) the open chat, the panes and sheets over
//                              it, the photo viewer's message, the inspector
//                              and the notice over the window
//   folders (FoldersState)     the chat folders, the selected one and the
//                              folder editor
//   stories (StoriesState)     the stories strip and viewer, publishing a
//                              story, the announcements
//   chats (ChatsState)         who is typing, who is online and last seen,
//                              the user's own presence and typing signals
//   channels (ChannelsState)   the channels, their feeds and posts, the post
//                              to bring into view, the comments pane
//   sending (SendingState)     texts, polls, edits, deletions for everyone,
//                              attachments, forwarding and the forward
//                              sheet's message, the send error
//   outbox (OutboxState)       the work for the server kept in the store until
//                              it went out, per chat in order
//   storeState (StoreState)    the local store and its health: damage,
//                              replacement, retried writes, the store notice
//   backup (BackupState)       the history restored from the phone's backups:
//                              the restore and its progress, the media
//                              repair, the gap fill
//   links (LinksState)         opened links and what they open, the music
//                              link offer, the invite sheet's target and
//                              the invites' previews, joining with an invite
//   messageState (MessagesState) each chat's loaded messages and newest
//                              stored one: loading, merging, confirmations,
//                              edits, deletions, receipts, read marks, the
//                              user's reactions
//   history (HistoryState)     paging older history in, letting the
//                              histories of chats off screen go
//   chatList (ChatListState)   the chat list's rows, their flags and counts,
//                              keeping them in the cache; the chats listed
//                              with the channels, opening and dropping a
//                              chat, a row's last-message line
//   names (NamesState)         the names the server gave, the user's aliases,
//                              the verified marks; the name shown for a user,
//                              the names message rows ask for
//   callState (CallsState)     the session's call manager and the group
//                              call board
// and two parts without state of their own:
//   incomingNotifications (IncomingNotifications) which arrivals notify,
//                              posting them
//   mediaCopies (MediaCopies)  a message's picture or attachment copied for
//                              the user, a group's invite link
//
// Message previews, reply quotes and error phrases are free functions of
// their own (MessageTexts.h).

#include "PlimoMac/Engine/SyncAppState.h"
#include "PlimoMac/Services/Calls/CallAppState.h"
#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Media/MediaLoader.h"
#include "PlimoMac/State/AppEnvironment.h"
#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoMac/State/BackupState.h"
#include "PlimoMac/State/CallsState.h"
#include "PlimoMac/State/ChannelsState.h"
#include "PlimoMac/State/ChatListModel.h"
#include "PlimoMac/State/ChatListState.h"
#include "PlimoMac/State/ChatsState.h"
#include "PlimoMac/State/DirectoryState.h"
#include "PlimoMac/State/FoldersState.h"
#include "PlimoMac/State/HistoryState.h"
#include "PlimoMac/State/IncomingNotifications.h"
#include "PlimoMac/State/LinksState.h"
#include "PlimoMac/State/MediaCopies.h"
#include "PlimoMac/State/MessageListModel.h"
#include "PlimoMac/State/MessagesState.h"
#include "PlimoMac/State/NamesState.h"
#include "PlimoMac/State/NavigationState.h"
#include "PlimoMac/State/OutboxState.h"
#include "PlimoMac/State/PlayerState.h"
#include "PlimoMac/State/SendingState.h"
#include "PlimoMac/State/SessionState.h"
#include "PlimoMac/State/SessionEngine.h"
#include "PlimoMac/State/StoreState.h"
#include "PlimoMac/State/StoriesState.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/MusicModels.h"
#include "PlimoModels/Pairing.h"
#include "PlimoModels/Presence.h"
#include "PlimoStore/LocalStore.h"
#include "PlimoTransport/ContactsAPI.h"
#include "PlimoTransport/GroupAdminAPI.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <filesystem>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo {

class AppState : public SyncAppState, public CallAppState {
  Q_OBJECT

  Q_PROPERTY(plimo::SessionState* session READ session CONSTANT)
  Q_PROPERTY(plimo::PlayerState* player READ player CONSTANT)
  Q_PROPERTY(plimo::NavigationState* navigation READ navigation CONSTANT)
  Q_PROPERTY(plimo::StoriesState* stories READ stories CONSTANT)

 public:
  using Incoming = AppStateHooks::Incoming;

  // The application's state: standard folders, clock, server and desktop.
  AppState();
  // A state over the given environment (tests).
  explicit AppState(AppEnvironment environment);
  ~AppState() override;

  // The most recently made state, for the snapshot runner; never keeps it alive.
  static AppState* perfShared();

  const AppEnvironment& environment() const { return env_; }
  // Demonstration mode (PLIMO_MOCK): fictional content, no server at all.
  bool isDemonstration() const { return env_.variables.count("PLIMO_MOCK") != 0; }
  // The scene PLIMO_SCENE names; empty when unset. Only demonstration mode
  // sets a scene's state up, but the views that start from a scene (the
  // composer's draft, the sticker panel, the music picker, the now-playing
  // screen, the poll composer) read it in any mode.
  std::string scene() const {
    const auto it = env_.variables.find("PLIMO_SCENE");
    return it != env_.variables.end() ? it->second : std::string();
  }

  // ======== the slices ========
  // Each holds one part of the state with its setters, signals and
  // operations; callers reach the part they need through its getter.
  SessionState* session() const { return session_.get(); }
  DirectoryState* directory() const { return directory_.get(); }
  PlayerState* player() const { return player_.get(); }
  NavigationState* navigation() const { return navigation_.get(); }
  FoldersState* folders() const { return folders_.get(); }
  StoriesState* stories() const { return stories_.get(); }
  ChatsState* chats() const { return chats_.get(); }
  ChannelsState* channels() const { return channels_.get(); }
  SendingState* sending() const { return sending_.get(); }
  OutboxState* outbox() const { return outbox_.get(); }
  StoreState* storeState() const { return storeState_.get(); }
  BackupState* backup() const { return backup_.get(); }
  LinksState* links() const { return links_.get(); }
  ChatListState* chatList() const { return chatList_.get(); }
  MessagesState* messageState() const { return messageState_.get(); }
  HistoryState* history() const { return history_.get(); }
  NamesState* names() const { return names_.get(); }
  CallsState* callState() const { return callState_.get(); }
  // The parts without state of their own: the notifications of incoming
  // messages and the copies of what a message holds.
  const IncomingNotifications& incomingNotifications() const { return incomingNotifications_; }
  MediaCopies* mediaCopies() const { return mediaCopies_.get(); }

  // ======== what the slices share ========

  // The local store (the store slice's); null while none is open.
  LocalStore* store() const { return storeState_->store(); }
  // One write to the cache; it owns what it writes, since it may run later.
  using StoreWrite = StoreState::Write;
  // Runs a cache write when there is a cache (StoreState::write: a write
  // that fails for a passing reason waits and is tried again in order).
  void withStore(StoreWrite write) { storeState_->write(std::move(write)); }
  // The session's engine and server client: boot sets them, sign-out
  // takes them away (the session slice).
  SessionEngine* sync() const { return sync_.get(); }
  void setEngine(std::unique_ptr<SessionEngine> engine) { sync_ = std::move(engine); }
  std::unique_ptr<SessionEngine> takeEngine() { return std::move(sync_); }
  void setApi(std::shared_ptr<APIClient> api) { api_ = std::move(api); }
  const std::shared_ptr<APIClient>& api() const { return api_; }
  MediaLoader& mediaLoader() { return mediaLoader_; }

  // ======== operations that join slices ========

  // The open chat: of the chat list, else of the channels; none otherwise.
  std::optional<ChatThread> selectedThread() const;
  // The chat whose messages are on screen: the open chat, unless a screen
  // takes the detail pane in its place (the music library, the requests
  // list) or lies over it (the now-playing screen, the photo viewer, the
  // story viewer). What arrives in any other chat waits unread.
  std::optional<ThreadID> chatInView() const;
  // The wall clock's time now.
  Date now() const;
  // Returns everything the signed-out account left in the state to its
  // initial value; only the view preferences stay (SessionState.cpp).
  void forgetAccount();

  // ======== the engine's and the call manager's hooks ========
  // One-line forwarders to the slice that holds each value.

  // The session (the session slice).
  void setConnection(ConnectionState value) override { session_->setConnection(value); }
  void setCatchingUp(std::int64_t value) override { session_->setCatchingUp(value); }
  void unlink() override { session_->unlink(); }
  // What the store holds (the store slice).
  bool arrivalsUnstored() const override { return storeState_->lagsTheWindow(); }
  void whenArrivalsStored(std::function<void()> then) override { storeState_->whenLevel(std::move(then)); }
  // Names (the names slice).
  const std::map<std::string, std::string>& knownNames() const override { return names_->knownNames(); }
  void setKnownNames(std::map<std::string, std::string> value) override { names_->setKnownNames(std::move(value)); }
  // Groups (the directory slice).
  const std::map<std::string, std::vector<GroupMemberDTO>>& groupMembers() const override {
    return directory_->groupMembers();
  }
  void setGroupMembers(std::map<std::string, std::vector<GroupMemberDTO>> value) override {
    directory_->setGroupMembers(std::move(value));
  }
  const std::map<std::string, GroupDetailsDTO>& groupDetails() const override { return directory_->groupDetails(); }
  // The chat list and unread counts (the chat-list slice).
  std::vector<ChatThread> threads() const override { return chatList_->threadRows(); }
  void setUnread(const ThreadID& thread, std::int64_t count) override { chatList_->setUnread(thread, count); }
  // Messages (the messages slice).
  void upsertLive(const std::vector<Incoming>& incoming, bool persist) override {
    messageState_->upsertLive(incoming, persist);
  }
  std::optional<ChatMessage> findMessage(const ThreadID& thread, const std::string& cid) override {
    return messageState_->findMessage(thread, cid);
  }
  void applyEdit(const ThreadID& thread, const std::string& cid, const std::optional<std::string>& newBody) override {
    messageState_->applyEdit(thread, cid, newBody);
  }
  void removeMessage(const MessageID& id, const ThreadID& thread) override { messageState_->removeMessage(id, thread); }
  void updateMessage(const std::string& serverID, const std::optional<ThreadID>& thread,
                     const std::function<void(ChatMessage&)>& change) override {
    messageState_->updateMessage(serverID, thread, change);
  }
  void markDelivered(const std::string& serverID) override { messageState_->markDelivered(serverID); }
  void markPeerRead(const std::string& peerUserID) override { messageState_->markPeerRead(peerUserID); }
  // Arrivals to notify of.
  void notifyIncoming(const std::vector<ChatMessage>& messages) override {
    incomingNotifications_.notifyIncoming(messages);
  }
  // Presence and typing (the chats slice).
  void updatePresence(const std::string& userID, bool online, std::optional<Date> lastSeen) override {
    chats_->updatePresence(userID, online, lastSeen);
  }
  void setTyping(const ThreadID& thread, bool isTyping) override { chats_->setTyping(thread, isTyping); }
  // Calls (the calls slice).
  CallManager* calls() override { return callState_->calls(); }
  const GroupCallBoard& groupCalls() const override { return callState_->groupCalls(); }
  void setGroupCalls(GroupCallBoard value) override { callState_->setGroupCalls(std::move(value)); }
  // Channels, folders, stories (their slices).
  void channelEvent(const std::string& type, const Json& payload) override { channels_->channelEvent(type, payload); }
  void channelCommentsChanged(const Json& payload) override { channels_->channelCommentsChanged(payload); }
  QCoro::Task<> syncFolders() override { return folders_->syncFolders(); }
  QCoro::Task<> refreshStories() override { return stories_->refreshStories(); }
  QCoro::Task<> refreshAnnouncements() override { return stories_->refreshAnnouncements(); }
  // The music library and the avatar cache, which are no slice's
  // (AppState.cpp).
  void musicLibraryEvent(const std::string& type, const Json& payload) override;
  void registerAvatar(const std::string& key, const std::optional<std::string>& hash) override;

 private:
  // ---- construction (AppState.cpp) ----
  void chooseMode();

  AppEnvironment env_;

  // Published state, in declaration order. The names slice, where the names
  // and marks always were, goes last: anything may still ask for a name as it
  // ends. Its row context once went before the chat list; nothing asks it as
  // the state ends, since the message lists let go of it first.
  std::unique_ptr<NamesState> names_;
  // The chat-list slice, where the chat list always was: everything after it
  // (the message lists, the row context, the other slices) may still reach
  // the list as it ends.
  std::unique_ptr<ChatListState> chatList_;
  // The messages and history slices, where the message lists always were:
  // they go after the other slices, the store, the engine and the outbox,
  // which may still reach a list as they end.
  std::unique_ptr<MessagesState> messageState_;
  std::unique_ptr<HistoryState> history_;
  IncomingNotifications incomingNotifications_{*this};
  // The store and backup slices, where the store always was: they go after
  // the other slices, the engine, the calls and the outbox, which may still
  // reach the store as they end.
  std::unique_ptr<StoreState> storeState_;
  std::unique_ptr<BackupState> backup_;
  std::unique_ptr<SessionEngine> sync_;
  // The calls slice, where the call manager always was: it ends after the
  // other slices, before the engine and the store.
  std::unique_ptr<CallsState> callState_;
  std::shared_ptr<APIClient> api_;
  MediaLoader mediaLoader_;

  // The slices. Last, so they go first, while the rest of the state is
  // still there for anything they end.
  // The navigation slice goes after the player, which may still raise a notice.
  std::unique_ptr<SessionState> session_;
  std::unique_ptr<ChatsState> chats_;
  std::unique_ptr<DirectoryState> directory_;
  std::unique_ptr<ChannelsState> channels_;
  std::unique_ptr<LinksState> links_;
  std::unique_ptr<StoriesState> stories_;
  std::unique_ptr<FoldersState> folders_;
  std::unique_ptr<NavigationState> navigation_;
  std::unique_ptr<PlayerState> player_;
  std::unique_ptr<SendingState> sending_;
  std::unique_ptr<OutboxState> outbox_;
  // The media copies hold nothing; the state itself guards their work.
  std::unique_ptr<MediaCopies> mediaCopies_;
};

}  // namespace plimo
