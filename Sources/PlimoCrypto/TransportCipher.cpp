#include "PlimoCrypto/TransportCipher.h"

#include "PlimoCrypto/Primitives.h"

namespace plimo {

// The primitive always draws a 12-byte nonce, so the combined form always
// exists and sealFailed cannot arise here.
Bytes TransportCipher::seal(const Bytes& plaintext) const { return crypto::aesGcmSeal(key_, plaintext).combined(); }

Bytes TransportCipher::open(const Bytes& combined) const {
  return crypto::aesGcmOpen(key_, crypto::SealedBox::fromCombined(combined));
}

}  // namespace plimo
