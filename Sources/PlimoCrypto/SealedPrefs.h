#pragma once

// Cipher of the preferences that all of a user's devices share through the
// server (chat folders): the JSON object, AES-256-GCM under the user's
// preferences key, with the nonce kept apart from ciphertext || tag.

#include "PlimoModels/Bytes.h"
#include "PlimoModels/Json.h"

namespace plimo {

namespace SealedPrefs {

using Preferences = Json::object_t;

struct Sealed {
  Bytes nonce;       // 12 bytes
  Bytes ciphertext;  // encrypted JSON text || tag(16)
};

// The values must be finite numbers, texts, booleans, null, lists and maps;
// a NaN or infinity throws JsonError.
Sealed seal(const Preferences& prefs, const Bytes& key);

// Throws PrimitiveError incorrectParameterSize for a ciphertext shorter than
// the tag and for a plaintext that is JSON but not an object; the primitive's
// nonce and authentication errors; JsonError for a plaintext that is not a
// JSON object or list.
Preferences open(const Bytes& nonce, const Bytes& ciphertext, const Bytes& key);

}  // namespace SealedPrefs

}  // namespace plimo
