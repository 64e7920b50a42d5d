// Many computers of one group reacting to the same key event at once: the
// epoch gets one key whoever authors it, every computer ends with that key and
// reads what every other one writes, and a device that joins later gets that
// key and reads the group.

#include "PlimoCrypto/GroupCipher.h"
#include "Support/GroupSupport.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

using namespace std::chrono_literals;

// The shares the server keeps for one epoch.
std::vector<Json> sharesOf(TestServer& server, const std::string& groupId, std::int64_t epoch) {
  std::vector<Json> out;
  const Json state = groupState(server, groupId);
  for (const auto& s : state["shares"])
    if (s["epoch"] == epoch) out.push_back(s);
  return out;
}

int uploadsOf(TestServer& server, const std::string& groupId, std::int64_t epoch) {
  return requestCount(server, "PUT", "/v1/groups/" + groupId + "/keys/" + std::to_string(epoch));
}

// Computers that all run their engine on the real clock, members of group "g".
class GroupRaceTest : public ::testing::Test {
 protected:
  void startGroup(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
      const std::string id = "member" + std::to_string(i);
      computers.push_back(world.addUser(id, Clock::system(), false).mac.get());
      ids.push_back(id);
    }
    createGroup(world.server, "g", ids);
    for (MacClient* c : computers) c->startEngine();
    for (MacClient* c : computers) ASSERT_TRUE(c->waitOnline());
  }

  // Starts the next key epoch and tells every member device.
  std::int64_t nextEpoch() {
    return world.server.hook("POST", QStringLiteral("/test/groups/g/epoch"), Json::object())["key_epoch"]
        .get<std::int64_t>();
  }

  MacClient* computerOf(const std::string& deviceId) {
    for (MacClient* c : computers)
      if (c->deviceId() == deviceId) return c;
    return nullptr;
  }

  EngineWorld world;
  std::vector<MacClient*> computers;
};

TEST_F(GroupRaceTest, TenComputersStartingOneEpochEndWithItsAuthorsKey) {
  startGroup(10);
  std::size_t received = 0;
  for (int round = 0; round < 3; ++round) {
    // Every computer hears of the new epoch at once and waits its own random
    // time before it authors the key it finds missing.
    const std::int64_t epoch = nextEpoch();
    ASSERT_TRUE(waitUntil(
        [&] {
          for (MacClient* c : computers)
            if (!c->engine->groups().epochs("g").count(epoch)) return false;
          return true;
        },
        30000))
        << "epoch " << epoch;

    // One share set, all from the author, one share per other computer.
    const std::string author = groupState(world.server, "g")["authors"][std::to_string(epoch)].get<std::string>();
    MacClient* authorMac = computerOf(author);
    ASSERT_NE(authorMac, nullptr);
    const auto shares = sharesOf(world.server, "g", epoch);
    EXPECT_EQ(shares.size(), computers.size() - 1) << "epoch " << epoch;
    for (const auto& s : shares) EXPECT_EQ(s["sender_device_id"], author) << "epoch " << epoch;
    const auto key = authorMac->engine->groups().key("g", epoch);
    for (MacClient* c : computers) EXPECT_EQ(c->engine->groups().key("g", epoch), key) << c->userId();

    // A text from each computer opens at every other one.
    for (MacClient* c : computers) {
      await(c->engine->send(MessagePayload::text(c->userId() + " в эпохе " + std::to_string(epoch)),
                            ThreadID("group:g"), "text", false));
    }
    received += computers.size() - 1;
    for (MacClient* c : computers) {
      ASSERT_TRUE(waitUntil([&] { return c->app.messages("group:g").size() == received; }, 20000))
          << c->userId() << " has " << c->app.messages("group:g").size() << " of " << received;
      std::set<std::string> bodies;
      for (const auto& m : c->app.messages("group:g")) bodies.insert(m.body);
      for (MacClient* sender : computers) {
        if (sender == c) continue;
        EXPECT_TRUE(bodies.count(sender->userId() + " в эпохе " + std::to_string(epoch)))
            << c->userId() << " lacks the text of " << sender->userId();
      }
    }
  }
  for (MacClient* c : computers) EXPECT_TRUE(c->app.logLines("undecryptable").empty()) << c->userId();
}

TEST_F(GroupRaceTest, ANewMemberServedByTenComputersAtOnceGetsTheEpochsKey) {
  startGroup(10);
  // Epoch 2 authored by one of the computers, held by all.
  const std::int64_t epoch = nextEpoch();
  ASSERT_TRUE(waitUntil(
      [&] {
        for (MacClient* c : computers)
          if (!c->engine->groups().epochs("g").count(epoch)) return false;
        return true;
      },
      30000));
  const int uploadsBefore = uploadsOf(world.server, "g", epoch);

  // A new member signs in; every member device hears that a device lacks
  // the key.
  MacClient& newcomer = *world.addUser("newcomer", Clock::system(), false).mac;
  newcomer.startEngine();
  ASSERT_TRUE(newcomer.waitOnline());
  world.server.hook("POST", QStringLiteral("/test/groups/g/members"), Json{{"user_id", "newcomer"}, {"notify", true}});
  ASSERT_TRUE(waitUntil([&] { return newcomer.engine->groups().key("g", epoch).has_value(); }, 20000));
  EXPECT_EQ(newcomer.engine->groups().key("g", epoch), computers[0]->engine->groups().key("g", epoch));

  // Every computer that holds the key serves it at once; the server keeps
  // the first share it gets for the newcomer.
  std::size_t toNewcomer = 0;
  for (const auto& s : sharesOf(world.server, "g", epoch)) toNewcomer += s["recipient_device_id"] == newcomer.deviceId();
  EXPECT_EQ(toNewcomer, 1u);
  for (MacClient* c : computers) ASSERT_TRUE(c->caughtUp());
  for (MacClient* c : computers) ASSERT_TRUE(c->quiet());
  const int uploads = uploadsOf(world.server, "g", epoch) - uploadsBefore;
  EXPECT_GE(uploads, 1);
  EXPECT_LE(uploads, static_cast<int>(computers.size()));

  // It reads what the group writes next.
  await(computers[3]->engine->send(MessagePayload::text("добро пожаловать"), ThreadID("group:g"), "text", false));
  ASSERT_TRUE(waitUntil([&] { return newcomer.app.messages("group:g").size() == 1; }));
  EXPECT_EQ(newcomer.app.messages("group:g")[0].body, "добро пожаловать");
}

TEST(GroupRace, TwoComputersWakingTogetherKeepOneKey) {
  // Both wait on one virtual clock, which moves past both waits at once: both
  // find the key missing and author one in the same moment.
  VirtualClock clock;
  EngineWorld world;
  TestUser& alice = world.addUser("alice", clock, false);
  TestUser& bob = world.addUser("bob", clock, false);
  TestUser& carol = world.addUser("carol", clock, false);
  createGroup(world.server, "g", {"alice", "bob", "carol"});
  bumpEpoch(world.server, "g");

  auto a = alice.mac->groups->maintain("g");
  auto b = bob.mac->groups->maintain("g");
  ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 2; }));
  clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(GroupMessenger::kAuthorWaitMax) + 10ms);
  await(std::move(a));
  await(std::move(b));

  const Json state = groupState(world.server, "g");
  const std::string author = state["authors"]["2"].get<std::string>();
  ASSERT_TRUE(author == alice.mac->deviceId() || author == bob.mac->deviceId()) << author;
  const auto shares = sharesOf(world.server, "g", 2);
  ASSERT_EQ(shares.size(), 2u);
  for (const auto& s : shares) EXPECT_EQ(s["sender_device_id"], author);
  const auto key = alice.mac->groups->key("g", 2);
  ASSERT_TRUE(key);
  EXPECT_EQ(bob.mac->groups->key("g", 2), key);
  await(carol.mac->groups->syncKeys("g"));
  EXPECT_EQ(carol.mac->groups->key("g", 2), key);

  // Whatever either writes, the other reads.
  const std::string fromBob = bob.mac->sendGroupText("g", "от Боба");
  const auto receipts = alice.mac->receiveGroups();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].message.message_id, fromBob);
  EXPECT_TRUE(receipts[0].acknowledged);
  ASSERT_EQ(alice.mac->app.messages("group:g").size(), 1u);
  EXPECT_EQ(alice.mac->app.messages("group:g")[0].body, "от Боба");
}

TEST(GroupRace, AnAuthorThatComesSecondTakesTheFirstOnesKey) {
  // The second computer acts on key replies taken before the first one's
  // upload reached the server (a fault answers them as the server did then:
  // the epoch open, no share), so it goes on to author a key of its own.
  struct Case {
    const char* what;
    bool deviceStillListed;  // a device the first one did not serve
    bool senderUnreadable;   // the first one's devices cannot be read at once
    int uploads;             // of shares of the epoch, refused ones included
  };
  for (const Case& c :
       {Case{"every device served already: nobody is listed", false, false, 1},
        // Refused, then the key picked up goes to the new device at once.
        Case{"a new device still listed: the upload is refused", true, false, 3},
        Case{"nobody listed, and the share does not open yet: no key of its own", false, true, 1}}) {
    SCOPED_TRACE(c.what);
    VirtualClock clock;
    EngineWorld world;
    MacClient& first = *world.addUser("alice", clock, false).mac;
    MacClient& second = *world.addUser("bob", clock, false).mac;
    MacClient& carol = *world.addUser("carol", Clock::system(), false).mac;
    createGroup(world.server, "g", {"alice", "bob", "carol"});
    bumpEpoch(world.server, "g");

    // The first one authors the key and serves every device.
    awaitOnClock(first.groups->maintain("g"), clock);
    ASSERT_EQ(groupState(world.server, "g")["authors"]["2"], first.deviceId());
    std::unique_ptr<PhoneDouble> tablet;
    if (c.deviceStillListed) {
      tablet = std::make_unique<PhoneDouble>(world.server,
                                             world.server.createDevice("carol", Json{{"is_companion", false}}));
      await(tablet->registerDevice());
    }
    world.server.injectFault("GET", "/v1/groups/g/keys", 200,
                             R"({"key_epoch":2,"history_visible":false,"epoch_open":true,"shares":[]})", 2);
    if (c.senderUnreadable) world.server.injectFault("GET", "/v1/users/alice/devices", 503, "{}");
    awaitOnClock(second.groups->maintain("g"), clock);
    if (c.senderUnreadable) {
      EXPECT_FALSE(second.groups->key("g", 2));
      await(second.groups->syncKeys("g"));
    }

    // One key: the first one's, which the second picked up.
    EXPECT_EQ(groupState(world.server, "g")["authors"]["2"], first.deviceId());
    const auto key = first.groups->key("g", 2);
    ASSERT_TRUE(key);
    EXPECT_EQ(second.groups->key("g", 2), key);
    await(carol.groups->syncKeys("g"));
    EXPECT_EQ(carol.groups->key("g", 2), key);
    if (tablet) {
      await(tablet->syncGroupKeys("g"));
      const auto tabletKey = tablet->groupKey("g", 2);
      ASSERT_TRUE(tabletKey);
      EXPECT_EQ(GroupCipher::decodeKey(*tabletKey), key);
    }
    // Only the first one authored: the second one served no key of its own.
    for (const auto& share : sharesOf(world.server, "g", 2)) {
      if (tablet && share["recipient_device_id"] == tablet->deviceId()) continue;
      EXPECT_EQ(share["sender_device_id"], first.deviceId());
    }
    EXPECT_EQ(uploadsOf(world.server, "g", 2), c.uploads);
  }
}

}  // namespace
}  // namespace plimo::test
