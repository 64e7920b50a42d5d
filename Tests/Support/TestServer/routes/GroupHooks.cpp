// Test-only hooks for groups: create a group with its members, change the
// membership, delete the group, file join requests, make invite links, start
// a new key epoch, and read the group's state back.

#include "GroupCalls.h"
#include "HookSupport.h"
#include "Router.h"
#include "Routes.h"
#include "World.h"
#include "WsHub.h"

namespace testserver {

namespace {

// Shows what the members' routes keep back, such as the authors, the shares of all recipients and
// a report's notify flag. It only reads: unlike fetching the keys through the members' route, it
// does not mark a share as delivered, so a test can look without changing who holds a key.
Json groupState(const Group& g) {
  Json members = Json::array();
  for (const auto& m : g.members()) members.push_back(Json{{"user_id", m.userId.toStdString()}, {"role", m.role.toStdString()}});
  Json joinRequests = Json::array();
  for (const auto& r : g.joinRequests) joinRequests.push_back(r.userId.toStdString());
  Json reports = Json::array();
  for (const auto& r : g.reports) {
    Json e{{"id", r.id.toStdString()},
           {"reporter_id", r.reporterId.toStdString()},
           {"reason", r.reason.toStdString()},
           {"notify_admins", r.notifyAdmins},
           {"status", r.status.toStdString()}};
    if (r.comment) e["comment"] = r.comment->toStdString();
    if (r.targetUserId) e["target_user_id"] = r.targetUserId->toStdString();
    if (r.messageKey) e["message_key"] = r.messageKey->toStdString();
    reports.push_back(std::move(e));
  }
  // An object keyed by token, not a list, so a test can look up an invite directly and compare its
  // use count.
  Json invites = Json::object();
  for (const auto& [token, invite] : g.invites)
    invites[token.toStdString()] = Json{{"max_uses", invite.maxUses}, {"uses", invite.uses}};
  Json authors = Json::object();
  // JSON object keys are strings, so epoch 1 appears under "1". An epoch that nobody has authored
  // has no entry here.
  for (const auto& [epoch, device] : g.authors) authors[std::to_string(epoch)] = device.toStdString();
  Json shares = Json::array();
  for (const auto& s : g.shares()) {
    shares.push_back(Json{{"epoch", s.epoch},
                          {"sender_user_id", s.senderUserId.toStdString()},
                          {"sender_device_id", s.senderDeviceId.toStdString()},
                          {"recipient_user_id", s.recipientUserId.toStdString()},
                          {"recipient_device_id", s.recipientDeviceId.toStdString()},
                          {"envelope", s.envelope.toStdString()}});
  }
  return Json{{"group_id", g.id.toStdString()},   {"name", g.name.toStdString()},
              {"members", members},               {"key_epoch", g.keyEpoch},
              {"epoch_open", g.epochOpen},        {"history_visible", g.historyVisible},
              {"authors", authors},               {"shares", shares},
              {"join_requests", joinRequests},    {"reports", reports},
              {"invites", invites}};
}

// Sends a frame to every signed-in device of every member.
void tellMembers(World& world, WsHub& hub, const Group& g, const Json& frame) {
  // The member list is read when the frame is sent, so a hook that adds a member has to do so
  // first if the newcomer is to be told.
  for (const auto& m : g.members()) {
    for (Device* d : world.devicesOf(m.userId)) hub.push(d->id, frame);
  }
}

// The role may be any string and is stored as given. Leaving it out is different from sending a
// default: the handler then picks the role from the member's position in the list.
Shape memberShape() {
  return Shape::object({req("user_id", Shape::string()), opt("role", Shape::string()), opt("badge", Shape::string())});
}

}  // namespace

// These handlers find a group by its id alone and never ask who is calling, so a test can change a
// group from outside, without being a member or an administrator.
void addGroupTestHooks(Router& hooks, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;

  // A group at key epoch 1, open until a device authors its key. Members are
  // existing users; the first is the owner unless roles say otherwise.
  hooks.add(hook("POST", "test/groups",
                 Shape::object({opt("group_id", Shape::string()), opt("name", Shape::string()),
                                req("members", Shape::arrayOf(memberShape())),
                                opt("history_visible", Shape::boolean()), opt("epoch_open", Shape::boolean()),
                                opt("description", Shape::string()), opt("avatar_hash", Shape::string()),
                                opt("is_public", Shape::boolean()), opt("is_verified", Shape::boolean()),
                                opt("requires_approval", Shape::boolean())}),
                 [&world](Call& call) {
                   const Json& b = call.json;
                   // The group is built in a local variable and stored only at the end, so a
                   // refusal halfway through the member list leaves no half-made group in the
                   // world.
                   Group g;
                   g.id = b.contains("group_id") ? hookText(b["group_id"]) : world.newId("g");
                   // Without this refusal the assignment at the end would replace an existing
                   // group of the same id, along with its members and keys.
                   if (world.groups.count(g.id)) return Reply::error(409, "group exists");
                   g.name = b.contains("name") ? hookText(b["name"]) : QStringLiteral("Группа");
                   for (const auto& m : b["members"]) {
                     const QString userId = hookText(m["user_id"]);
                     if (!world.user(userId)) return Reply::error(404, "no such user " + userId.toStdString());
                     // Keeps one entry per user, so that a lookup by user id has a single answer.
                     if (g.member(userId)) return Reply::error(400, "member listed twice");
                     // A role that is given wins; otherwise the first member becomes the owner and
                     // later ones plain members. Three members where only the second says "admin"
                     // become owner, admin, member. If the first is given "member", a second
                     // without a role is still a "member", so the group then has no owner.
                     const QString role = m.contains("role") ? hookText(m["role"])
                                          : g.members().empty() ? QStringLiteral("owner")
                                                              : QStringLiteral("member");
                     g.addMember({userId, role, hookOptText(m, "badge")});
                   }
                   g.historyVisible = b.value("history_visible", false);
                   // Open by default, as no author is recorded yet: the first device to upload
                   // shares becomes the author. A test can pass false to see how clients treat an
                   // epoch marked closed.
                   g.epochOpen = b.value("epoch_open", true);
                   g.description = hookOptText(b, "description");
                   g.avatarHash = hookOptText(b, "avatar_hash");
                   g.isPublic = b.value("is_public", false);
                   g.isVerified = b.value("is_verified", false);
                   g.requiresApproval = b.value("requires_approval", false);
                   // Kept aside because `g` is moved from on the next line. Using g.id as the key
                   // there is still fine, since the contents move only when the assignment itself
                   // runs.
                   const std::string id = g.id.toStdString();
                   world.groups[g.id] = std::move(g);
                   return Reply::json(200, Json{{"group_id", id}});
                 }));

  // Adds a member. With "notify", every member device (the newcomer's too)
  // is told with group_key_needed that a device lacks the current key.
  const Shape newMember = Shape::object({req("user_id", Shape::string()), opt("role", Shape::string()),
                                        opt("badge", Shape::string()), opt("notify", Shape::boolean())});
  hooks.add(hook("POST", "test/groups/{groupId}/members", newMember, [&world, &hub](Call& call) {
    const auto it = world.groups.find(call.param(QStringLiteral("groupId")));
    if (it == world.groups.end()) return Reply::error(404, "no such group");
    const QString userId = hookText(call.json["user_id"]);
    if (!world.user(userId)) return Reply::error(404, "no such user");
    // Adding someone twice is a conflict and not a silent success, so the existing role and badge
    // are never overwritten by this hook.
    if (it->second.member(userId)) return Reply::error(409, "already a member");
    // The key epoch is left alone: the newcomer joins the current one and lacks its key until some
    // device shares it.
    it->second.addMember({userId, hookOptText(call.json, "role").value_or(QStringLiteral("member")),
                                  hookOptText(call.json, "badge")});
    // Off unless asked for, whereas the epoch hook notifies unless told not to. A test can
    // therefore add a member quietly and let clients find the missing key by themselves.
    if (call.json.value("notify", false))
      tellMembers(world, hub, it->second,
                  Json{{"type", "group_key_needed"}, {"payload", {{"group_id", it->second.id.toStdString()}}}});
    return Reply::json(200, Json::object());
  }));

  // A user asks to join, as through an invite link that needs approval.
  hooks.add(hook("POST", "test/groups/{groupId}/join-requests",
                 Shape::object({req("user_id", Shape::string()), opt("message", Shape::string())}),
                 [&world](Call& call) {
                   const auto it = world.groups.find(call.param(QStringLiteral("groupId")));
                   if (it == world.groups.end()) return Reply::error(404, "no such group");
                   const QString userId = hookText(call.json["user_id"]);
                   if (!world.user(userId)) return Reply::error(404, "no such user");
                   // Members are turned away as well as those already waiting, so this hook leaves
                   // at most one request per user and none from a member.
                   if (it->second.member(userId) || it->second.joinRequest(userId))
                     return Reply::error(409, "already a member or asking");
                   // No frame is sent; administrators see the new request only when they ask for
                   // the group's details or its request list.
                   it->second.joinRequests.push_back({userId, hookOptText(call.json, "message"), World::timestamp()});
                   return Reply::json(200, Json::object());
                 }));

  // An invite link with a chosen token.
  hooks.add(hook("POST", "test/groups/{groupId}/invites",
                 Shape::object({req("token", Shape::string()), opt("max_uses", Shape::integer())}),
                 [&world](Call& call) {
                   const auto it = world.groups.find(call.param(QStringLiteral("groupId")));
                   if (it == world.groups.end()) return Reply::error(404, "no such group");
                   // A token that already exists is overwritten and its use count starts again at
                   // 0. The default is written as a 64-bit value because value() returns the type
                   // of its default, and a plain 100 would read the number as an int. The minimum
                   // of 1 that the members' route asks for is not applied here.
                   it->second.invites[hookText(call.json["token"])] = GroupInvite{call.json.value("max_uses", std::int64_t{100}), 0};
                   return Reply::json(200, Json::object());
                 }));

  // A member removed, as by an administrator elsewhere.
  hooks.add(hook("DELETE", "test/groups/{groupId}/members/{userId}", std::nullopt, [&world, &hub](Call& call) {
    const auto it = world.groups.find(call.param(QStringLiteral("groupId")));
    if (it == world.groups.end()) return Reply::error(404, "no such group");
    const QString userId = call.param(QStringLiteral("userId"));
    // The result of the removal doubles as the membership check. It has to come before the call is
    // cleaned up, because leaveGroupCall expects a user who is no longer a member. The key epoch
    // does not advance here; a test that wants a new one uses the epoch hook.
    if (!it->second.removeMember(userId)) return Reply::error(404, "not a member");
    leaveGroupCall(world, hub, it->second, userId);
    return Reply::json(200, Json::object());
  }));

  // The group deleted, as by its owner elsewhere: its call ends with it.
  hooks.add(hook("DELETE", "test/groups/{groupId}", std::nullopt, [&world, &hub](Call& call) {
    const auto it = world.groups.find(call.param(QStringLiteral("groupId")));
    if (it == world.groups.end()) return Reply::error(404, "no such group");
    // Ending the call needs the group's data, so it must run before the erase, which destroys the
    // group and makes the iterator invalid.
    endGroupCall(world, hub, it->second);
    world.groups.erase(it);
    return Reply::json(200, Json::object());
  }));

  // Starts the next key epoch, open for authoring. Unless "notify" is false,
  // every member device is told with group_key_needed.
  hooks.add(hook("POST", "test/groups/{groupId}/epoch", Shape::object({opt("notify", Shape::boolean())}),
                 [&world, &hub](Call& call) {
                   const auto it = world.groups.find(call.param(QStringLiteral("groupId")));
                   if (it == world.groups.end()) return Reply::error(404, "no such group");
                   Group& g = it->second;
                   // Authors are recorded per epoch, so the new number starts without one. Going
                   // from 1 to 2 keeps the author of epoch 1 on record, while uploads for epoch 1
                   // are refused as stale from now on.
                   ++g.keyEpoch;
                   g.epochOpen = true;
                   if (call.json.value("notify", true))
                     tellMembers(world, hub, g,
                                 Json{{"type", "group_key_needed"}, {"payload", {{"group_id", g.id.toStdString()}}}});
                   return Reply::json(200, Json{{"key_epoch", g.keyEpoch}});
                 }));

  // Plants a key share as if the sender device had uploaded it, for any
  // epoch and without the authoring rules: shares no client would upload.
  hooks.add(hook("POST", "test/groups/{groupId}/shares",
                 Shape::object({req("epoch", Shape::integer()), req("sender_device_id", Shape::string()),
                                req("recipient_device_id", Shape::string()), req("envelope", Shape::string())}),
                 [&world](Call& call) {
                   const auto it = world.groups.find(call.param(QStringLiteral("groupId")));
                   if (it == world.groups.end()) return Reply::error(404, "no such group");
                   // Any two devices known to the world will do, whether or not their users belong
                   // to the group, which lets a test plant a share from an outsider.
                   const Device* sender = world.device(hookText(call.json["sender_device_id"]));
                   const Device* recipient = world.device(hookText(call.json["recipient_device_id"]));
                   if (!sender || !recipient) return Reply::error(404, "no such device");
                   KeyShare share;
                   share.epoch = call.json["epoch"].get<std::int64_t>();
                   // The user ids are taken from the devices and not from the request, so user and
                   // device agree in a planted share.
                   share.senderUserId = sender->userId;
                   share.senderDeviceId = sender->id;
                   share.recipientUserId = recipient->userId;
                   share.recipientDeviceId = recipient->id;
                   share.envelope = hookText(call.json["envelope"]);
                   // The handler itself records no author, leaves epochOpen alone and pushes no
                   // frame, so the recipient comes across the share only when it next fetches its
                   // keys.
                   it->second.addShare(std::move(share));
                   return Reply::json(200, Json::object());
                 }));

  // Answers for any existing group, with no membership needed, so a test can still inspect a group
  // after its users have left.
  hooks.add(hook("GET", "test/groups/{groupId}", std::nullopt, [&world](Call& call) {
    const auto it = world.groups.find(call.param(QStringLiteral("groupId")));
    if (it == world.groups.end()) return Reply::error(404, "no such group");
    return Reply::json(200, groupState(it->second));
  }));
}

}  // namespace testserver
