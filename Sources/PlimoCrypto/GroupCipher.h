#pragma once

// Group messages: one 32-byte key per group epoch; a message is sealed once
// under the newest epoch key into a small JSON envelope
//   {"v":1[,"e":N],"alg":"aes-256-gcm","nonce":"…","mac":"…","ciphertext":"…"}
// with standard padded base64 values. The envelope carries no sender
// signature and no associated data; peers speak exactly this form.

#include "PlimoCrypto/Labels.h"
#include "PlimoModels/Bytes.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace plimo {

namespace GroupCipher {

// Label of the sealed blobs that carry group keys to member devices.
inline constexpr std::string_view shareLabel = labels::kGroupKeyShare;

class Failure : public std::exception {
 public:
  enum class Kind { invalidEnvelope, badKey };
  explicit Failure(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override;
  friend bool operator==(const Failure& a, const Failure& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

Bytes newKey();
// Unpadded base64url; the length is not checked.
std::string encodeKey(const Bytes& key);
// Either alphabet, padding optional, no white space; exactly 32 bytes.
std::optional<Bytes> decodeKey(std::string_view text);
// "group:<groupId>:<epoch>"
std::string shareContext(std::string_view groupId, std::int64_t epoch);

// Callers pass no nonce (12 random bytes are drawn); a fixed one is for
// known-answer tests. Throws badKey, or the primitive's error for a nonce it
// refuses.
Bytes seal(const Bytes& plaintext, const Bytes& key, std::int64_t epoch,
           const std::optional<Bytes>& nonce = std::nullopt);
// Throws badKey (checked first), invalidEnvelope, or the primitive's errors.
Bytes open(const Bytes& envelope, const Bytes& key);
// The epoch an envelope names: "e" truncated toward zero, or 1 when it is
// missing, not a number, out of the 64-bit range or the bytes are not an
// object. Never throws.
std::int64_t epoch(const Bytes& of);

}  // namespace GroupCipher

}  // namespace plimo
