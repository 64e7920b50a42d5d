#pragma once

// The one-to-one end-to-end messenger of a signed-in session. It keeps a
// double-ratchet session with every device it exchanges messages with,
// encrypts each outgoing message once for every capable device of the peer
// and of the user (this computer excepted) and uploads all copies in one
// request; it opens incoming messages, and heals broken sessions by resetting
// them and asking the user's phone to send the missed messages again.
//
// It lives on the main thread. Its coroutines interleave only where they wait
// (for the server or a timer), so each step runs alone, but an operation that
// waits lets other operations run: state is read again after every wait.
// Sending is in DirectMessenger.cpp, opening and healing in
// DirectMessengerOpen.cpp.

#include "PlimoCrypto/EncryptedEnvelope.h"
#include "PlimoCrypto/MessagePayload.h"
#include "PlimoMac/Engine/AppStateHooks.h"
#include "PlimoMac/Engine/DirectInbound.h"
#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/Engine/RatchetSessionStore.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoStore/Keychain.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

class DirectMessenger : public QObject {
 public:
  // Quiet time of incoming traffic before a settling pass, and its tick.
  static constexpr std::chrono::milliseconds kSettleTick{3000};
  static constexpr std::chrono::milliseconds kSettleQuiet{2500};
  // A peer's sessions are reset at most once in this time.
  static constexpr std::chrono::milliseconds kHealInterval{300'000};
  // Margin around the missed span in a resend request.
  static constexpr std::int64_t kResendMarginMs = 60'000;

  // Loads the session table from `secrets`. `app` receives the send log;
  // `clock` times the settling pass and stamps log lines.
  DirectMessenger(APIClient& api, std::string selfUserId, SecretStore secrets, AppStateHooks& app,
                  Clock& clock = Clock::system());
  ~DirectMessenger() override;

  // Sends one message to every capable device of the peer and of the user
  // (self-only: to the user's other devices only, addressed to the user).
  // Returns the server's message id. Throws DirectMessengerError, the
  // server client's APIError, or the error of a failed encryption.
  QCoro::Task<std::string> send(std::string peerUserId, MessagePayload payload, std::optional<std::string> contentType,
                                bool silent, bool selfOnly);

  // Tells the user's other devices about a notes-thread event (a new note,
  // an edit or a deletion). Returns the server's message id, or a new local
  // id when no other device has to be told.
  QCoro::Task<std::string> sendNote(MessagePayload event);

  // Opens one pending one-to-one message; nothing when it carries nothing to
  // show or cannot be opened (then it is logged and healing is scheduled).
  // Never throws.
  QCoro::Task<std::optional<DirectInbound>> open(PendingMessageDTO message);

  // Empties the session table and deletes its account (sign-out).
  void wipeSessions() { sessions.wipe(); }
  // The session table, for the sync engine's wipe and for tests.
  RatchetSessionStore& sessionStore() { return sessions; }

  // A server time text (internet date-time with or without a fraction of a
  // second); the current time when it does not parse.
  static Date parseDate(std::string_view text);
  // The text shown in a bubble for a payload.
  static std::string displayBody(const MessagePayload& payload);
  // The media reference of a payload, if it carries media.
  static std::optional<MediaRef> mapMedia(const MessagePayload& payload);

 private:
  // Sessions one send attempt opened, with the state it left in each, so a
  // rollback removes only what is still its own.
  using Opened = std::map<std::string, Json>;

  // ---- sending (DirectMessenger.cpp) ----
  QCoro::Task<std::vector<RemoteDeviceBundleDTO>> deviceList(std::string userId, bool fresh);
  QCoro::Task<std::vector<RemoteDeviceBundleDTO>> fetchDevices(std::string userId);
  void rememberIdentities(const std::string& userId, const std::vector<RemoteDeviceBundleDTO>& list);
  EncryptedEnvelope wrapForDevice(const std::string& userId, const RemoteDeviceBundleDTO& bundle,
                                  const Bytes& plaintext, Opened& opened);
  void rollBack(const Opened& opened);

  // ---- opening and healing (DirectMessengerOpen.cpp) ----
  QCoro::Task<bool> senderIsBound(const PendingMessageDTO& message, const EncryptedEnvelope& envelope);
  std::optional<Bytes> decrypt(const std::string& sessionPeer, const std::string& deviceId,
                               const EncryptedEnvelope& env);
  std::optional<DirectInbound> interpret(const PendingMessageDTO& message, const Bytes& plaintext, bool fromSelf);
  void noteMiss(const std::string& peer, Date at);
  QCoro::Task<> settle();
  QCoro::Task<> heal(std::string peerUserId, std::set<std::string> deviceIds);

  void log(const std::string& line);

  APIClient& api;
  RatchetSessionStore sessions;
  std::string selfUserId;
  // Each user's device list as last fetched, unfiltered.
  std::map<std::string, std::vector<RemoteDeviceBundleDTO>> devices;
  // Per peer: times (ms since 1970) of messages that could not be opened
  // since the last settling pass, and the devices they came from.
  std::map<std::string, std::vector<std::int64_t>> misses;
  bool flushScheduled = false;
  std::map<std::string, std::set<std::string>> failing;
  // Monotonic times of each peer's last healing and of the last message that
  // reached decryption.
  std::map<std::string, std::chrono::milliseconds> lastHeal;
  std::optional<std::chrono::milliseconds> lastInbound;

  SecretStore secrets_;
  AppStateHooks& app_;
  Clock& clock_;
  // Identity keys seen per device ("<user>:<device>"), so a change is noticed.
  std::map<std::string, Bytes> knownIdentities_;
  Job settleJob_;
};

}  // namespace plimo
