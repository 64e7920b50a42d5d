// Test-only hooks for the live engine: offer pending messages again over the
// socket, put an acknowledged message back in the queue (an acknowledgement
// lost on the way), count a device's pending messages, and revoke a device's
// session.

#include "HookSupport.h"
#include "Router.h"
#include "Routes.h"
#include "World.h"
#include "WsHub.h"

#include <algorithm>

namespace testserver {

void addEngineTestHooks(Router& hooks, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;

  // Pushes every message still pending for the device as new_message, so each
  // is offered both ways (live and by the next drain).
  hooks.add(
      hook("POST", "test/ws/reoffer", Shape::object({req("device_id", Shape::string())}), [&world, &hub](Call& call) {
        Device* device = world.device(hookText(call.json["device_id"]));
        if (!device) return Reply::error(404, "no such device");
        int offered = 0;
        for (const auto& m : device->pending) {
          hub.push(device->id, Json{{"type", "new_message"}, {"payload", m}});
          ++offered;
        }
        return Reply::json(200, Json{{"offered", offered}});
      }));

  // Queues an acknowledged message for the device again, and unless "push" is
  // false offers it live as well.
  hooks.add(hook("POST", "test/pending/requeue",
                 Shape::object({req("device_id", Shape::string()), req("message_id", Shape::string()),
                                opt("push", Shape::boolean())}),
                 [&world, &hub](Call& call) {
                   Device* device = world.device(hookText(call.json["device_id"]));
                   if (!device) return Reply::error(404, "no such device");
                   const std::string id = call.json["message_id"].get<std::string>();
                   const auto it = std::find_if(device->acknowledged.begin(), device->acknowledged.end(),
                                                [&](const Json& m) { return m["message_id"] == id; });
                   if (it == device->acknowledged.end()) return Reply::error(404, "not acknowledged by that device");
                   device->pending.push_back(*it);
                   if (call.json.value("push", true))
                     hub.push(device->id, Json{{"type", "new_message"}, {"payload", *it}});
                   return Reply::json(200, Json::object());
                 }));

  // How many messages still wait for the device, without the messages
  // themselves: a benchmark waits for a backlog of tens of thousands to be
  // acknowledged, where fetching the list on every check would cost more
  // than the acknowledgements.
  hooks.add(hook("POST", "test/pending/count", Shape::object({req("device_id", Shape::string())}), [&world](Call& call) {
    Device* device = world.device(hookText(call.json["device_id"]));
    if (!device) return Reply::error(404, "no such device");
    return Reply::json(200, Json{{"count", device->pending.size()}});
  }));

  // Ends a device's session as the phone's device list would: the device is
  // told with session_revoked, forgotten, and its sockets are closed.
  hooks.add(hook("POST", "test/sessions/revoke", Shape::object({req("device_id", Shape::string())}),
                 [&world, &hub](Call& call) {
                   const QString id = hookText(call.json["device_id"]);
                   if (!world.device(id)) return Reply::error(404, "no such device");
                   hub.push(id, Json{{"type", "session_revoked"}, {"payload", Json::object()}});
                   world.removeDevice(id);
                   hub.drop(id, 1008);
                   return Reply::json(200, Json::object());
                 }));
}

}  // namespace testserver
