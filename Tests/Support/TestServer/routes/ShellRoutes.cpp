// What the application shell fetches: avatar pictures by hash, and the
// desktop update feed, which needs no device token.

#include "Router.h"
#include "Routes.h"
#include "World.h"

namespace testserver {

namespace {

Route hook(QByteArray method, QString pattern, Route::Body body, std::optional<Shape> shape,
           std::function<Reply(Call&)> handler) {
  return Route{std::move(method), std::move(pattern), Route::Auth::none, body, std::move(shape), {}, {},
               std::move(handler)};
}

}  // namespace

void addShellRoutes(Router& api, Services& s) {
  World& world = s.world;

  api.add({"GET", "users/avatars/{hash}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             const auto it = world.avatars.find(call.param(QStringLiteral("hash")));
             if (it == world.avatars.end()) return Reply::error(404, "no such avatar");
             return Reply::bytes(it->second, "image/png");
           }});

  api.add({"GET", "updates/desktop", Route::Auth::none, Route::Body::none, std::nullopt, {}, {},
           [&world](Call&) {
             if (!world.updateFeed) return Reply::error(404, "no update feed");
             return Reply::json(200, *world.updateFeed);
           }});
}

void addShellTestHooks(Router& hooks, Services& s) {
  World& world = s.world;

  // The picture served for a hash, stored as sent (any bytes).
  hooks.add(hook("PUT", "test/avatars/{hash}", Route::Body::raw, std::nullopt, [&world](Call& call) {
    world.avatars[call.param(QStringLiteral("hash"))] = call.body;
    return Reply::json(200, Json::object());
  }));

  // The record the update feed answers with.
  hooks.add(hook("PUT", "test/updates/desktop", Route::Body::json,
                 Shape::object({req("version", Shape::string()), opt("page", Shape::string())}),
                 [&world](Call& call) {
                   world.updateFeed = call.json;
                   return Reply::json(200, Json::object());
                 }));
}

}  // namespace testserver
