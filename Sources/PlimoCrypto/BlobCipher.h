#pragma once

// The attachment cipher: every attachment gets its own random key and nonce;
// the uploaded blob is ciphertext || tag(16), and the key and nonce travel in
// the message that refers to it.

#include "PlimoModels/Bytes.h"

#include <string_view>

namespace plimo {

class BlobCipher {
 public:
  BlobCipher() = delete;

  struct EncryptedAttachment {
    Bytes blob;  // ciphertext || tag
    Bytes key;   // 32 bytes
    Bytes iv;    // 12 bytes
  };

  static EncryptedAttachment encryptAttachment(const Bytes& plaintext);

  // Key and nonce are read with the lenient base64 reader. Throws CryptoError
  // badBase64, badKeyLength or blobTooShort (checked in that order), or the
  // primitive's authentication error.
  static Bytes decryptAttachment(const Bytes& blob, std::string_view keyB64, std::string_view ivB64);
};

}  // namespace plimo
