#pragma once

// The user's contact directory on the server: contacts, incoming and outgoing
// contact requests and blocked users, and reports to the service's moderators.
// The report reasons are shared with the group reports.

#include "PlimoModels/Json.h"
#include "PlimoModels/RawValue.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

// One person in one of the four directory lists.
struct RosterEntryDTO {
  std::string peer_user_id;
  std::optional<std::string> display_name{};
  std::optional<std::string> handle{};
  std::optional<std::string> avatar_hash{};
  std::optional<std::string> contact_created_at{};
  std::optional<bool> is_verified{};

  // User ids are compared without regard to case; equality keeps the case.
  std::string id() const;

  friend bool operator==(const RosterEntryDTO&, const RosterEntryDTO&) = default;

  static RosterEntryDTO fromJson(const Json& j);
};

// Reply of the four directory lists.
struct RosterDTO {
  std::vector<RosterEntryDTO> contacts;

  static RosterDTO fromJson(const Json& j);
};

// Why something is reported, in the order the report form lists them.
enum class ReportReason { spam, scam, harassment, sexual, violence, other };

template <>
struct RawValues<ReportReason> {
  static constexpr std::array<std::string_view, 6> texts{"spam", "scam", "harassment", "sexual", "violence", "other"};
};

// Every reason, in declaration order.
inline constexpr std::array<ReportReason, 6> allReportReasons{ReportReason::spam,       ReportReason::scam,
                                                              ReportReason::harassment, ReportReason::sexual,
                                                              ReportReason::violence,   ReportReason::other};

// The reason's Russian display text.
std::string_view title(ReportReason reason);

// A reporter's free text as it is sent: trimmed of white space and line breaks
// at both ends and cut to at most `limit` characters (grapheme clusters, so an
// emoji of several code points is never split); nothing when nothing is left.
std::optional<std::string> reportText(const std::optional<std::string>& text, std::size_t limit);

}  // namespace plimo
