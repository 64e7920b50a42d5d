#pragma once

#include "PlimoModels/Bytes.h"
#include "PlimoModels/Json.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plimo::crypto {
class X25519PrivateKey;
}

namespace plimo {

// The complete state of one double-ratchet session between this device and
// one peer device. The ratchet operations change it in place; its dictionary
// form is what the messaging engine stores, and so also the unit of rollback.
// A plain value: copying it copies the session.
struct DoubleRatchetState {
  Bytes rootKey;                      // current root key (32 bytes)
  Bytes dhSelfPriv;                   // this side's ratchet private key (raw X25519)
  Bytes dhSelfPub;                    // its public key, sent in every header
  std::optional<Bytes> dhRemotePub;   // the peer's current ratchet public key
  std::optional<Bytes> chainKeySend;  // current sending chain key
  std::optional<Bytes> chainKeyRecv;  // current receiving chain key
  std::int64_t nSend = 0;             // messages sent in the current sending chain
  std::int64_t nRecv = 0;             // number of the next expected received message
  std::int64_t pn = 0;                // length of the previous sending chain
  // Message keys of skipped messages, keyed by "<base64 of remote key>:<n>".
  std::map<std::string, Bytes> skipped;
  // dhSelfPriv and dhSelfPub as one key object, kept so that a session
  // derives its public key at most once. Not part of the dictionary form;
  // copies of the state share it, and the ratchet uses it only while its key
  // is still dhSelfPriv.
  std::shared_ptr<const crypto::X25519PrivateKey> importedSelfKey{};

  // The dictionary form: "rk", "sPriv", "sPub", optional "rPub", "cks", "ckr",
  // then "nS", "nR", "pn" and "sk", byte values as padded standard base64.
  Json toJSON() const;

  // Reads the dictionary form leniently: nothing only for an empty or
  // non-object value or a missing or undecodable "rk", "sPriv" or "sPub";
  // every other defect falls back to its default. Key lengths are not checked
  // here; the ratchet refuses unusable keys when it uses them.
  static std::optional<DoubleRatchetState> fromJSON(const Json& dictionary);
};

}  // namespace plimo
