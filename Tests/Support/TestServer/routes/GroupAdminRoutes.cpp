// Group administration: the user's groups, members, details, join requests,
// reports, leaving, and invite links.

#include "Blocking.h"
#include "GroupAccess.h"
#include "Router.h"
#include "Routes.h"
#include "Text.h"
#include "World.h"
#include "WsHub.h"

namespace testserver {

namespace {

// A report's reason has to match one of these strings exactly, case included; the report route
// answers anything else with 400, so "Spam" is refused while "spam" passes.
const QStringList kGroupReportReasons{QStringLiteral("spam"),   QStringLiteral("scam"),
                                      QStringLiteral("abuse"),  QStringLiteral("sexual"),
                                      QStringLiteral("violence"), QStringLiteral("other")};

// One connected device is enough to make the user online, and the search stops at the first one
// found. A user without devices counts as offline.
bool userOnline(World& world, WsHub& hub, const QString& userId) {
  for (Device* d : world.devicesOf(userId)) {
    if (hub.isOnline(d->id)) return true;
  }
  return false;
}

// Counts people, not connections: a member with two connected devices adds 1, not 2. Nothing is
// cached, so the number reflects the hub at the moment of the call, and the caller is counted like
// the other members.
std::int64_t onlineCount(World& world, WsHub& hub, const Group& g) {
  std::int64_t n = 0;
  for (const auto& m : g.members()) n += userOnline(world, hub, m.userId) ? 1 : 0;
  return n;
}

// Optional fields are left out when they have no value instead of being sent as null. A member
// whose user record is not found still gets an entry with id, role and online state, but then
// without is_verified, so a reader must not expect that field in each entry.
Json memberEntry(World& world, WsHub& hub, const GroupMember& m) {
  Json e{{"user_id", m.userId.toStdString()}, {"role", m.role.toStdString()}, {"is_online", userOnline(world, hub, m.userId)}};
  if (m.badge) e["badge"] = m.badge->toStdString();
  if (const User* u = world.user(m.userId)) {
    if (u->displayName) e["display_name"] = u->displayName->toStdString();
    if (u->avatarHash) e["avatar_hash"] = u->avatarHash->toStdString();
    e["is_verified"] = u->isVerified;
  }
  return e;
}

// Resolved reports stay in the group's list with a changed status, so the size of the list would
// count too many. With three reports of which one is resolved, this gives 2.
std::int64_t openReports(const Group& g) {
  std::int64_t n = 0;
  for (const auto& r : g.reports) n += r.status == QLatin1String("open") ? 1 : 0;
  return n;
}

// `me` has to be the caller's own membership in `g`, because the role, the rights and the choice
// to show pending work are all read from it.
Json details(World& world, WsHub& hub, const Group& g, const GroupMember& me) {
  Json d{{"group_id", g.id.toStdString()},
         {"name", g.name.toStdString()},
         {"role", me.role.toStdString()},
         {"member_count", g.members().size()},
         {"is_public", g.isPublic},
         {"online_count", onlineCount(world, hub, g)},
         {"is_verified", g.isVerified}};
  if (g.description) d["description"] = g.description->toStdString();
  // What waits for a decision is shown to the group's administrators only.
  if (me.isAdmin()) {
    // The plain size is right for join requests because an answered request is erased from the
    // list; reports are kept after they are resolved, which is why the next line counts them by
    // status.
    d["pending_join_requests"] = g.joinRequests.size();
    d["pending_reports"] = openReports(g);
    // These names only inform the client. The routes do their own check through adminGroup or
    // memberGroup, so a right added here opens nothing unless the matching route changes too.
    d["my_rights"] = Json::array({"approve_members", "resolve_reports", "invite"});
  } else {
    // Plain members keep "invite" because the invites route asks for membership only, not for an
    // administrator.
    d["my_rights"] = Json::array({"invite"});
  }
  return d;
}

// The list that administrators see leaves out notifyAdmins, although the report stores it; a test
// can read that flag through the group's state hook.
Json reportEntry(const GroupReport& r) {
  Json e{{"id", r.id.toStdString()},
         {"reporter_id", r.reporterId.toStdString()},
         {"reason", r.reason.toStdString()},
         {"created_at", r.createdAt.toStdString()},
         {"status", r.status.toStdString()}};
  if (r.targetUserId) e["target_user_id"] = r.targetUserId->toStdString();
  if (r.messageKey) e["message_key"] = r.messageKey->toStdString();
  if (r.comment) e["comment"] = r.comment->toStdString();
  return e;
}

// The message and the time come from the stored request, but name, avatar and handle are looked up
// anew, so a user who changes their profile while waiting appears under the new one. If the user
// record is gone, only the request's own fields remain.
Json joinRequestEntry(World& world, const JoinRequest& r) {
  Json e{{"user_id", r.userId.toStdString()}, {"created_at", r.createdAt.toStdString()}};
  if (r.message) e["message"] = r.message->toStdString();
  if (const User* u = world.user(r.userId)) {
    if (u->displayName) e["display_name"] = u->displayName->toStdString();
    if (u->avatarHash) e["avatar_hash"] = u->avatarHash->toStdString();
    if (u->handle) e["handle"] = u->handle->toStdString();
  }
  return e;
}

// The group when the caller administers it; the refusal otherwise.
Group* adminGroup(World& world, const Call& call, std::optional<Reply>& refusal) {
  // Membership is settled first, so an unknown group gives 404 and an outsider 403 with
  // memberGroup's own text, which is passed on unchanged. That check also guarantees that the
  // member lookup on the next line finds the caller and can be dereferenced.
  Group* g = memberGroup(world, call, refusal);
  if (g && !g->member(call.device->userId)->isAdmin()) {
    refusal = Reply::error(403, "Это могут только администраторы группы");
    return nullptr;
  }
  return g;
}

// The recipients are the members at the moment of the call, so call this after the change: an
// admitted user then hears of it, and one who has left does not. The frame names only the group
// and the kind of change, so a client has to fetch the new member list itself.
void membersChanged(World& world, WsHub& hub, const Group& g) {
  const Json frame{{"type", "group_changed"}, {"payload", {{"kind", "members"}, {"group_id", g.id.toStdString()}}}};
  for (const auto& m : g.members()) {
    for (Device* d : world.devicesOf(m.userId)) hub.push(d->id, frame);
  }
}

// Someone who is already a member keeps their present role and badge; without the check an old
// join request could enter them again as a plain "member". The request itself is not touched here,
// so callers have to remove it from joinRequests.
void admit(Group& g, const QString& userId) {
  if (!g.member(userId)) g.addMember({userId, QStringLiteral("member"), std::nullopt});
}

}  // namespace

// The handlers keep references to the World and the WsHub behind `s`, so both must live for as
// long as the router handles calls.
void addGroupAdminRoutes(Router& api, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;

  // Goes through all groups and keeps those the caller belongs to. A caller without groups gets
  // 200 with an empty list, not an error.
  api.add({"GET", "groups", Route::Auth::device, Route::Body::none, std::nullopt, {}, {}, [&world](Call& call) {
             Json groups = Json::array();
             for (const auto& [id, g] : world.groups) {
               if (!g.member(call.device->userId)) continue;
               Json e{{"group_id", id.toStdString()},
                      {"name", g.name.toStdString()},
                      {"member_count", g.members().size()},
                      {"is_verified", g.isVerified}};
               if (g.avatarHash) e["avatar_hash"] = g.avatarHash->toStdString();
               groups.push_back(std::move(e));
             }
             return Reply::json(200, Json{{"groups", groups}});
           }});

  api.add({"GET", "groups/{groupId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, &hub](Call& call) {
             std::optional<Reply> refusal;
             const Group* g = memberGroup(world, call, refusal);
             // memberGroup fills the refusal whenever it returns null, which is what makes this
             // dereference valid. The other handlers rely on the same pairing.
             if (!g) return *refusal;
             // The second lookup of the caller cannot come back empty, because memberGroup has
             // just found the same user in this group.
             return Reply::json(200, details(world, hub, *g, *g->member(call.device->userId)));
           }});

  api.add({"GET", "groups/{groupId}/members", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, &hub](Call& call) {
             std::optional<Reply> refusal;
             const Group* g = memberGroup(world, call, refusal);
             if (!g) return *refusal;
             Json members = Json::array();
             // The whole list goes to any member, whatever their role, in the order the group
             // keeps it.
             for (const auto& m : g->members()) members.push_back(memberEntry(world, hub, m));
             return Reply::json(200, Json{{"members", members}});
           }});

  api.add({"GET", "groups/{groupId}/join-requests", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             std::optional<Reply> refusal;
             const Group* g = adminGroup(world, call, refusal);
             if (!g) return *refusal;
             Json requests = Json::array();
             for (const auto& r : g->joinRequests) requests.push_back(joinRequestEntry(world, r));
             return Reply::json(200, Json{{"requests", requests}});
           }});

  api.add({"POST", "groups/{groupId}/join-requests/{userId}/{verdict}", Route::Auth::device, Route::Body::none,
           std::nullopt, {}, {}, [&world, &hub](Call& call) {
             // The path pattern accepts any word in the verdict's place, so it is checked by hand,
             // and before the group is looked up: "groups/x/join-requests/y/maybe" answers 404 as
             // an unknown endpoint even when the group does not exist.
             const QString verdict = call.param(QStringLiteral("verdict"));
             if (verdict != QLatin1String("approve") && verdict != QLatin1String("decline"))
               return Reply::error(404, "no such endpoint");
             std::optional<Reply> refusal;
             Group* g = adminGroup(world, call, refusal);
             if (!g) return *refusal;
             const QString userId = call.param(QStringLiteral("userId"));
             // An answered request is erased, so approving or declining the same user a second
             // time ends here with 404.
             if (!g->joinRequest(userId)) return Reply::error(404, "Заявка на вступление не найдена");
             std::erase_if(g->joinRequests, [&](const JoinRequest& r) { return r.userId == userId; });
             if (verdict == QLatin1String("approve")) {
               admit(*g, userId);
               // Only an approval is announced, since declining leaves the membership as it was.
               // It comes after admit so that the newcomer's devices are among those told.
               membersChanged(world, hub, *g);
             }
             return Reply::noContent();
           }});

  api.add({"POST", "groups/{groupId}/join-requests/{verdictAll}", Route::Auth::device, Route::Body::none,
           std::nullopt, {}, {}, [&world, &hub](Call& call) {
             const QString verdict = call.param(QStringLiteral("verdictAll"));
             if (verdict != QLatin1String("approve-all") && verdict != QLatin1String("decline-all"))
               return Reply::error(404, "no such endpoint");
             std::optional<Reply> refusal;
             Group* g = adminGroup(world, call, refusal);
             if (!g) return *refusal;
             const bool approve = verdict == QLatin1String("approve-all");
             // Has to be read before the list is cleared, because afterwards it would be false in
             // every case.
             const bool any = !g->joinRequests.empty();
             if (approve) {
               // admit changes only the member list, so it is fine to walk joinRequests here; the
               // requests are dropped together once the loop is done.
               for (const auto& r : g->joinRequests) admit(*g, r.userId);
             }
             g->joinRequests.clear();
             // One announcement covers the whole batch: with three requests approved, a device
             // gets one frame, not three. With no requests waiting the call still succeeds with
             // 204, but nothing is sent.
             if (approve && any) membersChanged(world, hub, *g);
             return Reply::noContent();
           }});

  api.add({"GET", "groups/{groupId}/reports", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             std::optional<Reply> refusal;
             const Group* g = adminGroup(world, call, refusal);
             if (!g) return *refusal;
             Json reports = Json::array();
             for (const auto& r : g->reports) reports.push_back(reportEntry(r));
             return Reply::json(200, Json{{"reports", reports}});
           }});

  api.add({"POST", "groups/{groupId}/reports/{reportId}/resolve", Route::Auth::device, Route::Body::none,
           std::nullopt, {}, {}, [&world](Call& call) {
             std::optional<Reply> refusal;
             Group* g = adminGroup(world, call, refusal);
             if (!g) return *refusal;
             for (auto& r : g->reports) {
               // The earlier status is not looked at, so resolving a report twice gives 204 both
               // times. The report stays in the list and only its status changes.
               if (r.id == call.param(QStringLiteral("reportId"))) {
                 r.status = QStringLiteral("resolved");
                 return Reply::noContent();
               }
             }
             return Reply::error(404, "Жалоба не найдена");
           }});

  api.add({"POST", "groups/{groupId}/reports", Route::Auth::device, Route::Body::json,
           Shape::object({
               req("reason", Shape::string()),
               req("notify_admins", Shape::boolean()),
               req("block", Shape::boolean()),
               opt("comment", Shape::string()),
               opt("target_user_id", Shape::string()),
               opt("message_key", Shape::string()),
           }),
           {}, {}, [&world](Call& call) {
             std::optional<Reply> refusal;
             Group* g = memberGroup(world, call, refusal);
             if (!g) return *refusal;
             const Json& b = call.json;
             GroupReport r;
             // The required fields are read without a presence check; the shape given with the
             // route is what makes that possible. Optional ones need contains() first, as below.
             r.reason = QString::fromStdString(b["reason"].get<std::string>());
             // Group reports call harassment "abuse".
             if (!kGroupReportReasons.contains(r.reason)) return Reply::error(400, "unknown reason");
             if (b.contains("comment")) {
               // The problem found in the text is handed back after the prefix "comment: ".
               // Nothing has been stored at this point, so the refused report leaves no trace.
               if (auto problem = freeTextProblem(b["comment"].get<std::string>(), 500))
                 return Reply::error(400, "comment: " + *problem);
               r.comment = QString::fromStdString(b["comment"].get<std::string>());
             }
             // The id is taken only after the last possible refusal, so a refused report does not
             // use one up.
             r.id = world.newId("gr");
             r.reporterId = call.device->userId;
             if (b.contains("target_user_id")) r.targetUserId = QString::fromStdString(b["target_user_id"].get<std::string>());
             if (b.contains("message_key")) r.messageKey = QString::fromStdString(b["message_key"].get<std::string>());
             r.notifyAdmins = b["notify_admins"].get<bool>();
             r.createdAt = World::timestamp();
             r.status = QStringLiteral("open");
             // Blocking needs both the flag and a target. With "block" true but no target_user_id
             // the report is still filed and nobody is blocked.
             if (b["block"].get<bool>() && r.targetUserId) blockUser(world, r.reporterId, *r.targetUserId);
             // Copied out before the report is moved into the list, since `r` must not be read
             // after that.
             const std::string id = r.id.toStdString();
             g->reports.push_back(std::move(r));
             return Reply::json(200, Json{{"id", id}});
           }});

  api.add({"POST", "groups/{groupId}/leave", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, &hub](Call& call) {
             std::optional<Reply> refusal;
             Group* g = memberGroup(world, call, refusal);
             if (!g) return *refusal;
             const QString me = call.device->userId;
             // Removing the caller comes before the announcement, so only those who remain are
             // told; the leaver's own devices learn it from the 204 of this call.
             g->removeMember(me);
             membersChanged(world, hub, *g);
             return Reply::noContent();
           }});

  api.add({"POST", "groups/{groupId}/invites", Route::Auth::device, Route::Body::json,
           Shape::object({req("max_uses", Shape::integer())}), {}, {}, [&world](Call& call) {
             std::optional<Reply> refusal;
             Group* g = memberGroup(world, call, refusal);
             if (!g) return *refusal;
             const auto maxUses = call.json["max_uses"].get<std::int64_t>();
             // Zero and negative counts are refused before a token is made; 1 is the smallest
             // accepted value.
             if (maxUses < 1) return Reply::error(400, "max_uses is at least 1");
             // The number at the end follows from how many invites the group already has: the
             // first token ends in 3 (0 * 7 + 3), the second in 10, the third in 17.
             const QString token = QStringLiteral("GI") + world.newId("t") + QString::number(g->invites.size() * 7 + 3);
             g->invites[token] = GroupInvite{maxUses, 0};
             return Reply::json(200, Json{{"token", token.toStdString()}});
           }});
}

}  // namespace testserver
