#pragma once

// Invite links of channels and groups: what a token opens, and joining with
// it (or filing a join request where approval is needed). The token travels in
// the request body, unchanged.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// Reply of POST channels/invites/resolve.
struct ChannelInvitePreviewDTO {
  std::string channel_id;
  std::string name;
  std::optional<std::int64_t> subscriber_count;
  std::optional<bool> already_member;
  std::optional<std::string> description;
  std::optional<std::string> avatar_hash;
  std::optional<bool> is_verified;
  std::optional<bool> requires_approval;

  static ChannelInvitePreviewDTO fromJson(const Json& j);
};

// Reply of POST groups/invites/resolve; only the group id is required.
struct GroupInvitePreviewDTO {
  // A member who is among the user's contacts.
  struct Person {
    std::optional<std::string> user_id;
    std::optional<std::string> display_name;
    std::optional<std::string> avatar_hash;

    static Person fromJson(const Json& j);
  };

  std::string group_id;
  std::optional<std::string> name;
  std::optional<std::int64_t> member_count;
  std::optional<bool> already_member;
  std::optional<std::string> description;
  std::optional<std::string> avatar_hash;
  std::optional<bool> is_verified;
  std::optional<bool> requires_approval;
  std::optional<std::int64_t> online_count;
  std::optional<bool> request_pending;
  std::optional<std::vector<Person>> mutual_contacts;
  std::optional<std::int64_t> mutual_count;

  static GroupInvitePreviewDTO fromJson(const Json& j);
};

// Reply of both accepts; an empty object is a valid reply.
struct InviteAcceptDTO {
  std::optional<bool> already_member;
  std::optional<std::string> channel_id;
  std::optional<std::string> group_id;
  // A join request was filed for approval instead of joining.
  std::optional<bool> requested;

  static InviteAcceptDTO fromJson(const Json& j);
};

}  // namespace plimo
