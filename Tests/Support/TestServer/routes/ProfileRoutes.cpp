// Profiles (the signed-in user's own and other users') and the user's sealed
// preferences blob, which all of a user's devices share.

#include "Router.h"
#include "Routes.h"
#include "Text.h"
#include "World.h"
#include "WsHub.h"

namespace testserver {

// Serves the caller's own profile, other users' profiles and one sealed blob per user, all
// straight from the World. The blob is keyed by user and not by device, so a store from one device
// replaces what the others read. After a store the user's other devices get a notice with an empty
// payload; to see the new contents a device has to fetch the blob.
void addProfileRoutes(Router& api, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;

  api.add({"GET", "auth/me", Route::Auth::device, Route::Body::none, std::nullopt, {}, {}, [&world](Call& call) {
             const User* u = world.user(call.device->userId);
             if (!u) return Reply::error(404, "no such user");
             Json me{{"user_id", u->id.toStdString()}, {"is_verified", u->isVerified}};
             // Unset fields are left out of the reply, not sent as null.
             if (u->displayName) me["display_name"] = u->displayName->toStdString();
             if (u->avatarHash) me["avatar_hash"] = u->avatarHash->toStdString();
             return Reply::json(200, me);
           }});

  // More than the client reads: it takes only the verified mark.
  api.add({"GET", "users/{userId}/profile", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             const User* u = world.user(call.param(QStringLiteral("userId")));
             if (!u) return Reply::error(404, "no such user");
             Json profile{{"user_id", u->id.toStdString()}, {"is_verified", u->isVerified}};
             if (u->displayName) profile["display_name"] = u->displayName->toStdString();
             // The handle appears only in this reply and avatar_hash only in the caller's own, so
             // the two are not interchangeable.
             if (u->handle) profile["handle"] = u->handle->toStdString();
             return Reply::json(200, profile);
           }});

  api.add({"GET", "users/me/sealed-prefs", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             const auto it = world.sealedPrefs.find(call.device->userId);
             // The ordinary answer until the user's first store, not a sign of lost data.
             if (it == world.sealedPrefs.end()) return Reply::error(404, "no sealed preferences yet");
             return Reply::json(200, Json{{"nonce", it->second.nonce.toStdString()},
                                          {"ciphertext", it->second.ciphertext.toStdString()},
                                          {"updated_at", it->second.updatedAt.toStdString()}});
           }});

  // Each store replaces the blob whole; the user's other devices hear of it.
  api.add({"PUT", "users/me/sealed-prefs", Route::Auth::device, Route::Body::json,
           Shape::object({req("nonce", Shape::string()), req("ciphertext", Shape::string())}), {}, {},
           [&world, &hub](Call& call) {
             const std::string nonce = call.json["nonce"].get<std::string>();
             const std::string ciphertext = call.json["ciphertext"].get<std::string>();
             // Both are checked before the write, so a refused request leaves the earlier blob in
             // place. Only the encoding is examined; the contents are passed on unread.
             if (!isPaddedBase64(nonce) || !isPaddedBase64(ciphertext))
               return Reply::error(400, "nonce and ciphertext are standard base64 with padding");
             const QString userId = call.device->userId;
             // All three fields change together, so a nonce is never paired with an older
             // ciphertext. The time is the server's own.
             world.sealedPrefs[userId] =
                 SealedPrefs{QString::fromStdString(nonce), QString::fromStdString(ciphertext), World::timestamp()};
             // Runs after the store, so a device that fetches on the notice finds the new blob.
             // The storing device is skipped, as it already holds the contents.
             for (Device* d : world.devicesOf(userId)) {
               if (d->id != call.device->id)
                 hub.push(d->id, Json{{"type", "sealed_prefs_updated"}, {"payload", Json::object()}});
             }
             return Reply::noContent();
           }});
}

}  // namespace testserver
