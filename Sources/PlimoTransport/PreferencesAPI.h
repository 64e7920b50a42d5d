#pragma once

// The user's sealed preferences blob on the server, shared by all of the
// user's devices. Only its two byte strings travel here; sealing, opening and
// merging are the caller's.

#include "PlimoModels/Json.h"

#include <optional>
#include <string>

namespace plimo {

// The stored blob (GET users/me/sealed-prefs).
struct SealedPrefsDTO {
  std::string nonce;       // standard base64
  std::string ciphertext;  // standard base64, with the authentication tag
  std::optional<std::string> updated_at;

  Json toJson() const;
  static SealedPrefsDTO fromJson(const Json& j);
};

}  // namespace plimo
