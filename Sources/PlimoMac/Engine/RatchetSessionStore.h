#pragma once

// The table of double-ratchet sessions of the one-to-one messenger: one state
// per device this computer exchanges messages with, keyed "<user>:<device>".
// It lives in the secret-store account "ratchet_sessions" as one JSON object
// and is rewritten whole after every change. A step taken to send must be on
// disk before its message goes out (put), or a computer that came back
// without it would send its next messages under counters the devices that
// read the lost ones refuse. For the rest the copy in memory is the one that
// counts, so a failed write is simply repeated by the next change.
// Each session is also kept as a state, as last read or stepped: a backlog of
// messages from one device then reads and writes no dictionary per message,
// and the state keeps its imported key from one message to the next.

#include "PlimoCrypto/DoubleRatchetState.h"
#include "PlimoModels/Json.h"
#include "PlimoStore/Keychain.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

class RatchetSessionStore {
 public:
  // Loads the table once; a missing, unreadable or malformed account starts
  // an empty table.
  explicit RatchetSessionStore(SecretStore secrets);

  static std::string key(std::string_view userId, std::string_view deviceId);

  // The usable session under `key`: nothing when absent or when the stored
  // dictionary does not read back.
  std::optional<DoubleRatchetState> state(const std::string& key) const;
  // The stored dictionary as it stands, usable or not.
  const Json* entry(const std::string& key) const;

  // Stores the state under `key` and writes the table; returns the dictionary
  // written, so a caller can later tell whether the entry is still its own.
  // When the table cannot be written (a full disk), the entry keeps what it
  // held and the KeychainError is thrown: nothing encrypted with `state` may
  // go out.
  Json put(const std::string& key, const DoubleRatchetState& state);
  // Stores a step taken by opening a message. Written at once, unless writes
  // of such steps are held: then the table written meanwhile (by a send on
  // another session) keeps the session as it stood before, and the step is
  // written once the last hold ends. A caller holds them only while it also
  // holds back the messages' acknowledgements, so an unwritten step is taken
  // again when the server offers the message again. A send on the session
  // itself writes its steps: the send's state follows from them.
  void putReceived(const std::string& key, const DoubleRatchetState& state);
  void holdReceivedWrites() { ++holds_; }
  // Ends one hold; the last one writes the table if a step is waiting.
  void releaseReceivedWrites();

  // Removes the entry and writes the table; nothing when there is none.
  void remove(const std::string& key);
  // Removes the entry only while it still holds `expected`.
  bool removeIfUnchanged(const std::string& key, const Json& expected);

  // Empties the table and deletes the account (sign-out).
  void wipe();

  std::size_t size() const { return sessions.size(); }

 private:
  struct Session {
    // The dictionary form; made from `state` only when it is needed (a write
    // of the table, entry()) after a received step.
    mutable std::optional<Json> dictionary;
    // The session read into a state; nothing until first asked for.
    mutable std::optional<DoubleRatchetState> state;
    // While its received steps are held: the form written in the table in
    // their place, the one it had before them (nothing inside when the
    // session is new).
    std::optional<std::optional<Json>> beforeHeld{};

    const Json& stored() const;
  };

  // Writes the table; a failure is left for the next change to repeat.
  void write() const;
  // The same, throwing the KeychainError of a failed write.
  void writeOrThrow() const;

  SecretStore secrets_;
  std::map<std::string, Session> sessions;
  int holds_ = 0;
  // The sessions whose received steps are held (written in their earlier
  // form until the last hold ends).
  std::vector<std::string> heldKeys_;
};

}  // namespace plimo
