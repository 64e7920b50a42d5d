/*
 * Turns group administration replies into records and sends the requests that read or change a
 * group. Each endpoint escapes the ids it is given with pathSegment, joins them into a path and
 * hands that to request, get, post or postNoContent for the exchange. List replies are objects
 * holding one named array, so a small wrapper type reads the array and the endpoint returns only
 * the vector. Nothing is cached here: after a decision or a resolved report, a caller sees the new
 * state by reading the list again.
 */
#include "PlimoTransport/GroupAdminAPI.h"

#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/ContactsAPI.h"

namespace plimo {

// ---- records --------------------------------------------------------------

GroupSummaryDTO GroupSummaryDTO::fromJson(const Json& j) {
  GroupSummaryDTO g;
  // The three required fields are what makes a usable list row. The avatar and the verified mark
  // stay empty when absent, so a caller can tell "not stated" from false.
  g.group_id = json::req<std::string>(j, "group_id");
  g.name = json::req<std::string>(j, "name");
  g.member_count = json::req<std::int64_t>(j, "member_count");
  g.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  g.is_verified = json::opt<bool>(j, "is_verified");
  return g;
}

// Lower-cases on each call and leaves user_id as received. Records with "AB1" and "ab1" therefore
// share an id() yet differ under ==.
std::string GroupMemberDTO::id() const { return lowercased(user_id); }

GroupMemberDTO GroupMemberDTO::fromJson(const Json& j) {
  GroupMemberDTO m;
  m.user_id = json::req<std::string>(j, "user_id");
  m.display_name = json::opt<std::string>(j, "display_name");
  // Kept as plain text instead of being mapped to an enum, so a role word unknown to this client
  // still decodes.
  m.role = json::req<std::string>(j, "role");
  m.badge = json::opt<std::string>(j, "badge");
  m.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  m.is_online = json::opt<bool>(j, "is_online");
  m.is_verified = json::opt<bool>(j, "is_verified");
  return m;
}

GroupDetailsDTO GroupDetailsDTO::fromJson(const Json& j) {
  GroupDetailsDTO d;
  d.group_id = json::req<std::string>(j, "group_id");
  d.name = json::req<std::string>(j, "name");
  d.role = json::req<std::string>(j, "role");
  d.member_count = json::req<std::int64_t>(j, "member_count");
  d.description = json::opt<std::string>(j, "description");
  d.is_public = json::opt<bool>(j, "is_public");
  // The counts stay empty when the server leaves them out. Replacing that with 0 would make "not
  // told" look like "none pending".
  d.pending_join_requests = json::opt<std::int64_t>(j, "pending_join_requests");
  d.pending_reports = json::opt<std::int64_t>(j, "pending_reports");
  d.online_count = json::opt<std::int64_t>(j, "online_count");
  // A missing list and an empty one stay distinct: no value means the rights were not stated, an
  // empty vector means that none were listed.
  d.my_rights = json::opt<std::vector<std::string>>(j, "my_rights");
  d.is_verified = json::opt<bool>(j, "is_verified");
  return d;
}

// Same folding as GroupMemberDTO::id, so a request and a member record of one user can be matched
// whatever the case of each reply.
std::string JoinRequestDTO::id() const { return lowercased(user_id); }

JoinRequestDTO JoinRequestDTO::fromJson(const Json& j) {
  JoinRequestDTO r;
  r.user_id = json::req<std::string>(j, "user_id");
  r.display_name = json::opt<std::string>(j, "display_name");
  r.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  r.handle = json::opt<std::string>(j, "handle");
  r.message = json::opt<std::string>(j, "message");
  // Passed on as the server's text; no date is parsed here, so an odd format does not make the
  // whole list fail.
  r.created_at = json::req<std::string>(j, "created_at");
  return r;
}

GroupReportDTO GroupReportDTO::fromJson(const Json& j) {
  GroupReportDTO r;
  r.id = json::req<std::string>(j, "id");
  // Reporter, target and message may each be missing, for example when a report concerns the group
  // as a whole. Only id, reason, created_at and status must be present.
  r.reporter_id = json::opt<std::string>(j, "reporter_id");
  r.target_user_id = json::opt<std::string>(j, "target_user_id");
  r.message_key = json::opt<std::string>(j, "message_key");
  r.reason = json::req<std::string>(j, "reason");
  r.comment = json::opt<std::string>(j, "comment");
  r.created_at = json::req<std::string>(j, "created_at");
  r.status = json::req<std::string>(j, "status");
  return r;
}

namespace {

// The reporter's comment reaches the group's moderators cut to this many
// characters.
constexpr std::size_t kGroupReportCommentLimit = 500;

// The reply wrappers of the list reads.
struct GroupList {
  std::vector<GroupSummaryDTO> groups;
  // The array is required, so a reply without "groups" is not mistaken for a user who has no
  // groups. The other wrappers hold to the same rule.
  static GroupList fromJson(const Json& j) { return {json::req<std::vector<GroupSummaryDTO>>(j, "groups")}; }
};
struct MemberList {
  std::vector<GroupMemberDTO> members;
  static MemberList fromJson(const Json& j) { return {json::req<std::vector<GroupMemberDTO>>(j, "members")}; }
};
struct JoinRequestList {
  std::vector<JoinRequestDTO> requests;
  static JoinRequestList fromJson(const Json& j) {
    return {json::req<std::vector<JoinRequestDTO>>(j, "requests")};
  }
};
struct ReportList {
  std::vector<GroupReportDTO> reports;
  static ReportList fromJson(const Json& j) { return {json::req<std::vector<GroupReportDTO>>(j, "reports")}; }
};
struct InviteToken {
  std::string token;
  static InviteToken fromJson(const Json& j) { return {json::req<std::string>(j, "token")}; }
};

// Group reports name harassment "abuse"; the other reasons keep their words.
std::string groupReportReason(ReportReason reason) {
  return reason == ReportReason::harassment ? "abuse" : std::string(rawValue(reason));
}

}  // namespace

// ---- endpoints ------------------------------------------------------------

QCoro::Task<std::vector<GroupSummaryDTO>> APIClient::myGroups() {
  co_return (co_await request<GroupList>("groups", "GET", std::nullopt)).groups;
}

// The id is taken by value, as in the other endpoints: a coroutine keeps its parameters across
// suspension, while a reference to a caller's temporary could dangle after the first co_await.
QCoro::Task<std::vector<GroupMemberDTO>> APIClient::groupMembers(std::string groupID) {
  std::string path = "groups/" + pathSegment(groupID) + "/members";
  co_return (co_await request<MemberList>(std::move(path), "GET", std::nullopt)).members;
}

QCoro::Task<GroupDetailsDTO> APIClient::groupDetails(std::string groupID) {
  std::string path = "groups/" + pathSegment(groupID);
  co_return co_await get<GroupDetailsDTO>(std::move(path));
}

QCoro::Task<std::vector<JoinRequestDTO>> APIClient::joinRequests(std::string groupID) {
  std::string path = "groups/" + pathSegment(groupID) + "/join-requests";
  co_return (co_await request<JoinRequestList>(std::move(path), "GET", std::nullopt)).requests;
}

QCoro::Task<> APIClient::decideJoinRequest(std::string groupID, std::optional<std::string> userID, bool approve) {
  const std::string verdict = approve ? "approve" : "decline";
  // The optional id chooses between one request and all of them. With group "g1", user "u7" and
  // approve the path ends in "g1/join-requests/u7/approve"; without a user and with approve false
  // it ends in "g1/join-requests/decline-all". A caller that merely failed to find an id must not
  // pass nullopt, as that decides every pending request.
  std::string path = "groups/" + pathSegment(groupID) + "/join-requests/" +
                     (userID ? pathSegment(*userID) + "/" + verdict : verdict + "-all");
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<std::vector<GroupReportDTO>> APIClient::groupReports(std::string groupID) {
  std::string path = "groups/" + pathSegment(groupID) + "/reports";
  co_return (co_await request<ReportList>(std::move(path), "GET", std::nullopt)).reports;
}

QCoro::Task<> APIClient::resolveGroupReport(std::string groupID, std::string reportID) {
  // Both ids are escaped separately, so a slash inside one cannot add a path level.
  std::string path = "groups/" + pathSegment(groupID) + "/reports/" + pathSegment(reportID) + "/resolve";
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<> APIClient::reportGroup(std::string groupID, ReportReason reason, std::optional<std::string> comment,
                                     std::optional<std::string> targetUserID, std::optional<std::string> messageKey,
                                     bool notifyAdmins, bool block) {
  // The three put fields are in every body. The optional ones are added only when they hold a
  // value, so a body without target_user_id and message_key reports the group named in the path.
  Json body = Json::object();
  json::put(body, "reason", groupReportReason(reason));
  json::put(body, "notify_admins", notifyAdmins);
  json::put(body, "block", block);
  json::putOpt(body, "comment", reportText(comment, kGroupReportCommentLimit));
  json::putOpt(body, "target_user_id", targetUserID);
  json::putOpt(body, "message_key", messageKey);
  std::string path = "groups/" + pathSegment(groupID) + "/reports";
  // postNoContent is given bytes that are already encoded, while post, used for invites below,
  // takes the Json itself.
  co_await postNoContent(std::move(path), encodeBody(body), "POST");
}

QCoro::Task<> APIClient::leaveGroup(std::string groupID) {
  std::string path = "groups/" + pathSegment(groupID) + "/leave";
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<std::string> APIClient::createGroupInvite(std::string groupID) {
  Json body = Json::object();
  // Every invite link this client makes admits up to a hundred people.
  json::put(body, "max_uses", 100);
  std::string path = "groups/" + pathSegment(groupID) + "/invites";
  // Only the token is handed back; the link around it is not built here.
  co_return (co_await post<InviteToken>(std::move(path), std::move(body))).token;
}

}  // namespace plimo
