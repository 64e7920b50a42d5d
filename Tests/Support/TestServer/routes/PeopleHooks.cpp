// Test-only hooks for people, channels and calls: profile details, relations
// between users, the reports filed with the moderators, channels with invite
// links, and a call's state.

#include "HookSupport.h"
#include "Router.h"
#include "Routes.h"
#include "World.h"

#include <algorithm>

namespace testserver {

namespace {

// Starts from an explicit array so that an empty set is sent as [] and not null. The set's own
// order makes the output sorted and free of duplicates, whatever the order of insertion.
Json textSet(const std::set<QString>& set) {
  Json out = Json::array();
  for (const auto& s : set) out.push_back(s.toStdString());
  return out;
}

// Adding a peer who is already listed does nothing and keeps the first timestamp, so a test may
// set up the same relation twice.
void addRelation(std::vector<Relation>& list, const QString& peer) {
  if (std::none_of(list.begin(), list.end(), [&](const Relation& r) { return r.peerUserId == peer; }))
    list.push_back({peer, World::timestamp()});
}

}  // namespace

// The hooks read and write the same World as the API routes, so a test can prepare state here, act
// through the API and then read the result back. A channel made with an invite_token, for example,
// can at once be opened through channels/invites/resolve.
void addPeopleTestHooks(Router& hooks, Services& s) {
  World& world = s.world;

  hooks.add(hook("POST", "test/users/{userId}/profile",
                 Shape::object({opt("display_name", Shape::string()), opt("avatar_hash", Shape::string()),
                                opt("handle", Shape::string()), opt("is_verified", Shape::boolean())}),
                 [&world](Call& call) {
                   // Changes an existing user only; an unknown id is refused, not created.
                   User* u = world.user(call.param(QStringLiteral("userId")));
                   if (!u) return Reply::error(404, "no such user");
                   const Json& b = call.json;
                   // Only the keys present in the body are written, the others keep their value. A
                   // body of just {"handle": "ann"} leaves the name, the avatar and the verified
                   // flag as they were.
                   if (b.contains("display_name")) u->displayName = hookText(b["display_name"]);
                   if (b.contains("avatar_hash")) u->avatarHash = hookText(b["avatar_hash"]);
                   if (b.contains("handle")) u->handle = hookText(b["handle"]);
                   if (b.contains("is_verified")) u->isVerified = b["is_verified"].get<bool>();
                   return Reply::json(200, Json::object());
                 }));

  // "contact": the two are contacts; "request": the user asked the peer;
  // "block": the user blocked the peer.
  hooks.add(hook("POST", "test/relations",
                 Shape::object({req("user_id", Shape::string()), req("peer_user_id", Shape::string()),
                                req("kind", Shape::string())}),
                 [&world](Call& call) {
                   const QString user = hookText(call.json["user_id"]);
                   const QString peer = hookText(call.json["peer_user_id"]);
                   // Both ids are checked before the directories are indexed, because indexing
                   // would create a directory for an id that belongs to no user.
                   if (!world.user(user) || !world.user(peer)) return Reply::error(404, "no such user");
                   const std::string kind = call.json["kind"].get<std::string>();
                   if (kind == "contact") {
                     // Written from both sides, since each user's directory holds its own list:
                     // for users a and b, a's contacts gain b and b's contacts gain a.
                     addRelation(world.directories[user].contacts, peer);
                     addRelation(world.directories[peer].contacts, user);
                   } else if (kind == "request") {
                     // One request gives two entries, outgoing for the asker and incoming for the
                     // peer. Swapping user_id and peer_user_id therefore reverses its direction.
                     addRelation(world.directories[user].outgoing, peer);
                     addRelation(world.directories[peer].incoming, user);
                   } else if (kind == "block") {
                     // One-sided: the peer's directory is not touched, and existing contacts or
                     // requests between the two stay.
                     addRelation(world.directories[user].blocked, peer);
                   } else {
                     // The shape only ensures that kind is a string, so other values end up here,
                     // before anything has been written.
                     return Reply::error(400, "kind is contact, request or block");
                   }
                   return Reply::json(200, Json::object());
                 }));

  hooks.add(hook("GET", "test/reports", std::nullopt, [&world](Call&) {
    Json reports = Json::array();
    // The body of a report is handed back as it was stored, so a test can compare it with what the
    // client sent.
    for (const auto& r : world.moderatorReports)
      reports.push_back(Json{{"reporter_id", r.reporterId.toStdString()}, {"body", r.body}});
    return Reply::json(200, Json{{"reports", reports}});
  }));

  hooks.add(hook("POST", "test/channels",
                 Shape::object({opt("channel_id", Shape::string()), req("name", Shape::string()),
                                opt("description", Shape::string()), opt("avatar_hash", Shape::string()),
                                opt("is_verified", Shape::boolean()), opt("requires_approval", Shape::boolean()),
                                opt("invite_token", Shape::string()),
                                opt("subscriber_ids", Shape::arrayOf(Shape::string())),
                                // Broadcasting: the owner (who subscribes too) posts.
                                opt("owner_user_id", Shape::string()), opt("handle", Shape::string()),
                                opt("is_public", Shape::boolean()), opt("comments_enabled", Shape::boolean()),
                                opt("reaction_emojis", Shape::arrayOf(Shape::string()))}),
                 [&world](Call& call) {
                   const Json& b = call.json;
                   Channel c;
                   // value_or evaluates its argument first, so newId runs even when the body
                   // brings its own channel_id.
                   c.id = hookOptText(b, "channel_id").value_or(world.newId("c"));
                   c.name = hookText(b["name"]);
                   c.description = hookOptText(b, "description");
                   c.avatarHash = hookOptText(b, "avatar_hash");
                   c.isVerified = b.value("is_verified", false);
                   c.requiresApproval = b.value("requires_approval", false);
                   if (auto token = hookOptText(b, "invite_token")) c.inviteTokens.insert(*token);
                   if (b.contains("subscriber_ids")) {
                     // The ids are not looked up among the users; duplicates collapse in the set.
                     for (const auto& id : b["subscriber_ids"]) c.subscribers.insert(hookText(id));
                   }
                   c.ownerId = hookOptText(b, "owner_user_id");
                   // The owner joins the same set, so an owner who is also listed in
                   // subscriber_ids is counted once: owner a with subscribers a and b makes 2.
                   if (c.ownerId) c.subscribers.insert(*c.ownerId);
                   c.handle = hookOptText(b, "handle");
                   // Unlike is_verified and requires_approval, which default to false, these two
                   // flags default to true when left out.
                   c.isPublic = b.value("is_public", true);
                   c.commentsEnabled = b.value("comments_enabled", true);
                   // Without the key the channel keeps whatever reactions a new Channel starts
                   // with; an empty array sets an empty list.
                   if (b.contains("reaction_emojis")) c.reactionEmojis = b["reaction_emojis"].get<std::vector<std::string>>();
                   c.createdAt = World::timestamp();
                   // Copied before the move below, after which c.id can no longer be relied on for
                   // the reply.
                   const std::string id = c.id.toStdString();
                   // A channel_id already in use replaces the whole channel, with its subscribers,
                   // pending requests and tokens. Using c.id as the index is fine here, as
                   // std::move is only a cast and the contents move in the assignment itself.
                   world.channels[c.id] = std::move(c);
                   return Reply::json(200, Json{{"channel_id", id}});
                 }));

  // Shows what channels/invites/accept has done: a direct join appears under subscribers, a join
  // that waits for approval under pending_requests.
  hooks.add(hook("GET", "test/channels/{channelId}", std::nullopt, [&world](Call& call) {
    const auto it = world.channels.find(call.param(QStringLiteral("channelId")));
    if (it == world.channels.end()) return Reply::error(404, "no such channel");
    return Reply::json(200, Json{{"subscribers", textSet(it->second.subscribers)},
                                 {"pending_requests", textSet(it->second.pendingRequests)}});
  }));

  // Reads a call's record without changing it.
  hooks.add(hook("GET", "test/calls/{callId}", std::nullopt, [&world](Call& call) {
    const auto it = world.calls.find(call.param(QStringLiteral("callId")));
    if (it == world.calls.end()) return Reply::error(404, "no such call");
    const CallRecord& c = it->second;
    Json participants = Json::array();
    for (const auto& p : c.participants) participants.push_back(p.toStdString());
    Json invites = Json::array();
    for (const auto& i : c.invites)
      invites.push_back(Json{{"user_id", i.userId.toStdString()}, {"status", i.status.toStdString()}});
    // An object keyed by device id, so a test can pick out the envelope meant for one device; with
    // no envelopes it is sent as {}.
    Json envelopes = Json::object();
    for (const auto& [device, envelope] : c.envelopes) envelopes[device.toStdString()] = envelope.toStdString();
    return Reply::json(200, Json{{"status", c.status.toStdString()},
                                 {"participants", participants},
                                 {"invites", invites},
                                 {"envelopes", envelopes}});
  }));
}

}  // namespace testserver
