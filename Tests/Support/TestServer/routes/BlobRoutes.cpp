// Raw blobs: encrypted attachments are uploaded as bytes and fetched back.

#include "Router.h"
#include "Routes.h"
#include "World.h"

namespace testserver {

// Stores an uploaded body under a newly issued id and returns the same bytes to a device that asks
// for that id. The world's blob map links the two routes and records no owner, so a recipient can
// fetch what the sender uploaded.
void addBlobRoutes(Router& api, Services& s) {
  World& world = s.world;

  api.add({"POST", "attachments", Route::Auth::device, Route::Body::raw, std::nullopt, "application/octet-stream", {},
           [&world](Call& call) {
             const QString id = world.newId("att");
             world.blobs[id] = call.body;
             return Reply::json(200, Json{{"id", id.toStdString()}});
           }});

  api.add({"GET", "attachments/{blobId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             const auto it = world.blobs.find(call.param("blobId"));
             if (it == world.blobs.end()) return Reply::error(404, "no such blob");
             return Reply::bytes(it->second);
           }});
}

}  // namespace testserver
