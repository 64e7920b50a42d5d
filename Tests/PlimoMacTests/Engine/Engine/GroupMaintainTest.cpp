// Key maintenance on a key event: serving the current key to devices that
// lack it, the random wait before authoring an open epoch's key, what is
// authored and kept, and the failures. Alice's computer runs on a virtual
// clock, so a wait shows as time the clock had to move.

#include "PlimoCrypto/GroupCipher.h"
#include "Support/GroupSupport.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

using namespace std::chrono_literals;

class GroupMaintainTest : public ::testing::Test {
 protected:
  GroupMaintainTest() : alice(world.addUser("alice", clock)), bob(world.addUser("bob")) {}

  // Runs one maintenance of Alice's computer; returns how long it waited.
  std::chrono::milliseconds maintain(const std::string& groupId) {
    std::chrono::milliseconds waited{};
    awaitOnClock(alice.mac->groups->maintain(groupId), clock, &waited);
    return waited;
  }

  std::vector<Json> shareUploads(const std::string& groupId) {
    std::vector<Json> out;
    for (const auto& r : world.server.requests()) {
      if (r.method == "PUT" && r.path.rfind("/v1/groups/" + groupId + "/keys/", 0) == 0) out.push_back(r.json());
    }
    return out;
  }

  VirtualClock clock;
  EngineWorld world;
  TestUser& alice;
  TestUser& bob;
  GroupKeyLog log;
};

TEST_F(GroupMaintainTest, AHeldKeyIsServedAtOnceToTheDevicesLackingIt) {
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  // Bob signs in on a tablet after the key went round.
  auto tablet =
      std::make_unique<PhoneDouble>(world.server, world.server.createDevice("bob", Json{{"is_companion", false}}));
  await(tablet->registerDevice());

  // This computer did not author the key; it serves it all the same, without
  // a wait.
  EXPECT_EQ(maintain("g"), 0ms);
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{1}));
  auto uploads = shareUploads("g");
  ASSERT_EQ(uploads.size(), 2u);  // the phone's, then this computer's
  ASSERT_EQ(uploads[1]["shares"].size(), 1u);
  EXPECT_EQ(uploads[1]["shares"][0]["recipient_device_id"], tablet->deviceId());
  await(tablet->syncGroupKeys("g"));
  EXPECT_EQ(tablet->groupKey("g", 1), alice.phone->groupKey("g", 1));

  // A device another member served already is not served again.
  auto laptop =
      std::make_unique<PhoneDouble>(world.server, world.server.createDevice("bob", Json{{"is_companion", false}}));
  await(laptop->registerDevice());
  EXPECT_EQ(await(alice.phone->serveGroupKey("g")), 1);
  await(laptop->syncGroupKeys("g"));
  EXPECT_EQ(maintain("g"), 0ms);
  EXPECT_EQ(shareUploads("g").size(), 3u);
  EXPECT_TRUE(alice.mac->quiet());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(GroupMaintainTest, AKeyHeldForAnOpenEpochIsServedAtOnce) {
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  // An open epoch whose key is already held here (restored from a backup):
  // nobody has authored it yet, so handing it out at once is what makes it
  // the epoch's key, without the wait.
  bumpEpoch(world.server, "g");
  const std::string key2 = GroupCipher::encodeKey(GroupCipher::newKey());
  alice.mac->groups->importKeys({{"g@2", key2}});
  EXPECT_EQ(maintain("g"), 0ms);
  ASSERT_EQ(shareUploads("g").size(), 2u);
  // Alice's phone and Bob's computer and phone.
  EXPECT_EQ(shareUploads("g")[1]["shares"].size(), 3u);
  EXPECT_EQ(groupState(world.server, "g")["authors"]["2"], alice.mac->deviceId());
  await(bob.phone->syncGroupKeys("g"));
  EXPECT_EQ(bob.phone->groupKey("g", 2), key2);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(GroupMaintainTest, AnOpenEpochWithoutKeyIsAuthoredAfterTheRandomWait) {
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  bumpEpoch(world.server, "g");

  const auto waited = maintain("g");
  EXPECT_GE(waited, 200ms);
  EXPECT_LE(waited, 1710ms);  // the clock moves in 10 ms steps
  // Checked again after the wait, then authored.
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/groups/g/keys"), 2);
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{1, 2}));
  const Json state = groupState(world.server, "g");
  EXPECT_EQ(state["authors"]["2"], alice.mac->deviceId());
  EXPECT_FALSE(state["epoch_open"].get<bool>());
  const auto uploads = shareUploads("g");
  ASSERT_EQ(uploads.size(), 2u);
  std::set<std::string> recipients;
  for (const auto& s : uploads[1]["shares"]) recipients.insert(s["recipient_device_id"].get<std::string>());
  EXPECT_EQ(recipients, (std::set<std::string>{alice.phone->deviceId(), bob.mac->deviceId(), bob.phone->deviceId()}));

  // Every member device opens its share of the same key.
  await(bob.mac->groups->syncKeys("g"));
  await(bob.phone->syncGroupKeys("g"));
  EXPECT_EQ(bob.mac->groups->key("g", 2), alice.mac->groups->key("g", 2));
  EXPECT_EQ(GroupCipher::decodeKey(*bob.phone->groupKey("g", 2)), alice.mac->groups->key("g", 2));

  // A key that arrives during the wait is taken instead of authoring one.
  bumpEpoch(world.server, "g");
  auto maintenance = alice.mac->groups->maintain("g");
  ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
  const std::string bobsKey = await(bob.phone->authorGroupKey("g"));
  awaitOnClock(std::move(maintenance), clock);
  EXPECT_EQ(alice.mac->groups->heldKeys().at("g@3"), bobsKey);
  EXPECT_EQ(groupState(world.server, "g")["authors"]["3"], bob.phone->deviceId());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(GroupMaintainTest, EpochOneIsNeverAuthoredHere) {
  createGroup(world.server, "g", {"alice", "bob"});
  EXPECT_GE(maintain("g"), 200ms);
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/groups/g/keys"), 2);
  EXPECT_TRUE(alice.mac->groups->epochs("g").empty());
  EXPECT_TRUE(shareUploads("g").empty());
  EXPECT_TRUE(groupState(world.server, "g")["epoch_open"].get<bool>());
}

TEST_F(GroupMaintainTest, AnAuthoringRefusedAsConflictKeepsNothing) {
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  bumpEpoch(world.server, "g");
  world.server.injectFault("PUT", "/v1/groups/g/keys/2", 409, R"({"detail":"key_epoch_authored"})", 1);
  maintain("g");
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{1}));
  EXPECT_TRUE(log.lines().empty());

  // Any other refusal is the maintenance's failure, logged; nothing is kept.
  world.server.injectFault("PUT", "/v1/groups/g/keys/2", 500, R"({"detail":"down"})", 1);
  maintain("g");
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{1}));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("group-keys: maintain g: ", 0), 0u) << log.lines()[0];
}

TEST_F(GroupMaintainTest, AKeyNobodyCanReceiveIsKeptWithoutUpload) {
  // Erin alone in her group, with no phone: nobody is listed.
  TestUser& erin = world.addUser("erin", clock, false);
  createGroup(world.server, "solo", {"erin"});
  bumpEpoch(world.server, "solo");
  awaitOnClock(erin.mac->groups->maintain("solo"), clock);
  EXPECT_EQ(erin.mac->groups->epochs("solo"), (std::set<std::int64_t>{2}));
  EXPECT_TRUE(shareUploads("solo").empty());

  // Every listed device skipped: a bad signature and keys that do not decode.
  world.server.createUser("dave");
  unusableDevice(world.server, "dave", false);
  unusableDevice(world.server, "dave", true);
  createGroup(world.server, "d", {"erin", "dave"});
  bumpEpoch(world.server, "d");
  awaitOnClock(erin.mac->groups->maintain("d"), clock);
  EXPECT_EQ(erin.mac->groups->epochs("d"), (std::set<std::int64_t>{2}));
  EXPECT_TRUE(shareUploads("d").empty());
  // Serving that key later sends nothing either.
  EXPECT_EQ(await(erin.mac->groups->serve("d")), 0);
  EXPECT_TRUE(shareUploads("d").empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(GroupMaintainTest, ASignedPrekeyIsCheckedAgainWhenItsDeviceRegistersNewKeys) {
  TestUser& erin = world.addUser("erin", clock, false);
  world.server.createUser("dave");
  const TestDevice daves = unusableDevice(world.server, "dave", false);
  createGroup(world.server, "d", {"erin", "dave"});
  bumpEpoch(world.server, "d");
  awaitOnClock(erin.mac->groups->maintain("d"), clock);
  ASSERT_EQ(erin.mac->groups->epochs("d"), (std::set<std::int64_t>{2}));
  EXPECT_EQ(await(erin.mac->groups->serve("d")), 0);

  // Dave's device registers again, with a prekey its identity did sign.
  const auto identity = crypto::Ed25519PrivateKey::generate();
  const auto spk = crypto::X25519PrivateKey::generate();
  const Json keys{{"identity_key_pub", base64Encode(identity.publicKey().raw())},
                  {"signed_prekey_pub", base64Encode(spk.publicKey().raw())},
                  {"signed_prekey_sig", base64Encode(identity.sign(spk.publicKey().raw()))},
                  {"signed_prekey_id", 8},
                  {"kind", "ios"},
                  {"one_time_prekeys", Json::array()},
                  {"protocol", 2}};
  ASSERT_EQ(world.server
                .call("POST", "/v1/devices/keys", QByteArray::fromStdString(keys.dump()),
                      {{"Content-Type", "application/json"},
                       {"Authorization", QByteArray::fromStdString("Bearer " + daves.token)}})
                .status,
            200);
  EXPECT_EQ(await(erin.mac->groups->serve("d")), 1);
  ASSERT_EQ(shareUploads("d").size(), 1u);
  EXPECT_EQ(shareUploads("d")[0]["shares"][0]["recipient_device_id"], daves.deviceId);
}

TEST_F(GroupMaintainTest, ServingNeedsTheCurrentEpochsKeyAndMaintenanceLogsItsFailure) {
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  await(alice.mac->groups->syncKeys("g"));
  bumpEpoch(world.server, "g");
  await(bob.phone->authorGroupKey("g"));  // sealed to everyone lacking epoch 2
  auto tablet =
      std::make_unique<PhoneDouble>(world.server, world.server.createDevice("bob", Json{{"is_companion", false}}));
  await(tablet->registerDevice());
  // Alice's computer holds only epoch 1: it hands out nothing.
  EXPECT_EQ(await(alice.mac->groups->serve("g")), 0);
  EXPECT_EQ(shareUploads("g").size(), 2u);

  // A group Alice is not in: the first step fails and is logged.
  createGroup(world.server, "closed", {"bob"});
  maintain("closed");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("group-keys: maintain closed: ", 0), 0u) << log.lines()[0];
}

}  // namespace
}  // namespace plimo::test
