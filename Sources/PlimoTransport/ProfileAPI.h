#pragma once

// Profiles: the signed-in user's own, and what this client reads of another
// user's (the verified mark).

#include "PlimoModels/Json.h"

#include <optional>
#include <string>

namespace plimo {

// Reply of GET auth/me.
struct MeDTO {
  std::string user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_hash;
  std::optional<bool> is_verified;

  static MeDTO fromJson(const Json& j);
};

// Reply of GET users/{u}/profile, of which only the verified mark is read.
struct UserProfileDTO {
  std::optional<bool> is_verified;

  static UserProfileDTO fromJson(const Json& j);
};

}  // namespace plimo
