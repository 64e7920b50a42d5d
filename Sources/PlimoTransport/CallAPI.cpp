/*
 * Decodes call-signalling replies into records and sends the requests for one-to-one and group
 * calls. An endpoint builds its path, with ids passed through pathSegment, then awaits an
 * APIClient request whose template argument names the record to decode. Acknowledgements are
 * decoded into file-local structs and dropped, so those calls report trouble only by throwing.
 * Placing, accepting, starting or joining a call yields a CallStartDTO, whose media may be absent;
 * callMediaToken asks for the credentials alone. The media key takes its own route, as sealed
 * envelopes uploaded in batches.
 */
#include "PlimoTransport/CallAPI.h"

#include "PlimoTransport/APIClient.h"

#include <algorithm>

namespace plimo {

// ---- records --------------------------------------------------------------

CallMediaDTO CallMediaDTO::fromJson(const Json& j) {
  CallMediaDTO m;
  m.transport = json::req<std::string>(j, "transport");
  m.server_url = json::req<std::string>(j, "server_url");
  m.room_name = json::req<std::string>(j, "room_name");
  m.participant_identity = json::req<std::string>(j, "participant_identity");
  m.access_token = json::req<std::string>(j, "access_token");
  // Kept as the server's raw integer; no unit is applied and no expiry is checked here.
  m.expires_at = json::req<std::int64_t>(j, "expires_at");
  m.e2ee_key_envelope = json::opt<std::string>(j, "e2ee_key_envelope");
  return m;
}

CallStartDTO CallStartDTO::fromJson(const Json& j) {
  CallStartDTO c;
  c.call_id = json::req<std::string>(j, "call_id");
  c.status = json::req<std::string>(j, "status");
  // The nested record is optional as a whole, but once present it is decoded by
  // CallMediaDTO::fromJson with that record's own required fields.
  c.media = json::opt<CallMediaDTO>(j, "media");
  c.started_at = json::opt<std::string>(j, "started_at");
  c.starter_user_id = json::opt<std::string>(j, "starter_user_id");
  c.starter_display_name = json::opt<std::string>(j, "starter_display_name");
  return c;
}

GroupCallInfoDTO::Participant GroupCallInfoDTO::Participant::fromJson(const Json& j) {
  Participant p;
  p.user_id = json::req<std::string>(j, "user_id");
  p.display_name = json::opt<std::string>(j, "display_name");
  p.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  p.role = json::opt<std::string>(j, "role");
  return p;
}

GroupCallInfoDTO::Invite GroupCallInfoDTO::Invite::fromJson(const Json& j) {
  Invite i;
  i.user_id = json::req<std::string>(j, "user_id");
  i.status = json::req<std::string>(j, "status");
  i.invited_by = json::opt<std::string>(j, "invited_by");
  return i;
}

GroupCallInfoDTO GroupCallInfoDTO::fromJson(const Json& j) {
  GroupCallInfoDTO g;
  g.call_id = json::req<std::string>(j, "call_id");
  g.group_id = json::req<std::string>(j, "group_id");
  // Optional here, although CallStartDTO requires its status: only the two ids are mandatory for a
  // listed group call.
  g.status = json::opt<std::string>(j, "status");
  g.call_type = json::opt<std::string>(j, "call_type");
  g.starter_user_id = json::opt<std::string>(j, "starter_user_id");
  g.starter_display_name = json::opt<std::string>(j, "starter_display_name");
  g.started_at = json::opt<std::string>(j, "started_at");
  // The count and the list below are read independently. Either may be present without the other,
  // and neither is derived from the other, so a reader must handle each being empty.
  g.participant_count = json::opt<std::int64_t>(j, "participant_count");
  g.participants = json::opt<std::vector<Participant>>(j, "participants");
  g.invites = json::opt<std::vector<Invite>>(j, "invites");
  return g;
}

CallHistoryDTO CallHistoryDTO::fromJson(const Json& j) {
  CallHistoryDTO h;
  h.call_id = json::req<std::string>(j, "call_id");
  h.caller_id = json::req<std::string>(j, "caller_id");
  h.call_type = json::req<std::string>(j, "call_type");
  h.status = json::req<std::string>(j, "status");
  h.created_at = json::req<std::string>(j, "created_at");
  h.answered_at = json::opt<std::string>(j, "answered_at");
  h.ended_at = json::opt<std::string>(j, "ended_at");
  h.call_kind = json::opt<std::string>(j, "call_kind");
  h.group_id = json::opt<std::string>(j, "group_id");
  return h;
}

GroupMembersDTO::Member GroupMembersDTO::Member::fromJson(const Json& j) {
  Member m;
  m.user_id = json::req<std::string>(j, "user_id");
  m.display_name = json::opt<std::string>(j, "display_name");
  m.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  return m;
}

GroupMembersDTO GroupMembersDTO::fromJson(const Json& j) { return {json::req<std::vector<Member>>(j, "members")}; }

// The envelope text is written exactly as it was given, so it must already be sealed and encoded
// as text before it gets here. uploadCallEnvelopes places these objects in the array of its
// request body.
Json CallEnvelopeDTO::toJson() const {
  Json j = Json::object();
  json::put(j, "recipient_user_id", recipient_user_id);
  json::put(j, "recipient_device_id", recipient_device_id);
  json::put(j, "encrypted_envelope", encrypted_envelope);
  return j;
}

namespace {

// The one media transport this client speaks.
const std::vector<std::string> kMediaTransports{"livekit_v1"};

// At most this many envelopes go to the server in one request.
constexpr std::size_t kEnvelopeBatch = 64;

std::string callType(bool video) { return video ? "video" : "audio"; }

// The body of the operations that send nothing.
const Json kEmpty = Json::object();

// Replies that are checked and then dropped.
struct Status {
  // Nothing in this file reads the value. Naming this type in a post still makes the reply go
  // through the decoder instead of being ignored.
  std::string status;
  static Status fromJson(const Json& j) { return {json::req<std::string>(j, "status")}; }
};
// Serves both directions of registerCallCapabilities: toJson builds the request and fromJson
// decodes a reply of the same shape.
struct Transports {
  std::vector<std::string> media_transports;
  Json toJson() const {
    Json j = Json::object();
    json::put(j, "media_transports", media_transports);
    return j;
  }
  static Transports fromJson(const Json& j) {
    return {json::req<std::vector<std::string>>(j, "media_transports")};
  }
};
struct Stored {
  std::int64_t stored = 0;
  static Stored fromJson(const Json& j) { return {json::req<std::int64_t>(j, "stored")}; }
};
// Unwraps a reply that holds its array under "calls"; myActiveGroupCalls returns just the vector.
struct CallList {
  std::vector<GroupCallInfoDTO> calls;
  static CallList fromJson(const Json& j) { return {json::req<std::vector<GroupCallInfoDTO>>(j, "calls")}; }
};

// Only the id goes through pathSegment, since the action is a fixed literal from this file. For a
// plain id such as "c1" and the action "accept", the path is "calls/c1/accept".
std::string callPath(const std::string& callId, const char* action) {
  return "calls/" + APIClient::pathSegment(callId) + "/" + action;
}

}  // namespace

// ---- endpoints ------------------------------------------------------------

QCoro::Task<> APIClient::registerCallCapabilities() {
  // Copies the shared constant, so moving the body into the request leaves kMediaTransports intact
  // for later calls.
  Transports body{kMediaTransports};
  co_await post<Transports>("calls/capabilities", std::move(body));
}

QCoro::Task<CallStartDTO> APIClient::initiateCall(std::string calleeId, bool video) {
  Json body = Json::object();
  json::put(body, "callee_id", calleeId);
  json::put(body, "call_type", callType(video));
  // The same list that registerCallCapabilities announces is repeated with each call placed or
  // group call started, so a change to the constant reaches all three requests.
  json::put(body, "media_transports", kMediaTransports);
  co_return co_await post<CallStartDTO>("calls/initiate", std::move(body));
}

QCoro::Task<CallStartDTO> APIClient::acceptCall(std::string callId) {
  co_return co_await post<CallStartDTO>(callPath(callId, "accept"), kEmpty);
}

QCoro::Task<> APIClient::rejectCall(std::string callId) { co_await post<Status>(callPath(callId, "reject"), kEmpty); }

QCoro::Task<> APIClient::endCall(std::string callId) { co_await post<Status>(callPath(callId, "end"), kEmpty); }

QCoro::Task<CallMediaDTO> APIClient::callMediaToken(std::string callId) {
  co_return co_await post<CallMediaDTO>(callPath(callId, "media-token"), kEmpty);
}

QCoro::Task<> APIClient::uploadCallEnvelopes(std::string callId, std::vector<CallEnvelopeDTO> envelopes) {
  // With no recipients, no request is sent at all and the upload counts as a success.
  if (envelopes.empty()) co_return;
  const std::string path = callPath(callId, "e2ee-envelopes");
  // One batch at a time, in order; the first failure ends the upload and the
  // batches after it are not sent.
  for (std::size_t start = 0; start < envelopes.size(); start += kEnvelopeBatch) {
    const auto first = envelopes.begin() + static_cast<std::ptrdiff_t>(start);
    // The min keeps the last batch inside the vector. For 150 envelopes, start takes 0, 64 and
    // 128, giving batches of 64, 64 and 22; without it the third end would be 192, past the end of
    // the vector.
    const auto last = envelopes.begin() + static_cast<std::ptrdiff_t>(std::min(start + kEnvelopeBatch, envelopes.size()));
    Json body = Json::object();
    // Copies the slice and leaves the source untouched, so the size and the offsets stay valid for
    // the next round. The vector is a by-value parameter and lives in the coroutine frame across
    // each await.
    json::put(body, "envelopes", std::vector<CallEnvelopeDTO>(first, last));
    // The path is passed without a move because later batches use it again. Awaiting here is what
    // keeps the batches sequential. Batches accepted before a failure are not taken back, so a
    // caller that retries with the full list sends those envelopes again.
    co_await request<Stored>(path, "POST", encodeBody(body));
  }
}

QCoro::Task<CallStartDTO> APIClient::startGroupCall(std::string groupId, bool video, std::string ring,
                                                    std::vector<std::string> invitees) {
  Json body = Json::object();
  json::put(body, "call_type", callType(video));
  // Sent as given, with no check against a set of known values.
  json::put(body, "ring", ring);
  json::put(body, "invitee_ids", invitees);
  json::put(body, "media_transports", kMediaTransports);
  std::string path = "groups/" + pathSegment(groupId) + "/calls";
  co_return co_await post<CallStartDTO>(std::move(path), std::move(body));
}

QCoro::Task<std::vector<GroupCallInfoDTO>> APIClient::myActiveGroupCalls() {
  // The parentheses are needed: without them .calls would apply to the task instead of the awaited
  // CallList.
  co_return (co_await request<CallList>("groups/calls/active", "GET", std::nullopt)).calls;
}

QCoro::Task<std::vector<CallHistoryDTO>> APIClient::callHistory(std::int64_t limit) {
  // The limit goes into the query unchanged, so 50 gives "calls/history?limit=50", and choosing a
  // sensible range is up to the caller. The reply is decoded directly as a vector, with no wrapper
  // like CallList.
  co_return co_await request<std::vector<CallHistoryDTO>>("calls/history?limit=" + std::to_string(limit), "GET",
                                                          std::nullopt);
}

QCoro::Task<> APIClient::inviteToGroupCall(std::string callId, std::vector<std::string> userIds) {
  Json body = Json::object();
  json::put(body, "user_ids", userIds);
  co_await post<Status>(callPath(callId, "invite"), std::move(body));
}

QCoro::Task<std::optional<GroupCallInfoDTO>> APIClient::activeGroupCall(std::string groupId) {
  // The JSON value null means the group has no live call; a 404 is an error.
  std::string path = "groups/" + pathSegment(groupId) + "/calls/active";
  // The optional is part of the decoded type, which is how a null body becomes an empty result.
  // There is no catch here, unlike in fetchCurrentBackup, so an APIError reaches the caller.
  co_return co_await get<std::optional<GroupCallInfoDTO>>(std::move(path));
}

QCoro::Task<CallStartDTO> APIClient::joinGroupCall(std::string callId) {
  co_return co_await post<CallStartDTO>(callPath(callId, "join"), kEmpty);
}

QCoro::Task<> APIClient::leaveGroupCall(std::string callId) { co_await post<Status>(callPath(callId, "leave"), kEmpty); }

QCoro::Task<> APIClient::declineGroupCall(std::string callId) {
  co_await post<Status>(callPath(callId, "decline-group"), kEmpty);
}

// Completing means only that the request was acknowledged; no key comes back from this call. A
// sealed key is carried in CallMediaDTO's e2ee_key_envelope.
QCoro::Task<> APIClient::requestCallKey(std::string callId) {
  co_await post<Status>(callPath(callId, "request-e2ee"), kEmpty);
}

QCoro::Task<GroupMembersDTO> APIClient::groupMembersForCall(std::string groupId) {
  std::string path = "groups/" + pathSegment(groupId) + "/members";
  co_return co_await request<GroupMembersDTO>(std::move(path), "GET", std::nullopt);
}

}  // namespace plimo
