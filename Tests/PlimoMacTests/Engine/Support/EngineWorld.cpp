/*
 * Builds test users on one server and drives their computers by hand or through a sync engine. A
 * user is created on the server first, then a device, then the registration, and the messengers
 * come last because they work from the stored secrets. In manual mode, messages are drained,
 * opened, applied to the recorded application state and acknowledged in that order. Once an engine
 * takes over, tests follow it through the server's record of requests and socket frames, picked
 * out by this computer's device id and token.
 */
#include "EngineWorld.h"
#include "Harness/NetworkQuiet.h"
#include "Locations/TestLocations.h"

#include "PlimoMac/Engine/EditAuthority.h"

#include <cstdlib>
#include <stdexcept>

namespace plimo::test {

TempFolder::TempFolder() {
  std::filesystem::create_directories(test::artefactsDir());
  // mkdtemp replaces the six X's in place, so `pattern` holds the real folder name only after the
  // call.
  std::string pattern = test::artefactsDir() + "/engine-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Nothing of a test may reach the real home's data or caches.
  ::setenv("XDG_DATA_HOME", (path_ / "default-data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (path_ / "default-cache").c_str(), 1);
}

TempFolder::~TempFolder() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

MacClient::MacClient(TestServer& server, const std::string& userId, std::filesystem::path dataFolder, Clock& clock)
    : server(server),
      device(server.createDevice(userId)),
      secrets(std::move(dataFolder)),
      clock(clock),
      api(ServerConfig(server.apiBase(), server.wsURL()), &network),
      identity(api, secrets) {
  // Besides signing in the requests, this token is how requestCount() tells this computer's
  // requests from those of other devices.
  api.setDeviceToken(device.token);
}

void MacClient::boot() {
  const auto id = await(identity.ensureRegistered("Mac"));
  // The registration has to yield the device made in the constructor, since the token, the pushed
  // frames and the socket filters are all tied to that id.
  if (id != device.deviceId) throw std::runtime_error("registration failed for " + device.userId);
  restartMessenger();
}

void MacClient::restartMessenger() {
  // Both old messengers go before new ones are made, so two generations never work on the same
  // stored tables at once.
  direct.reset();
  groups.reset();
  direct = std::make_unique<DirectMessenger>(api, device.userId, secrets, app, clock);
  groups = std::make_unique<GroupMessenger>(api, secrets, app, clock);
}

std::vector<PendingMessageDTO> MacClient::pending() { return await(api.drainPending()); }

// A new message is merged into its thread; every other kind of event goes through
// applyDirectChange, which is given this user's id and the clock's wall time.
void MacClient::apply(const DirectInbound& inbound) {
  if (const auto* m = inbound.as<DirectInbound::Message>()) {
    app.upsertLive({{m->message, m->senderDisplayName, m->senderAvatarHash}}, true);
    return;
  }
  applyDirectChange(app, clock.wallNow(), inbound, device.userId);
}

std::vector<DirectInbound> MacClient::receive() {
  std::vector<DirectInbound> events;
  for (const auto& m : pending()) {
    if (m.group_id) continue;
    if (auto inbound = await(direct->open(m))) {
      // Has to come before the move on the next line, which empties the event.
      apply(*inbound);
      events.push_back(std::move(*inbound));
    }
    // Also reached when open() yields nothing, so such a message is not drained again by the next
    // call.
    await(api.ackMessage(m.message_id));
  }
  return events;
}

std::vector<MacClient::GroupReceipt> MacClient::receiveGroups() {
  std::vector<GroupReceipt> receipts;
  for (const auto& m : pending()) {
    if (!m.group_id) continue;
    GroupReceipt r;
    r.message = m;
    const GroupMessenger::Received received = await(groups->receive(m));
    r.opened = received.opened;
    r.failure = received.failure;
    // The messenger wants this one kept on the server: it is reported with `acknowledged` false,
    // nothing is applied, and a later call drains it again.
    if (!received.acknowledge) {
      receipts.push_back(std::move(r));
      continue;
    }
    if (r.opened) {
      const MessagePayload& payload = r.opened->as<GroupMessenger::Opened::Message>()->payload;
      if (payload.kind == PayloadKind::edit && payload.editsCid) {
        // A change goes by the sender's id and the cid it edits, and adds no message of its own. A
        // session setup matches neither branch: it shows nothing but is still acknowledged below.
        applyGroupChange(app, clock.wallNow(), *m.group_id, m.sender_id, payload, device.userId);
      } else if (payload.kind != PayloadKind::sessionSetup) {
        ChatMessage message;
        // Message 42 of group g1 becomes "srv:42" in thread "group:g1".
        message.id = MessageID("srv:" + m.message_id);
        message.threadID = ThreadID("group:" + *m.group_id);
        message.senderID = UserID(m.sender_id);
        message.isMine = m.sender_id == device.userId;
        message.body = DirectMessenger::displayBody(payload);
        message.sentAt = DirectMessenger::parseDate(m.sent_at);
        message.state = message.isMine ? DeliveryState::sent : DeliveryState::delivered;
        message.clientMessageID = payload.cid;
        app.upsertLive({{message, std::string("Группа"), std::nullopt}}, true);
      }
    }
    await(api.ackMessage(m.message_id));
    r.acknowledged = true;
    receipts.push_back(std::move(r));
  }
  return receipts;
}

std::string MacClient::sendGroupText(const std::string& groupId, const std::string& body) {
  return await(groups->send(groupId, MessagePayload::text(body), "text", "text"));
}

std::string MacClient::sendText(const std::string& peer, const std::string& body) {
  return await(direct->send(peer, MessagePayload::text(body), "text", false, false));
}

SyncEngine& MacClient::startEngine(bool start) {
  // From here on receive(), receiveGroups() and the send helpers have no messenger to use until
  // restartMessenger() makes new ones.
  direct.reset();
  groups.reset();
  engine = std::make_unique<SyncEngine>(device.userId, api, device.token, &app, secrets, api.config_(), clock);
  if (start) engine->start();
  return *engine;
}

bool MacClient::waitOnline(int timeoutMs) {
  // Asks for both the socket's own state and what the application was told, as one can change
  // before the other. Without an engine it stays false until the timeout.
  return waitUntil([this] { return engine && engine->ws().state() == WSState::connected &&
                                   app.connection == ConnectionState::online; },
                   timeoutMs);
}

std::vector<nlohmann::json> MacClient::sentFrames(const std::string& type) {
  std::vector<nlohmann::json> out;
  for (const auto& e : server.socketEvents()) {
    // Directions are the server's: "in" is what it received, so what this computer sent.
    if (e.kind != "in" || e.deviceId != device.deviceId) continue;
    // With exceptions turned off, text that is not JSON gives a discarded value, which the
    // is_object() test below skips.
    const auto frame = nlohmann::json::parse(e.data.constBegin(), e.data.constEnd(), nullptr, false);
    if (frame.is_object() && frame.value("type", "") == type) out.push_back(frame["payload"]);
  }
  return out;
}

std::vector<SocketEvent> MacClient::socketEvents(const std::string& kind) {
  std::vector<SocketEvent> out;
  for (auto& e : server.socketEvents()) {
    if (e.kind == kind && e.deviceId == device.deviceId) out.push_back(std::move(e));
  }
  return out;
}

std::size_t MacClient::requestCount(const std::string& method, const std::string& path) {
  const auto segments = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
      const auto slash = text.find('/', start);
      out.push_back(text.substr(start, slash - start));
      if (slash == std::string::npos) return out;
      start = slash + 1;
    }
  };
  const auto want = segments(path);
  std::size_t n = 0;
  for (const auto& r : server.requests()) {
    if (r.method != method || r.header("authorization") != "Bearer " + device.token) continue;
    const auto have = segments(r.path);
    // Equal counts make "*" stand for exactly one segment: "/v1/messages/7/ack" has five parts and
    // can match the pattern above, "/v1/messages/ack" has four and cannot.
    if (have.size() != want.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < want.size() && same; ++i) same = want[i] == "*" || want[i] == have[i];
    if (same) ++n;
  }
  return n;
}

void MacClient::pushFrame(const std::string& type, const nlohmann::json& payload) {
  server.hook("POST", QStringLiteral("/test/ws/frame"),
              nlohmann::json{{"device_id", device.deviceId}, {"type", type}, {"payload_json", payload.dump()}});
}

bool MacClient::flushFrames(int timeoutMs) {
  // Counted before the ping is pushed, otherwise a fast answer would be included and the wait
  // would miss it. With two pongs on record, it waits for a third.
  const auto before = sentFrames("pong").size();
  server.hook("POST", QStringLiteral("/test/ws/ping"), nlohmann::json{{"device_id", device.deviceId}});
  return waitUntil([&] { return sentFrames("pong").size() > before; }, timeoutMs);
}

bool MacClient::quiet(int timeoutMs) { return waitForQuiet({&network}, timeoutMs); }

// The socket is checked again after the requests have settled, because handling their replies may
// have sent more frames. Each step gets the full timeout, so the default can add up to about 30
// seconds.
bool MacClient::caughtUp(int timeoutMs) {
  return server.socketCaughtUp(device.deviceId, timeoutMs) && quiet(timeoutMs) &&
         server.socketCaughtUp(device.deviceId, timeoutMs);
}

TestUser& EngineWorld::addUser(const std::string& id, Clock& clock, bool withPhone) {
  server.createUser(id);
  auto user = std::make_unique<TestUser>();
  user->id = id;
  user->mac = std::make_unique<MacClient>(server, id, folder.path() / ("mac-" + id), clock);
  user->mac->boot();
  // `user` is empty after this move, hence users.back() below. The vector holds pointers, so
  // references returned earlier stay valid as users are added.
  users.push_back(std::move(user));
  if (withPhone) addPhone(*users.back());
  return *users.back();
}

PhoneDouble& EngineWorld::addPhone(TestUser& user) {
  // Replaces any phone the user already had, which leaves references to the old one dangling.
  user.phone = std::make_unique<PhoneDouble>(
      server, server.createDevice(user.id, nlohmann::json{{"is_companion", false}, {"kind", "ios"}}));
  await(user.phone->registerDevice());
  return *user.phone;
}

}  // namespace plimo::test
