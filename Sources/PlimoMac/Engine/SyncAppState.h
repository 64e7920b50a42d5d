#pragma once

// What the sync engine relies on of the application state, beyond the hooks
// the messengers use: the published connection and catch-up state, the chat
// list, and the operations through which live events reach the threads, the
// channels, stories, announcements, the call manager, the music library and
// the avatar cache. The application state implements this interface; the
// engine's tests use a recording double. Everything here runs on the main
// thread.
//
// The engine holds the application state weakly (a QPointer): when it is gone,
// nothing is shown, but messages are still opened and acknowledged.

#include "PlimoMac/Engine/AppStateHooks.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/Dates.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/Presence.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// The call manager's entry points for call signalling from the live events.
class CallSignalling {
 public:
  virtual ~CallSignalling() = default;
  // incoming_call, call_accepted, call_rejected, call_ended, call_taken,
  // group_call_started, group_call_ended and group_call_e2ee_needed, with
  // the frame's payload and its "ts" number, if any.
  virtual void handle(const std::string& type, const Json& payload, std::optional<double> ts) = 0;
  // The payload of a group_event frame.
  virtual void handleGroupEvent(const Json& payload) = 0;
  // Refreshes one group's live call in the background; returns at once.
  virtual void refreshGroupCall(const std::string& groupID) = 0;
};

class SyncAppState : public QObject, public AppStateHooks {
 public:
  // ---- session and messaging ----

  // The live connection as the sidebar shows it.
  virtual void setConnection(ConnectionState state) = 0;
  // The number of pending messages of a catch-up pass in progress, 0 otherwise.
  virtual void setCatchingUp(std::int64_t count) = 0;
  // The chat list, in its order.
  virtual std::vector<ChatThread> threads() const = 0;

  // Local notifications for newly arrived messages: one per thread, or one
  // summary when five or more threads received messages.
  virtual void notifyIncoming(const std::vector<ChatMessage>& messages) = 0;
  // Removes the message with this id from the thread, in memory and in the
  // store; nothing when absent.
  virtual void removeMessage(const MessageID& id, const ThreadID& thread) = 0;
  // Applies `change` to the message whose id is "srv:" + `serverID` or
  // `serverID` itself, in `thread` or, without one, in every thread, and
  // stores it; a message held only in the store is loaded first.
  virtual void updateMessage(const std::string& serverID, const std::optional<ThreadID>& thread,
                             const std::function<void(ChatMessage&)>& change) = 0;
  // The peer's device took the user's message with this server id: a message
  // of the user's still sending or sent becomes delivered. The receipt may
  // come before the answer to the send itself.
  virtual void markDelivered(const std::string& serverID) = 0;
  // In the chat with the peer, every message of the user in state sent,
  // delivered or read becomes read, and is stored.
  virtual void markPeerRead(const std::string& peerUserID) = 0;
  // Sets a thread's unread count and stores the thread; nothing when the
  // thread is not in the chat list.
  virtual void setUnread(const ThreadID& thread, std::int64_t count) = 0;
  // A user's online state and last-seen time (none keeps none).
  virtual void updatePresence(const std::string& userID, bool online, std::optional<Date> lastSeen) = 0;
  // Shows or hides a thread's typing indicator; one that is not renewed
  // disappears 6 seconds after the last typing event.
  virtual void setTyping(const ThreadID& thread, bool isTyping) = 0;
  // Ends the session: unlinks this device on the server, stops the engine and
  // wipes its secrets, wipes the store and returns to the pairing screen.
  virtual void unlink() = 0;

  // ---- what the local store holds ----

  // Whether what arrives may not be in the local store yet: its writes wait
  // (a full or failing disk), no store is open, or a fresh one has yet to get
  // what the window shows. An acknowledged message is gone from the server,
  // so the engine then holds back the acknowledgements, and the ratchet steps
  // taken to open those messages: after a restart the server offers them
  // again and they open again.
  virtual bool arrivalsUnstored() const { return false; }
  // Calls `then` from the event loop once the store holds what arrived.
  virtual void whenArrivalsStored(std::function<void()> then) { then(); }

  // ---- channels, folders, stories and announcements ----

  // channel_post, channel_post_updated, channel_post_deleted, channel_updated.
  virtual void channelEvent(const std::string& type, const Json& payload) = 0;
  // Reloads the open comments pane and channel shortly after the last event.
  virtual void channelCommentsChanged(const Json& payload) = 0;
  // Fetches the sealed preferences and merges folders and aliases.
  virtual QCoro::Task<> syncFolders() = 0;
  virtual QCoro::Task<> refreshStories() = 0;
  // Fetches the active announcement once and shows it.
  virtual QCoro::Task<> refreshAnnouncements() = 0;

  // ---- services the application state reaches ----

  // The session's call manager, when there is one.
  virtual CallSignalling* calls() = 0;
  // Hands playlist_updated and playlist_member_added to the shared music
  // library, which synchronises shortly after the last such event.
  virtual void musicLibraryEvent(const std::string& type, const Json& payload) = 0;
  // Records an avatar hash for a key ("peer:" + user id) in the shared avatar
  // cache, which ignores a missing or malformed hash.
  virtual void registerAvatar(const std::string& key, const std::optional<std::string>& hash) = 0;
};

}  // namespace plimo
