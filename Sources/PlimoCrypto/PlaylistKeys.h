#pragma once

// Playlist content keys: one random key per playlist encrypts all of its
// media; members receive it wrapped under their account's wrap key or as
// base64 text inside a link.
//
// Wrapped key (61 bytes): 0x01 || nonce(12) || encrypted key(32) || tag(16).
// Encrypted media: nonce(12) || ciphertext || tag(16). No associated data.

#include "PlimoModels/Bytes.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace plimo {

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

}  // namespace PlaylistKeys

}  // namespace plimo
