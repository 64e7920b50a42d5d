// The service's announcements: the active one for the platform and version a
// client names (none once the user dismissed it), and the dismissal, first
// showing and tap reports. Tests set the active announcement through
// /test/announcements.

#include "ContentSupport.h"
#include "Router.h"
#include "Routes.h"

#include <algorithm>

namespace testserver {

using namespace content;

namespace {

// Serves the one announcement held in the shared store and records what clients report back about
// it. Each report is appended as a row of caller, announcement id and kind, in that order, and
// dismissedBy reads the rows by those positions. The active route consults them, so a "dismiss"
// row hides the announcement from that caller, while "seen" and "click" rows leave it showing.
bool dismissedBy(const Announcements& store, const std::string& user, const std::string& id) {
  return std::any_of(store.reports.begin(), store.reports.end(), [&](const std::vector<std::string>& r) {
    return r[0] == user && r[1] == id && r[2] == "dismiss";
  });
}

}  // namespace

void addAnnouncementRoutes(Router& api, Services& s) {
  Announcements& store = s.world.content.announcements;

  api.add({"GET", "announcements/active", Route::Auth::device, Route::Body::none, std::nullopt, {},
           {QStringLiteral("platform"), QStringLiteral("version")}, [&store](Call& call) {
             const QUrlQuery query = call.query();
             if (query.queryItemValue(QStringLiteral("platform")) != QLatin1String("macos"))
               return Reply::error(400, "platform=macos is required");
             std::optional<std::string> version;
             if (query.hasQueryItem(QStringLiteral("version"))) {
               // Everything but letters, digits and "." arrives escaped (escaped
               // unreserved characters may travel as themselves).
               static const QRegularExpression encoded(QStringLiteral("^(?:[A-Za-z0-9._~-]|%[0-9A-F]{2})+$"));
               // The pattern is matched against the still encoded text, as decoding would hide how
               // it was sent: "1.2%2B3" passes and becomes "1.2+3" below, while a bare "1.2+3" or
               // an empty value is refused.
               if (!encoded.match(query.queryItemValue(QStringLiteral("version"), QUrl::FullyEncoded)).hasMatch())
                 return Reply::error(400, "version must be percent-encoded");
               version = query.queryItemValue(QStringLiteral("version"), QUrl::FullyDecoded).toStdString();
             }
             // A store without a version matches whatever the client sends. With one set, a
             // request that names no version does not match either, since an empty optional
             // differs from a filled one.
             if (!store.active || (store.version && store.version != version)) return Reply::json(200, Json::object());
             const auto id = store.active->value("announcement_id", Json()).get<std::string>();
             if (dismissedBy(store, caller(call), id)) return Reply::json(200, Json::object());
             return Reply::json(200, Json{{"announcement", *store.active}});
           }});

  // The handlers keep the pointer after the loop ends, which works because it points at a string
  // literal.
  for (const char* report : {"dismiss", "seen", "click"}) {
    api.add({"POST", QStringLiteral("announcements/{announcementId}/") + QLatin1String(report), Route::Auth::device,
             Route::Body::none, std::nullopt, {}, {}, [&store, report](Call& call) {
               const std::string id = param(call, "announcementId");
               // A report must name the announcement active now; once another has replaced it, a
               // late report gets 404.
               if (!store.active || store.active->value("announcement_id", Json()) != id)
                 return Reply::error(404, "no such announcement");
               if (!call.header("content-type").isEmpty()) return Reply::error(400, "a report carries no Content-Type");
               store.reports.push_back({caller(call), id, report});
               return Reply::noContent();
             }});
  }
}

}  // namespace testserver
