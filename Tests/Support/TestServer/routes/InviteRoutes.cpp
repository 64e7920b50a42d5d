// Invite links of channels and groups: what a token opens, and joining with
// it, or a join request where the channel or group wants to approve members.

#include "Router.h"
#include "Routes.h"
#include "World.h"
#include "WsHub.h"

#include <algorithm>

namespace testserver {

namespace {

// The four routes below use this shape, and tokenOf relies on it: the router must have seen a
// string under "token" before a handler reads it.
Shape tokenShape() { return Shape::object({req("token", Shape::string())}); }

// Reads the token without a check of its own, so call it just from routes that declare
// tokenShape() and a JSON body.
QString tokenOf(const Call& call) { return QString::fromStdString(call.json["token"].get<std::string>()); }

// Scans the channels for one whose inviteTokens hold the token. The result points into
// world.channels, not at a copy, which is what lets the accept route change the stored channel
// through it.
Channel* channelFor(World& world, const QString& token) {
  for (auto& [id, c] : world.channels) {
    if (c.inviteTokens.count(token)) return &c;
  }
  return nullptr;
}

// The group a usable token opens; the refusal when there is none.
Group* groupFor(World& world, const QString& token, std::optional<Reply>& refusal) {
  for (auto& [id, g] : world.groups) {
    const auto it = g.invites.find(token);
    if (it == g.invites.end()) continue;
    // A link with maxUses 1 opens while uses is 0; once one join has raised uses to 1, the test 1
    // >= 1 holds and the answer is 410. The token is still listed in the group, so this differs
    // from the 404 for a token found in no group.
    if (it->second.uses >= it->second.maxUses) {
      refusal = Reply::error(410, "Ссылка-приглашение больше не действует");
      return nullptr;
    }
    return &g;
  }
  refusal = Reply::error(404, "Приглашение не найдено");
  return nullptr;
}

// Looks in the directory of userId alone, so the relation is read from that side. Indexing
// directories adds an empty entry for a user who has none, hence the non-const world.
bool isContact(World& world, const QString& userId, const QString& peer) {
  const auto& contacts = world.directories[userId].contacts;
  return std::any_of(contacts.begin(), contacts.end(), [&](const Relation& r) { return r.peerUserId == peer; });
}

}  // namespace

// Each pair of routes first shows what a token opens and then joins with it. Resolving leaves
// membership, requests and use counts as they are, so a client may repeat it freely. The handlers
// keep references to the world and the hub, which must outlive the router's routes.
void addInviteRoutes(Router& api, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;

  api.add({"POST", "channels/invites/resolve", Route::Auth::device, Route::Body::json, tokenShape(), {}, {},
           [&world](Call& call) {
             const Channel* c = channelFor(world, tokenOf(call));
             if (!c) return Reply::error(404, "Приглашение не найдено");
             Json preview{{"channel_id", c->id.toStdString()},
                          {"name", c->name.toStdString()},
                          {"subscriber_count", c->subscribers.size()},
                          {"already_member", c->subscribers.count(call.device->userId) != 0},
                          {"is_verified", c->isVerified},
                          {"requires_approval", c->requiresApproval}};
             // An absent description or avatar is left out of the reply instead of being sent as
             // null.
             if (c->description) preview["description"] = c->description->toStdString();
             if (c->avatarHash) preview["avatar_hash"] = c->avatarHash->toStdString();
             return Reply::json(200, preview);
           }});

  api.add({"POST", "channels/invites/accept", Route::Auth::device, Route::Body::json, tokenShape(), {}, {},
           [&world](Call& call) {
             Channel* c = channelFor(world, tokenOf(call));
             if (!c) return Reply::error(404, "Приглашение не найдено");
             const QString me = call.device->userId;
             Json reply{{"channel_id", c->id.toStdString()}};
             // Membership is tested before approval: a subscriber of a channel that approves its
             // members gets already_member and is not put among the pending requests again.
             if (c->subscribers.count(me)) {
               reply["already_member"] = true;
             } else if (c->requiresApproval) {
               // pendingRequests is a set, so asking twice leaves one request and gives the same
               // reply.
               c->pendingRequests.insert(me);
               reply["requested"] = true;
             } else {
               c->subscribers.insert(me);
             }
             return Reply::json(200, reply);
           }});

  api.add({"POST", "groups/invites/resolve", Route::Auth::device, Route::Body::json, tokenShape(), {}, {},
           [&world, &hub](Call& call) {
             std::optional<Reply> refusal;
             const Group* g = groupFor(world, tokenOf(call), refusal);
             // groupFor fills the refusal on each path that returns null, so it can be
             // dereferenced here.
             if (!g) return *refusal;
             const QString me = call.device->userId;
             Json mutual = Json::array();
             std::int64_t online = 0;
             for (const auto& m : g->members()) {
               for (Device* d : world.devicesOf(m.userId)) {
                 if (hub.isOnline(d->id)) {
                   ++online;
                   // Online members are counted, not devices: someone with a phone and a computer
                   // both connected adds 1, not 2.
                   break;
                 }
               }
               // The skip comes after the online count, so the caller counts as online but is not
               // listed among their own mutual contacts.
               if (m.userId == me || !isContact(world, me, m.userId)) continue;
               Json person{{"user_id", m.userId.toStdString()}};
               // A member without a user record still appears, with the user_id alone.
               if (const User* u = world.user(m.userId)) {
                 if (u->displayName) person["display_name"] = u->displayName->toStdString();
                 if (u->avatarHash) person["avatar_hash"] = u->avatarHash->toStdString();
               }
               mutual.push_back(std::move(person));
             }
             Json preview{{"group_id", g->id.toStdString()},
                          {"name", g->name.toStdString()},
                          {"member_count", g->members().size()},
                          {"already_member", g->member(me) != nullptr},
                          {"is_verified", g->isVerified},
                          {"requires_approval", g->requiresApproval},
                          {"online_count", online},
                          {"request_pending", g->joinRequest(me) != nullptr},
                          {"mutual_count", mutual.size()},
                          {"mutual_contacts", mutual}};
             if (g->description) preview["description"] = g->description->toStdString();
             if (g->avatarHash) preview["avatar_hash"] = g->avatarHash->toStdString();
             return Reply::json(200, preview);
           }});

  api.add({"POST", "groups/invites/accept", Route::Auth::device, Route::Body::json, tokenShape(), {}, {},
           [&world](Call& call) {
             const QString token = tokenOf(call);
             std::optional<Reply> refusal;
             Group* g = groupFor(world, token, refusal);
             if (!g) return *refusal;
             const QString me = call.device->userId;
             Json reply{{"group_id", g->id.toStdString()}};
             // Comes before the approval and join branches, so a member who opens the link again
             // neither files a request nor spends a use.
             if (g->member(me)) {
               reply["already_member"] = true;
             } else if (g->requiresApproval) {
               // Keeps one request per user, with the time of the first one; a repeated call still
               // answers requested.
               if (!g->joinRequest(me)) g->joinRequests.push_back({me, std::nullopt, World::timestamp()});
               reply["requested"] = true;
             } else {
               g->addMember({me, QStringLiteral("member"), std::nullopt});
               // Only a direct join spends a use here; filing a join request leaves the count
               // alone. groupFor has found this token in the group, so the index adds no new
               // entry.
               ++g->invites[token].uses;
             }
             return Reply::json(200, reply);
           }});
}

}  // namespace testserver
