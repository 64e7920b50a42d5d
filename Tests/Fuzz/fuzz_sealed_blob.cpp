// Sealed device-addressed blobs (group key shares).
//
// Sealed mode: the fixed sender seals the input to the fixed recipient device
// (fixed ephemeral and nonce); it opens to exactly the input, and the group
// key share behind it reads as the group messenger reads it.
// Raw mode: the input is the envelope text. Opening throws only Failure,
// JsonError or PrimitiveError, and opens only to a plaintext the generator
// sealed.

#include "FuzzSupport.h"
#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/SealedBlob.h"

namespace {

using namespace plimo;

std::optional<Bytes> open(std::string_view envelope) {
  const auto& p = fuzz::blobParties();
  const SealedBlob::PrekeyLookup prekeys = [&](std::int64_t id) -> std::optional<Bytes> {
    if (id == p.recipient.signedPrekeyId) return p.recipientPrekeyPrivate;
    if (id == p.recipient.signedPrekeyId + 1) return Bytes(5, 1);  // a damaged stored key
    return std::nullopt;
  };
  try {
    return SealedBlob::open(p.label, p.context, envelope, {p.sender}, p.recipient.deviceId, prekeys);
  } catch (const SealedBlob::Failure&) {
  } catch (const JsonError&) {
  } catch (const crypto::PrimitiveError&) {
  } catch (...) {
    fuzz::undocumented("SealedBlob::open");
  }
  return std::nullopt;
}

// The group messenger's reading of a share: {"k": key text}.
void checkShare(const Bytes& plaintext) {
  const auto share = json::tryParse(toString(plaintext));
  if (!share || !share->is_object()) return;
  const auto k = share->find("k");
  if (k == share->end() || !k->is_string()) return;
  if (const auto key = GroupCipher::decodeKey(k->get<std::string>())) {
    FUZZ_CHECK(key->size() == 32);
    FUZZ_CHECK(GroupCipher::decodeKey(GroupCipher::encodeKey(*key)) == key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::splitMode(data, size);
  if (input.mode == fuzz::Mode::sealed) {
    const auto opened = open(fuzz::sealBlob(input.rest));
    FUZZ_CHECK(opened == input.rest);
    checkShare(*opened);
  } else if (const auto opened = open(toString(input.rest))) {
    FUZZ_CHECK(fuzz::isSealedSeedPlaintext(*opened));
    checkShare(*opened);
  }
  return 0;
}
