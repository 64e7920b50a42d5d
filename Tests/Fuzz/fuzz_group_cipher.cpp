// Group message envelopes.
//
// Sealed mode: the input is sealed under the fixed group key and nonce, for
// an epoch taken from its length; it opens to exactly the input, names that
// epoch, and the payload behind it decodes stably.
// Raw mode: the input is the envelope. Opening throws only Failure or
// PrimitiveError and opens only to a plaintext the generator sealed; reading
// its epoch never throws.

#include "FuzzSupport.h"
#include "PlimoCrypto/GroupCipher.h"

namespace {

using namespace plimo;

std::optional<Bytes> open(const Bytes& envelope, const Bytes& key) {
  try {
    return GroupCipher::open(envelope, key);
  } catch (const GroupCipher::Failure& failure) {
    FUZZ_CHECK(key.size() == 32 || failure.kind() == GroupCipher::Failure::Kind::badKey);
  } catch (const crypto::PrimitiveError&) {
  } catch (...) {
    fuzz::undocumented("GroupCipher::open");
  }
  return std::nullopt;
}

std::int64_t epochOf(const Bytes& envelope) {
  try {
    return GroupCipher::epoch(envelope);
  } catch (...) {
    fuzz::undocumented("GroupCipher::epoch");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::splitMode(data, size);
  const Bytes key = fuzz::groupKey();
  if (input.mode == fuzz::Mode::sealed) {
    const auto epoch = static_cast<std::int64_t>(input.rest.size() % 5);
    const Bytes envelope = GroupCipher::seal(input.rest, key, epoch, fuzz::fixedNonce());
    FUZZ_CHECK(open(envelope, key) == input.rest);
    FUZZ_CHECK(epochOf(envelope) == (epoch >= 2 ? epoch : 1));
    FUZZ_CHECK(!open(envelope, fuzz::backupKey()));
    fuzz::checkPayload(input.rest);
    return 0;
  }
  epochOf(input.rest);
  if (const auto opened = open(input.rest, key)) {
    FUZZ_CHECK(fuzz::isSealedSeedPlaintext(*opened));
    fuzz::checkPayload(*opened);
  }
  open(input.rest, Bytes(31, 0));
  return 0;
}
