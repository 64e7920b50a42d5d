#pragma once

// Reader of the phone's encrypted backups: one manifest blob and a numbered
// series of chunks per backup generation.
//
// Manifest blob: version(1) || generation(16) || nonce(12) || ciphertext || tag(16).
// Sealed chunk:  nonce(12) || ciphertext || tag(16).
// Keys: HKDF-SHA256(backup key, salt = generation, info = label). Associated
// data: "label|lower(userId)|hex(generation)" for the manifest, with
// "|index|count" appended for a chunk. Every byte must match the phone.

#include "PlimoModels/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

namespace BackupCrypto {

inline constexpr std::uint8_t version = 1;
inline constexpr std::size_t generationLen = 16;
inline constexpr std::size_t nonceLen = 12;
inline constexpr std::size_t tagLen = 16;

// The opened manifest.
struct Manifest {
  std::string userId;  // as written by the phone, not lower-cased
  Bytes generationId;  // from the blob header
  std::string createdAt;
  bool includesMedia = false;
  std::int64_t plainSize = 0;
  std::vector<std::string> chunkSha256;  // lower-case hex SHA-256 of each sealed chunk
  std::vector<std::int64_t> chunkSizes;  // size of each sealed chunk

  std::size_t chunkCount() const { return chunkSha256.size(); }
};

class Failure : public std::exception {
 public:
  enum class Kind { malformed, authentication };
  static Failure malformed(std::string text) { return Failure(Kind::malformed, std::move(text)); }
  static Failure authentication() { return Failure(Kind::authentication, {}); }

  Kind kind() const noexcept { return kind_; }
  // The short English text of malformed.
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Failure(Kind kind, std::string text);
  Kind kind_;
  std::string text_;
  std::string message_;
};

// Throws Failure: malformed "unsupported manifest", authentication,
// malformed "manifest json: …", malformed "manifest binding mismatch".
Manifest openManifest(const Bytes& backupKey, std::string_view userId, const Bytes& blob);

// Throws Failure: malformed "sealed blob too short", authentication.
Bytes decryptChunk(const Bytes& backupKey, std::string_view userId, const Bytes& generationId, std::int64_t index,
                   std::int64_t count, const Bytes& sealed);

std::string sha256Hex(const Bytes& data);

}  // namespace BackupCrypto

}  // namespace plimo
