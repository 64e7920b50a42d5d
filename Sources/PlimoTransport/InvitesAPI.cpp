/*
 * Decodes the previews and accept replies of channel and group invites and sends the four
 * operations on an invite token. Each operation moves the token into a TokenBody and posts it to
 * its own fixed path, so no path escaping is involved. Resolving yields a preview to show before
 * joining; accepting yields an InviteAcceptDTO, which channels and groups share.
 */
#include "PlimoTransport/InvitesAPI.h"

#include "PlimoTransport/APIClient.h"

namespace plimo {

// ---- records --------------------------------------------------------------

ChannelInvitePreviewDTO ChannelInvitePreviewDTO::fromJson(const Json& j) {
  ChannelInvitePreviewDTO c;
  c.channel_id = json::req<std::string>(j, "channel_id");
  // A channel preview must carry a name, whereas a group preview may come without one.
  c.name = json::req<std::string>(j, "name");
  c.subscriber_count = json::opt<std::int64_t>(j, "subscriber_count");
  c.already_member = json::opt<bool>(j, "already_member");
  c.description = json::opt<std::string>(j, "description");
  c.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  c.is_verified = json::opt<bool>(j, "is_verified");
  c.requires_approval = json::opt<bool>(j, "requires_approval");
  return c;
}

GroupInvitePreviewDTO::Person GroupInvitePreviewDTO::Person::fromJson(const Json& j) {
  Person p;
  p.user_id = json::opt<std::string>(j, "user_id");
  p.display_name = json::opt<std::string>(j, "display_name");
  p.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  return p;
}

GroupInvitePreviewDTO GroupInvitePreviewDTO::fromJson(const Json& j) {
  GroupInvitePreviewDTO g;
  g.group_id = json::req<std::string>(j, "group_id");
  g.name = json::opt<std::string>(j, "name");
  g.member_count = json::opt<std::int64_t>(j, "member_count");
  g.already_member = json::opt<bool>(j, "already_member");
  g.description = json::opt<std::string>(j, "description");
  g.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  g.is_verified = json::opt<bool>(j, "is_verified");
  g.requires_approval = json::opt<bool>(j, "requires_approval");
  g.online_count = json::opt<std::int64_t>(j, "online_count");
  g.request_pending = json::opt<bool>(j, "request_pending");
  // Elements are decoded by Person::fromJson, where each field is optional, so one sparse contact
  // does not spoil the preview. The list is not compared with mutual_count, so its size should not
  // be taken for the total.
  g.mutual_contacts = json::opt<std::vector<Person>>(j, "mutual_contacts");
  g.mutual_count = json::opt<std::int64_t>(j, "mutual_count");
  return g;
}

InviteAcceptDTO InviteAcceptDTO::fromJson(const Json& j) {
  InviteAcceptDTO a;
  // With all four fields optional, "{}" decodes to a record with nothing set. A caller must test
  // the ids before using them, and look at `requested` before treating the reply as a completed
  // join.
  a.already_member = json::opt<bool>(j, "already_member");
  a.channel_id = json::opt<std::string>(j, "channel_id");
  a.group_id = json::opt<std::string>(j, "group_id");
  a.requested = json::opt<bool>(j, "requested");
  return a;
}

// ---- endpoints ------------------------------------------------------------

namespace {

// The body of all four operations.
struct TokenBody {
  std::string token;
  // Gives the record the toJson form that the other request bodies of this layer have, so post can
  // take it directly.
  Json toJson() const {
    Json j = Json::object();
    json::put(j, "token", token);
    return j;
  }
};

}  // namespace

QCoro::Task<ChannelInvitePreviewDTO> APIClient::resolveChannelInvite(std::string token) {
  // The token is moved out of the parameter here and must not be read from it afterwards.
  TokenBody body{std::move(token)};
  co_return co_await post<ChannelInvitePreviewDTO>("channels/invites/resolve", std::move(body));
}

QCoro::Task<InviteAcceptDTO> APIClient::acceptChannelInvite(std::string token) {
  TokenBody body{std::move(token)};
  co_return co_await post<InviteAcceptDTO>("channels/invites/accept", std::move(body));
}

QCoro::Task<GroupInvitePreviewDTO> APIClient::resolveGroupInvite(std::string token) {
  TokenBody body{std::move(token)};
  co_return co_await post<GroupInvitePreviewDTO>("groups/invites/resolve", std::move(body));
}

QCoro::Task<InviteAcceptDTO> APIClient::acceptGroupInvite(std::string token) {
  TokenBody body{std::move(token)};
  co_return co_await post<InviteAcceptDTO>("groups/invites/accept", std::move(body));
}

}  // namespace plimo
