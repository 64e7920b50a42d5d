#pragma once

// Groups as the signed-in user sees and administers them: the user's groups,
// a group's members, details, pending join requests and reports, and the
// records these endpoints read.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// One group of the user's group list.
struct GroupSummaryDTO {
  std::string group_id;
  std::string name;
  std::int64_t member_count = 0;
  std::optional<std::string> avatar_hash;
  std::optional<bool> is_verified;

  static GroupSummaryDTO fromJson(const Json& j);
};

// One member of a group. `role` is "owner", "admin" or any other text for an
// ordinary member.
struct GroupMemberDTO {
  std::string user_id;
  std::optional<std::string> display_name{};
  std::string role;
  std::optional<std::string> badge{};
  std::optional<std::string> avatar_hash{};
  std::optional<bool> is_online{};
  std::optional<bool> is_verified{};

  // User ids are compared without regard to case; equality keeps the case.
  std::string id() const;

  friend bool operator==(const GroupMemberDTO&, const GroupMemberDTO&) = default;

  static GroupMemberDTO fromJson(const Json& j);
};

// One group as the signed-in user sees it; `role` is the user's own.
struct GroupDetailsDTO {
  std::string group_id;
  std::string name{};
  std::string role;
  std::int64_t member_count = 0;
  std::optional<std::string> description{};
  std::optional<bool> is_public{};
  std::optional<std::int64_t> pending_join_requests{};
  std::optional<std::int64_t> pending_reports{};
  std::optional<std::int64_t> online_count{};
  std::optional<std::vector<std::string>> my_rights{};
  std::optional<bool> is_verified{};

  static GroupDetailsDTO fromJson(const Json& j);
};

// One pending request to join a group.
struct JoinRequestDTO {
  std::string user_id;
  std::optional<std::string> display_name{};
  std::optional<std::string> avatar_hash{};
  std::optional<std::string> handle{};
  std::optional<std::string> message{};
  std::string created_at{};

  std::string id() const;

  friend bool operator==(const JoinRequestDTO&, const JoinRequestDTO&) = default;

  static JoinRequestDTO fromJson(const Json& j);
};

// One report filed in a group. `reason` is the word the server stores.
struct GroupReportDTO {
  std::string id;
  std::optional<std::string> reporter_id{};
  std::optional<std::string> target_user_id{};
  std::optional<std::string> message_key{};
  std::string reason{};
  std::optional<std::string> comment{};
  std::string created_at{};
  std::string status{};

  friend bool operator==(const GroupReportDTO&, const GroupReportDTO&) = default;

  static GroupReportDTO fromJson(const Json& j);
};

}  // namespace plimo
