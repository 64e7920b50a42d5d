#pragma once

// The phone's side of pairing a computer: it reads the offer from the QR
// payload, seals the account grant to the offer's key and leaves the answer in
// the server's pairing slot. Written on the primitives alone (X25519, HKDF,
// AES-GCM) and the shared label, so a fault in the computer's pairing code
// cannot be mirrored here.

#include "Harness/TestServer.h"
#include "PlimoModels/Bytes.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace plimo::test {

// What the phone leaves in the pairing slot.
struct PhonePairingAnswer {
  std::string pairingId;
  std::string envelopeText;  // {"phoneEphemeralPubB64": ..., "sealedB64": ...}
};

// Faults a broken or outdated phone would make.
struct PhonePairingOptions {
  // Seal under this nonce (standard base64) instead of the offer's.
  std::optional<std::string> nonceB64;
  // Seal to a key of someone else instead of the offer's.
  bool toAnotherKey = false;
};

// Scans `offerText` (the QR payload) and seals `grantPlaintext` for it.
// Throws when the offer is not one the phone understands.
PhonePairingAnswer answerPairingOffer(const std::string& offerText, const Bytes& grantPlaintext,
                                      const PhonePairingOptions& options = {});

// The keys of the user's account that the phone holds and hands to every
// computer it signs in: the same for every sign-in, so a computer signed in
// again reads the backups, synced preferences and playlists made before.
struct PhoneAccountKeys {
  Bytes backupKey;
  Bytes playlistWrapKey;
  Bytes sealedPrefsKey;
  // Three new random 32-byte keys.
  static PhoneAccountKeys generate();
};

// The grant for `companion` (a companion device made on the test server): its
// token and device id as the session, with the account's keys. The two
// optional keys are left out when `withOptionalKeys` is false.
nlohmann::json pairingGrant(const TestDevice& companion, const std::string& displayName,
                            const PhoneAccountKeys& keys, bool withOptionalKeys = true);
// The same with keys made for this grant alone.
nlohmann::json pairingGrant(const TestDevice& companion, const std::string& displayName, bool withOptionalKeys = true);
Bytes grantBytes(const nlohmann::json& grant);

// Leaves a text in the server's pairing slot of `pairingId`.
void deliverPairingAnswer(TestServer& server, const std::string& pairingId, const std::string& text);
inline void deliverPairingAnswer(TestServer& server, const PhonePairingAnswer& answer) {
  deliverPairingAnswer(server, answer.pairingId, answer.envelopeText);
}

}  // namespace plimo::test
