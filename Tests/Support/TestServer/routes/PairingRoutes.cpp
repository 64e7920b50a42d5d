// The pairing slot a new computer polls until the phone has answered. Tests
// fill slots through /test/pairing.

#include "Router.h"
#include "Routes.h"
#include "World.h"

namespace testserver {

void addPairingRoutes(Router& api, Services& s) {
  World& world = s.world;

  // The computer has no token yet: the poll must come without one.
  api.add({"GET", "devices/companion/pairing/{pairingId}", Route::Auth::none, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             const auto it = world.pairingSlots.find(call.param("pairingId"));
             if (it == world.pairingSlots.end()) return Reply::error(404, "not answered yet");
             return Reply::json(200, Json{{"sealed_b64", it->second.toStdString()}});
           }});
}

}  // namespace testserver
