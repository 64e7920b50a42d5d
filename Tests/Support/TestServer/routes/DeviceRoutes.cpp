// Device registry: key registration (refusing keys that are not base64 and a
// signed prekey whose signature does not verify), one-time prekeys, users'
// device bundles, the account's signed-in devices and unlinking (which tells
// the unlinked device before closing its socket).

#include "Router.h"
#include "Routes.h"
#include "Text.h"
#include "World.h"
#include "WsHub.h"

#include <openssl/evp.h>

#include <algorithm>

namespace testserver {

namespace {

// Below this many one-time prekeys the server advises a refill.
constexpr std::size_t kRefillBelow = 10;

// Shared by registration and the top-up route, so both take one-time prekeys in the same form.
Shape otkShape() { return Shape::object({req("prekey_id", Shape::integer()), req("prekey_pub", Shape::string())}); }

// Merges `list` into the stock by prekey_id. A known id keeps its place and gets the new key, and
// a new id goes to the end: stock 5, 6 with list 6, 7 becomes 5, 6, 7 with the key of 6 updated.
// With `replace` the stock is emptied first, so an empty list then leaves none. The order matters
// because bundle() hands out from the front.
void storePrekeys(DeviceKeys& keys, const Json& list, bool replace) {
  if (replace) keys.oneTimePrekeys.clear();
  for (const auto& otk : list) {
    const auto id = otk["prekey_id"].get<std::int64_t>();
    const auto pub = QString::fromStdString(otk["prekey_pub"].get<std::string>());
    auto& stock = keys.oneTimePrekeys;
    // The search runs against the growing stock, so an id repeated within one list is stored once,
    // with its last key.
    const auto same = std::find_if(stock.begin(), stock.end(), [id](const auto& p) { return p.first == id; });
    if (same != stock.end()) {
      same->second = pub;
    } else {
      stock.emplace_back(id, pub);
    }
  }
}

// A key text as the server takes it: standard padded base64, not empty.
std::optional<QByteArray> keyBytes(const Json& text) {
  const std::string value = text.get<std::string>();
  // The text has to be checked before decoding: by default QByteArray::fromBase64 skips invalid
  // characters instead of failing, so a damaged key would turn into other bytes unnoticed.
  if (value.empty() || !isPaddedBase64(value)) return std::nullopt;
  return QByteArray::fromBase64(QByteArray::fromStdString(value));
}

// Whether `signature` is the Ed25519 signature of `message` by `publicKey`
// (32 raw bytes), checked with OpenSSL as any server would.
bool verifiesEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
  // Must come first, since the calls below pass 32 and 64 as fixed lengths and would read past the
  // end of a shorter buffer. A 31-byte key is thus simply a failed verification.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
  if (!key) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so OpenSSL wants a null digest and the whole message in one
  // call. Results are compared with 1 because errors may be 0 or negative, and the chain stops
  // early if the context could not be allocated.
  const bool ok = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                                   reinterpret_cast<const unsigned char*>(message.constData()),
                                   std::size_t(message.size())) == 1;
  // Reached on success and failure alike. EVP_MD_CTX_free accepts null, so a failed allocation
  // needs no branch.
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return ok;
}

// What the server refuses in one-time prekeys: a key text that is not base64.
std::optional<std::string> prekeysProblem(const Json& list) {
  // Stops at the first bad key, and an empty list passes. Callers run this before storePrekeys, so
  // one bad key in the middle of a list leaves the stock as it was.
  for (const auto& otk : list)
    if (!keyBytes(otk["prekey_pub"])) return "prekey_pub is not base64";
  return std::nullopt;
}

// What the server refuses in a registration: key texts that are not base64,
// and a signed prekey whose signature by the identity key does not verify.
std::optional<std::string> registrationProblem(const Json& b) {
  // The three optionals may be dereferenced only after the checks below, which also fix which
  // problem is named when several texts are bad: identity key, then prekey, then signature.
  const auto identity = keyBytes(b["identity_key_pub"]);
  const auto prekey = keyBytes(b["signed_prekey_pub"]);
  const auto signature = keyBytes(b["signed_prekey_sig"]);
  if (!identity) return "identity_key_pub is not base64";
  if (!prekey) return "signed_prekey_pub is not base64";
  if (!signature) return "signed_prekey_sig is not base64";
  // The signed message is the decoded prekey bytes, not their base64 text.
  if (!verifiesEd25519(*identity, *prekey, *signature))
    return "signed_prekey_sig does not verify with identity_key_pub";
  // One-time prekeys carry no signature here, so only their encoding is checked.
  return prekeysProblem(b["one_time_prekeys"]);
}

Json prekeyStatus(const DeviceKeys& keys) {
  Json status{{"available_one_time_prekeys", keys.oneTimePrekeys.size()}};
  // The field is present only when a refill is due: 9 prekeys left give true, while at 10 it is
  // absent rather than false.
  if (keys.oneTimePrekeys.size() < kRefillBelow) status["refill_recommended"] = true;
  return status;
}

// Requires `device.keys` to be set, as it is dereferenced unchecked. The device is not const
// because handing out a prekey takes it from the stock.
Json bundle(Device& device, bool handOutPrekey) {
  const DeviceKeys& keys = *device.keys;
  Json b{
      {"device_id", device.id.toStdString()},
      {"identity_key_pub", keys.identityKeyPub.toStdString()},
      {"signed_prekey_pub", keys.signedPrekeyPub.toStdString()},
      {"signed_prekey_sig", keys.signedPrekeySig.toStdString()},
      {"signed_prekey_id", keys.signedPrekeyId},
      {"protocol", keys.protocol},
  };
  if (device.kind) b["kind"] = device.kind->toStdString();
  if (device.label) b["label"] = device.label->toStdString();
  // With an empty stock the bundle is still returned, just without the two one-time fields.
  if (handOutPrekey && !device.keys->oneTimePrekeys.empty()) {
    // The pair is copied, since a reference would not survive the erase on the next line. Taking
    // the front and erasing it means each stored entry is given out once, in stock order: 5, 6
    // yields 5, then 6, then none.
    const auto [id, pub] = device.keys->oneTimePrekeys.front();
    device.keys->oneTimePrekeys.erase(device.keys->oneTimePrekeys.begin());
    b["one_time_prekey_id"] = id;
    b["one_time_prekey_pub"] = pub.toStdString();
  }
  return b;
}

// The view of a device for its own account: it carries no key material, and kind, label and
// linked_at appear only when set.
Json listEntry(const Device& device) {
  Json d{{"id", device.id.toStdString()},
         {"is_companion", device.isCompanion},
         {"created_at", device.createdAt.toStdString()},
         {"last_active_at", device.lastActiveAt.toStdString()}};
  if (device.kind) d["kind"] = device.kind->toStdString();
  if (device.label) d["label"] = device.label->toStdString();
  if (device.linkedAt) d["linked_at"] = device.linkedAt->toStdString();
  return d;
}

}  // namespace

void addDeviceRoutes(Router& api, Services& s) {
  World& world = s.world;

  api.add({"POST", "devices/keys", Route::Auth::device, Route::Body::json,
            Shape::object({
                req("identity_key_pub", Shape::string()),
                req("signed_prekey_pub", Shape::string()),
                req("signed_prekey_sig", Shape::string()),
                req("signed_prekey_id", Shape::integer()),
                req("kind", Shape::string()),
                opt("label", Shape::string()),
                req("one_time_prekeys", Shape::arrayOf(otkShape())),
                req("protocol", Shape::integer()),
            }),
            {}, {}, [](Call& call) {
              Device& device = *call.device;
              const Json& b = call.json;
              // Everything is validated before the device is touched, so a refused registration
              // leaves its earlier keys in force.
              if (const auto problem = registrationProblem(b)) return Reply::error(400, *problem);
              // Starts from the existing keys so that one-time prekeys not yet handed out survive
              // a repeated registration. The identity and signed prekey fields are all overwritten
              // below.
              DeviceKeys keys = device.keys ? *device.keys : DeviceKeys{};
              keys.identityKeyPub = QString::fromStdString(b["identity_key_pub"].get<std::string>());
              keys.signedPrekeyPub = QString::fromStdString(b["signed_prekey_pub"].get<std::string>());
              keys.signedPrekeySig = QString::fromStdString(b["signed_prekey_sig"].get<std::string>());
              keys.signedPrekeyId = b["signed_prekey_id"].get<std::int64_t>();
              keys.protocol = b["protocol"].get<std::int64_t>();
              storePrekeys(keys, b["one_time_prekeys"], false);
              device.keys = std::move(keys);
              device.kind = QString::fromStdString(b["kind"].get<std::string>());
              // An omitted label keeps the earlier one, whereas `kind` is required and replaced
              // each time.
              if (b.contains("label")) device.label = QString::fromStdString(b["label"].get<std::string>());
              // The same signed-in device keeps its id on every registration.
              return Reply::json(200, Json{{"device_id", device.id.toStdString()}});
            }});

  api.add({"GET", "devices/keys/status", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [](Call& call) {
             if (!call.device->keys) return Reply::error(404, "device not registered");
             return Reply::json(200, prekeyStatus(*call.device->keys));
           }});

  api.add({"POST", "devices/keys/prekeys", Route::Auth::device, Route::Body::json,
           Shape::object({req("replace_existing", Shape::boolean()),
                          req("one_time_prekeys", Shape::arrayOf(otkShape()))}),
           {}, {}, [](Call& call) {
             if (!call.device->keys) return Reply::error(404, "device not registered");
             // Checked ahead of storing, which matters most with replace_existing: the old stock
             // must not be cleared for a list that is then refused.
             if (const auto problem = prekeysProblem(call.json["one_time_prekeys"])) return Reply::error(400, *problem);
             storePrekeys(*call.device->keys, call.json["one_time_prekeys"],
                          call.json["replace_existing"].get<bool>());
             // Counted after the change, so the reply already includes the keys just stored.
             return Reply::json(200, prekeyStatus(*call.device->keys));
           }});

  api.add({"GET", "devices", Route::Auth::device, Route::Body::none, std::nullopt, {}, {}, [&world](Call& call) {
             Json list = Json::array();
             // Lists the account's devices whether or not they have registered keys, unlike
             // users/{userId}/devices below.
             for (Device* d : world.devicesOf(call.device->userId)) list.push_back(listEntry(*d));
             return Reply::json(200, Json{{"devices", list}});
           }});

  api.add({"DELETE", "devices/{deviceId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, &s](Call& call) {
             Device* target = world.device(call.param("deviceId"));
             // A device of another user gets the same 404 as an unknown id, so the reply does not
             // reveal that it exists. The caller's own device is accepted as a target.
             if (!target || target->userId != call.device->userId) return Reply::error(404, "no such device");
             // Copied because the steps below still need the id while the device itself is being
             // removed.
             const QString id = target->id;
             // The unlinked device hears why before its socket closes, as
             // from the real server.
             s.hub.push(id, Json{{"type", "session_revoked"}, {"payload", Json::object()}});
             s.hub.drop(id, 4403);
             world.removeDevice(id);
             return Reply::noContent();
           }});

  api.add({"GET", "users/{userId}/devices", Route::Auth::device, Route::Body::none, std::nullopt, {},
           {QStringLiteral("include_one_time_prekeys")}, [&world](Call& call) {
             const QString userId = call.param("userId");
             if (!world.user(userId)) return Reply::error(404, "no such user");
             const QString flag = call.query().queryItemValue(QStringLiteral("include_one_time_prekeys"));
             // A missing and an empty parameter both read as empty and count as yes. The match is
             // case-sensitive, so "True" gets a 400.
             if (!flag.isEmpty() && flag != QLatin1String("true") && flag != QLatin1String("false"))
               return Reply::error(400, "include_one_time_prekeys is true or false");
             // One-time prekeys are handed out (and used up) unless refused.
             const bool handOut = flag != QLatin1String("false");
             Json list = Json::array();
             for (Device* d : world.devicesOf(userId)) {
               // Devices without keys are skipped, which bundle() depends on. Unless the flag is
               // false, this GET changes state: every call uses up one prekey from each listed
               // device that has any. A user with no registered devices gets an empty list, not a
               // 404.
               if (d->keys) list.push_back(bundle(*d, handOut));
             }
             return Reply::json(200, Json{{"devices", list}});
           }});
}

}  // namespace testserver
