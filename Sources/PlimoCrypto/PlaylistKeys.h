#pragma once

// Playlist content keys: one random key per playlist encrypts all of its
// media; members receive it wrapped under their account's wrap key or as
// base64 text inside a link.
//
// Wrapped key (61 bytes): 0x01 || nonce(12) || encrypted key(32) || tag(16).
// Encrypted media: nonce(12) || ciphertext || tag(16). No associated data.

#include "PlimoModels/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace plimo {

namespace crypto {
class AesGcmSealStream;
class AesGcmOpenStream;
}  // namespace crypto

namespace PlaylistKeys {

Bytes newContentKey();

// The key operations never throw: every failure gives nothing.
std::optional<Bytes> wrap(const Bytes& contentKey, const Bytes& wrapKey);
std::optional<Bytes> unwrap(const Bytes& wrapped, const Bytes& wrapKey);
// Reads a key from link text: trimmed, spaces taken as "+" (form decoding of
// a query turns "+" into a space), lenient base64; exactly 32 bytes.
std::optional<Bytes> key(std::string_view fromB64);

// Throw CryptoError badKeyLength / sealFailed / blobTooShort, or the
// primitive's errors unchanged.
Bytes encrypt(const Bytes& plaintext, const Bytes& key);
Bytes decrypt(const Bytes& combined, const Bytes& key);

// Media sealed under one of several candidate keys: the plain bytes from
// the first key that authenticates them, with that key's index. Nothing
// when none fits, so a wrong key never yields bytes. Never throws.
struct Opened {
  Bytes plain;
  std::size_t keyIndex = 0;
};
std::optional<Opened> openWithFirstFitting(const Bytes& combined, const std::vector<Bytes>& keys);

// The media form made and read a slice at a time, for tracks too large to
// hold twice: nonce(), the slices' outputs in order and finish()'s tag are
// exactly what encrypt() makes under that nonce.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

class Sealer {
 public:
  // A fresh random nonce; a given one for a test's known answer. Throw
  // CryptoError badKeyLength, or the primitive's error for a nonce that is
  // not 12 bytes.
  explicit Sealer(const Bytes& key);
  Sealer(const Bytes& key, Bytes nonce);
  ~Sealer();
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;

  // The kNonceSize bytes that start the sealed media.
  const Bytes& nonce() const { return nonce_; }
  // Writes plaintext.size() bytes of ciphertext to `out`, which may be the
  // plaintext's own memory.
  void update(std::span<const std::uint8_t> plaintext, std::uint8_t* out);
  // Writes the kTagSize bytes that end the sealed media.
  void finish(std::uint8_t* tag);

 private:
  Bytes nonce_;
  std::unique_ptr<crypto::AesGcmSealStream> stream_;
};

// Plaintext comes out before the tag is checked: a caller keeps it aside (a
// temporary file) and uses it only once finish() has returned.
class Opener {
 public:
  // `nonce` is the sealed media's first kNonceSize bytes. Throws CryptoError
  // badKeyLength, or blobTooShort for a nonce of another length.
  Opener(const Bytes& key, std::span<const std::uint8_t> nonce);
  ~Opener();
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  // Writes ciphertext.size() bytes of plaintext to `out`.
  void update(std::span<const std::uint8_t> ciphertext, std::uint8_t* out);
  // The sealed media's last kTagSize bytes; throws the primitive's
  // authentication error when they do not match what came before.
  void finish(std::span<const std::uint8_t> tag);

 private:
  std::unique_ptr<crypto::AesGcmOpenStream> stream_;
};

}  // namespace PlaylistKeys

}  // namespace plimo
