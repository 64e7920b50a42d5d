// One-to-one relay: sends with one copy per device, the per-device pending
// queues, live pushes as new_message frames, and acknowledgements over HTTP or
// the socket.

#include "Blocking.h"
#include "Router.h"
#include "Routes.h"
#include "World.h"
#include "WsHub.h"

#include <algorithm>
#include <set>

namespace testserver {

namespace {

// Takes a message as one ciphertext per target device, puts each copy in that device's pending
// queue and also pushes it live. A copy leaves the queue only when its device acknowledges it; the
// HTTP route and the socket frame both end in the same function for that. The first
// acknowledgement from the recipient's side is reported to the sender's devices. A send has to
// name exactly the devices the server expects, in two lists: the recipient's and the sender's own
// others.
Shape copyShape() {
  return Shape::object({req("device_id", Shape::string()), req("ciphertext", Shape::string()),
                        req("signal_message_type", Shape::integer())});
}

// The device ids of a copy list; nothing when one repeats or a type is not 1
// (session-opening) or 2 (ordinary).
std::optional<std::set<QString>> copyTargets(const Json& copies) {
  // An empty list gives an empty set, which is valid for a user with no other devices; nullopt is
  // kept for a bad list.
  std::set<QString> ids;
  for (const auto& copy : copies) {
    const auto type = copy["signal_message_type"].get<std::int64_t>();
    if (type != 1 && type != 2) return std::nullopt;
    // insert reports false for an id already present. Without this test the set would hide the
    // repeat from the later comparison and the device would be sent two copies.
    if (!ids.insert(QString::fromStdString(copy["device_id"].get<std::string>())).second) return std::nullopt;
  }
  return ids;
}

// The devices a send must address: the user's devices that speak protocol 2
// or later, except the sending device.
std::set<QString> expectedTargets(World& world, const QString& userId, const QString& sendingDevice) {
  std::set<QString> ids;
  for (Device* d : world.devicesOf(userId)) {
    // If the sender has A1 (sending), A2 (capable) and A3 (not capable), the result is {A2}. For a
    // recipient other than the sender, the second test excludes nothing.
    if (d->isCapable() && d->id != sendingDevice) ids.insert(d->id);
  }
  return ids;
}

// Removes the device's copy. The first acknowledgement by a recipient (not
// one of the sender's own devices) tells the sender's devices it arrived.
void acknowledge(World& world, WsHub& hub, Device& device, const QString& messageId) {
  auto& queue = device.pending;
  const auto it = std::find_if(queue.begin(), queue.end(), [&](const Json& m) {
    return QString::fromStdString(m["message_id"].get<std::string>()) == messageId;
  });
  // A repeated or unknown acknowledgement ends here, before anything is changed or announced.
  if (it == queue.end()) return;
  // A copy, because erase invalidates the iterator and the entry is still needed below.
  const Json entry = *it;
  queue.erase(it);
  device.acknowledged.push_back(entry);
  const QString sender = QString::fromStdString(entry["sender_id"].get<std::string>());
  // The insert must stay last: it marks the message as delivered, and an acknowledgement by the
  // sender's own device would otherwise use up the one notice. With two recipient devices, the
  // first inserts the id and goes on; the second finds it there and returns.
  if (entry.contains("group_id") || sender == device.userId || !world.delivered.insert(messageId).second) return;
  for (Device* d : world.devicesOf(sender))
    hub.push(d->id, Json{{"type", "message_delivered"}, {"payload", {{"message_id", messageId.toStdString()}}}});
}

}  // namespace

void addRelayRoutes(Router& api, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;

  api.add({"POST", "messages/send", Route::Auth::device, Route::Body::json,
           Shape::object({
               req("recipient_id", Shape::string()),
               req("client_message_id", Shape::string()),
               req("device_copies", Shape::arrayOf(copyShape())),
               req("self_copies", Shape::arrayOf(copyShape())),
               opt("content_type", Shape::string()),
               // A message is never sent with "silent": false.
               opt("silent", Shape::literal(true)),
           }),
           {}, {}, [&world, &hub](Call& call) {
             Device& sender = *call.device;
             const Json& b = call.json;
             // A reference, so the decrement reaches the stored count. With 2 left, the next two
             // sends get 429 and the third goes through, whatever their contents.
             if (auto& left = world.throttled[sender.userId]; left > 0) {
               --left;
               return Reply::error(429, "rate_limited");
             }
             const QString recipientId = QString::fromStdString(b["recipient_id"].get<std::string>());
             if (!world.user(recipientId)) return Reply::error(404, "Пользователь не найден");
             if (hasBlocked(world, recipientId, sender.userId))
               return Reply::error(403, "Вы не можете писать этому пользователю");

             const auto deviceCopies = copyTargets(b["device_copies"]);
             const auto selfCopies = copyTargets(b["self_copies"]);
             if (!deviceCopies || !selfCopies) return Reply::error(400, "repeated device or unknown message type");
             // A message to oneself goes to the own other devices only.
             const auto wantRecipient = recipientId == sender.userId
                                            ? std::set<QString>{}
                                            : expectedTargets(world, recipientId, sender.id);
             const auto wantSelf = expectedTargets(world, sender.userId, sender.id);
             // The sets must be equal, so a missing device is refused just like an extra one:
             // copies for B1 alone fail when the recipient has B1 and B2. Nothing is queued yet,
             // so a refusal leaves no partial delivery. The loop below relies on this check when
             // it uses target without a null test.
             if (*deviceCopies != wantRecipient || *selfCopies != wantSelf)
               return Reply::error(409, "device_mismatch");

             // One id and one time serve all copies, so acknowledgements from different devices
             // refer to the same message.
             const QString messageId = world.newId("m");
             const QString sentAt = World::timestamp();
             const User* senderUser = world.user(sender.userId);
             bool queued = false;
             for (const char* list : {"device_copies", "self_copies"}) {
               for (const auto& copy : b[list]) {
                 Device* target = world.device(QString::fromStdString(copy["device_id"].get<std::string>()));
                 Json pending{
                     {"message_id", messageId.toStdString()},
                     {"sender_id", sender.userId.toStdString()},
                     {"ciphertext", copy["ciphertext"]},
                     {"signal_message_type", copy["signal_message_type"]},
                     {"sent_at", sentAt.toStdString()},
                     {"sender_device_id", sender.id.toStdString()},
                     {"recipient_device_id", target->id.toStdString()},
                 };
                 if (senderUser && senderUser->displayName)
                   pending["sender_display_name"] = senderUser->displayName->toStdString();
                 if (senderUser && senderUser->avatarHash)
                   pending["sender_avatar_hash"] = senderUser->avatarHash->toStdString();
                 // Queued whatever the push returns, so the copy can still be fetched until it is
                 // acknowledged. Queue and frame hold the same JSON.
                 target->pending.push_back(pending);
                 // One copy whose push returns 0 is enough to set queued, even if it was meant for
                 // another device of the sender.
                 if (hub.push(target->id, Json{{"type", "new_message"}, {"payload", pending}}) == 0) queued = true;
               }
             }
             return Reply::json(200, Json{{"message_id", messageId.toStdString()}, {"queued", queued}});
           }});

  api.add({"GET", "messages/pending", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [](Call& call) {
             Json list = Json::array();
             // Reading does not empty the queue: the same entries come back until each is
             // acknowledged.
             for (const auto& m : call.device->pending) list.push_back(m);
             return Reply::json(200, list);
           }});

  // Acknowledging twice, or a message that is gone, is harmless.
  api.add({"POST", "messages/{messageId}/ack", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, &hub](Call& call) {
             acknowledge(world, hub, *call.device, call.param("messageId"));
             return Reply::noContent();
           }});

  hub.onFrame("ack", Shape::object({req("message_id", Shape::string())}),
              [&world, &hub](Device& device, const Json& payload) {
                acknowledge(world, hub, device, QString::fromStdString(payload["message_id"].get<std::string>()));
              });
  // Accepts the frame and does nothing with it.
  hub.onFrame("pong", Shape::object({}), [](Device&, const Json&) {});
}

}  // namespace testserver
