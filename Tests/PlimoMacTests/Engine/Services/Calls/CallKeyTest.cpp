// A call's media key: sealed to every device of the named users but this
// one, and opened only when a device of an expected sender sealed it for
// this device and this call.

#include "Support/CallWorld.h"

#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/SealedBlob.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// The envelopes of the one upload of a call: recipient device -> user.
std::map<std::string, std::string> uploaded(TestServer& server, const std::string& callID) {
  // Keyed by device, so a second envelope for the same device would replace the first here and not
  // show up as an extra entry.
  std::map<std::string, std::string> out;
  for (const auto& r : server.requests()) {
    if (r.method != "POST" || r.path != "/v1/calls/" + callID + "/e2ee-envelopes") continue;
    const auto body = r.json();
    for (const auto& e : body["envelopes"])
      out[e["recipient_device_id"].get<std::string>()] = e["recipient_user_id"].get<std::string>();
  }
  return out;
}

TEST(CallKey, SealingServesEachUserOnceAndEveryDeviceButThisOne) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  // The call is made through the API and not the manager, so the only key sealed for it is the one
  // this test passes in.
  const std::string callID = await(w.self.mac->api.initiateCall("bob", false)).call_id;
  const Bytes key = crypto::randomBytes(32);
  // Bob is named twice to show that he is looked up and served once. Alice is named so that her
  // phone gets the key too.
  await(Access::sealKey(*w.calls, key, callID, {"bob", "bob", "alice"}));

  EXPECT_EQ(w.count("GET", "/v1/users/bob/devices"), 1);
  // Bob's two devices and alice's phone: four devices in all, less the mac that does the sealing.
  const std::map<std::string, std::string> expected = {
      {bob.mac->deviceId(), "bob"}, {bob.phone->deviceId(), "bob"}, {w.self.phone->deviceId(), "alice"}};
  EXPECT_EQ(uploaded(w.world.server, callID), expected);
  // Sealing also makes the key the manager's current one, unlike opening, which only returns it.
  EXPECT_EQ(Access::currentKey(*w.calls), key);

  // What reached bob's phone opens to the key.
  const auto answer = await(bob.phone->api().acceptCall(callID));
  ASSERT_TRUE(answer.media && answer.media->e2ee_key_envelope);
  // The round trip proves the content and not just the addressing: bob's phone opens its own
  // envelope, expecting alice as the sender.
  EXPECT_EQ(await(bob.phone->openCallKey(callID, *answer.media->e2ee_key_envelope, "alice")), key);
}

TEST(CallKey, SealingForOnlyThisDeviceUploadsNothing) {
  CallWorld w("alice", false);
  w.addPeer("bob");
  const std::string callID = await(w.self.mac->api.initiateCall("bob", false)).call_id;
  // The one device this names is the sealing mac itself, which is skipped, so no envelope remains.
  await(Access::sealKey(*w.calls, crypto::randomBytes(32), callID, {"alice"}));
  EXPECT_TRUE(uploaded(w.world.server, callID).empty());
  // An upload with an empty list would pass the check above as well, so the requests are counted
  // too: none may be sent.
  EXPECT_EQ(w.count("POST", "/v1/calls/*/e2ee-envelopes"), 0);
}

TEST(CallKey, AnUnregisteredDeviceKeepsTheKeyButSealsNothing) {
  CallWorld w;
  // A secret store on an empty folder holds no device identity, which is what makes the second
  // manager unregistered. It shares the clock, rooms and desktop with the world, and its user and
  // API are alice's.
  TempFolder empty;
  CallServices services;
  services.clock = &w.clock;
  services.rooms = &w.rooms;
  services.desktop = &w.desktop;
  services.secrets = SecretStore(empty.path());
  CallManager fresh(sharedAPI(w.self), "alice", &w.app, services);
  const Bytes key = crypto::randomBytes(32);
  try {
    await(Access::sealKey(fresh, key, "call-x", {"bob"}));
    // Reached only if sealing did not throw, so a silent success fails the test as well.
    FAIL();
  } catch (const CallManager::CallError& e) {
    EXPECT_EQ(e.kind(), CallManager::CallError::Kind::notRegistered);
  }
  // The key is kept although sealing threw, so it has to be stored before the registration is
  // checked. A caller that handles the error still has it.
  EXPECT_EQ(Access::currentKey(fresh), key);
  // The envelope here is an empty object, yet the expected error is CallError and not the
  // SealedBlob::Failure that bad envelopes give in the next test.
  EXPECT_THROW(await(Access::openKey(fresh, "{}", "call-x", {"bob"})), CallManager::CallError);
}

TEST(CallKey, OpeningChecksCallSenderAndRecipient) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  // Carol has to exist on the server, so that naming her as the expected sender is about whose
  // device sealed the envelope and not about a missing user.
  w.world.server.createUser("carol");
  // Both of alice's devices register before bob calls, since the test needs an envelope for each:
  // the mac's to open and the phone's as one meant for another device.
  await(w.self.mac->api.registerCallCapabilities());
  await(w.self.phone->api().registerCallCapabilities());
  const std::string callID = await(bob.phone->api().initiateCall("alice", false)).call_id;
  const Bytes key = crypto::randomBytes(32);
  await(bob.phone->sealCallKey(callID, "alice", key));
  const auto media = await(w.self.mac->api.acceptCall(callID)).media;
  ASSERT_TRUE(media && media->e2ee_key_envelope);
  const std::string envelope = *media->e2ee_key_envelope;

  EXPECT_EQ(await(Access::openKey(*w.calls, envelope, callID, {"bob"})), key);
  EXPECT_EQ(Access::currentKey(*w.calls), std::nullopt) << "opening leaves the key to the caller";

  // Returns the reason an envelope was refused. FAIL cannot be used in a lambda that returns a
  // value, so an envelope that opens is reported with ADD_FAILURE, and the returned malformed
  // matches none of the expectations below.
  const auto failure = [&](std::string env, std::string call, std::vector<std::string> senders) {
    try {
      await(Access::openKey(*w.calls, env, call, senders));
    } catch (const SealedBlob::Failure& e) {
      return e.kind();
    }
    ADD_FAILURE() << "opened";
    return SealedBlob::Failure::Kind::malformed;
  };
  // The envelope is bound to its call: with the right sender and device but another call id it
  // must not open, or a key could be carried over from one call to another.
  EXPECT_EQ(failure(envelope, "another-call", {"bob"}), SealedBlob::Failure::Kind::contextMismatch);
  EXPECT_EQ(failure(envelope, callID, {"carol"}), SealedBlob::Failure::Kind::unknownSender);
  // An empty list of senders accepts nobody; it does not mean that anyone will do.
  EXPECT_EQ(failure(envelope, callID, {}), SealedBlob::Failure::Kind::unknownSender);
  // Same call, sender and key, but sealed for alice's phone, so the recipient is the only thing
  // wrong with it.
  const auto phoneCopy = await(w.self.phone->api().callMediaToken(callID)).e2ee_key_envelope;
  ASSERT_TRUE(phoneCopy);
  EXPECT_EQ(failure(*phoneCopy, callID, {"bob"}), SealedBlob::Failure::Kind::notForThisDevice);
}

TEST(CallKey, AKeyOfAnyOtherLengthIsNoKey) {
  CallWorld w;
  TestUser& bob = w.addPeer("bob");
  await(w.self.mac->api.registerCallCapabilities());
  const std::string callID = await(bob.phone->api().initiateCall("alice", false)).call_id;
  await(w.self.mac->api.acceptCall(callID));
  // One size well below the 32 bytes of a call key and one just above it. The envelopes themselves
  // are sound, so they open, and it is the length of what comes out that is refused, as a
  // CallError and not a sealing failure.
  for (const std::size_t size : {16u, 33u}) {
    await(bob.phone->sealCallKey(callID, "alice", crypto::randomBytes(size)));
    const auto envelope = await(w.self.mac->api.callMediaToken(callID)).e2ee_key_envelope;
    ASSERT_TRUE(envelope);
    try {
      await(Access::openKey(*w.calls, *envelope, callID, {"bob"}));
      ADD_FAILURE() << size;
    } catch (const CallManager::CallError& e) {
      EXPECT_EQ(e.kind(), CallManager::CallError::Kind::noKey) << size;
    }
  }
}

}  // namespace
}  // namespace plimo::test
