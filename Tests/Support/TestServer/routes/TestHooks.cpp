// Test-only hooks under /test/: accounts and devices, data the phone would
// have stored (backups, pairing answers), injected faults, socket control and
// the records of everything clients sent.

#include "Faults.h"
#include "Recorder.h"
#include "HookSupport.h"
#include "Router.h"
#include "Routes.h"
#include "World.h"
#include "WsHub.h"

namespace testserver {

void addTestHooks(Router& hooks, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;

  // An account. Its id is chosen when none is given.
  hooks.add(hook("POST", "test/users",
                 Shape::object({opt("user_id", Shape::string()), opt("display_name", Shape::string()),
                                opt("avatar_hash", Shape::string())}),
                 [&world](Call& call) {
                   const User& user = world.addUser(hookOptText(call.json, "user_id"), hookOptText(call.json, "display_name"),
                                                    hookOptText(call.json, "avatar_hash"));
                   return Reply::json(200, Json{{"user_id", user.id.toStdString()}});
                 }));

  // A signed-in device of an account with its token (a companion, such as
  // this computer, unless said otherwise).
  hooks.add(hook("POST", "test/devices",
                 Shape::object({req("user_id", Shape::string()), opt("is_companion", Shape::boolean()),
                                opt("kind", Shape::string()), opt("label", Shape::string()),
                                opt("token", Shape::string())}),
                 [&world](Call& call) {
                   const Json& b = call.json;
                   const QString userId = QString::fromStdString(b["user_id"].get<std::string>());
                   if (!world.user(userId)) return Reply::error(404, "no such user");
                   const Device& d = world.addDevice(userId, b.value("is_companion", true), hookOptText(b, "kind"),
                                                     hookOptText(b, "label"), hookOptText(b, "token"));
                   return Reply::json(200, Json{{"device_id", d.id.toStdString()}, {"token", d.token.toStdString()}});
                 }));

  // Whether a device has published its keys: only such a device gets a copy
  // of what others send, so a test waits for this before a peer writes.
  hooks.add(hook("GET", "test/devices/{deviceId}", std::nullopt, [&world](Call& call) {
    const Device* device = world.device(call.param(QStringLiteral("deviceId")));
    if (!device) return Reply::error(404, "no such device");
    return Reply::json(200, Json{{"keys_published", device->keys.has_value()}});
  }));

  // Published keys of a device stored as given, without the checks of
  // POST /v1/devices/keys: the bundle a faulty server might still hand out
  // (a signature that fails, texts that are not base64), for tests of how
  // clients cope with it.
  hooks.add(hook("POST", "test/devices/keys",
                 Shape::object({req("device_id", Shape::string()), req("identity_key_pub", Shape::string()),
                                req("signed_prekey_pub", Shape::string()), req("signed_prekey_sig", Shape::string()),
                                req("signed_prekey_id", Shape::integer()), req("kind", Shape::string()),
                                req("protocol", Shape::integer())}),
                 [&world](Call& call) {
                   const Json& b = call.json;
                   Device* device = world.device(hookText(b["device_id"]));
                   if (!device) return Reply::error(404, "no such device");
                   DeviceKeys keys = device->keys ? *device->keys : DeviceKeys{};
                   keys.identityKeyPub = hookText(b["identity_key_pub"]);
                   keys.signedPrekeyPub = hookText(b["signed_prekey_pub"]);
                   keys.signedPrekeySig = hookText(b["signed_prekey_sig"]);
                   keys.signedPrekeyId = b["signed_prekey_id"].get<std::int64_t>();
                   keys.protocol = b["protocol"].get<std::int64_t>();
                   device->keys = std::move(keys);
                   device->kind = hookText(b["kind"]);
                   return Reply::json(200, Json::object());
                 }));

  // The next `count` calls whose method and raw path match get this answer
  // instead (or lose their connection with "drop").
  hooks.add(hook("POST", "test/faults",
                 Shape::object({req("method", Shape::string()), req("path", Shape::string()),
                                opt("count", Shape::integer()), opt("status", Shape::integer()),
                                opt("body", Shape::string()), opt("body_b64", Shape::string()),
                                opt("content_type", Shape::string()),
                                opt("headers", Shape::mapOf(Shape::string())),
                                opt("drop", Shape::boolean()), opt("delay_ms", Shape::integer())}),
                 [&s](Call& call) {
                   const Json& b = call.json;
                   Faults::Fault fault;
                   fault.method = QByteArray::fromStdString(b["method"].get<std::string>());
                   fault.path = QString::fromStdString(b["path"].get<std::string>());
                   fault.remaining = b.value("count", 1);
                   fault.reply.status = b.value("status", 500);
                   if (b.contains("body")) fault.reply.body = QByteArray::fromStdString(b["body"].get<std::string>());
                   if (b.contains("body_b64"))
                     fault.reply.body = QByteArray::fromBase64(QByteArray::fromStdString(b["body_b64"].get<std::string>()));
                   if (b.contains("content_type"))
                     fault.reply.contentType = QByteArray::fromStdString(b["content_type"].get<std::string>());
                   if (b.contains("headers")) {
                     for (auto it = b["headers"].begin(); it != b["headers"].end(); ++it)
                       fault.reply.headers.emplace_back(QByteArray::fromStdString(it.key()),
                                                        QByteArray::fromStdString(it.value().get<std::string>()));
                   }
                   fault.reply.drop = b.value("drop", false);
                   fault.reply.delayMs = b.value("delay_ms", 0);
                   s.faults.add(std::move(fault));
                   return Reply::json(200, Json::object());
                 }));

  // The next `count` sends of the user are refused with 429.
  hooks.add(hook("POST", "test/throttle",
                 Shape::object({req("user_id", Shape::string()), req("count", Shape::integer())}),
                 [&world](Call& call) {
                   world.throttled[QString::fromStdString(call.json["user_id"].get<std::string>())] =
                       call.json["count"].get<int>();
                   return Reply::json(200, Json::object());
                 }));

  // The phone's answer in a pairing slot.
  hooks.add(hook("POST", "test/pairing",
                 Shape::object({req("pairing_id", Shape::string()), req("sealed_b64", Shape::string())}),
                 [&world](Call& call) {
                   world.pairingSlots[QString::fromStdString(call.json["pairing_id"].get<std::string>())] =
                       QString::fromStdString(call.json["sealed_b64"].get<std::string>());
                   return Reply::json(200, Json::object());
                 }));

  // The user's current backup, as the phone would have uploaded it.
  hooks.add(hook("POST", "test/backups",
                 Shape::object({req("user_id", Shape::string()), req("backup_id", Shape::string()),
                                opt("created_at", Shape::string()), opt("total_size", Shape::integer()),
                                req("includes_media", Shape::boolean()), req("manifest", Shape::string()),
                                opt("phrase_wrap", Shape::string()),
                                req("chunks_b64", Shape::arrayOf(Shape::string()))}),
                 [&world](Call& call) {
                   const Json& b = call.json;
                   Backup backup;
                   backup.id = QString::fromStdString(b["backup_id"].get<std::string>());
                   backup.createdAt = hookOptText(b, "created_at").value_or(World::timestamp());
                   backup.includesMedia = b["includes_media"].get<bool>();
                   backup.manifest = QString::fromStdString(b["manifest"].get<std::string>());
                   backup.phraseWrap = hookOptText(b, "phrase_wrap");
                   for (const auto& chunk : b["chunks_b64"]) {
                     backup.chunks.push_back(QByteArray::fromBase64(QByteArray::fromStdString(chunk.get<std::string>())));
                     backup.totalSize += backup.chunks.back().size();
                   }
                   if (b.contains("total_size")) backup.totalSize = b["total_size"].get<std::int64_t>();
                   world.backups[QString::fromStdString(b["user_id"].get<std::string>())] = std::move(backup);
                   return Reply::json(200, Json::object());
                 }));

  // Raw text or bytes to a device's sockets, exactly as given.
  hooks.add(hook("POST", "test/ws/push",
                 Shape::object({req("device_id", Shape::string()), opt("text", Shape::string()),
                                opt("binary_b64", Shape::string())}),
                 [&hub](Call& call) {
                   const Json& b = call.json;
                   const QString device = QString::fromStdString(b["device_id"].get<std::string>());
                   int sent = 0;
                   if (b.contains("text")) {
                     sent = hub.pushRaw(device, QByteArray::fromStdString(b["text"].get<std::string>()), false);
                   } else if (b.contains("binary_b64")) {
                     sent = hub.pushRaw(device, QByteArray::fromBase64(QByteArray::fromStdString(b["binary_b64"].get<std::string>())), true);
                   } else {
                     return Reply::error(400, "give text or binary_b64 (frames go through test/ws/frame)");
                   }
                   return Reply::json(200, Json{{"sent", sent}});
                 }));

  // A JSON frame {type, payload} to a device's sockets.
  hooks.add(hook("POST", "test/ws/frame",
                 Shape::object({req("device_id", Shape::string()), req("type", Shape::string()),
                                opt("payload_json", Shape::string())}),
                 [&hub](Call& call) {
                   const Json& b = call.json;
                   Json payload = Json::object();
                   if (b.contains("payload_json")) {
                     try {
                       payload = Json::parse(b["payload_json"].get<std::string>());
                     } catch (const Json::exception&) {
                       return Reply::error(400, "payload_json is not JSON");
                     }
                   }
                   const int sent = hub.push(QString::fromStdString(b["device_id"].get<std::string>()),
                                             Json{{"type", b["type"]}, {"payload", payload}});
                   return Reply::json(200, Json{{"sent", sent}});
                 }));

  hooks.add(hook("POST", "test/ws/ping", Shape::object({req("device_id", Shape::string())}), [&hub](Call& call) {
    const int sent = hub.push(QString::fromStdString(call.json["device_id"].get<std::string>()),
                              Json{{"type", "ping"}, {"payload", Json::object()}});
    return Reply::json(200, Json{{"sent", sent}});
  }));

  // Whether the server sends its `ping` frames to every open socket (on from
  // the start): off, a client's socket lives on what the client does itself.
  hooks.add(hook("POST", "test/ws/pings", Shape::object({req("on", Shape::boolean())}), [&hub](Call& call) {
    hub.setPinging(call.json["on"].get<bool>());
    return Reply::json(200, Json::object());
  }));

  // A protocol-level ping to the device's sockets; the answers are "pong" events.
  hooks.add(hook("POST", "test/ws/probe", Shape::object({req("device_id", Shape::string())}), [&hub](Call& call) {
    const int sent = hub.probe(QString::fromStdString(call.json["device_id"].get<std::string>()));
    return Reply::json(200, Json{{"sent", sent}});
  }));

  // Closes sockets (of one device, or all) with a code, or cuts them.
  hooks.add(hook("POST", "test/ws/drop",
                 Shape::object({opt("device_id", Shape::string()), opt("code", Shape::integer())}),
                 [&hub](Call& call) {
                   const Json& b = call.json;
                   std::optional<int> code;
                   if (b.contains("code")) code = b["code"].get<int>();
                   return Reply::json(200, Json{{"dropped", hub.drop(hookOptText(b, "device_id"), code)}});
                 }));

  // Upgrades are answered 503 for a while, as by a server that is down.
  hooks.add(hook("POST", "test/ws/refuse", Shape::object({req("ms", Shape::integer())}), [&hub](Call& call) {
    hub.refuseFor(call.json["ms"].get<int>());
    return Reply::json(200, Json::object());
  }));

  hooks.add(hook("GET", "test/requests", std::nullopt,
                 [&s](Call&) { return Reply::json(200, s.recorder.requestsJson()); }));
  // Only how many there are, for counts taken often in large runs.
  hooks.add(hook("GET", "test/requests/count", std::nullopt,
                 [&s](Call&) { return Reply::json(200, Json{{"count", s.recorder.requestCount()}}); }));
  hooks.add(hook("GET", "test/ws/events", std::nullopt,
                 [&s](Call&) { return Reply::json(200, s.recorder.socketEventsJson()); }));
}

}  // namespace testserver
