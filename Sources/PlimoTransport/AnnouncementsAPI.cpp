/*
 * Decodes announcement records from JSON and implements the client calls that fetch the active
 * announcement and report what the user did with it. The fetch unwraps a small envelope into an
 * optional record, whose details and points are decoded by their own fromJson. The three reports
 * share one path builder and differ only in its last word. Nothing here catches exceptions, so a
 * failed request or decode reaches whoever awaits the task.
 */
#include "PlimoTransport/AnnouncementsAPI.h"

#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/QueryEncoding.h"

#include <QCoreApplication>

namespace plimo {

// ---- records --------------------------------------------------------------

AnnouncementDTO::Point AnnouncementDTO::Point::fromJson(const Json& j) {
  // The values fill the fields by position. All three have the same type, so reordering them here
  // or in the struct would still compile but mix up the texts.
  return {json::opt<std::string>(j, "icon"), json::opt<std::string>(j, "title"), json::opt<std::string>(j, "text")};
}

AnnouncementDTO::Details AnnouncementDTO::Details::fromJson(const Json& j) {
  Details d;
  d.caption = json::opt<std::string>(j, "caption");
  d.title = json::opt<std::string>(j, "title");
  d.text = json::opt<std::string>(j, "text");
  d.points = json::opt<std::vector<Point>>(j, "points");
  d.button_text = json::opt<std::string>(j, "button_text");
  d.button_action = json::opt<std::string>(j, "button_action");
  d.button_target = json::opt<std::string>(j, "button_target");
  d.show_never_again = json::opt<bool>(j, "show_never_again");
  return d;
}

// Absent fields stay nullopt instead of getting a default here; a missing dismissible, for
// example, is left for the reader to count as true.
AnnouncementDTO AnnouncementDTO::fromJson(const Json& j) {
  AnnouncementDTO a;
  a.announcement_id = json::req<std::string>(j, "announcement_id");
  a.title = json::req<std::string>(j, "title");
  a.body = json::opt<std::string>(j, "body");
  a.target_type = json::opt<std::string>(j, "target_type");
  a.target_channel_id = json::opt<std::string>(j, "target_channel_id");
  a.target_url = json::opt<std::string>(j, "target_url");
  a.channel_name = json::opt<std::string>(j, "channel_name");
  a.channel_is_verified = json::opt<bool>(j, "channel_is_verified");
  a.channel_subscriber_count = json::opt<std::int64_t>(j, "channel_subscriber_count");
  a.kind = json::opt<std::string>(j, "kind");
  a.art_type = json::opt<std::string>(j, "art_type");
  a.art = json::opt<std::string>(j, "art");
  a.style = json::opt<std::string>(j, "style");
  a.color_from = json::opt<std::string>(j, "color_from");
  a.color_to = json::opt<std::string>(j, "color_to");
  a.angle = json::opt<std::int64_t>(j, "angle");
  a.effect = json::opt<std::string>(j, "effect");
  a.action = json::opt<std::string>(j, "action");
  a.cta_text = json::opt<std::string>(j, "cta_text");
  a.action_target = json::opt<std::string>(j, "action_target");
  a.details = json::opt<Details>(j, "details");
  a.dismissible = json::opt<bool>(j, "dismissible");
  return a;
}

// ---- endpoints ------------------------------------------------------------

namespace {

// The record sits under an "announcement" key in the reply. When that is missing or null the
// result is nullopt, meaning there is nothing to show, not an error.
struct ActiveAnnouncement {
  std::optional<AnnouncementDTO> announcement;
  static ActiveAnnouncement fromJson(const Json& j) { return {json::opt<AnnouncementDTO>(j, "announcement")}; }
};

// Only the id goes through pathSegment; report is appended as it stands, so pass fixed words such
// as "seen".
std::string announcementPath(const std::string& id, const char* report) {
  return "announcements/" + APIClient::pathSegment(id) + "/" + report;
}

}  // namespace

QCoro::Task<std::optional<AnnouncementDTO>> APIClient::activeAnnouncement() {
  // The server picks announcements by platform and version. The platform is
  // the one the server knows this desktop client by.
  std::string path = "announcements/active?platform=macos";
  const std::string version = QCoreApplication::applicationVersion().toStdString();
  if (!version.empty()) {
    // If the encoder yields no value, the parameter is dropped and the request still goes out with
    // the platform alone. The "&" relies on the path already holding a query.
    if (const auto encoded = encodeAlphanumeric(version, ".")) path += "&version=" + *encoded;
  }
  auto reply = co_await get<ActiveAnnouncement>(std::move(path));
  // A member of a local is not moved implicitly on return, so without std::move the whole record
  // would be copied.
  co_return std::move(reply.announcement);
}

QCoro::Task<> APIClient::dismissAnnouncement(std::string id) {
  std::string path = announcementPath(id, "dismiss");
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<> APIClient::announcementSeen(std::string id) {
  std::string path = announcementPath(id, "seen");
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<> APIClient::announcementClick(std::string id) {
  std::string path = announcementPath(id, "click");
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

}  // namespace plimo
