// The live signals between users: read marks (over the socket or HTTP),
// reactions, deletions for everyone, typing, activity and presence. Each
// client frame is relayed to the other user's devices and, where a client
// relies on it, to the sender's own other devices, naming the chat.

#include "Router.h"
#include "Routes.h"
#include "World.h"
#include "WsHub.h"

#include <map>
#include <memory>
#include <optional>

namespace testserver {

namespace {

// Relays short-lived signals between users and keeps track of who is online. Client frames and the
// HTTP read route lead to shared helpers that build one frame and push it to the devices of a user
// or of a group's members. Presence is the only state kept here: connection events and activity
// frames feed one book, which announces a user's change to the other connected users and answers
// snapshot requests. Frames that fail a handler's own check are dropped silently, while the HTTP
// route answers 400.
QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

// Lets a caller branch on which optional key was sent.
std::optional<QString> textAt(const Json& payload, const char* key) {
  if (!payload.contains(key)) return std::nullopt;
  return text(payload[key]);
}

Json frame(const char* type, Json payload) { return Json{{"type", type}, {"payload", std::move(payload)}}; }

// The push result is ignored and nothing goes into the device's pending queue, unlike message
// copies.
void pushToUser(World& world, WsHub& hub, const QString& userId, const Json& f, const QString& except = {}) {
  for (Device* d : world.devicesOf(userId)) {
    if (d->id != except) hub.push(d->id, f);
  }
}

// The actor may be among the members, so `except` leaves out just the acting device while the
// actor's other devices get the frame. An unknown group is passed over silently.
void pushToGroup(World& world, WsHub& hub, const QString& groupId, const Json& f, const QString& except) {
  const auto it = world.groups.find(groupId);
  if (it == world.groups.end()) return;
  for (const auto& m : it->second.members()) pushToUser(world, hub, m.userId, f, except);
}

// Exactly one of the chat keys names the chat.
bool namesOneChat(const Json& payload) { return payload.contains("peer_user_id") != payload.contains("group_id"); }

// Who is online: a user with an open socket whose device is active.
class PresenceBook {
 public:
  PresenceBook(World& world, WsHub& hub) : world_(world), hub_(hub) {}

  void opened(const QString& deviceId, bool idle) {
    // Counts sockets, since a device may have more than one open. The newest socket's idle flag
    // replaces the device's earlier state.
    ++sockets_[deviceId];
    active_[deviceId] = !idle;
    changed(deviceId);
  }
  void closed(const QString& deviceId) {
    // With two sockets open, the first close leaves 1 and the device keeps its state; the second
    // reaches 0 and drops both entries. That has to happen before changed(), which works out the
    // online state from what remains.
    if (--sockets_[deviceId] <= 0) {
      sockets_.erase(deviceId);
      active_.erase(deviceId);
    }
    changed(deviceId);
  }
  void activity(const QString& deviceId, bool active) {
    // Going idle can take a user offline while the socket stays open, if no other device of theirs
    // is active.
    active_[deviceId] = active;
    changed(deviceId);
  }

  Json entry(const QString& userId) const {
    Json e{{"online", isOnline(userId)}};
    // The time stays after the user returns, so it can accompany "online": true. It is absent for
    // a user who has not yet gone offline.
    if (const auto it = lastSeen_.find(userId); it != lastSeen_.end()) e["last_seen_at"] = it->second.toStdString();
    return e;
  }

 private:
  bool isOnline(const QString& userId) const {
    // One active device is enough: an idle phone beside an active desktop still means online.
    for (Device* d : world_.devicesOf(userId)) {
      const auto it = active_.find(d->id);
      if (it != active_.end() && it->second) return true;
    }
    return false;
  }

  // Tells every other user's devices when the device's user came or went.
  void changed(const QString& deviceId) {
    const Device* device = world_.device(deviceId);
    if (!device) return;
    const QString userId = device->userId;
    const bool online = isOnline(userId);
    // Only a change is announced. A missing entry starts as false, so a first connection that is
    // idle says nothing, an active one announces the user, and a second active device adds no
    // further notice.
    if (known_[userId] == online) return;
    known_[userId] = online;
    // Stored before the payload is built, so the notice and later snapshots give the same time.
    if (!online) lastSeen_[userId] = World::timestamp();
    Json payload{{"user_id", userId.toStdString()}, {"online", online}};
    if (!online) payload["last_seen_at"] = lastSeen_[userId].toStdString();
    // Walks devices with an open socket, idle ones included, once each however many sockets they
    // have.
    for (const auto& [id, count] : sockets_) {
      const Device* other = world_.device(id);
      if (other && other->userId != userId) hub_.push(id, frame("presence_changed", payload));
    }
  }

  // Both are references, so the world and the hub must outlive the book.
  World& world_;
  WsHub& hub_;
  // This map and active_ are keyed by device id; known_ and lastSeen_ are keyed by user id and
  // outlast the connections.
  std::map<QString, int> sockets_;
  std::map<QString, bool> active_;
  // The state last announced for each user, against which changed() compares.
  std::map<QString, bool> known_;
  std::map<QString, QString> lastSeen_;
};

// A read mark by `reader`: the peer learns its messages were read, the
// reader's other devices that the chat was read.
void readMark(World& world, WsHub& hub, const Device& reader, const Json& payload) {
  if (const auto peer = textAt(payload, "peer_user_id")) {
    // Carries no message id, so the notice covers the chat as a whole.
    pushToUser(world, hub, *peer, frame("messages_read", Json{{"reader_id", reader.userId.toStdString()}}));
    pushToUser(world, hub, reader.userId, frame("thread_read", Json{{"peer_user_id", peer->toStdString()}}), reader.id);
  } else if (const auto group = textAt(payload, "group_id")) {
    // In a group only the reader's own other devices hear of it; the members get no read notice.
    pushToUser(world, hub, reader.userId, frame("thread_read", Json{{"group_id", group->toStdString()}}), reader.id);
  }
}

// A reaction or deletion by `actor`: the other side gets the event as is, the
// actor's other devices get it with the chat's peer named.
void relayToChat(World& world, WsHub& hub, const Device& actor, const char* type, Json event, const Json& payload) {
  // The actor comes from the device, not from the payload. `event` is a by-value copy, so the
  // additions stay local.
  event["actor_user_id"] = actor.userId.toStdString();
  if (const auto group = textAt(payload, "group_id")) {
    event["group_id"] = group->toStdString();
    pushToGroup(world, hub, *group, frame(type, event), actor.id);
    return;
  }
  // The key must be present here: callers either check namesOneChat first or use a shape that
  // requires peer_user_id.
  const QString peer = text(payload["peer_user_id"]);
  pushToUser(world, hub, peer, frame(type, event));
  // Added only after the peer's push. When A reacts in a chat with B, B's frame names just the
  // actor A, which is B's name for the chat; A's other devices also need the peer B to find it.
  event["peer_user_id"] = peer.toStdString();
  pushToUser(world, hub, actor.userId, frame(type, event), actor.id);
}

// Both keys are optional here, so neither or both can get past the shape; handlers using it have
// to call namesOneChat themselves.
Shape chatShape() { return Shape::object({opt("peer_user_id", Shape::string()), opt("group_id", Shape::string())}); }

}  // namespace

void addSignalRoutes(Router& api, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;
  // Shared by the three handlers below, whose captures keep it alive after this function returns.
  auto presence = std::make_shared<PresenceBook>(world, hub);

  hub.onConnection([presence](const QString& deviceId, bool open, bool idle) {
    if (open)
      presence->opened(deviceId, idle);
    else
      presence->closed(deviceId);
  });

  hub.onFrame("activity", Shape::object({req("active", Shape::boolean())}),
              [presence](Device& device, const Json& payload) {
                presence->activity(device.id, payload["active"].get<bool>());
              });

  hub.onFrame("presence_request", Shape::object({req("user_ids", Shape::arrayOf(Shape::string()))}),
              [&world, &hub, presence](Device& device, const Json& payload) {
                Json map = Json::object();
                for (const auto& id : payload["user_ids"]) {
                  // Unknown ids are left out of the map, not reported as offline.
                  if (world.user(text(id))) map[id.get<std::string>()] = presence->entry(text(id));
                }
                hub.push(device.id, frame("presence_snapshot", Json{{"presence", map}}));
              });

  hub.onFrame("mark_read", chatShape(), [&world, &hub](Device& device, const Json& payload) {
    if (namesOneChat(payload)) readMark(world, hub, device, payload);
  });

  api.add({"POST",
           "messages/read",
           Route::Auth::device,
           Route::Body::json,
           chatShape(),
           {},
           {},
           [&world, &hub](Call& call) {
             if (!namesOneChat(call.json)) return Reply::error(400, "name either peer_user_id or group_id");
             readMark(world, hub, *call.device, call.json);
             return Reply::noContent();
           }});

  hub.onFrame("message_reaction",
              Shape::object({req("message_id", Shape::string()), req("emoji", Shape::nullable(Shape::string())),
                             opt("peer_user_id", Shape::string()), opt("group_id", Shape::string())}),
              [&world, &hub](Device& device, const Json& payload) {
                if (!namesOneChat(payload)) return;
                // The emoji may be null and is passed on as it came.
                relayToChat(world, hub, device, "message_reaction",
                            Json{{"message_id", payload["message_id"]}, {"emoji", payload["emoji"]}}, payload);
              });

  hub.onFrame(
      "message_revoke", Shape::object({req("peer_user_id", Shape::string()), req("message_id", Shape::string())}),
      [&world, &hub](Device& device, const Json& payload) {
        relayToChat(world, hub, device, "message_revoked", Json{{"message_id", payload["message_id"]}}, payload);
      });

  hub.onFrame("typing_signal", Shape::object({req("peer_user_id", Shape::string()), req("kind", Shape::string())}),
              [&world, &hub](Device& device, const Json& payload) {
                const std::string kind = payload["kind"];
                // Any other kind is dropped without an answer.
                if (kind != "text" && kind != "clear") return;
                // Goes to the peer alone; the sender's other devices are not told.
                pushToUser(
                    world, hub, text(payload["peer_user_id"]),
                    frame("typing_update", Json{{"actor_user_id", device.userId.toStdString()}, {"kind", kind}}));
              });
}

}  // namespace testserver
