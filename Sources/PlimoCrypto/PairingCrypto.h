#pragma once

// Key agreement for pairing this computer with the user's phone: a one-time
// X25519 key and nonce travel in the QR offer, and both sides derive the same
// transport key from the two public keys and that nonce.

#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Bytes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace plimo {

namespace PairingCrypto {

// HKDF info of the transport key: the pairing transport label.
const Bytes& hkdfInfo();

// The computer's key for one pairing attempt; it lives only as long as that
// attempt.
struct Ephemeral {
  // A fresh random key.
  Ephemeral();
  explicit Ephemeral(crypto::X25519PrivateKey key) : privateKey(std::move(key)) {}

  // The raw 32-byte public key as standard padded base64 (44 characters).
  std::string publicKeyB64() const;

  const crypto::X25519PrivateKey privateKey;
};

// byteCount random bytes as standard padded base64.
std::string randomNonceB64(std::size_t byteCount);

// HKDF-SHA256(X25519(ownPrivate, peer), salt = decoded nonce, info =
// hkdfInfo), 32 bytes. Both texts are read with the lenient base64 reader.
// Throws CryptoError badBase64 / badKeyLength, or the X25519 PrimitiveError.
Bytes deriveTransportKey(const crypto::X25519PrivateKey& ownPrivate, std::string_view peerPublicB64,
                         std::string_view nonceB64);

}  // namespace PairingCrypto

}  // namespace plimo
