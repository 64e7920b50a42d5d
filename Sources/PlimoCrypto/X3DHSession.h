#pragma once

// Session key agreement: the 32-byte root key of a new ratchet session from
// X25519 agreements between both devices' signed prekeys, the opener's fresh
// ephemeral key and optionally a one-time prekey of the receiver. The identity
// keys only authenticate the signed prekeys.

#include "PlimoCrypto/Labels.h"
#include "PlimoModels/Bytes.h"

#include <optional>
#include <string_view>

namespace plimo {

namespace X3DHSession {

inline const Bytes hkdfSalt = Bytes(32, 0);
inline constexpr std::string_view hkdfInfo = labels::kSessionAgreement;

// DH1 = (our signed prekey, their signed prekey), DH2 = (our ephemeral,
// their signed prekey), DH3 = (our ephemeral, their one-time prekey).
// Malformed keys fail with the X25519 primitive's error.
Bytes deriveAsInitiator(const Bytes& senderSpkPriv, const Bytes& senderEkPriv, const Bytes& receiverSpkPub,
                        const std::optional<Bytes>& receiverOpkPub);

// The mirror image; returns the initiator's root key.
Bytes deriveAsReceiver(const Bytes& receiverSpkPriv, const std::optional<Bytes>& receiverOpkPriv,
                       const Bytes& senderSpkPub, const Bytes& senderEkPub);

// True when `signature` is the identity key's Ed25519 signature over the
// raw 32 bytes of the signed prekey. Every problem is false, never an error.
bool verifySignedPrekey(const Bytes& identityKeyPub, const Bytes& signedPrekeyPub, const Bytes& signature);

// HKDF-SHA256 over DH1 || DH2 || DH3 (DH3 may be empty) to 32 bytes.
Bytes kdfMix(const Bytes& dh1, const Bytes& dh2, const Bytes& dh3);

}  // namespace X3DHSession

}  // namespace plimo
