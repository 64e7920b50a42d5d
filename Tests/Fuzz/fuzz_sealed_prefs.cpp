// The preferences all of a user's devices share, sealed.
//
// Sealed mode: the input is sealed under the fixed preferences key and nonce;
// opening throws only JsonError or PrimitiveError, and preferences that open
// seal and open again to the same values.
// Raw mode: the first byte gives the nonce length (0 to 15), then come the
// nonce and the ciphertext. Opening throws only those errors and opens only
// to a plaintext the generator sealed.

#include "FuzzSupport.h"
#include "PlimoCrypto/SealedPrefs.h"

namespace {

using namespace plimo;

std::optional<SealedPrefs::Preferences> open(const Bytes& nonce, const Bytes& ciphertext) {
  try {
    return SealedPrefs::open(nonce, ciphertext, fuzz::prefsKey());
  } catch (const JsonError&) {
  } catch (const crypto::PrimitiveError&) {
  } catch (...) {
    fuzz::undocumented("SealedPrefs::open");
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::splitMode(data, size);
  if (input.mode == fuzz::Mode::sealed) {
    const auto box = crypto::aesGcmSeal(fuzz::prefsKey(), input.rest, {}, fuzz::fixedNonce());
    const auto prefs = open(box.nonce, box.ciphertextAndTag());
    if (!prefs) return 0;
    const auto again = SealedPrefs::seal(*prefs, fuzz::prefsKey());
    const auto reopened = open(again.nonce, again.ciphertext);
    FUZZ_CHECK(reopened && fuzz::identical(Json(*reopened), Json(*prefs)));
    return 0;
  }
  if (input.rest.empty()) return 0;
  const std::size_t nonceLength = std::min<std::size_t>(input.rest[0] % 16, input.rest.size() - 1);
  const Bytes nonce(input.rest.begin() + 1, input.rest.begin() + 1 + static_cast<std::ptrdiff_t>(nonceLength));
  const Bytes ciphertext(input.rest.begin() + 1 + static_cast<std::ptrdiff_t>(nonceLength), input.rest.end());
  if (open(nonce, ciphertext)) {
    const auto plain = crypto::aesGcmOpen(fuzz::prefsKey(), crypto::SealedBox{nonce,
                                          Bytes(ciphertext.begin(), ciphertext.end() - crypto::kGcmTagSize),
                                          Bytes(ciphertext.end() - crypto::kGcmTagSize, ciphertext.end())});
    FUZZ_CHECK(fuzz::isSealedSeedPlaintext(plain));
  }
  return 0;
}
