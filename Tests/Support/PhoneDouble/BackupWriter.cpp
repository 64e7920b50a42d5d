/*
 * Turns a header and optional trailing bytes into an encrypted backup generation. The plaintext
 * stream is built first, then split, and each piece is sealed with AES-GCM under a key derived
 * from the backup key and the generation id. The manifest comes last because it records the hash
 * and size of each sealed chunk. Both write methods are const and read the public generation id
 * and manifest hook, so set those before writing.
 */
#include "PhoneDouble/BackupWriter.h"

#include "PlimoCrypto/Labels.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/UnicodeText.h"

#include <stdexcept>

namespace plimo::phone {

namespace {

constexpr std::uint8_t kFormatVersion = 1;

std::string label(std::string_view prefix) { return std::string(prefix) + std::to_string(kFormatVersion); }

// The generation id is mixed in so that each generation gets its own keys, and `info` keeps the
// chunk key apart from the manifest key.
Bytes deriveKey(const Bytes& backupKey, const Bytes& generation, const std::string& info) {
  return crypto::hkdfSha256(backupKey, generation, toBytes(info), 32);
}

}  // namespace

BackupWriter::BackupWriter(Bytes backupKey, std::string userId)
    : generationId(crypto::randomBytes(16)), backupKey_(std::move(backupKey)), userId_(std::move(userId)) {}

Bytes BackupWriter::stream(const Json& header, const Bytes& trailing) {
  const std::string text = header.dump();
  const auto n = static_cast<std::uint32_t>(text.size());
  Bytes out;
  out.reserve(4 + text.size() + trailing.size());
  // Most significant byte first: a 300-byte header gives 00 00 01 2C.
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

Json BackupWriter::header(const std::string& userId, const Json& snapshot) {
  return Json{{"user_id", userId}, {"store", snapshot}};
}

PhoneBackup BackupWriter::write(const Bytes& stream, const std::vector<std::size_t>& cuts) const {
  std::vector<Bytes> plainChunks;
  std::size_t offset = 0;
  for (const std::size_t size : cuts) {
    if (offset + size > stream.size()) throw std::invalid_argument("cuts run past the stream");
    plainChunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(offset),
                             stream.begin() + static_cast<std::ptrdiff_t>(offset + size));
    offset += size;
  }
  // Added even when the cuts use up the stream, so there is at least one chunk, possibly empty.
  plainChunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(offset), stream.end());

  const std::string user = lowercased(userId_);
  const std::string generationHex = hexLower(generationId);
  const std::size_t count = plainChunks.size();
  const Bytes chunkKey = deriveKey(backupKey_, generationId, label(labels::kBackupChunkPrefix));

  PhoneBackup backup;
  Json hashes = Json::array();
  Json sizes = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    // Binds the chunk to its place: the first of three ends in "|0|3", so a reordered chunk or a
    // changed count fails authentication. This is why all the cutting is done before any sealing.
    const std::string aad = label(labels::kBackupChunkPrefix) + "|" + user + "|" + generationHex + "|" +
                            std::to_string(i) + "|" + std::to_string(count);
    Bytes sealed = crypto::aesGcmSeal(chunkKey, plainChunks[i], toBytes(aad)).combined();
    // Hash and size describe the sealed bytes, so a chunk can be checked without decrypting it.
    hashes.push_back(hexLower(crypto::sha256(sealed)));
    sizes.push_back(sealed.size());
    backup.chunks.push_back(std::move(sealed));
  }

  Json manifest = {
      {"user_id", userId_},
      {"generation_id", base64Encode(generationId)},
      {"created_at", "2026-09-29T12:00:00Z"},
      {"includes_media", false},
      {"plain_size", stream.size()},
      {"chunk_sha256", hashes},
      {"chunk_sizes", sizes},
  };
  // Runs after the chunks are sealed, so an edited manifest still authenticates while disagreeing
  // with them.
  if (editManifest) editManifest(manifest);

  const std::string manifestLabel = label(labels::kBackupManifestPrefix);
  const Bytes manifestKey = deriveKey(backupKey_, generationId, manifestLabel);
  const std::string aad = manifestLabel + "|" + user + "|" + generationHex;
  const Bytes sealed = crypto::aesGcmSeal(manifestKey, toBytes(manifest.dump()), toBytes(aad)).combined();
  // Version and generation id stay in the clear, since the id is needed to derive the key that
  // opens the rest.
  backup.manifestBlob.push_back(kFormatVersion);
  backup.manifestBlob.insert(backup.manifestBlob.end(), generationId.begin(), generationId.end());
  backup.manifestBlob.insert(backup.manifestBlob.end(), sealed.begin(), sealed.end());
  return backup;
}

PhoneBackup BackupWriter::writeUniform(const Bytes& stream, std::size_t chunkSize) const {
  std::vector<std::size_t> cuts;
  // Stops before a cut that would reach the end: 10 bytes by 4 gives cuts 4, 4 and a rest of 2,
  // while 8 bytes by 4 gives one cut and a rest of 4, not an empty chunk.
  for (std::size_t offset = chunkSize; offset < stream.size(); offset += chunkSize) cuts.push_back(chunkSize);
  return write(stream, cuts);
}

}  // namespace plimo::phone
