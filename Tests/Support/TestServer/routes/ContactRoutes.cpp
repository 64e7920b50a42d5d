// The contact directory: contacts, incoming and outgoing requests, blocks, and
// reports to the moderators.

#include "Blocking.h"
#include "Router.h"
#include "Routes.h"
#include "Text.h"
#include "World.h"

#include <algorithm>

namespace testserver {

namespace {

// The values the report route accepts as `reason`. The match is exact and case-sensitive, so
// "Spam" is refused with 400.
const QStringList kReportReasons{QStringLiteral("spam"),   QStringLiteral("scam"),     QStringLiteral("harassment"),
                                 QStringLiteral("sexual"), QStringLiteral("violence"), QStringLiteral("other")};

// Erases every relation to `peer`, not just the first, and learns from the change in size whether
// there was one. Handlers turn false into a 404 for the caller's own list, and ignore the result
// when they clear the matching entry on the other user's side.
bool removeRelation(std::vector<Relation>& list, const QString& peer) {
  const auto before = list.size();
  std::erase_if(list, [&](const Relation& r) { return r.peerUserId == peer; });
  return list.size() != before;
}

// Joins the stored relation with the peer's profile as it is at request time, so a changed name or
// avatar shows up without touching the relation.
Json rosterEntry(World& world, const Relation& relation) {
  Json e{{"peer_user_id", relation.peerUserId.toStdString()},
         {"contact_created_at", relation.createdAt.toStdString()}};
  // A peer without an account still gets a row, holding only the id and the time. Profile fields
  // that are not set are left out rather than sent as null.
  if (const User* u = world.user(relation.peerUserId)) {
    if (u->displayName) e["display_name"] = u->displayName->toStdString();
    if (u->handle) e["handle"] = u->handle->toStdString();
    if (u->avatarHash) e["avatar_hash"] = u->avatarHash->toStdString();
    e["is_verified"] = u->isVerified;
  }
  return e;
}

// Builds the route for one of the four lists: `which` is a pointer to a member of Directory, so a
// single handler body serves them all. The handler keeps a reference to `world`, which must
// therefore outlive the router.
Route list(World& world, QString pattern, std::vector<Relation> Directory::*which) {
  return Route{"GET", std::move(pattern), Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
               [&world, which](Call& call) {
                 Json contacts = Json::array();
                 // Rows keep the stored order, and the reply key is "contacts" for requests and
                 // blocks too.
                 for (const auto& r : world.directories[call.device->userId].*which)
                   contacts.push_back(rosterEntry(world, r));
                 return Reply::json(200, Json{{"contacts", contacts}});
               }};
}

}  // namespace

void addContactRoutes(Router& api, Services& s) {
  World& world = s.world;

  api.add(list(world, QStringLiteral("contacts/list"), &Directory::contacts));
  api.add(list(world, QStringLiteral("contacts/requests"), &Directory::incoming));
  api.add(list(world, QStringLiteral("contacts/requests/outgoing"), &Directory::outgoing));
  api.add(list(world, QStringLiteral("contacts/blocks"), &Directory::blocked));

  // A pending request is held twice, as `incoming` at the receiver and as `outgoing` at the
  // sender. Accepting clears both entries and writes a contact on both sides.
  api.add({"POST", "contacts/requests/{peerUserId}/accept", Route::Auth::device, Route::Body::none, std::nullopt, {},
           {}, [&world](Call& call) {
             const QString me = call.device->userId;
             const QString peer = call.param(QStringLiteral("peerUserId"));
             // The removal is also the check that a request exists. It comes before any other
             // change, so accepting the same request again gets a 404 and adds no second pair of
             // contacts.
             if (!removeRelation(world.directories[me].incoming, peer)) return Reply::error(404, "Запрос не найден");
             removeRelation(world.directories[peer].outgoing, me);
             // Taken once, so that both users see the same contact_created_at.
             const QString now = World::timestamp();
             world.directories[me].contacts.push_back({peer, now});
             world.directories[peer].contacts.push_back({me, now});
             return Reply::noContent();
           }});

  // Clears both halves of the request as accepting does, but creates no contact and leaves nothing
  // behind that records the refusal.
  api.add({"POST", "contacts/requests/{peerUserId}/decline", Route::Auth::device, Route::Body::none, std::nullopt,
           {}, {}, [&world](Call& call) {
             const QString me = call.device->userId;
             const QString peer = call.param(QStringLiteral("peerUserId"));
             if (!removeRelation(world.directories[me].incoming, peer)) return Reply::error(404, "Запрос не найден");
             removeRelation(world.directories[peer].outgoing, me);
             return Reply::noContent();
           }});

  // Withdraws a request from the sender's side, so the lists swap roles: the caller's `outgoing`
  // decides between success and 404, and the peer's `incoming` is the copy cleared after it.
  api.add({"DELETE", "contacts/requests/outgoing/{peerUserId}", Route::Auth::device, Route::Body::none,
           std::nullopt, {}, {}, [&world](Call& call) {
             const QString me = call.device->userId;
             const QString peer = call.param(QStringLiteral("peerUserId"));
             if (!removeRelation(world.directories[me].outgoing, peer)) return Reply::error(404, "Запрос не найден");
             removeRelation(world.directories[peer].incoming, me);
             return Reply::noContent();
           }});

  api.add({"POST", "contacts/blocks", Route::Auth::device, Route::Body::json,
           Shape::object({req("peer_user_id", Shape::string())}), {}, {}, [&world](Call& call) {
             const QString me = call.device->userId;
             // Read without a check of its own, so the handler relies on the shape declared for
             // the route.
             const QString peer = QString::fromStdString(call.json["peer_user_id"].get<std::string>());
             if (!world.user(peer)) return Reply::error(404, "Пользователь не найден");
             if (peer == me) return Reply::error(400, "a user cannot block themselves");
             // The report route calls the same function, so a block made there has the same effect
             // as one made here.
             blockUser(world, me, peer);
             return Reply::noContent();
           }});

  // Only the caller's own block entry goes. Contacts and requests are not touched, so unblocking
  // does not bring back an earlier contact.
  api.add({"DELETE", "contacts/blocks/{peerUserId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             if (!removeRelation(world.directories[call.device->userId].blocked, call.param(QStringLiteral("peerUserId"))))
               return Reply::error(404, "Пользователь не заблокирован");
             return Reply::noContent();
           }});

  api.add({"POST", "contacts/reports", Route::Auth::device, Route::Body::json,
           Shape::object({
               req("target_kind", Shape::string()),
               req("reason", Shape::string()),
               req("block", Shape::boolean()),
               opt("target_id", Shape::string()),
               opt("target_user_id", Shape::string()),
               opt("details", Shape::string()),
           }),
           {}, {}, [&world](Call& call) {
             const Json& b = call.json;
             // The reason and the details are both checked before anything is changed, so a
             // refused report neither blocks anyone nor reaches the moderators' list.
             if (!kReportReasons.contains(QString::fromStdString(b["reason"].get<std::string>())))
               return Reply::error(400, "unknown reason");
             if (b.contains("details")) {
               if (auto problem = freeTextProblem(b["details"].get<std::string>(), 2000))
                 return Reply::error(400, "details: " + *problem);
             }
             // With `block` true but no target_user_id there is nobody to block, and the report is
             // still stored.
             const QString me = call.device->userId;
             // The reporter's block comes with the report; no separate request.
             if (b["block"].get<bool>() && b.contains("target_user_id"))
               blockUser(world, me, QString::fromStdString(b["target_user_id"].get<std::string>()));
             // The body is kept whole as it was sent, so a test can compare exactly what the
             // client reported, including which optional fields it left out.
             world.moderatorReports.push_back({me, b, World::timestamp()});
             return Reply::json(200, Json{{"report_id", world.newId("r").toStdString()}});
           }});
}

}  // namespace testserver
