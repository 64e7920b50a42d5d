#pragma once

// Writes an encrypted backup the way the user's phone does: the decrypted
// stream (4-byte big-endian header length, the header JSON, then any further
// data), cut into chunks, each sealed under the backup key for its generation,
// index and count, and a sealed manifest that lists every sealed chunk's size
// and SHA-256.

#include "PlimoModels/Bytes.h"
#include "PlimoModels/Json.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plimo::phone {

// One backup generation as the server hands it out.
struct PhoneBackup {
  Bytes manifestBlob;
  std::vector<Bytes> chunks;
  std::int64_t chunkCount() const { return static_cast<std::int64_t>(chunks.size()); }
};

class BackupWriter {
 public:
  BackupWriter(Bytes backupKey, std::string userId);

  // The decrypted stream: the header's length, the header as compact JSON,
  // then `trailing` (the backup's further data, which a restore never reads).
  static Bytes stream(const Json& header, const Bytes& trailing = {});

  // A header {"user_id", "store": snapshot}.
  static Json header(const std::string& userId, const Json& snapshot);

  // Seals `stream` as one backup generation. `cuts` gives the plaintext size
  // of every chunk but the last, which takes the rest (an empty list gives one
  // chunk).
  PhoneBackup write(const Bytes& stream, const std::vector<std::size_t>& cuts = {}) const;

  // Cuts the stream into chunks of `chunkSize` bytes (the last may be shorter).
  PhoneBackup writeUniform(const Bytes& stream, std::size_t chunkSize) const;

  // The generation id (16 bytes); random unless set.
  Bytes generationId;
  // Lets a test change the manifest JSON before it is sealed, to write the
  // faulty manifests a broken phone might.
  std::function<void(Json& manifest)> editManifest;

 private:
  Bytes backupKey_;
  std::string userId_;
};

}  // namespace plimo::phone
