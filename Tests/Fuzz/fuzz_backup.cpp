// The phone's backups: the manifest blob and the sealed chunks.
//
// Sealed mode: the input is sealed as the manifest JSON of the fixed backup
// (fixed key, generation and nonce) and as chunk 1 of 3. The manifest opens or
// fails with Failure only, and what opens is bound to the generation and the
// user; the chunk opens to exactly the input, and only at its own place.
// Raw mode: the input is a manifest blob and a sealed chunk. Both throw only
// Failure and open only to a plaintext the generator sealed.

#include "FuzzSupport.h"
#include "PlimoCrypto/BackupCrypto.h"
#include "PlimoModels/UnicodeText.h"

namespace {

using namespace plimo;

std::optional<BackupCrypto::Manifest> manifest(const Bytes& blob) {
  try {
    return BackupCrypto::openManifest(fuzz::backupKey(), fuzz::kBackupUser, blob);
  } catch (const BackupCrypto::Failure&) {
  } catch (...) {
    fuzz::undocumented("BackupCrypto::openManifest");
  }
  return std::nullopt;
}

std::optional<Bytes> chunk(const Bytes& sealed, std::int64_t index, std::int64_t count) {
  try {
    return BackupCrypto::decryptChunk(fuzz::backupKey(), fuzz::kBackupUser, fuzz::backupGeneration(), index, count,
                                      sealed);
  } catch (const BackupCrypto::Failure&) {
  } catch (...) {
    fuzz::undocumented("BackupCrypto::decryptChunk");
  }
  return std::nullopt;
}

void checkManifest(const BackupCrypto::Manifest& m) {
  FUZZ_CHECK(m.generationId == fuzz::backupGeneration());
  FUZZ_CHECK(lowercased(m.userId) == lowercased(fuzz::kBackupUser));
  FUZZ_CHECK(m.chunkSha256.size() == m.chunkSizes.size() && m.chunkCount() == m.chunkSizes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::splitMode(data, size);
  if (input.mode == fuzz::Mode::sealed) {
    if (const auto m = manifest(fuzz::sealBackupManifest(input.rest))) checkManifest(*m);
    const Bytes sealed = fuzz::sealBackupChunk(input.rest, 1, 3);
    FUZZ_CHECK(chunk(sealed, 1, 3) == input.rest);
    FUZZ_CHECK(!chunk(sealed, 2, 3) && !chunk(sealed, 1, 2));
    return 0;
  }
  if (const auto m = manifest(input.rest)) {
    checkManifest(*m);
    FUZZ_CHECK(input.rest.size() >= 1 + BackupCrypto::generationLen + BackupCrypto::nonceLen + BackupCrypto::tagLen);
  }
  for (const std::int64_t index : {0, 1}) {
    if (const auto opened = chunk(input.rest, index, 3)) FUZZ_CHECK(fuzz::isSealedSeedPlaintext(*opened));
  }
  return 0;
}
