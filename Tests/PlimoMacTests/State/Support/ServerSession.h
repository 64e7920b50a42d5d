#pragma once

// A signed-in application state against a private test server: the account
// and its companion device exist on the server, the state boots with the fake
// engine, and the start-up task has run to its periodic sleep before the test
// begins. Helpers seed what the phone or other people would have made and
// read back what the state sent.

#include "Harness/TestServer.h"
#include "StateWorld.h"

#include <string>
#include <vector>

namespace plimo::test {

class ServerSession {
 public:
  // `prefsKey` and `backupKey` are stored before boot; `beforeBoot` runs once
  // the account exists, to seed what must be there at the first start.
  // Given `beforeSignIn`, the state starts unpaired (behind the pairing
  // screen, without a server client), is handed to it, and is then signed in
  // with the account's grant, as the pairing does; otherwise it boots signed in.
  explicit ServerSession(const std::string& userId = "me-user", std::optional<Bytes> prefsKey = std::nullopt,
                         std::optional<Bytes> backupKey = std::nullopt,
                         const std::function<void(ServerSession&)>& beforeBoot = {},
                         const std::function<void(AppState&)>& beforeSignIn = {});

  AppState& state() { return *world.state; }

  // The requests recorded since the last call of forget().
  std::vector<RecordedRequest> sent();
  // The recorded requests of one method on one path (without "/v1").
  std::vector<RecordedRequest> sent(const std::string& method, const std::string& path);
  void forget();

  // Runs spawned work and the server round trips until `condition` holds.
  bool settleUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
  // Runs spawned work and the server round trips until nothing is left to
  // do without time passing (the state's loops sleep on the virtual clock).
  void settle();

  TestServer server;
  StateWorld world;
  TestDevice me;

 private:
  std::size_t seen_ = 0;
};

}  // namespace plimo::test
