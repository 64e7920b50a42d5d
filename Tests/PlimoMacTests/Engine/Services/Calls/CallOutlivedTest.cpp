// Work a call manager leaves running when it goes (the user signs out while a
// hang-up waits for its room, or while a call key is sealed or opened) still
// reaches the server with the session's client, which nobody else holds by
// then.

#include "Support/CallWorld.h"

#include "PlimoCrypto/Primitives.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <set>

namespace plimo::test {
namespace {

struct alignas(APIClient) ClientStorage {
  std::byte bytes[sizeof(APIClient)];
};

// This computer's server client, owned by whoever the test hands it to, as
// the session's client is once the application has let go of it. When its
// last owner lets go, its memory is scrubbed and kept, so work that reaches
// the client after that fails at once rather than by chance.
struct ScrubbedClient {
  explicit ScrubbedClient(CallWorld& w) {
    auto* made = new (storage->bytes)
        APIClient(ServerConfig(w.world.server.apiBase(), w.world.server.wsURL()), &w.self.mac->network);
    made->setDeviceToken(w.self.mac->device.token);
    client = std::shared_ptr<APIClient>(made, [kept = storage](APIClient* gone) {
      gone->~APIClient();
      std::memset(kept->bytes, 0xA5, sizeof kept->bytes);
    });
  }

  std::shared_ptr<ClientStorage> storage = std::make_shared<ClientStorage>();
  std::shared_ptr<APIClient> client;
};

// The users whose devices got a copy of the call's key.
std::set<std::string> keyRecipients(TestServer& server, const std::string& callID) {
  std::set<std::string> out;
  for (const auto& r : server.requests()) {
    if (r.method != "POST" || r.path != "/v1/calls/" + callID + "/e2ee-envelopes") continue;
    const Json body = r.json();
    for (const auto& e : body["envelopes"]) out.insert(e["recipient_user_id"].get<std::string>());
  }
  return out;
}

TEST(CallOutlived, WorkLeftRunningByAManagerThatGoesStillReachesTheServer) {
  // A hang-up whose room lets go only after the manager went; and one with
  // the manager gone at once after it, before its work has started, as
  // sign-out does it (it hangs up and drops the manager in one step).
  for (const bool roomLetsGoLate : {true, false}) {
    SCOPED_TRACE(roomLetsGoLate ? "a hang-up whose room lets go after the sign-out"
                                : "a hang-up with the manager gone at once after it");
    CallWorld w;
    w.addPeer("bob");
    ScrubbedClient session(w);
    auto calls = std::make_unique<CallManager>(session.client, "alice", &w.app, w.services());
    calls->call("bob", "Bob", false);
    ASSERT_TRUE(w.run([&] { return !w.rooms.rooms.empty() && w.rooms.last().connected; }));
    w.settle();
    const std::string callID = calls->callID().value_or("");
    ASSERT_FALSE(callID.empty());
    FakeRoom& room = w.rooms.last();
    room.holdDisconnect = roomLetsGoLate;
    calls->hangUp();
    if (roomLetsGoLate) {
      ASSERT_TRUE(waitUntil([&] { return room.disconnects == 1; }));
    }
    calls.reset();
    session.client.reset();
    room.holdDisconnect = false;
    EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + "/end") == 1; }))
        << "the server never heard the call end";
    EXPECT_EQ(room.disconnects, 1) << "the room was not left";
  }
  {
    SCOPED_TRACE("a key sealed for the user's phone and the peer, the manager gone after the first");
    CallWorld w;
    w.addPeer("bob");
    ScrubbedClient session(w);
    auto calls = std::make_unique<CallManager>(session.client, "alice", &w.app, w.services());
    const std::string callID = await(w.self.mac->api.initiateCall("bob", false)).call_id;
    QCoro::Task<> sealing = Access::sealKey(*calls, crypto::randomBytes(32), callID, {"alice", "bob"});
    calls.reset();
    session.client.reset();
    await(std::move(sealing));
    EXPECT_EQ(keyRecipients(w.world.server, callID), (std::set<std::string>{"alice", "bob"}));
  }
  {
    SCOPED_TRACE("a key opened among two senders, the manager gone after the first");
    CallWorld w;
    TestUser& bob = w.addPeer("bob");
    w.addPeer("carol");
    await(w.self.mac->api.registerCallCapabilities());
    const std::string callID = await(bob.phone->api().initiateCall("alice", false)).call_id;
    const Bytes key = crypto::randomBytes(32);
    await(bob.phone->sealCallKey(callID, "alice", key));
    const auto media = await(w.self.mac->api.acceptCall(callID)).media;
    ASSERT_TRUE(media && media->e2ee_key_envelope);
    ScrubbedClient session(w);
    auto calls = std::make_unique<CallManager>(session.client, "alice", &w.app, w.services());
    QCoro::Task<Bytes> opening = Access::openKey(*calls, *media->e2ee_key_envelope, callID, {"bob", "carol"});
    calls.reset();
    session.client.reset();
    EXPECT_EQ(await(std::move(opening)), key);
  }
}

}  // namespace
}  // namespace plimo::test
