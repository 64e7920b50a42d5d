#include "PlimoCrypto/BlobCipher.h"

#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"

namespace plimo {

BlobCipher::EncryptedAttachment BlobCipher::encryptAttachment(const Bytes& plaintext) {
  EncryptedAttachment out;
  out.key = crypto::randomBytes(crypto::kKeySize);
  out.iv = crypto::randomBytes(crypto::kGcmNonceSize);
  crypto::SealedBox box = crypto::aesGcmSeal(out.key, plaintext, {}, out.iv);
  out.blob = std::move(box.ciphertext);
  out.blob.insert(out.blob.end(), box.tag.begin(), box.tag.end());
  return out;
}

Bytes BlobCipher::decryptAttachment(const Bytes& blob, std::string_view keyB64, std::string_view ivB64) {
  const auto key = base64Any(keyB64);
  const auto iv = base64Any(ivB64);
  if (!key || !iv) throw CryptoError(CryptoError::Kind::badBase64);
  if (key->size() != crypto::kKeySize || iv->size() != crypto::kGcmNonceSize)
    throw CryptoError(CryptoError::Kind::badKeyLength);
  if (blob.size() < crypto::kGcmTagSize) throw CryptoError(CryptoError::Kind::blobTooShort);

  crypto::SealedBox box;
  box.nonce = *iv;
  box.ciphertext.assign(blob.begin(), blob.end() - crypto::kGcmTagSize);
  box.tag.assign(blob.end() - crypto::kGcmTagSize, blob.end());
  return crypto::aesGcmOpen(*key, box);
}

}  // namespace plimo
