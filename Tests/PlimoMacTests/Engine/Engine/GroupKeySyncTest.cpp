// Picking up the key shares sealed to this computer: which shares are opened,
// how the senders' devices are fetched, and what is logged or dropped.

#include "PlimoCrypto/GroupCipher.h"
#include "Support/GroupSupport.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// Each call makes a different key, so a test that compares keys later has to keep the text it
// planted.
std::string newKeyText() { return GroupCipher::encodeKey(GroupCipher::newKey()); }

class GroupKeySyncTest : public ::testing::Test {
 protected:
  GroupKeySyncTest() : alice(world.addUser("alice")), bob(world.addUser("bob")) {
    // No test here moves the group past epoch 1, yet shares of later epochs are planted and picked
    // up: a sync is not bounded by the group's current epoch.
    createGroup(world.server, "g", {"alice", "bob"});
  }

  // A share from `phone` to Alice's computer, planted for `epoch`.
  void plant(PhoneDouble& phone, std::int64_t epoch, const Bytes& plaintext,
             std::optional<std::string> contextGroup = std::nullopt,
             std::optional<PhoneDouble::RecipientDevice> sealedFor = std::nullopt) {
    // sealedFor changes only whom the envelope is sealed to. The server still lists the share for
    // Alice's computer, which is how a test hands her one she cannot open.
    const auto to = sealedFor ? *sealedFor : recipientOf(*alice.mac);
    const std::string envelope = phone.sealShare(contextGroup.value_or("g"), epoch, to, plaintext);
    // The server's record always says group "g", even when contextGroup sealed the envelope for
    // another group, so the two can disagree on purpose.
    plantShare(world.server, "g", epoch, phone.deviceId(), alice.mac->deviceId(), envelope);
  }
  void plantKey(PhoneDouble& phone, std::int64_t epoch, const std::string& keyText) {
    plant(phone, epoch, PhoneDouble::sharePlaintext(keyText));
  }

  // Counts every request since the server started, those answered by an injected fault included.
  // Tests therefore compare against a count taken just before the sync.
  int deviceFetches(const std::string& user) {
    return requestCount(world.server, "GET", "/v1/users/" + user + "/devices");
  }

  // Must stay declared before alice and bob: members are initialised in declaration order, and
  // both references come from world.addUser.
  EngineWorld world;
  TestUser& alice;
  TestUser& bob;
  GroupKeyLog log;
};

// Shares are taken in the order planted. Epochs 0 and 2 are passed over before any device fetch,
// epoch 3 opens, the first share of epoch 4 fails and is logged, Alice's phone supplies epoch 4,
// and Bob's last share is then no longer needed.
TEST_F(GroupKeySyncTest, OpensOnlySharesOfEpochsNotHeldAndKeepsTheFirstThatOpens) {
  const std::string held2 = newKeyText();
  alice.mac->groups->importKeys({{"g@2", held2}});
  const std::string key3 = newKeyText();
  const std::string first4 = newKeyText();
  plantKey(*bob.phone, 0, newKeyText());  // epoch 0 is never a share's epoch
  plantKey(*bob.phone, 2, newKeyText());  // held already
  plantKey(*bob.phone, 3, key3);
  plantShare(world.server, "g", 4, bob.phone->deviceId(), alice.mac->deviceId(), "not a sealed blob");
  plantKey(*alice.phone, 4, first4);
  plantKey(*bob.phone, 4, newKeyText());  // epoch 4 is held by then
  const int bobFetchesBefore = deviceFetches("bob");

  const GroupKeysDTO reply = await(alice.mac->groups->syncKeys("g"));
  // The reply holds all six planted shares, the skipped and the failed ones too; only the held
  // epochs show what was opened.
  EXPECT_EQ(reply.shares.size(), 6u);
  EXPECT_EQ(reply.key_epoch, 1);
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(alice.mac->groups->heldKeys().at("g@2"), held2);
  EXPECT_EQ(alice.mac->groups->heldKeys().at("g@3"), key3);
  EXPECT_EQ(alice.mac->groups->heldKeys().at("g@4"), first4);

  // Bob's devices were fetched once for his two shares that got that far.
  EXPECT_EQ(deviceFetches("bob"), bobFetchesBefore + 1);
  ASSERT_EQ(log.lines().size(), 1u);
  // rfind with position 0 tests for a prefix, so the error text after the colon is left open.
  EXPECT_EQ(log.lines()[0].rfind("group-keys: share g@4 from bob: ", 0), 0u) << log.lines()[0];

  // What was learned is stored.
  alice.mac->restartMessenger();
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{2, 3, 4}));
}

TEST_F(GroupKeySyncTest, AFailedDeviceFetchIsLoggedAndTriedAgainForTheSendersNextShare) {
  const std::string key6 = newKeyText();
  plantKey(*bob.phone, 5, newKeyText());
  plantKey(*bob.phone, 6, key6);
  const int before = deviceFetches("bob");
  // The last argument limits the fault to one request: the fetch for epoch 5 fails and the one for
  // epoch 6 goes through.
  world.server.injectFault("GET", "/v1/users/bob/devices", 500, R"({"detail":"down"})", 1);

  await(alice.mac->groups->syncKeys("g"));
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{6}));
  EXPECT_EQ(alice.mac->groups->heldKeys().at("g@6"), key6);
  // Two fetches, since the failed one left no device list to reuse for the second share.
  EXPECT_EQ(deviceFetches("bob"), before + 2);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("group-keys: share g@5 from bob: ", 0), 0u) << log.lines()[0];
}

TEST_F(GroupKeySyncTest, ASendersDevicesAreReadOnceAcrossSyncsAndAgainForADeviceNotAmongThem) {
  const std::string key2 = newKeyText();
  const std::string key3 = newKeyText();
  const std::string key4 = newKeyText();
  const int before = deviceFetches("bob");
  plantKey(*bob.phone, 2, key2);
  await(alice.mac->groups->syncKeys("g"));
  plantKey(*bob.phone, 3, key3);
  await(alice.mac->groups->syncKeys("g"));
  EXPECT_EQ(alice.mac->groups->heldKeys().at("g@3"), key3);
  // One fetch for two syncs: the device list read for epoch 2 also serves the share of epoch 3.
  EXPECT_EQ(deviceFetches("bob"), before + 1);

  // Bob signs in on a tablet, which hands out the next key: his devices are
  // read again, once.
  auto tablet =
      std::make_unique<PhoneDouble>(world.server, world.server.createDevice("bob", Json{{"is_companion", false}}));
  await(tablet->registerDevice());
  plantKey(*tablet, 4, key4);
  await(alice.mac->groups->syncKeys("g"));
  EXPECT_EQ(alice.mac->groups->heldKeys().at("g@4"), key4);
  EXPECT_EQ(deviceFetches("bob"), before + 2);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(GroupKeySyncTest, SharesThatDoNotCarryAKeyAreDroppedAndOnlyUnopenableOnesLogged) {
  struct Case {
    const char* what;
    Bytes plaintext;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"k is a number", toBytes(R"({"k":5})"), false},
      {"no k", toBytes(R"({"key":"x"})"), false},
      {"k is no 32-byte key", toBytes(R"({"k":"c2hvcnQ"})"), false},
      {"JSON but no object", toBytes("[1,2]"), false},
      {"not JSON", toBytes("plain text"), true},
  };
  // The five cases take epochs 10 to 14, and the two shares after the loop take 15 and 16. The
  // epoch in a log line thus tells which share it is about.
  std::int64_t epoch = 10;
  for (const auto& c : cases) plant(*bob.phone, epoch++, c.plaintext);
  // Sealed for another group's context, and sealed to Bob's computer but
  // handed to Alice's: neither opens.
  plant(*bob.phone, epoch++, PhoneDouble::sharePlaintext(newKeyText()), std::string("other"));
  plant(*bob.phone, epoch++, PhoneDouble::sharePlaintext(newKeyText()), std::nullopt, recipientOf(*bob.mac));

  await(alice.mac->groups->syncKeys("g"));
  EXPECT_TRUE(alice.mac->groups->epochs("g").empty());
  // Epochs 10 to 13 open as JSON without a usable key and are dropped silently. Epoch 14 is not
  // JSON, and 15 and 16 do not open, which gives three lines.
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_NE(log.lines()[0].find("group-keys: share g@14 from bob: "), std::string::npos) << log.lines()[0];
  EXPECT_NE(log.lines()[1].find("group-keys: share g@15 from bob: "), std::string::npos) << log.lines()[1];
  EXPECT_NE(log.lines()[2].find("group-keys: share g@16 from bob: "), std::string::npos) << log.lines()[2];
}

TEST_F(GroupKeySyncTest, OnlyTheFetchAndAMissingDeviceIdFailTheSync) {
  // Fails one request only, so the second sync below gets a real reply and reaches the device ID
  // check.
  world.server.injectFault("GET", "/v1/groups/g/keys", 500, R"({"detail":"down"})", 1);
  try {
    await(alice.mac->groups->syncKeys("g"));
    ADD_FAILURE() << "no error";
  } catch (const APIError& e) {
    EXPECT_EQ(e.status(), 500);
  }

  // A share has to be waiting, or the empty set of epochs at the end would prove nothing.
  plantKey(*bob.phone, 2, newKeyText());
  alice.mac->secrets.remove(Keychain::Account::userDeviceID);
  try {
    await(alice.mac->groups->syncKeys("g"));
    ADD_FAILURE() << "no error";
  } catch (const GroupMessenger::Failure& e) {
    EXPECT_EQ(e.kind(), GroupMessenger::Failure::Kind::notRegistered);
  }
  EXPECT_TRUE(alice.mac->groups->epochs("g").empty());
}

}  // namespace
}  // namespace plimo::test
