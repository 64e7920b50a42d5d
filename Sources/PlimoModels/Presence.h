#pragma once

// Being online: this client's live connection state, and one user's online
// record.

#include "PlimoModels/Dates.h"
#include "PlimoModels/Identifiers.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/RawValue.h"

#include <array>
#include <optional>
#include <string_view>

namespace plimo {

enum class ConnectionState { signedOut, connecting, online, offline };

template <>
struct RawValues<ConnectionState> {
  static constexpr std::array<std::string_view, 4> texts{"signedOut", "connecting", "online", "offline"};
};

// One user's online state. No identity of its own: two records of the same
// user with different states are different values.
struct Presence {
  UserID userID;
  bool online = false;
  std::optional<Date> lastSeenAt{};

  friend bool operator==(const Presence&, const Presence&) = default;

  Json toJson() const;
  static Presence fromJson(const Json& j);
};

}  // namespace plimo
