/*
 * Both derivations pair the same keys from opposite ends, so each side hands kdfMix equal secrets
 * in equal order and gets the same root key. The two sides must agree on whether a one-time prekey
 * takes part, since the third secret is mixed in only then. Neither derivation calls
 * verifySignedPrekey, so checking the peer's prekey is a separate step for the caller.
 */
#include "PlimoCrypto/X3DHSession.h"

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/Primitives.h"

namespace plimo {

namespace {

Bytes agree(const crypto::X25519PrivateKey& ours, const Bytes& theirs) {
  return ours.sharedSecret(crypto::X25519PublicKey::fromRaw(theirs));
}

}  // namespace

Bytes X3DHSession::deriveAsInitiator(const Bytes& senderSpkPriv, const Bytes& senderEkPriv,
                                     const Bytes& receiverSpkPub, const std::optional<Bytes>& receiverOpkPub) {
  Bytes dh1 = DoubleRatchet::dh(senderSpkPriv, receiverSpkPub);
  const auto ephemeral = crypto::X25519PrivateKey::fromRaw(senderEkPriv);
  Bytes dh2 = agree(ephemeral, receiverSpkPub);
  // Without a one-time prekey dh3 stays empty, and the HKDF input is 64 bytes instead of 96.
  Bytes dh3 = receiverOpkPub ? agree(ephemeral, *receiverOpkPub) : Bytes{};
  Bytes rootKey = kdfMix(dh1, dh2, dh3);
  for (Bytes* secret : {&dh1, &dh2, &dh3}) crypto::secureZero(*secret);
  return rootKey;
}

Bytes X3DHSession::deriveAsReceiver(const Bytes& receiverSpkPriv, const std::optional<Bytes>& receiverOpkPriv,
                                    const Bytes& senderSpkPub, const Bytes& senderEkPub) {
  const auto signedPrekey = crypto::X25519PrivateKey::fromRaw(receiverSpkPriv);
  // The order must mirror the initiator's: prekey with prekey first, then the ephemeral; swapping
  // them would give another root key.
  Bytes dh1 = agree(signedPrekey, senderSpkPub);
  Bytes dh2 = agree(signedPrekey, senderEkPub);
  Bytes dh3 = receiverOpkPriv ? DoubleRatchet::dh(*receiverOpkPriv, senderEkPub) : Bytes{};
  Bytes rootKey = kdfMix(dh1, dh2, dh3);
  for (Bytes* secret : {&dh1, &dh2, &dh3}) crypto::secureZero(*secret);
  return rootKey;
}

bool X3DHSession::verifySignedPrekey(const Bytes& identityKeyPub, const Bytes& signedPrekeyPub,
                                     const Bytes& signature) {
  try {
    return crypto::Ed25519PublicKey::fromRaw(identityKeyPub).isValidSignature(signature, signedPrekeyPub);
  } catch (const crypto::PrimitiveError&) {
    return false;
  }
}

Bytes X3DHSession::kdfMix(const Bytes& dh1, const Bytes& dh2, const Bytes& dh3) {
  Bytes ikm;
  // Reserving the full size keeps the inserts from reallocating, which would leave copies of the
  // secrets in freed memory that the wipe below cannot reach.
  ikm.reserve(dh1.size() + dh2.size() + dh3.size());
  ikm.insert(ikm.end(), dh1.begin(), dh1.end());
  ikm.insert(ikm.end(), dh2.begin(), dh2.end());
  ikm.insert(ikm.end(), dh3.begin(), dh3.end());
  static const Bytes info = toBytes(hkdfInfo);
  Bytes rootKey = crypto::hkdfSha256(ikm, hkdfSalt, info, 32);
  crypto::secureZero(ikm);
  return rootKey;
}

}  // namespace plimo
