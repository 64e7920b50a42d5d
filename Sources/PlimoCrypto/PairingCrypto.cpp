/*
 * Produces the base64 texts of a one-time public key and nonce, and combines the own private key
 * with the peer's texts into the shared transport key.
 */
#include "PlimoCrypto/PairingCrypto.h"

#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/Labels.h"
#include "PlimoModels/Base64.h"

namespace plimo {

const Bytes& PairingCrypto::hkdfInfo() {
  static const Bytes info = toBytes(labels::kPairingTransport);
  return info;
}

PairingCrypto::Ephemeral::Ephemeral() : privateKey(crypto::X25519PrivateKey::generate()) {}

std::string PairingCrypto::Ephemeral::publicKeyB64() const { return base64Encode(privateKey.publicKey().raw()); }

std::string PairingCrypto::randomNonceB64(std::size_t byteCount) { return base64Encode(crypto::randomBytes(byteCount)); }

Bytes PairingCrypto::deriveTransportKey(const crypto::X25519PrivateKey& ownPrivate, std::string_view peerPublicB64,
                                        std::string_view nonceB64) {
  // Both texts are decoded before the key length is tested, so bad base64 in either is reported
  // ahead of a wrong length.
  const auto peer = base64Any(peerPublicB64);
  if (!peer) throw CryptoError(CryptoError::Kind::badBase64);
  const auto nonce = base64Any(nonceB64);
  if (!nonce) throw CryptoError(CryptoError::Kind::badBase64);
  if (peer->size() != crypto::kKeySize) throw CryptoError(CryptoError::Kind::badKeyLength);

  Bytes shared = ownPrivate.sharedSecret(crypto::X25519PublicKey::fromRaw(*peer));
  Bytes key = crypto::hkdfSha256(shared, *nonce, hkdfInfo(), crypto::kKeySize);
  // Only the derived key is needed from here on, so the raw agreement result is wiped before its
  // memory is released.
  crypto::secureZero(shared);
  return key;
}

}  // namespace plimo
