#include "PlimoCrypto/X3DHSession.h"

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/Primitives.h"

namespace plimo {

Bytes X3DHSession::deriveAsInitiator(const Bytes& senderSpkPriv, const Bytes& senderEkPriv,
                                     const Bytes& receiverSpkPub, const std::optional<Bytes>& receiverOpkPub) {
  Bytes dh1 = DoubleRatchet::dh(senderSpkPriv, receiverSpkPub);
  Bytes dh2 = DoubleRatchet::dh(senderEkPriv, receiverSpkPub);
  Bytes dh3 = receiverOpkPub ? DoubleRatchet::dh(senderEkPriv, *receiverOpkPub) : Bytes{};
  Bytes rootKey = kdfMix(dh1, dh2, dh3);
  for (Bytes* secret : {&dh1, &dh2, &dh3}) crypto::secureZero(*secret);
  return rootKey;
}

Bytes X3DHSession::deriveAsReceiver(const Bytes& receiverSpkPriv, const std::optional<Bytes>& receiverOpkPriv,
                                    const Bytes& senderSpkPub, const Bytes& senderEkPub) {
  Bytes dh1 = DoubleRatchet::dh(receiverSpkPriv, senderSpkPub);
  Bytes dh2 = DoubleRatchet::dh(receiverSpkPriv, senderEkPub);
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
