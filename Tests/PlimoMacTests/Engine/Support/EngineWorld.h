#pragma once

// End-to-end setting of the engine tests: one test server, users each with a
// signed-in computer (this client's engine objects over a secret store of its
// own) and, usually, a phone double. Messages travel through the server for
// real; the tests drive each side by hand (receive() drains, opens, applies
// and acknowledges), so the order of events is theirs to choose.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PhoneDouble/PhoneDouble.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoMac/Engine/DirectMessenger.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoTransport/APIError.h"
#include "RecordingAppState.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace plimo::test {

// A private folder under the build's test output, removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One signed-in computer of a test user: the session's objects as the boot
// makes them.
class MacClient {
 public:
  MacClient(TestServer& server, const std::string& userId, std::filesystem::path dataFolder, Clock& clock);

  // Registers the device (as every boot does), then makes the messengers,
  // which load their session table and key map once, as at boot.
  void boot();
  // Drops the messengers and makes new ones from the stored secrets (a restart).
  void restartMessenger();

  const std::string& userId() const { return device.userId; }
  const std::string& deviceId() const { return device.deviceId; }

  // Drains the pending one-to-one messages; opens, applies (new messages are
  // merged, changes pass the author check) and acknowledges each. Returns the
  // opened events in order. Group messages are left pending for the group
  // messenger's part of this client.
  std::vector<DirectInbound> receive();
  // The pending messages, drained without acknowledging them.
  std::vector<PendingMessageDTO> pending();
  void apply(const DirectInbound& inbound);

  // A text to `peer` from this computer; returns the server's message id.
  std::string sendText(const std::string& peer, const std::string& body);

  // One group message as receiveGroups handled it.
  struct GroupReceipt {
    PendingMessageDTO message;
    std::optional<GroupMessenger::Opened> opened;  // the last opening's result
    std::optional<GroupMessenger::Failure::Kind> failure;
    bool acknowledged = false;
  };
  // Drains the pending group messages and handles each as the sync engine
  // does: receives it through the group messenger (which looks for a missing
  // or other key among the shares), applies it (new messages go to
  // "group:<id>", edits and deletions pass the author rule) and acknowledges
  // it, unless the messenger keeps it on the server for another try.
  // One-to-one messages are left pending.
  std::vector<GroupReceipt> receiveGroups();
  // A text to the group from this computer; returns the server's message id.
  std::string sendGroupText(const std::string& groupId, const std::string& body);

  // Hands the session to a sync engine, as the boot does once registered:
  // the engine makes its own messengers from the stored tables (the ones
  // above are dropped), and is started unless `start` is false.
  SyncEngine& startEngine(bool start = true);
  // Waits until the engine's socket is connected and shown online.
  bool waitOnline(int timeoutMs = 10000);

  // The payloads of the frames this computer sent over its socket, of one
  // type, in order.
  std::vector<nlohmann::json> sentFrames(const std::string& type);
  // This computer's socket events of one kind ("open", "close", "in", "out").
  std::vector<SocketEvent> socketEvents(const std::string& kind);
  // How many API requests this computer made with `method` on `path` ("*"
  // stands for one whole segment, e.g. "/v1/messages/*/ack").
  std::size_t requestCount(const std::string& method, const std::string& path);
  // Pushes a frame to this computer's socket.
  void pushFrame(const std::string& type, const nlohmann::json& payload = nlohmann::json::object());
  // Returns once every frame pushed before has been handled: frames are
  // handled in order, so a ping pushed last is answered after them.
  bool flushFrames(int timeoutMs = 10000);
  // Returns once every request of this computer has been answered and
  // handled, and no posted work is left: what the engine did without time
  // passing is on the server's record.
  bool quiet(int timeoutMs = 10000);
  // Returns once the socket has read every frame pushed before, the engine
  // has done what they ask as far as it can without time passing, and what
  // it sent meanwhile has reached the server. Unlike flushFrames, it needs
  // no answer from the engine (an engine without its application state
  // answers nothing).
  bool caughtUp(int timeoutMs = 10000);

  TestServer& server;
  TestDevice device;
  SecretStore secrets;
  Clock& clock;
  QNetworkAccessManager network;
  APIClient api;
  RecordingAppState app;
  DeviceIdentityManager identity;
  std::unique_ptr<DirectMessenger> direct;
  std::unique_ptr<GroupMessenger> groups;
  std::unique_ptr<SyncEngine> engine;
};

struct TestUser {
  std::string id;
  std::unique_ptr<MacClient> mac;
  std::unique_ptr<PhoneDouble> phone;
};

class EngineWorld {
 public:
  // A user whose computer is booted and whose phone (unless left out) is
  // registered, in that order.
  TestUser& addUser(const std::string& id, Clock& clock = Clock::system(), bool withPhone = true);
  // A phone double for a user that has none yet, registered.
  PhoneDouble& addPhone(TestUser& user);

  TestServer server;
  TempFolder folder;
  std::vector<std::unique_ptr<TestUser>> users;
};

// How many requests of `method` on `path` the server has received.
inline int requestCount(TestServer& server, const std::string& method, const std::string& path) {
  int n = 0;
  for (const auto& r : server.requests())
    if (r.method == method && r.path == path) ++n;
  return n;
}

// The APIError that `f` throws; a test failure when it throws none.
template <class F>
APIError apiErrorOf(F&& f) {
  try {
    f();
  } catch (const APIError& e) {
    return e;
  }
  ADD_FAILURE() << "no APIError";
  return APIError::transport("none");
}

}  // namespace plimo::test
