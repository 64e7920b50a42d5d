#include "PlimoCrypto/SealedPrefs.h"

#include "PlimoCrypto/Primitives.h"

#include <cmath>

namespace plimo {

using crypto::PrimitiveError;

namespace {
// nlohmann writes NaN and infinities as null, which would change the synced
// values without a word; the JSON writer must refuse them instead.
bool hasNonFiniteNumber(const Json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const auto& element : value)
      if (hasNonFiniteNumber(element)) return true;
  return false;
}
}  // namespace

SealedPrefs::Sealed SealedPrefs::seal(const Preferences& prefs, const Bytes& key) {
  const Json value(prefs);
  if (hasNonFiniteNumber(value)) throw JsonError(JsonError::Kind::dataCorrupted, "preferences: number is not finite");
  const Bytes plain = toBytes(json::dump(value));
  crypto::SealedBox box = crypto::aesGcmSeal(key, plain);
  return Sealed{std::move(box.nonce), box.ciphertextAndTag()};
}

SealedPrefs::Preferences SealedPrefs::open(const Bytes& nonce, const Bytes& ciphertext, const Bytes& key) {
  if (ciphertext.size() < crypto::kGcmTagSize)
    throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "sealed preferences shorter than the tag");
  crypto::SealedBox box;
  box.nonce = nonce;
  box.ciphertext.assign(ciphertext.begin(), ciphertext.end() - crypto::kGcmTagSize);
  box.tag.assign(ciphertext.end() - crypto::kGcmTagSize, ciphertext.end());
  const Bytes plain = crypto::aesGcmOpen(key, box);

  // The platform reader takes only an object or a list at the top level; a
  // bare scalar is a syntax error there.
  const Json value = json::parse(toString(plain));
  if (!value.is_object() && !value.is_array())
    throw JsonError(JsonError::Kind::dataCorrupted, "preferences: top level is neither an object nor a list");
  if (!value.is_object())
    throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "preferences are not a JSON object");
  return value.get<Preferences>();
}

}  // namespace plimo
