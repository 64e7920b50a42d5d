// Call signalling: media capabilities, one-to-one calls (place, answer,
// reject, end), group calls (start, invite, join, leave, decline), media
// credentials per device with the sealed media key addressed to it, key
// requests, the live group calls and the call log. Call events reach the
// devices concerned as frames that carry a `ts`, the server's time in
// milliseconds. A user removed from a group, or whose group is deleted, is
// out of its call; one who leaves a group tells the call first.

#include "Blocking.h"
#include "GroupAccess.h"
#include "GroupCalls.h"
#include "MediaServer.h"
#include "Router.h"
#include "Routes.h"
#include "World.h"
#include "WsHub.h"

#include <QDateTime>

#include <algorithm>

namespace testserver {

namespace {

// Keeps each call as a record in world.calls, with world.callOrder listing the ids in order of
// creation. Routes on an existing call find the record or a refusal, check the caller's part in it
// and its state, change it, and then push frames to the others. A direct call goes from ringing to
// active to ended, or from ringing to rejected or missed; a group call starts active and lasts
// until someone ends it or the last participant is gone. Devices announce their transports first,
// since answering, joining and starting a group call depend on it.
const QString kLiveKit = QStringLiteral("livekit_v1");

// At most this many envelopes are taken in one request.
constexpr std::size_t kEnvelopeBatch = 64;

// Reads each element as a string, so it relies on the list having the form that transportsShape()
// declares. An empty list offers nothing and gives false.
bool offersLiveKit(const Json& transports) {
  return std::any_of(transports.begin(), transports.end(),
                     [](const Json& t) { return t.get<std::string>() == kLiveKit.toStdString(); });
}

// Looks at the list that calls/capabilities stored for this very device. A device without an entry
// counts as not capable, and the lookup with find() adds none.
bool isLiveKitCapable(World& world, const Device& device) {
  const auto it = world.callTransports.find(device.id);
  return it != world.callTransports.end() && std::count(it->second.begin(), it->second.end(), kLiveKit) > 0;
}

// One capable device is enough, whether or not it has a socket open. A user without devices cannot
// take calls.
bool userCanTakeCalls(World& world, const QString& userId) {
  const auto devices = world.devicesOf(userId);
  return std::any_of(devices.begin(), devices.end(), [&](Device* d) { return isLiveKitCapable(world, *d); });
}

// Participants alone would not do: the callee of a direct call joins them on accepting. While A
// rings B the participants are just A, and the calleeId test is what makes B busy too. Someone
// merely invited to a group call does not count as busy.
bool inLiveCall(World& world, const QString& userId) {
  for (const auto& [id, c] : world.calls) {
    if (!c.isLive()) continue;
    if (c.hasParticipant(userId) || (!c.isGroup && c.calleeId == userId)) return true;
  }
  return false;
}

// Returning the first match is enough because the start route refuses a second call while the
// group has a live one. Ended calls stay in the map, so the isLive() test is what skips them.
CallRecord* liveGroupCall(World& world, const QString& groupId) {
  for (auto& [id, c] : world.calls) {
    if (c.isGroup && c.groupId == groupId && c.isLive()) return &c;
  }
  return nullptr;
}

// Builds the frame once, so all the user's devices see the same `ts`; a double holds present-day
// millisecond counts exactly. exceptDevice is meant for the device whose request caused the event,
// which learns the outcome from its reply.
void pushCallFrame(World& world, WsHub& hub, const QString& userId, const std::string& type, const Json& payload,
                   const QString& exceptDevice = {}) {
  const Json frame{{"type", type},
                   {"payload", payload},
                   {"ts", static_cast<double>(QDateTime::currentMSecsSinceEpoch())}};
  for (Device* d : world.devicesOf(userId)) {
    if (d->id != exceptDevice) hub.push(d->id, frame);
  }
}

// Goes by the group's member list, not the call's participants, so members outside the call hear
// of it too. exceptDevice silences one device, not its user's others.
void tellGroup(World& world, WsHub& hub, const Group& g, const std::string& type, const Json& payload,
               const QString& exceptDevice = {}) {
  for (const auto& m : g.members()) pushCallFrame(world, hub, m.userId, type, payload, exceptDevice);
}

// Derives the credentials from the ids: call "c1" and device "d1" of user "u1" give token
// "lk.c1.d1", identity "u1:d1" and room "call-c1". Asking again yields the same three with a new
// expiry, one hour from now. The fixed address is used when localMediaServer returns no value.
Json media(const CallRecord& c, const Device& device) {
  const std::string token = ("lk." + c.id + "." + device.id).toStdString();
  const std::string identity = (device.userId + ":" + device.id).toStdString();
  const std::string room = ("call-" + c.id).toStdString();
  const auto local = localMediaServer(token, identity, room);
  Json m{{"transport", kLiveKit.toStdString()},
         {"server_url", local.value_or("wss://media.plimo.test")},
         {"room_name", room},
         {"participant_identity", identity},
         {"access_token", token},
         {"expires_at", QDateTime::currentSecsSinceEpoch() + 3600}};
  // The key is absent until someone has posted an envelope for this device; request-e2ee is how
  // the device asks for one.
  if (const auto it = c.envelopes.find(device.id); it != c.envelopes.end())
    m["e2ee_key_envelope"] = it->second.toStdString();
  return m;
}

// The reply to a device that starts, answers or joins a call. Its media part is made out to that
// one device, so the result must not be reused for another. started_at is the time of creation,
// also when the call was answered later.
Json callStart(World& world, const CallRecord& c, const Device& device) {
  Json s{{"call_id", c.id.toStdString()},
         {"status", c.status.toStdString()},
         {"media", media(c, device)},
         {"started_at", c.createdAt.toStdString()},
         {"starter_user_id", c.callerId.toStdString()}};
  if (const User* u = world.user(c.callerId); u && u->displayName)
    s["starter_display_name"] = u->displayName->toStdString();
  return s;
}

// Expects a group call, since group_id is read from the record without a check. Names, avatar
// hashes and roles are left out where unknown; a participant who is no longer a member is listed
// without a role.
Json groupCallInfo(World& world, const CallRecord& c) {
  const Group* g = c.groupId ? &world.groups[*c.groupId] : nullptr;
  Json participants = Json::array();
  for (const auto& userId : c.participants) {
    Json p{{"user_id", userId.toStdString()}};
    if (const User* u = world.user(userId)) {
      if (u->displayName) p["display_name"] = u->displayName->toStdString();
      if (u->avatarHash) p["avatar_hash"] = u->avatarHash->toStdString();
    }
    if (const GroupMember* m = g ? g->member(userId) : nullptr) p["role"] = m->role.toStdString();
    participants.push_back(std::move(p));
  }
  Json invites = Json::array();
  for (const auto& i : c.invites)
    invites.push_back(Json{{"user_id", i.userId.toStdString()},
                           {"status", i.status.toStdString()},
                           {"invited_by", i.invitedBy.toStdString()}});
  Json info{{"call_id", c.id.toStdString()},
            {"group_id", c.groupId->toStdString()},
            {"status", c.status.toStdString()},
            {"call_type", c.video ? "video" : "audio"},
            {"starter_user_id", c.callerId.toStdString()},
            {"started_at", c.createdAt.toStdString()},
            {"participant_count", c.participants.size()},
            {"participants", participants},
            {"invites", invites}};
  if (const User* u = world.user(c.callerId); u && u->displayName)
    info["starter_display_name"] = u->displayName->toStdString();
  return info;
}

// A group call began, or `userId` is rung into it: `ring` for those the
// start or an invitation rings, with who rang them.
Json callStarted(World& world, const CallRecord& c, const Group& g, bool ring,
                 const std::optional<QString>& invitedBy = std::nullopt) {
  Json p{{"call_id", c.id.toStdString()},
         {"group_id", g.id.toStdString()},
         {"group_name", g.name.toStdString()},
         {"starter_user_id", c.callerId.toStdString()},
         {"started_at", c.createdAt.toStdString()},
         {"call_type", c.video ? "video" : "audio"},
         {"ring", ring}};
  if (const User* u = world.user(c.callerId); u && u->displayName)
    p["starter_display_name"] = u->displayName->toStdString();
  // Members who are not rung get the frame as well, with `ring` false and no inviter, even when
  // the call site passes one.
  if (ring && invitedBy) p["invited_by"] = invitedBy->toStdString();
  return p;
}

// Times that were not reached are left out: a missed call has ended_at but no answered_at. Group
// calls are active from the start and get no answered_at here.
Json historyRow(const CallRecord& c) {
  Json row{{"call_id", c.id.toStdString()},
           {"caller_id", c.callerId.toStdString()},
           {"call_type", c.video ? "video" : "audio"},
           {"status", c.status.toStdString()},
           {"created_at", c.createdAt.toStdString()},
           {"call_kind", c.isGroup ? "group" : "direct"}};
  if (c.answeredAt) row["answered_at"] = c.answeredAt->toStdString();
  if (c.endedAt) row["ended_at"] = c.endedAt->toStdString();
  if (c.groupId) row["group_id"] = c.groupId->toStdString();
  return row;
}

// Deliberately wider than being in the call: the callee who did not pick up and an invitee who
// declined or did not answer still count, so the call shows in their history.
bool takesPartIn(const CallRecord& c, const QString& userId) {
  if (c.callerId == userId || c.calleeId == userId || c.hasParticipant(userId)) return true;
  return std::any_of(c.invites.begin(), c.invites.end(), [&](const CallInvite& i) { return i.userId == userId; });
}

// Whose devices may receive the call's media key.
bool belongsToCall(World& world, const CallRecord& c, const QString& userId) {
  // Membership of the group is enough, so a key can be sealed for someone who has yet to join. In
  // a direct call the callee counts while it still rings, before becoming a participant.
  if (c.isGroup) return world.groups[*c.groupId].member(userId) != nullptr;
  return userId == c.callerId || c.calleeId == userId;
}

// Closes the record but pushes nothing; callers check that the call is live and tell the devices
// themselves. Unanswered invitations become "no_answer" while "declined" stays. The participants
// are kept, which lets the history still find them.
void endCall(CallRecord& c, const QString& status) {
  c.status = status;
  c.endedAt = World::timestamp();
  for (auto& i : c.invites) {
    if (i.status == QLatin1String("ringing")) i.status = QStringLiteral("no_answer");
  }
}

// The route's call, or the refusal (404).
CallRecord* callOf(World& world, const Call& call, std::optional<Reply>& refusal) {
  // Null and a filled refusal go together, so callers may dereference the refusal exactly when
  // they got no call. The pointer leads to the stored record, and changes through it last.
  const auto it = world.calls.find(call.param(QStringLiteral("callId")));
  if (it == world.calls.end()) {
    refusal = Reply::error(404, "no such call");
    return nullptr;
  }
  return &it->second;
}

// The route's live group call, whose group the caller belongs to.
CallRecord* groupCallOf(World& world, const Call& call, std::optional<Reply>& refusal) {
  // The order of the tests fixes which refusal wins: 404 for an unknown call, 400 for a direct
  // one, 403 for an outsider, 409 once it is over. A non-member therefore gets 403 for an ended
  // call as well.
  CallRecord* c = callOf(world, call, refusal);
  if (!c) return nullptr;
  if (!c->isGroup) {
    refusal = Reply::error(400, "not a group call");
    return nullptr;
  }
  // find() rather than operator[], so that a deleted group is refused like a foreign one and no
  // empty group is created.
  const auto group = world.groups.find(*c->groupId);
  if (group == world.groups.end() || !group->second.member(call.device->userId)) {
    refusal = Reply::error(403, "not a member of the call's group");
    return nullptr;
  }
  if (!c->isLive()) {
    refusal = Reply::error(409, "the call has already ended");
    return nullptr;
  }
  return c;
}

// Gives the per-call actions a common path, and its {callId} is the parameter callOf reads. The
// actions without fields declare a JSON body too, with the shape from empty().
Route callRoute(QString action, Shape body, std::function<Reply(Call&)> handler) {
  return Route{"POST", QStringLiteral("calls/{callId}/") + action, Route::Auth::device, Route::Body::json,
               std::move(body), {}, {}, std::move(handler)};
}

Shape empty() { return Shape::object({}); }
Shape transportsShape() { return Shape::arrayOf(Shape::string()); }
Shape callTypeShape() { return Shape::string(); }

// Has three outcomes: true, false, or no value for another word, which the routes turn into 400.
// The comparison is exact, so "Video" is not accepted.
std::optional<bool> isVideo(const Json& callType) {
  if (callType == "video") return true;
  if (callType == "audio") return false;
  return std::nullopt;
}

}  // namespace

// The handlers hold references to the world and the hub, so both must outlive the routes
// registered here.
void addCallRoutes(Router& api, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;

  api.add({"POST", "calls/capabilities", Route::Auth::device, Route::Body::json,
           Shape::object({req("media_transports", transportsShape())}), {}, {}, [&world](Call& call) {
             std::vector<QString> transports;
             for (const auto& t : call.json["media_transports"]) transports.push_back(QString::fromStdString(t.get<std::string>()));
             // Replaces the device's earlier list, so a list without the known transport takes the
             // capability away again. The whole list is stored, but the reply names what the
             // server supports: for "other" and "livekit_v1" it is just "livekit_v1".
             world.callTransports[call.device->id] = transports;
             Json known = Json::array();
             if (std::count(transports.begin(), transports.end(), kLiveKit)) known.push_back(kLiveKit.toStdString());
             return Reply::json(200, Json{{"media_transports", known}});
           }});

  api.add({"POST", "calls/initiate", Route::Auth::device, Route::Body::json,
           Shape::object({req("callee_id", Shape::string()), req("call_type", callTypeShape()),
                          req("media_transports", transportsShape())}),
           {}, {}, [&world, &hub](Call& call) {
             const Json& b = call.json;
             const auto video = isVideo(b["call_type"]);
             if (!video) return Reply::error(400, "call_type is video or audio");
             if (!offersLiveKit(b["media_transports"]))
               return Reply::error(409, "this server does not support any offered media transport");
             const Device& caller = *call.device;
             const QString calleeId = QString::fromStdString(b["callee_id"].get<std::string>());
             if (!world.user(calleeId)) return Reply::error(404, "no such user");
             if (calleeId == caller.userId) return Reply::error(400, "a user cannot call themselves");
             // The tests from here on depend on the callee first: when both sides are in a call,
             // the answer is that the callee is busy. They come before the record is made, so a
             // refused attempt leaves no trace in the history.
             if (hasBlocked(world, calleeId, caller.userId)) return Reply::error(403, "the callee has blocked you");
             if (!userCanTakeCalls(world, calleeId)) return Reply::error(409, "the callee has no LiveKit-capable device");
             if (inLiveCall(world, calleeId)) return Reply::error(409, "the callee is busy");
             if (inLiveCall(world, caller.userId)) return Reply::error(409, "the caller is already in a call");

             CallRecord c;
             c.id = world.newId("call");
             c.callerId = caller.userId;
             c.callerDeviceId = caller.id;
             c.calleeId = calleeId;
             c.video = *video;
             c.status = QStringLiteral("ringing");
             c.createdAt = World::timestamp();
             // The callee is added on accepting. Until then media-token and e2ee-envelopes refuse
             // them with 403.
             c.participants.push_back(caller.userId);
             // The id is copied because the record is moved into the map; from there on `stored`
             // is the one to use, not `c`.
             const QString id = c.id;
             world.callOrder.push_back(id);
             CallRecord& stored = world.calls[id] = std::move(c);
             Json ringing{{"call_id", stored.id.toStdString()},
                          {"caller_id", caller.userId.toStdString()},
                          {"call_type", stored.video ? "video" : "audio"}};
             if (const User* u = world.user(caller.userId); u && u->displayName)
               ringing["caller_display_name"] = u->displayName->toStdString();
             pushCallFrame(world, hub, calleeId, "incoming_call", ringing);
             return Reply::json(200, callStart(world, stored, caller));
           }});

  api.add(callRoute(QStringLiteral("accept"), empty(), [&world, &hub](Call& call) {
    std::optional<Reply> refusal;
    CallRecord* c = callOf(world, call, refusal);
    if (!c) return *refusal;
    const Device& device = *call.device;
    if (c->isGroup || c->calleeId != device.userId) return Reply::error(403, "only the callee answers");
    // This settles a race between the callee's devices: the first to accept makes the call active,
    // and the second finds it no longer ringing and gets 409.
    if (c->status != QLatin1String("ringing")) return Reply::error(409, "the call is already answered or over");
    if (!isLiveKitCapable(world, device)) return Reply::error(409, "this device is not LiveKit-capable");
    c->status = QStringLiteral("active");
    c->answeredAt = World::timestamp();
    c->participants.push_back(device.userId);
    const Json payload{{"call_id", c->id.toStdString()}, {"user_id", device.userId.toStdString()}};
    // The caller's devices all learn of the answer. The callee's other devices get "call_taken" so
    // they can stop ringing, while the accepting device has its reply.
    pushCallFrame(world, hub, c->callerId, "call_accepted", payload);
    pushCallFrame(world, hub, device.userId, "call_taken", payload, device.id);
    return Reply::json(200, callStart(world, *c, device));
  }));

  api.add(callRoute(QStringLiteral("reject"), empty(), [&world, &hub](Call& call) {
    std::optional<Reply> refusal;
    CallRecord* c = callOf(world, call, refusal);
    if (!c) return *refusal;
    // A group call has no callee to reject it; its members use decline-group.
    if (c->isGroup || c->calleeId != call.device->userId) return Reply::error(403, "only the callee rejects");
    if (c->status != QLatin1String("ringing")) return Reply::error(409, "the call is not ringing");
    endCall(*c, QStringLiteral("rejected"));
    const Json payload{{"call_id", c->id.toStdString()}};
    pushCallFrame(world, hub, c->callerId, "call_rejected", payload);
    pushCallFrame(world, hub, call.device->userId, "call_taken", payload, call.device->id);
    return Reply::json(200, Json{{"status", "rejected"}});
  }));

  // Hangs up a one-to-one call; ends a group call for everyone.
  api.add(callRoute(QStringLiteral("end"), empty(), [&world, &hub](Call& call) {
    std::optional<Reply> refusal;
    CallRecord* c = callOf(world, call, refusal);
    if (!c) return *refusal;
    const QString me = call.device->userId;
    if (!c->isLive()) return Reply::error(409, "the call has already ended");
    const Json payload{{"call_id", c->id.toStdString()}};
    if (c->isGroup) {
      const Group& g = world.groups[*c->groupId];
      // Being a member is enough to end the call for everyone; the caller need not have joined it.
      if (!g.member(me)) return Reply::error(403, "not a member of the call's group");
      endCall(*c, QStringLiteral("ended"));
      tellGroup(world, hub, g, "group_call_ended",
                Json{{"call_id", c->id.toStdString()}, {"group_id", c->groupId->toStdString()}}, call.device->id);
    } else {
      // Either party may hang up while it still rings. If the callee does so here the call counts
      // as missed, whereas the reject route leaves it rejected.
      if (me != c->callerId && c->calleeId != me) return Reply::error(403, "not a party to this call");
      // A call hung up before it was answered was missed by the callee.
      endCall(*c, c->status == QLatin1String("ringing") ? QStringLiteral("missed") : QStringLiteral("ended"));
      // Both users are told, each with the same device left out, so the other devices of the one
      // who hung up hear of it too.
      pushCallFrame(world, hub, c->callerId, "call_ended", payload, call.device->id);
      pushCallFrame(world, hub, *c->calleeId, "call_ended", payload, call.device->id);
    }
    return Reply::json(200, Json{{"status", c->status.toStdString()}});
  }));

  api.add(callRoute(QStringLiteral("media-token"), empty(), [&world](Call& call) {
    std::optional<Reply> refusal;
    CallRecord* c = callOf(world, call, refusal);
    if (!c) return *refusal;
    // Participation belongs to the user, not the device, so another capable device of a
    // participant gets credentials as well, made out to itself.
    if (!c->hasParticipant(call.device->userId)) return Reply::error(403, "not in this call");
    if (!c->isLive()) return Reply::error(409, "the call has already ended");
    if (!isLiveKitCapable(world, *call.device)) return Reply::error(409, "this device is not LiveKit-capable");
    return Reply::json(200, media(*c, *call.device));
  }));

  api.add(callRoute(QStringLiteral("e2ee-envelopes"),
                    Shape::object({req("envelopes", Shape::arrayOf(Shape::object({
                                                        req("recipient_user_id", Shape::string()),
                                                        req("recipient_device_id", Shape::string()),
                                                        req("encrypted_envelope", Shape::string()),
                                                    })))}),
                    [&world](Call& call) {
                      std::optional<Reply> refusal;
                      CallRecord* c = callOf(world, call, refusal);
                      if (!c) return *refusal;
                      if (!c->hasParticipant(call.device->userId)) return Reply::error(403, "not in this call");
                      if (!c->isLive()) return Reply::error(409, "the call has already ended");
                      const Json& list = call.json["envelopes"];
                      if (list.empty()) return Reply::error(400, "no envelopes");
                      // The limit counts list entries: 64 pass and 65 get 413, even if some name
                      // the same device.
                      if (list.size() > kEnvelopeBatch)
                        return Reply::error(413, "at most " + std::to_string(kEnvelopeBatch) + " envelopes per request");
                      // Envelopes are gathered here first and stored once the whole list has
                      // passed, so one bad recipient leaves the call unchanged. If a device is
                      // named twice, its last envelope counts.
                      std::map<QString, QString> incoming;
                      for (const auto& e : list) {
                        const QString userId = QString::fromStdString(e["recipient_user_id"].get<std::string>());
                        const QString deviceId = QString::fromStdString(e["recipient_device_id"].get<std::string>());
                        const Device* d = world.device(deviceId);
                        // The device must exist, belong to the user named beside it, and that user
                        // must be allowed the key; naming a real device under the wrong user is
                        // refused.
                        if (!d || d->userId != userId || !belongsToCall(world, *c, userId))
                          return Reply::error(400, "recipient is not a device of someone in this call");
                        incoming[deviceId] = QString::fromStdString(e["encrypted_envelope"].get<std::string>());
                      }
                      // Replaces the envelopes of the devices named and keeps those of others, so
                      // a sender can serve a large group in several requests.
                      for (auto& [device, envelope] : incoming) c->envelopes[device] = envelope;
                      return Reply::json(200, Json{{"stored", list.size()}});
                    }));

  api.add({"POST", "groups/{groupId}/calls", Route::Auth::device, Route::Body::json,
           Shape::object({req("call_type", callTypeShape()), req("ring", Shape::string()),
                          req("invitee_ids", Shape::arrayOf(Shape::string())),
                          req("media_transports", transportsShape())}),
           {}, {}, [&world, &hub](Call& call) {
             std::optional<Reply> refusal;
             Group* g = memberGroup(world, call, refusal);
             if (!g) return *refusal;
             const Json& b = call.json;
             const auto video = isVideo(b["call_type"]);
             if (!video) return Reply::error(400, "call_type is video or audio");
             if (!offersLiveKit(b["media_transports"]))
               return Reply::error(409, "this server does not support any offered media transport");
             const QString ring = QString::fromStdString(b["ring"].get<std::string>());
             const Device& starter = *call.device;
             // Filled according to `ring`: "all" takes everyone but the starter, "selected" the
             // named members, "none" stays empty. "all" in a group with no one else rings nobody
             // and is still accepted, while "selected" needs at least one name.
             std::vector<QString> ringing;
             if (ring == QLatin1String("all")) {
               if (!b["invitee_ids"].empty()) return Reply::error(400, "ring all names no invitees");
               for (const auto& m : g->members()) {
                 if (m.userId != starter.userId) ringing.push_back(m.userId);
               }
             } else if (ring == QLatin1String("selected")) {
               for (const auto& id : b["invitee_ids"]) {
                 const QString userId = QString::fromStdString(id.get<std::string>());
                 if (!g->member(userId) || userId == starter.userId) return Reply::error(400, "invitees are other members");
                 ringing.push_back(userId);
               }
               if (ringing.empty()) return Reply::error(400, "ring selected names its invitees");
             } else if (ring == QLatin1String("none")) {
               if (!b["invitee_ids"].empty()) return Reply::error(400, "ring none names no invitees");
             } else {
               return Reply::error(400, "ring is all, selected or none");
             }
             if (liveGroupCall(world, g->id)) return Reply::error(409, "the group already has an active call");
             if (!isLiveKitCapable(world, starter)) return Reply::error(409, "this device is not LiveKit-capable");

             CallRecord c;
             c.id = world.newId("call");
             c.isGroup = true;
             c.groupId = g->id;
             c.callerId = starter.userId;
             c.callerDeviceId = starter.id;
             c.video = *video;
             // Nobody has to answer for a group call to exist, so it skips the ringing state; who
             // is being rung is kept in the invites instead.
             c.status = QStringLiteral("active");
             c.createdAt = World::timestamp();
             c.participants.push_back(starter.userId);
             for (const auto& userId : ringing) c.invites.push_back({userId, QStringLiteral("ringing"), starter.userId});
             const QString id = c.id;
             world.callOrder.push_back(id);
             CallRecord& stored = world.calls[id] = std::move(c);
             // With members A, B and C, a call A starts for "selected" B sends B `ring` true and C
             // `ring` false. A's other devices get false as well, and the starting device gets no
             // frame.
             for (const auto& m : g->members()) {
               const bool rung = std::find(ringing.begin(), ringing.end(), m.userId) != ringing.end();
               pushCallFrame(world, hub, m.userId, "group_call_started",
                             callStarted(world, stored, *g, rung, starter.userId), starter.id);
             }
             return Reply::json(200, callStart(world, stored, starter));
           }});

  api.add({"GET", "groups/calls/active", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             Json calls = Json::array();
             // Walks callOrder so the calls come out oldest first, whatever order the map has.
             for (const auto& id : world.callOrder) {
               const CallRecord& c = world.calls[id];
               if (c.isGroup && c.isLive() && world.groups[*c.groupId].member(call.device->userId))
                 calls.push_back(groupCallInfo(world, c));
             }
             return Reply::json(200, Json{{"calls", calls}});
           }});

  api.add({"GET", "groups/{groupId}/calls/active", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             std::optional<Reply> refusal;
             const Group* g = memberGroup(world, call, refusal);
             if (!g) return *refusal;
             const CallRecord* c = liveGroupCall(world, g->id);
             // No live call is a normal answer, 200 with null, which keeps it apart from a refused
             // group.
             return Reply::json(200, c ? groupCallInfo(world, *c) : Json(nullptr));
           }});

  // Newest first.
  api.add({"GET", "calls/history", Route::Auth::device, Route::Body::none, std::nullopt, {},
           {QStringLiteral("limit")}, [&world](Call& call) {
             bool ok = false;
             const QString text = call.query().queryItemValue(QStringLiteral("limit"));
             const qlonglong limit = text.toLongLong(&ok);
             // The limit is required: without it the text is empty, the conversion fails and the
             // answer is 400. A limit of 0 is valid and gives an empty list.
             if (!ok || limit < 0) return Reply::error(400, "limit is a whole number of 0 or more");
             Json rows = Json::array();
             for (auto it = world.callOrder.rbegin(); it != world.callOrder.rend(); ++it) {
               // Counts the rows gathered, not the calls looked at. With limit 2 and a
               // newest-first list whose second call concerns other people, the first and third
               // are returned.
               if (static_cast<qlonglong>(rows.size()) >= limit) break;
               const CallRecord& c = world.calls[*it];
               if (takesPartIn(c, call.device->userId)) rows.push_back(historyRow(c));
             }
             return Reply::json(200, rows);
           }});

  api.add(callRoute(QStringLiteral("invite"), Shape::object({req("user_ids", Shape::arrayOf(Shape::string()))}),
                    [&world, &hub](Call& call) {
                      std::optional<Reply> refusal;
                      CallRecord* c = groupCallOf(world, call, refusal);
                      if (!c) return *refusal;
                      const QString me = call.device->userId;
                      if (!c->hasParticipant(me)) return Reply::error(403, "only people in the call invite");
                      const Group& g = world.groups[*c->groupId];
                      // The names are all checked before anyone is rung, so one outsider refuses
                      // the request with nothing changed. People already in the call are passed
                      // over without an error.
                      std::vector<QString> invited;
                      for (const auto& id : call.json["user_ids"]) {
                        const QString userId = QString::fromStdString(id.get<std::string>());
                        if (!g.member(userId)) return Reply::error(400, "invitees are members of the group");
                        if (!c->hasParticipant(userId)) invited.push_back(userId);
                      }
                      for (const auto& userId : invited) {
                        // Clears an earlier invitation first, so a person has one entry at most;
                        // someone who had declined is back to "ringing", under the new inviter.
                        std::erase_if(c->invites, [&](const CallInvite& i) { return i.userId == userId; });
                        c->invites.push_back({userId, QStringLiteral("ringing"), me});
                        pushCallFrame(world, hub, userId, "group_call_started", callStarted(world, *c, g, true, me));
                      }
                      // Carries no more than the group id, so a client has to fetch the active
                      // call to see what changed.
                      tellGroup(world, hub, g, "group_call_updated", Json{{"group_id", g.id.toStdString()}});
                      return Reply::json(200, Json{{"status", "invited"}});
                    }));

  api.add(callRoute(QStringLiteral("join"), empty(), [&world, &hub](Call& call) {
    std::optional<Reply> refusal;
    CallRecord* c = groupCallOf(world, call, refusal);
    if (!c) return *refusal;
    const Device& device = *call.device;
    if (!isLiveKitCapable(world, device)) return Reply::error(409, "this device is not LiveKit-capable");
    // A participant joining from a second device is not added again, so the capacity counts
    // people. They get credentials even when the call is full.
    if (!c->hasParticipant(device.userId)) {
      if (c->participants.size() >= kGroupCallCapacity) return Reply::error(409, "the call is full");
      c->participants.push_back(device.userId);
    }
    // Joining settles the invitation; left in place it would turn into "no_answer" when the call
    // ends.
    std::erase_if(c->invites, [&](const CallInvite& i) { return i.userId == device.userId; });
    tellGroup(world, hub, world.groups[*c->groupId], "group_call_updated", Json{{"group_id", c->groupId->toStdString()}});
    return Reply::json(200, callStart(world, *c, device));
  }));

  api.add(callRoute(QStringLiteral("leave"), empty(), [&world, &hub](Call& call) {
    std::optional<Reply> refusal;
    CallRecord* c = groupCallOf(world, call, refusal);
    if (!c) return *refusal;
    const QString me = call.device->userId;
    if (!c->hasParticipant(me)) return Reply::error(409, "not in this call");
    // Takes the user out whichever of their devices asked, as the list holds users.
    std::erase(c->participants, me);
    const Group& g = world.groups[*c->groupId];
    // With A and B in the call, B's leaving answers "left" and A's after it answers "ended".
    // Invitations still ringing do not keep the call alive.
    if (c->participants.empty()) {
      endCall(*c, QStringLiteral("ended"));
      tellGroup(world, hub, g, "group_call_ended", Json{{"call_id", c->id.toStdString()}, {"group_id", g.id.toStdString()}});
      return Reply::json(200, Json{{"status", "ended"}});
    }
    tellGroup(world, hub, g, "group_call_updated", Json{{"group_id", g.id.toStdString()}});
    return Reply::json(200, Json{{"status", "left"}});
  }));

  api.add(callRoute(QStringLiteral("decline-group"), empty(), [&world, &hub](Call& call) {
    std::optional<Reply> refusal;
    CallRecord* c = groupCallOf(world, call, refusal);
    if (!c) return *refusal;
    const QString me = call.device->userId;
    // Replaces the member's own entry. One who was not rung can decline too and gets an entry,
    // with the starter as inviter.
    std::erase_if(c->invites, [&](const CallInvite& i) { return i.userId == me; });
    c->invites.push_back({me, QStringLiteral("declined"), c->callerId});
    tellGroup(world, hub, world.groups[*c->groupId], "group_call_updated", Json{{"group_id", c->groupId->toStdString()}});
    return Reply::json(200, Json{{"status", "declined"}});
  }));

  // The members in the call seal the media key for the asking device again.
  api.add(callRoute(QStringLiteral("request-e2ee"), empty(), [&world, &hub](Call& call) {
    std::optional<Reply> refusal;
    CallRecord* c = callOf(world, call, refusal);
    if (!c) return *refusal;
    const Device& device = *call.device;
    if (!c->hasParticipant(device.userId)) return Reply::error(403, "not in this call");
    if (!c->isLive()) return Reply::error(409, "the call has already ended");
    Json payload{{"call_id", c->id.toStdString()},
                 {"requester_user_id", device.userId.toStdString()},
                 {"user_id", device.userId.toStdString()},
                 {"device_id", device.id.toStdString()}};
    // The frame also serves direct calls despite its type; those carry no group_id.
    if (c->groupId) payload["group_id"] = c->groupId->toStdString();
    // The asker's other devices are told as well, since they may hold the key; the asking device
    // itself is left out.
    for (const auto& userId : c->participants) pushCallFrame(world, hub, userId, "group_call_e2ee_needed", payload, device.id);
    return Reply::json(200, Json{{"status", "requested"}});
  }));
}

// Does nothing unless the group has a live call. The user is told by a frame of their own because
// tellGroup reaches g.members(), which need not contain them any more.
void leaveGroupCall(World& world, WsHub& hub, const Group& g, const QString& userId) {
  CallRecord* c = liveGroupCall(world, g.id);
  if (!c) return;
  // Noted before the erase, since afterwards it could not be told. It separates a participant who
  // left the call empty, which ends it, from someone merely invited, whose going just updates it.
  // If they were neither, the group hears nothing.
  const bool wasIn = c->hasParticipant(userId);
  const auto invited = std::erase_if(c->invites, [&](const CallInvite& i) { return i.userId == userId; });
  std::erase(c->participants, userId);
  // Over for them: their devices leave its room and stop ringing.
  pushCallFrame(world, hub, userId, "group_call_ended",
                Json{{"call_id", c->id.toStdString()}, {"group_id", g.id.toStdString()}});
  if (wasIn && c->participants.empty()) {
    endCall(*c, QStringLiteral("ended"));
    tellGroup(world, hub, g, "group_call_ended", Json{{"call_id", c->id.toStdString()}, {"group_id", g.id.toStdString()}});
  } else if (wasIn || invited > 0) {
    tellGroup(world, hub, g, "group_call_updated", Json{{"group_id", g.id.toStdString()}});
  }
}

// Ends the live call, if there is one, without regard to who is in it. `g` must still hold its
// members at this point, because the frame goes to them; called after the list is emptied it would
// reach nobody.
void endGroupCall(World& world, WsHub& hub, const Group& g) {
  CallRecord* c = liveGroupCall(world, g.id);
  if (!c) return;
  endCall(*c, QStringLiteral("ended"));
  tellGroup(world, hub, g, "group_call_ended", Json{{"call_id", c->id.toStdString()}, {"group_id", g.id.toStdString()}});
}

}  // namespace testserver
