#pragma once

// Helpers of the group tests: groups on the test server, the server's view of
// a group, the lines the group key maintenance writes to the system log, and
// running a coroutine on a virtual clock.

#include "EngineWorld.h"
#include "PlimoModels/Base64.h"

#include <QCoreApplication>
#include <QMessageLogContext>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace plimo::test {

// A group of the given users (the first owns it) at key epoch 1, open for its
// key. Returns its id.
inline std::string createGroup(TestServer& server, const std::string& groupId,
                               const std::vector<std::string>& members) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : members) list.push_back({{"user_id", m}});
  return server.hook("POST", "/test/groups", nlohmann::json{{"group_id", groupId}, {"members", list}})["group_id"]
      .get<std::string>();
}

// Starts the group's next key epoch without telling the members.
inline std::int64_t bumpEpoch(TestServer& server, const std::string& groupId) {
  return server
      .hook("POST", QString::fromStdString("/test/groups/" + groupId + "/epoch"),
            nlohmann::json{{"notify", false}})["key_epoch"]
      .get<std::int64_t>();
}

inline nlohmann::json groupState(TestServer& server, const std::string& groupId) {
  return server.hook("GET", QString::fromStdString("/test/groups/" + groupId));
}

// Puts a share into the server's store as if `from` had uploaded it.
inline void plantShare(TestServer& server, const std::string& groupId, std::int64_t epoch, const std::string& from,
                       const std::string& to, const std::string& envelope) {
  server.hook("POST", QString::fromStdString("/test/groups/" + groupId + "/shares"),
              nlohmann::json{
                  {"epoch", epoch}, {"sender_device_id", from}, {"recipient_device_id", to}, {"envelope", envelope}});
}

// A computer's device as the phone seals a share to it.
inline PhoneDouble::RecipientDevice recipientOf(MacClient& mac) {
  const MacDeviceIdentity id = DeviceIdentityManager::loadOrCreateIdentity(mac.secrets);
  return {mac.deviceId(), id.identityPubB64(), id.spkPubB64(), id.spkSigB64(), id.spkId};
}

// A non-companion device of `userId` registered straight with the server,
// with keys no member can seal to: a signed prekey whose signature fails, or
// (with `undecodable`) key texts that are not base64.
inline TestDevice unusableDevice(TestServer& server, const std::string& userId, bool undecodable) {
  const TestDevice d = server.createDevice(userId, nlohmann::json{{"is_companion", false}, {"kind", "ios"}});
  const auto identity = crypto::Ed25519PrivateKey::generate();
  const auto spk = crypto::X25519PrivateKey::generate();
  Bytes sig = identity.sign(spk.publicKey().raw());
  sig[0] ^= 1;
  // Stored as given: the server's registration refuses such keys.
  const nlohmann::json body{
      {"device_id", d.deviceId},
      {"identity_key_pub", undecodable ? "not base64!" : base64Encode(identity.publicKey().raw())},
      {"signed_prekey_pub", base64Encode(spk.publicKey().raw())},
      {"signed_prekey_sig", base64Encode(sig)},
      {"signed_prekey_id", 7},
      {"kind", "ios"},
      {"protocol", 2}};
  const auto answer = server.call("POST", "/test/devices/keys", QByteArray::fromStdString(body.dump()),
                                  {{"Content-Type", "application/json"}});
  if (answer.status != 200) throw std::runtime_error("raw registration failed");
  return d;
}

// Collects what the group key maintenance writes to the system log while it
// lives; other messages go on to the handler that was installed before.
class GroupKeyLog {
 public:
  GroupKeyLog() {
    current() = this;
    previous_ = qInstallMessageHandler(&GroupKeyLog::handle);
  }
  ~GroupKeyLog() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  GroupKeyLog(const GroupKeyLog&) = delete;
  GroupKeyLog& operator=(const GroupKeyLog&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  std::vector<std::string> linesWith(const std::string& needle) const {
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.find(needle) != std::string::npos) out.push_back(l);
    return out;
  }

 private:
  static GroupKeyLog*& current() {
    static GroupKeyLog* log = nullptr;
    return log;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    GroupKeyLog* log = current();
    if (log && context.category && std::strcmp(context.category, "plimo.engine.groupkeys") == 0) {
      log->lines_.push_back(text.toStdString());
      return;
    }
    if (log && log->previous_) log->previous_(type, context, text);
  }

  QtMessageHandler previous_ = nullptr;
  std::vector<std::string> lines_;
};

// Runs `task` to its end while moving `clock` on in small steps whenever a
// timer waits on it; `waited` receives how far the clock moved.
template <class T>
T awaitOnClock(QCoro::Task<T> task, VirtualClock& clock, std::chrono::milliseconds* waited = nullptr) {
  using namespace std::chrono_literals;
  auto state = std::make_shared<detail::AwaitState<T>>();
  detail::drive<T>(std::move(task), state);
  const auto start = clock.monotonicNow();
  for (int round = 0; !state->done; ++round) {
    if (round > 20000) throw std::runtime_error("awaitOnClock: the task did not finish");
    waitUntil([&] { return state->done || clock.pendingTimers() > 0; }, 20);
    if (!state->done && clock.pendingTimers() > 0) clock.advance(10ms);
  }
  if (waited) *waited = clock.monotonicNow() - start;
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

}  // namespace plimo::test
