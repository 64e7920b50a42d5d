#pragma once

// The setting of the call tests: the test server, this computer's user with
// a registered device and a phone, peers with phones (whose devices seal and
// open call keys for real), and one call manager over a fake room, a fake
// desktop and a fake application state, on virtual time. Network requests
// take real time; waits of the call manager take virtual time, which the
// tests move with runUntil.

#include "CallFakes.h"
#include "EngineWorld.h"
#include "GroupSupport.h"
#include "Harness/NetworkQuiet.h"
#include "PlimoMac/Services/Calls/CallManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace plimo {

// Reaches the call manager's inner steps from the tests.
struct CallManagerTestAccess {
  static void begin(CallManager& m, const std::string& title, bool video, bool group, CallManager::Phase phase) {
    m.begin(title, video, group, std::move(phase));
  }
  static void reset(CallManager& m) { m.reset(); }
  static void finish(CallManager& m, const std::string& text) { m.finish(text); }
  static void setCall(CallManager& m, std::optional<std::string> callID, std::optional<std::string> groupID,
                      std::optional<std::string> peer = std::nullopt) {
    m.callID_ = std::move(callID);
    m.groupID_ = std::move(groupID);
    m.peerUserID_ = std::move(peer);
  }
  static const std::optional<std::string>& groupID(const CallManager& m) { return m.groupID_; }
  static const std::optional<std::string>& peerUserID(const CallManager& m) { return m.peerUserID_; }
  static const std::optional<std::string>& starterID(const CallManager& m) { return m.starterID_; }
  static std::optional<Bytes>& currentKey(CallManager& m) { return m.currentKey_; }
  static std::set<std::string>& joinedCalls(CallManager& m) { return m.joinedCalls_; }
  static bool hasRoom(const CallManager& m) { return m.room_ != nullptr; }
  static QCoro::Task<> sealKey(CallManager& m, Bytes key, std::string callID, std::vector<std::string> to) {
    return m.sealKey(std::move(key), std::move(callID), std::move(to));
  }
  static QCoro::Task<Bytes> openKey(CallManager& m, std::string envelope, std::string callID,
                                    std::vector<std::string> senders) {
    return m.openKey(std::move(envelope), std::move(callID), std::move(senders));
  }
  static void apply(CallManager& m, const GroupCallInfoDTO& info) { m.apply(info); }
  static void endLive(CallManager& m, const std::string& groupID) { m.endLive(groupID); }
  static void setGroupInfo(CallManager& m, GroupCallInfoDTO info) { m.groupInfo_ = std::move(info); }
  static void syncTiles(CallManager& m) { m.syncTiles(); }
};

namespace test {

using namespace std::chrono_literals;
using Access = CallManagerTestAccess;
using Phase = CallManager::Phase;

// Moves virtual time in small steps until `condition` holds; false when it
// never did within `limit` of virtual time. Before each step the requests of
// `network` in flight are answered and handled, so a reply never races the
// clock (in real time, requests on this machine take far less than a step);
// time moves only while some wait of the call manager is pending.
inline bool runUntil(VirtualClock& clock, QNetworkAccessManager& network, const std::function<bool()>& condition,
                     std::chrono::milliseconds limit = 60s, std::chrono::milliseconds step = 100ms) {
  for (std::chrono::milliseconds passed{0}; passed <= limit;) {
    if (!waitForQuiet({&network})) return condition();
    if (condition()) return true;
    if (clock.pendingTimers() == 0) {
      // Nothing to wait for on the clock: what comes next comes from outside.
      if (!waitUntil([&] { return condition() || clock.pendingTimers() > 0; }, 10000)) return condition();
      continue;
    }
    clock.advance(step);
    passed += step;
  }
  return condition();
}

// Counts recorded requests by method and path ("*" for one segment).
inline int countRequests(TestServer& server, const std::string& method, const std::string& pattern) {
  const auto matches = [&](const std::string& path) {
    std::size_t i = 0, j = 0;
    while (i < pattern.size() && j < path.size()) {
      if (pattern[i] == '*') {
        while (j < path.size() && path[j] != '/') ++j;
        ++i;
      } else if (pattern[i++] != path[j++]) {
        return false;
      }
    }
    return i == pattern.size() && j == path.size();
  };
  int n = 0;
  for (const auto& r : server.requests())
    if (r.method == method && matches(r.path)) ++n;
  return n;
}

// The computer's server client as the call manager takes it (the client
// stays owned by the test's computer).
inline std::shared_ptr<APIClient> sharedAPI(TestUser& user) {
  return std::shared_ptr<APIClient>(std::shared_ptr<void>(), &user.mac->api);
}

class CallWorld {
 public:
  explicit CallWorld(const std::string& selfID = "alice", bool selfPhone = true)
      : clock(QDateTime::currentDateTimeUtc()), self(world.addUser(selfID, Clock::system(), selfPhone)), desktop(clock) {
    calls = std::make_unique<CallManager>(sharedAPI(self), selfID, &app, services());
  }
  ~CallWorld() {
    calls.reset();
    drainPostedEvents();  // cancelled waits end while the clock exists
  }

  // A peer whose phone takes calls.
  TestUser& addPeer(const std::string& id) {
    TestUser& user = world.addUser(id, Clock::system(), true);
    await(user.phone->api().registerCallCapabilities());
    return user;
  }

  // What a call manager of this computer works with here.
  CallServices services() {
    CallServices services;
    services.clock = &clock;
    services.rooms = &rooms;
    services.desktop = &desktop;
    services.secrets = self.mac->secrets;
    // No system devices here; the asking is counted.
    services.devices = [this]() -> MediaDevices* {
      ++devicesAsked;
      return nullptr;
    };
    return services;
  }

  bool run(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
    return runUntil(clock, self.mac->network, condition, limit);
  }
  // Lets the work that is due run (detached tasks start on the next turn)
  // and the requests it sent come back, without moving the clock.
  void settle() { EXPECT_TRUE(waitForQuiet({&self.mac->network})) << "a request of the call manager is still out"; }
  int count(const std::string& method, const std::string& path) { return countRequests(world.server, method, path); }

  VirtualClock clock;
  EngineWorld world;
  TestUser& self;
  FakeRoomFactory rooms;
  FakeDesktop desktop;
  FakeCallApp app;
  std::unique_ptr<CallManager> calls;
  // How often the call side asked for the system's devices.
  int devicesAsked = 0;
};

}  // namespace test
}  // namespace plimo
