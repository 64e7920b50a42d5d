/*
 * Opens a backup generation in two stages: openManifest authenticates and parses the manifest, and
 * decryptChunk opens one numbered chunk under the generation id that the manifest carries. Both
 * build a label, derive a key from it and hand the sealed bytes to openSealed, so they share one
 * layout check and one way of reporting failure. Nothing is kept between calls, so chunks can be
 * opened in any order.
 */
#include "PlimoCrypto/BackupCrypto.h"

#include "PlimoCrypto/Labels.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"

namespace plimo {

namespace {

std::string manifestLabel() {
  return std::string(labels::kBackupManifestPrefix) + std::to_string(BackupCrypto::version);
}

std::string chunkLabel() { return std::string(labels::kBackupChunkPrefix) + std::to_string(BackupCrypto::version); }

// The user id is lower-cased so that its letter case cannot make authentication fail. The label
// enters here as well as in deriveKey, which keeps manifest and chunk data apart in both key and
// associated data.
std::string aadPrefix(const std::string& label, std::string_view userId, const Bytes& generation) {
  return label + "|" + lowercased(userId) + "|" + hexLower(generation);
}

Bytes deriveKey(const Bytes& backupKey, const Bytes& generation, const std::string& label) {
  return crypto::hkdfSha256(backupKey, generation, toBytes(label), crypto::kKeySize);
}

// nonce || ciphertext || tag; any failure of the primitive is authentication.
Bytes openSealed(const Bytes& sealed, std::size_t offset, const Bytes& key, const std::string& aad) {
  // The offset is compared first because the unsigned subtraction would wrap if it were larger
  // than the blob. Exactly 28 remaining bytes pass and give an empty ciphertext.
  if (offset > sealed.size() || sealed.size() - offset < BackupCrypto::nonceLen + BackupCrypto::tagLen)
    throw BackupCrypto::Failure::malformed("sealed blob too short");
  const auto begin = sealed.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto end = sealed.end();
  crypto::SealedBox box;
  box.nonce.assign(begin, begin + BackupCrypto::nonceLen);
  box.ciphertext.assign(begin + BackupCrypto::nonceLen, end - BackupCrypto::tagLen);
  box.tag.assign(end - BackupCrypto::tagLen, end);
  try {
    return crypto::aesGcmOpen(key, box, toBytes(aad));
  } catch (const crypto::PrimitiveError&) {
    throw BackupCrypto::Failure::authentication();
  }
}

// Reads the manifest JSON; generationText receives its "generation_id".
BackupCrypto::Manifest readManifest(const Bytes& plaintext, const Bytes& generation, std::string& generationText) {
  try {
    const Json obj = json::parse(toString(plaintext));
    BackupCrypto::Manifest m;
    m.userId = json::req<std::string>(obj, "user_id");
    generationText = json::req<std::string>(obj, "generation_id");
    // The id comes from the header bytes that selected the key; the JSON's own copy goes back as
    // text for openManifest to compare.
    m.generationId = generation;
    m.createdAt = json::req<std::string>(obj, "created_at");
    m.includesMedia = json::optOr<bool>(obj, "includes_media", false);
    m.plainSize = json::req<std::int64_t>(obj, "plain_size");
    m.chunkSha256 = json::req<std::vector<std::string>>(obj, "chunk_sha256");
    m.chunkSizes = json::req<std::vector<std::int64_t>>(obj, "chunk_sizes");
    return m;
  } catch (const JsonError& e) {
    throw BackupCrypto::Failure::malformed(std::string("manifest json: ") + e.what());
  }
}

}  // namespace

BackupCrypto::Failure::Failure(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
  message_ = kind == Kind::authentication ? "BackupCrypto.Failure.authentication"
                                          : "BackupCrypto.Failure.malformed(" + text_ + ")";
}

BackupCrypto::Manifest BackupCrypto::openManifest(const Bytes& backupKey, std::string_view userId, const Bytes& blob) {
  constexpr std::size_t headerLen = 1 + generationLen;
  // The size test must stay first, since it keeps blob[0] from being read on an empty blob. The
  // minimum is 17 + 12 + 16 = 45 bytes.
  if (blob.size() < headerLen + nonceLen + tagLen || blob[0] != version)
    throw Failure::malformed("unsupported manifest");
  const Bytes generation(blob.begin() + 1, blob.begin() + headerLen);

  const std::string label = manifestLabel();
  const Bytes plaintext =
      openSealed(blob, headerLen, deriveKey(backupKey, generation, label), aadPrefix(label, userId, generation));
  std::string generationText;
  Manifest manifest = readManifest(plaintext, generation, generationText);

  const auto namedGeneration = base64Any(generationText);
  // Text that does not decode counts as a mismatch and must be caught before the dereference.
  // Equal list lengths let one chunk index serve both hashes and sizes.
  if (!namedGeneration || *namedGeneration != generation || lowercased(manifest.userId) != lowercased(userId) ||
      manifest.chunkSha256.size() != manifest.chunkSizes.size())
    throw Failure::malformed("manifest binding mismatch");
  return manifest;
}

Bytes BackupCrypto::decryptChunk(const Bytes& backupKey, std::string_view userId, const Bytes& generationId,
                                 std::int64_t index, std::int64_t count, const Bytes& sealed) {
  const std::string label = chunkLabel();
  // For index 0 of 3 the data ends in "|0|3", so a chunk presented at another position or with
  // another count fails authentication.
  const std::string aad =
      aadPrefix(label, userId, generationId) + "|" + std::to_string(index) + "|" + std::to_string(count);
  return openSealed(sealed, 0, deriveKey(backupKey, generationId, label), aad);
}

// Gives the same lower-case hex form as Manifest::chunkSha256, whose entries cover the sealed
// chunk, nonce and tag included.
std::string BackupCrypto::sha256Hex(const Bytes& data) { return hexLower(crypto::sha256(data)); }

}  // namespace plimo
