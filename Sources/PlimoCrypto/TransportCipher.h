#pragma once

// AES-256-GCM under the pairing transport key, in the combined layout
// nonce(12) || ciphertext || tag(16). The phone seals the account grant with it.

#include "PlimoModels/Bytes.h"
#include "PlimoModels/Json.h"

namespace plimo {

class TransportCipher {
 public:
  explicit TransportCipher(Bytes key) : key_(std::move(key)) {}

  const Bytes& key() const { return key_; }

  // Random nonce, no associated data; 28 bytes longer than the plaintext.
  Bytes seal(const Bytes& plaintext) const;

  // Throws the primitive's error for input shorter than 28 bytes or a failed
  // authentication.
  Bytes open(const Bytes& combined) const;

  // Any record with toJson(), written as JSON and sealed.
  template <class T>
  Bytes sealJSON(const T& value) const {
    return seal(toBytes(json::dump(json::value(value))));
  }

  // Opens, then reads the plaintext as T (a record with fromJson). Tampered
  // bytes fail in open, before anything is parsed.
  template <class T>
  T openJSON(const Bytes& combined) const {
    const Bytes plain = open(combined);
    return json::as<T>(json::parse(toString(plain)));
  }

 private:
  Bytes key_;
};

}  // namespace plimo
