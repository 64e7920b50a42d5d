#include "EngineWorld.h"

#include "PlimoMac/Engine/EditAuthority.h"

#include <cstdlib>
#include <stdexcept>

namespace plimo::test {

TempFolder::TempFolder() {
  std::filesystem::create_directories(PLIMO_TEST_OUTPUT_DIR);
  std::string pattern = std::string(PLIMO_TEST_OUTPUT_DIR) + "/engine-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Nothing of a test may reach the real home's data or caches.
  ::setenv("XDG_DATA_HOME", (path_ / "default-data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (path_ / "default-cache").c_str(), 1);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

MacClient::MacClient(TestServer& server, const std::string& userId, std::filesystem::path dataFolder, Clock& clock)
    : device(server.createDevice(userId)),
      secrets(std::move(dataFolder)),
      clock(clock),
      api(ServerConfig(server.apiBase(), server.wsURL()), &network),
      identity(api, secrets) {
  api.setDeviceToken(device.token);
}

void MacClient::boot() {
  const auto id = await(identity.ensureRegistered("Mac"));
  if (id != device.deviceId) throw std::runtime_error("registration failed for " + device.userId);
  restartMessenger();
}

void MacClient::restartMessenger() {
  direct.reset();
  direct = std::make_unique<DirectMessenger>(api, device.userId, secrets, app, clock);
}

std::vector<PendingMessageDTO> MacClient::pending() { return await(api.drainPending()); }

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
      apply(*inbound);
      events.push_back(std::move(*inbound));
    }
    await(api.ackMessage(m.message_id));
  }
  return events;
}

std::string MacClient::sendText(const std::string& peer, const std::string& body) {
  return await(direct->send(peer, MessagePayload::text(body), "text", false, false));
}

TestUser& EngineWorld::addUser(const std::string& id, Clock& clock, bool withPhone) {
  server.createUser(id);
  auto user = std::make_unique<TestUser>();
  user->id = id;
  user->mac = std::make_unique<MacClient>(server, id, folder.path() / ("mac-" + id), clock);
  user->mac->boot();
  users.push_back(std::move(user));
  if (withPhone) addPhone(*users.back());
  return *users.back();
}

PhoneDouble& EngineWorld::addPhone(TestUser& user) {
  user.phone = std::make_unique<PhoneDouble>(
      server, server.createDevice(user.id, nlohmann::json{{"is_companion", false}, {"kind", "ios"}}));
  await(user.phone->registerDevice());
  return *user.phone;
}

}  // namespace plimo::test
