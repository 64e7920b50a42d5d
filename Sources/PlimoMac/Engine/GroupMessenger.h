#pragma once

// The group messenger of a signed-in session. Group chats are encrypted under
// one 32-byte key per group and key epoch; this object keeps every group key
// this device holds, takes part in handing them from device to device as
// sealed shares, and seals and opens group messages with them.
//
// Key names: the bare group id for epoch 1 (and any epoch below 1), the group
// id, "@" and the epoch in decimal for epoch 2 and above ("g1@3"). Key texts
// are kept exactly as they arrived (either base64 alphabet, padded or not);
// only texts that decode to 32 bytes are taken in. The whole map lives in the
// secret-store account "group_keys" as one JSON object and is rewritten after
// every change.
//
// It lives on the main thread. Its coroutines interleave only where they wait
// (for the server, the random waits, or the worker threads that seal a key's
// shares for many devices), so each step runs alone, but an operation that
// waits lets other operations run: the key map is read again after every
// wait, and each change of the map is written in the same step. Key handling
// is in GroupMessenger.cpp, distribution in GroupKeyDistribution.cpp, sending
// and opening in GroupMessages.cpp.

#include "PlimoCrypto/MessagePayload.h"
#include "PlimoCrypto/SealedBlob.h"
#include "PlimoMac/Engine/AppStateHooks.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoStore/Keychain.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plimo {

// A device's keys whose signed-prekey signature was checked, and the outcome:
// a device's prekey changes only with a new registration, which brings other
// bytes, so the check is not made again for the same keys.
struct CheckedSignedPrekey {
  Bytes identityKeyPub;
  Bytes signedPrekeyPub;
  Bytes signedPrekeySig;
  bool valid = false;

  bool covers(const SealedBlob::Device& d) const {
    return identityKeyPub == d.identityKeyPub && signedPrekeyPub == d.signedPrekeyPub &&
           signedPrekeySig == d.signedPrekeySig;
  }
};
// By device id.
using CheckedSignedPrekeys = std::map<std::string, CheckedSignedPrekey>;

class GroupMessenger : public QObject {
 public:
  // The secret-store account of the key map.
  static constexpr std::string_view keysAccount = "group_keys";
  // A device that finds the open epoch's key missing waits this long (drawn
  // uniformly, in nanoseconds) before it checks again and authors the key, so
  // member devices that learn of a new epoch together rarely author at once.
  static constexpr std::chrono::nanoseconds kAuthorWaitMin{200'000'000};
  static constexpr std::chrono::nanoseconds kAuthorWaitMax{1'700'000'000};
  // A group message that opens under no key held or offered is kept on the
  // server for another try at each later drain, until it has failed this
  // many times or this long after its first failure.
  static constexpr int kUnopenedTries = 20;
  static constexpr std::chrono::milliseconds kUnopenedHold{std::chrono::hours(1)};

  class Failure : public std::exception {
   public:
    enum class Kind {
      notRegistered,     // no device id is stored yet
      keyMissing,        // a send finds no usable key of the group
      notAGroupMessage,  // a pending message carries no group id
      badCiphertext,     // a group message cannot be decoded or decrypted
    };
    explicit Failure(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const Failure& a, const Failure& b) { return a.kind_ == b.kind_; }

   private:
    Kind kind_;
  };

  // Thrown to the caller of an operation that was still waiting when the
  // messenger was destroyed (the session ended); nothing of the messenger is
  // touched after that.
  class Stopped : public std::exception {
   public:
    const char* what() const noexcept override { return "the group messenger was stopped"; }
  };

  // What opening one pending group message gave.
  struct Opened {
    // Decrypted with the key of `epoch`.
    struct Message {
      MessagePayload payload;
      std::int64_t epoch = 1;
    };
    // No valid key of `epoch` is held; nothing was decrypted.
    struct NeedsKey {
      std::int64_t epoch = 1;
    };

    std::variant<Message, NeedsKey> value;

    template <class T>
    const T* as() const {
      return std::get_if<T>(&value);
    }
  };

  // Loads the key map from "group_keys" in `secrets` (empty when the account
  // is missing, unreadable or not an object of texts). `app` receives the send
  // log; `clock` times the wait before authoring.
  GroupMessenger(APIClient& api, SecretStore secrets, AppStateHooks& app, Clock& clock = Clock::system());
  ~GroupMessenger() override;

  // ---- the key map (GroupMessenger.cpp) ----

  // The key name of a group's epoch.
  static std::string keyName(std::string_view groupId, std::int64_t epoch);

  // Takes in keys by name (from the phone's backup or a group invite): each
  // valid text replaces what its name held, invalid texts are skipped. The
  // map is written in any case; a failed write is ignored.
  void importKeys(const std::map<std::string, std::string>& keys);
  // The epochs whose keys are held for the group (empty when none).
  std::set<std::int64_t> epochs(std::string_view groupId) const;
  // The 32-byte key of a group's epoch, or nothing when it is not held.
  std::optional<Bytes> key(std::string_view groupId, std::int64_t epoch) const;
  // Forgets every key and deletes "group_keys" (sign-out).
  void wipe();
  // Every key held, by name (for the sync engine's wipe and for tests).
  const std::map<std::string, std::string>& heldKeys() const { return keys; }

  // ---- key distribution (GroupKeyDistribution.cpp) ----

  // Fetches the shares sealed to this device and keeps the key of every epoch
  // not yet held whose share opens. Returns the fetched reply, whose key_epoch
  // and epoch_open tell the group's current state. Throws the APIError of the
  // fetch, Failure(notRegistered), or DeviceIdentityError; a share that cannot
  // be used is logged to the system log and skipped.
  QCoro::Task<GroupKeysDTO> syncKeys(std::string groupId);
  // Reacts to a key event of the group: syncs the shares, authors the open
  // epoch's key after a random wait when it is still missing then, and serves
  // the current key, when held, to member devices that lack it. Only an
  // authoring upload the server accepts keeps this device's new key; when
  // another device authored the epoch, its share is picked up instead. Never
  // throws; the first failing step is logged to the system log and ends the
  // maintenance.
  QCoro::Task<> maintain(std::string groupId);
  // Seals the current epoch's key, when held, to every member device the
  // server lists as lacking it and uploads the shares. Returns how many the
  // server stored (0 when nothing was to be sent).
  QCoro::Task<std::int64_t> serve(std::string groupId);

  // ---- group messages (GroupMessages.cpp) ----

  // Opens one pending group message. Throws Failure(notAGroupMessage) without
  // a group id and Failure(badCiphertext) when the ciphertext does not decode
  // or decrypt; a message that fails under a key held here is written to the
  // send log first. A missing key is a result, not an error.
  Opened open(const PendingMessageDTO& pending);

  // What receiving one pending group message came to.
  struct Received {
    // The last opening's result: the message, or the epoch whose key is
    // still missing; nothing when it failed.
    std::optional<Opened> opened;
    std::optional<Failure::Kind> failure;
    // Acknowledge it: it opened, can never open, or has been given up on.
    bool acknowledge = false;
  };
  // Opens one pending group message the way the session receives it: a
  // missing key is looked for among the shares once (the message stays
  // unacknowledged while it is still missing); a message that does not open
  // under the key held for its epoch is tried under the keys of that epoch's
  // shares addressed to this device, and the key that opens it replaces the
  // held one. A message that still does not open is kept unacknowledged for
  // another try at a later drain, at most kUnopenedTries tries and
  // kUnopenedHold after its first failure, then given up; both are written
  // to the send log.
  QCoro::Task<Received> receive(PendingMessageDTO pending);
  // Seals the payload under the newest key held for the group and posts it;
  // syncs the keys first when none is held, and once more (then posts again)
  // when the server calls the epoch stale. Returns the server's message id.
  // Throws Failure(keyMissing), the failures of syncKeys, a sealing failure,
  // or the APIError of the post.
  QCoro::Task<std::string> send(std::string groupId, MessagePayload payload, std::optional<std::string> contentType,
                                std::optional<std::string> contentKind);

 private:
  // ---- key map ----
  // Stores one valid key text under `name` and writes the map.
  void remember(const std::string& name, const std::string& keyText);
  void write() const;

  // ---- shares ----
  // What opening shares addressed to this device needs.
  struct ShareOpening {
    std::string deviceId;
    MacDeviceIdentity identity;
  };
  ShareOpening shareOpening() const;
  // The key text one share carries, or nothing when it cannot be used: a
  // failure is written to the system log (a plaintext of another shape is
  // dropped quietly). Reads the sender's devices when they are not known,
  // or when those known do not open the share.
  QCoro::Task<std::optional<std::string>> openShare(const std::string& groupId, const GroupKeysDTO::Share& share,
                                                    const ShareOpening& me);
  // Reads a sender's devices into senderDevices_; false (logged with
  // `shareLine`) when the fetch fails.
  QCoro::Task<bool> fetchSenderDevices(const std::string& userId, const std::string& shareLine);

  // ---- receiving ----
  // The keys of `epoch` that shares addressed to this device carry, read from
  // the server once per group between two key syncs.
  QCoro::Task<std::vector<std::string>> offeredKeys(std::string groupId, std::int64_t epoch);
  // Counts one more failed try of a message; true when it is given up.
  bool giveUpUnopened(const PendingMessageDTO& pending, std::int64_t epoch);

  // ---- distribution ----
  // Authors the open epoch's key; keeps it only when this device's key became
  // the epoch's key. Another device's key, found on the way, is picked up
  // instead.
  QCoro::Task<> author(std::string groupId);
  QCoro::Task<std::int64_t> upload(std::string groupId, std::int64_t epoch, std::string keyText,
                                   std::vector<GroupKeysNeededDTO::Device> to);
  std::chrono::milliseconds authorWait() const;
  std::string deviceIdOrThrow() const;

  // Throws Stopped when the messenger is gone; called after every wait.
  static void checkAlive(const QPointer<GroupMessenger>& self);

  APIClient& api;
  std::map<std::string, std::string> keys;

  // Every sender's devices as last read, by user id, kept across syncs.
  std::map<std::string, std::vector<SealedBlob::Device>> senderDevices_;
  // Signed prekeys whose signature was checked before sealing to them, by
  // device id.
  CheckedSignedPrekeys checkedPrekeys_;
  // Per group and epoch, the key texts of the shares addressed to this
  // device, as last read; a key sync of the group forgets them.
  std::map<std::string, std::map<std::int64_t, std::vector<std::string>>> offered_;
  // Messages that opened under no key, by server id: when they first failed
  // (monotonic) and how often.
  struct Unopened {
    std::chrono::milliseconds firstFailed{0};
    int tries = 0;
  };
  std::map<std::string, Unopened> unopened_;

  SecretStore secrets_;
  AppStateHooks& app_;
  Clock& clock_;
  // Cancelled when the messenger goes, so a pending wait ends at once.
  CancelToken alive_ = CancelToken::make();
};

// The author of a group edit or deletion is the sender of the message that
// carries it: the user (on another of their own devices) may change only the
// user's messages, any other member only their own. Applies an opened group
// payload of kind edit that names a target (editsCid) to the thread
// "group:<groupId>" under that rule, deleting when its revoke flag is set;
// a refused change is written to the send log. Returns whether the change
// was applied: false for a payload that is no such change, a target not held,
// or an author who may not change it.
bool applyGroupChange(AppStateHooks& app, const QDateTime& now, std::string_view groupId, std::string_view senderId,
                      const MessagePayload& payload, std::string_view selfUserId);

}  // namespace plimo
