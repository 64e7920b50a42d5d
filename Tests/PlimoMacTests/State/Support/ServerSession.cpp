/*
 * Brings up an application state against a test server and lets a test look only at the traffic
 * that follows. The constructor seeds the account and secrets, starts the state along one of two
 * sign-in paths, waits for the start-up work, then moves the mark past it. The server keeps the
 * full request list; the mark is an index into it.
 */
#include "ServerSession.h"

#include "Harness/NetworkQuiet.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Pairing.h"

#include <gtest/gtest.h>

namespace plimo::test {

ServerSession::ServerSession(const std::string& userId, std::optional<Bytes> prefsKey, std::optional<Bytes> backupKey,
                             const std::function<void(ServerSession&)>& beforeBoot,
                             const std::function<void(AppState&)>& beforeSignIn) {
  me = server.createAccount(userId);
  // Must precede the boot: the environment reads this address when the state is built and
  // otherwise falls back to a dead port.
  world.server = ServerConfig(server.apiBase(), server.wsURL());
  if (prefsKey) world.secrets().setData(*prefsKey, Keychain::Account::sealedPrefsKey);
  if (backupKey) world.secrets().setData(*backupKey, Keychain::Account::backupKey);
  // No state exists yet, so the callback may use the server and the world but not state().
  if (beforeBoot) beforeBoot(*this);
  if (beforeSignIn) {
    AppState& unpaired = world.make();
    beforeSignIn(unpaired);
    LinkGrant grant;
    grant.v = 2;
    grant.deviceToken = me.token;
    grant.sessionID = "session-1";
    grant.userID = me.userId;
    if (backupKey) grant.backupKeyB64 = base64Encode(*backupKey);
    unpaired.session()->signIn(grant);
  } else {
    world.bootSignedIn(me.userId, me.token);
  }
  // The start-up task ends its first pass with the stories; the gap fill and
  // the loops then sleep on the virtual clock.
  const std::string archive = "/v1/stories/users/" + me.userId + "/archive";
  // A recorded request may still be unanswered, hence the settle() after this wait.
  EXPECT_TRUE(waitUntil([&] {
    for (const RecordedRequest& r : server.requests())
      if (r.path == archive) return true;
    return false;
  }));
  settle();
  forget();
}

std::vector<RecordedRequest> ServerSession::sent() {
  std::vector<RecordedRequest> all = server.requests();
  // Clamped so that a mark beyond the list, say 5 with 3 requests, gives an empty result.
  return std::vector<RecordedRequest>(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())),
                                      all.end());
}

std::vector<RecordedRequest> ServerSession::sent(const std::string& method, const std::string& path) {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& r : sent())
    if (r.method == method && r.path == "/v1/" + path) out.push_back(std::move(r));
  return out;
}

void ServerSession::forget() { seen_ = server.requests().size(); }

bool ServerSession::settleUntil(const std::function<bool()>& condition, int timeoutMs) {
  return waitUntil(condition, timeoutMs);
}

void ServerSession::settle() {
  EXPECT_TRUE(waitForQuiet({sharedNetworkSession()})) << "a request of the state is still out";
}

}  // namespace plimo::test
