/*
 * Reads the user's contact lists from the server, changes single entries in them and sends reports
 * to the moderators. The four list queries differ only in their path: each unwraps the same reply
 * record into a plain vector. The calls that change something name the peer in the path or in a
 * small JSON body and return nothing, so a caller that wants the new state has to query a list
 * again. Report text goes through one trimming and cutting step before it is sent.
 */
#include "PlimoTransport/ContactsAPI.h"

#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"

namespace plimo {

// ---- records --------------------------------------------------------------

std::string RosterEntryDTO::id() const { return lowercased(peer_user_id); }

// Only the user id is required: one entry without it fails the whole list it arrives in, while the
// other members may stay absent.
RosterEntryDTO RosterEntryDTO::fromJson(const Json& j) {
  RosterEntryDTO e;
  e.peer_user_id = json::req<std::string>(j, "peer_user_id");
  e.display_name = json::opt<std::string>(j, "display_name");
  e.handle = json::opt<std::string>(j, "handle");
  e.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  e.contact_created_at = json::opt<std::string>(j, "contact_created_at");
  e.is_verified = json::opt<bool>(j, "is_verified");
  return e;
}

RosterDTO RosterDTO::fromJson(const Json& j) { return {json::req<std::vector<RosterEntryDTO>>(j, "contacts")}; }

std::string_view title(ReportReason reason) {
  switch (reason) {
    case ReportReason::spam: return "Спам";
    case ReportReason::scam: return "Мошенничество";
    case ReportReason::harassment: return "Оскорбления/травля";
    case ReportReason::sexual: return "Сексуальный контент";
    case ReportReason::violence: return "Насилие/угрозы";
    case ReportReason::other: return "Другое";
  }
  // Reached only by a value outside the enumerators, such as a cast integer, and gives an empty
  // view.
  return {};
}

std::optional<std::string> reportText(const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return std::nullopt;
  const std::string clean = trimmed(*text, TrimSet::whitespacesAndNewlines);
  if (clean.empty()) return std::nullopt;
  // Text within the limit goes out whole. The limit counts grapheme clusters, not bytes: "абв" is
  // 6 bytes in UTF-8 but counts as 3, so it passes a limit of 3 and is cut at a limit of 2.
  if (graphemeCount(clean) <= limit) return clean;
  std::string cut;
  std::size_t taken = 0;
  for (const std::string& character : graphemes(clean)) {
    // Compares the count before this character: with limit 2 the first two characters see 0 and 1
    // and are kept, the third sees 2 and ends the loop.
    if (taken++ == limit) break;
    cut += character;
  }
  return cut;
}

// ---- endpoints ------------------------------------------------------------

namespace {

// The reporter's text goes to the moderators cut to this many characters.
constexpr std::size_t kReportDetailsLimit = 2000;

}  // namespace

QCoro::Task<std::vector<RosterEntryDTO>> APIClient::roster() {
  co_return (co_await request<RosterDTO>("contacts/list", "GET", std::nullopt)).contacts;
}

QCoro::Task<std::vector<RosterEntryDTO>> APIClient::contactRequests() {
  co_return (co_await request<RosterDTO>("contacts/requests", "GET", std::nullopt)).contacts;
}

QCoro::Task<std::vector<RosterEntryDTO>> APIClient::outgoingRequests() {
  co_return (co_await request<RosterDTO>("contacts/requests/outgoing", "GET", std::nullopt)).contacts;
}

QCoro::Task<std::vector<RosterEntryDTO>> APIClient::blockedUsers() {
  co_return (co_await request<RosterDTO>("contacts/blocks", "GET", std::nullopt)).contacts;
}

QCoro::Task<> APIClient::acceptRequest(std::string peerUserID) {
  std::string path = "contacts/requests/" + pathSegment(peerUserID) + "/accept";
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<> APIClient::declineRequest(std::string peerUserID) {
  std::string path = "contacts/requests/" + pathSegment(peerUserID) + "/decline";
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<> APIClient::cancelOutgoingRequest(std::string peerUserID) {
  std::string path = "contacts/requests/outgoing/" + pathSegment(peerUserID);
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

// The peer's id travels in the JSON body, so it does not go through pathSegment as it does in
// unblock.
QCoro::Task<> APIClient::block(std::string peerUserID) {
  Json body = Json::object();
  json::put(body, "peer_user_id", peerUserID);
  co_await postNoContent("contacts/blocks", encodeBody(body), "POST");
}

QCoro::Task<> APIClient::unblock(std::string peerUserID) {
  std::string path = "contacts/blocks/" + pathSegment(peerUserID);
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

QCoro::Task<> APIClient::report(std::string targetKind, std::optional<std::string> targetID,
                                std::optional<std::string> targetUserID, ReportReason reason,
                                std::optional<std::string> details, bool block) {
  Json body = Json::object();
  json::put(body, "target_kind", targetKind);
  json::putEnum(body, "reason", reason);
  json::put(body, "block", block);
  json::putOpt(body, "target_id", targetID);
  json::putOpt(body, "target_user_id", targetUserID);
  // Blank details count as none given, since "  \n" trims to nothing. A text of 2001 characters is
  // sent as its first 2000, without telling the caller.
  json::putOpt(body, "details", reportText(details, kReportDetailsLimit));
  co_await postNoContent("contacts/reports", encodeBody(body), "POST");
}

}  // namespace plimo
