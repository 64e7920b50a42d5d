#pragma once

// The messaging engine of a signed-in session as the application state uses
// it: starting and stopping the live loop, sending, deleting for everyone,
// read marks, typing and activity signals, and the wipe at sign-out. Boot
// makes the real one (over SyncEngine) through the environment's factory;
// tests hand in their own.

#include "PlimoCrypto/MessagePayload.h"
#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace plimo {

class SessionEngine {
 public:
  virtual ~SessionEngine() = default;

  // The signed-in user's id.
  virtual const std::string& selfUserID() const = 0;
  // The live socket is connected.
  virtual bool isConnected() const = 0;
  // The user is present at this computer (true at construction).
  virtual bool userActive() const = 0;
  virtual void setUserActive(bool active) = 0;

  // Connects and starts listening; the engine reports the connection state
  // to the application state from then on.
  virtual void start() = 0;
  // Stops for good and closes the socket.
  virtual void stop() = 0;
  // Forgets every ratchet session and group key, in memory and stored.
  virtual QCoro::Task<> wipeSecrets() = 0;

  // Encrypts and sends one message; returns the server's message id.
  virtual QCoro::Task<std::string> send(MessagePayload payload, ThreadID thread,
                                        std::optional<std::string> contentType, bool silent) = 0;
  // Deletes a message for everyone; throws when that could not be sent.
  virtual QCoro::Task<> revoke(ChatMessage message) = 0;
  // Sets (or, without an emoji, removes) the user's reaction on a message;
  // `serverID` is the id without "srv:". Nothing goes out for a thread
  // other than a direct or group chat.
  virtual void react(std::string serverID, std::optional<std::string> emoji, ThreadID thread) = 0;
  // Tells the server the user read the chat.
  virtual void markRead(ThreadID thread) = 0;
  // The same two as work that must arrive: they throw when the signal could
  // not be handed to the server, so the caller keeps it for later.
  virtual QCoro::Task<> deliverReaction(std::string serverID, std::optional<std::string> emoji, ThreadID thread) {
    react(std::move(serverID), std::move(emoji), std::move(thread));
    co_return;
  }
  virtual QCoro::Task<> deliverReadMark(ThreadID thread) {
    markRead(std::move(thread));
    co_return;
  }
  // The typing signal of a one-to-one chat.
  virtual void typing(ThreadID thread, bool active) = 0;
  // Sends the activity flag.
  virtual void sendActivity() = 0;
  // Asks the server who of the one-to-one peers is online now.
  virtual void requestPresence() {}
  // Keeps the epoch-1 key that an accepted group invite link carried, so the
  // group reads at once instead of waiting for a member to share its key.
  virtual QCoro::Task<> rememberInviteGroupKey(std::string key, std::string groupID) {
    (void)key;
    (void)groupID;
    co_return;
  }
  // Reconnects at once instead of waiting for the next retry (the offline
  // banner's "Повторить").
  virtual void reconnectNow() {}
  // Hands group keys restored from a backup (group id -> key epoch -> base64
  // key) to the group messenger.
  virtual QCoro::Task<> importGroupKeys(std::map<std::string, std::map<std::int64_t, std::string>> keys) {
    (void)keys;
    co_return;
  }
};

}  // namespace plimo
