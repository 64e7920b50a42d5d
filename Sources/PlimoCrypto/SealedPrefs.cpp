#include "PlimoCrypto/SealedPrefs.h"

#include "PlimoCrypto/Primitives.h"

namespace plimo {

using crypto::PrimitiveError;

SealedPrefs::Sealed SealedPrefs::seal(const Preferences& prefs, const Bytes& key) {
  const Bytes plain = toBytes(json::dump(Json(prefs)));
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
