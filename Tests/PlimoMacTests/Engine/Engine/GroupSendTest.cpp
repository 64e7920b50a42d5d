// Sending group messages: the newest epoch held, the client message id, a
// key sync when none is held, and the one retry after a stale epoch.

#include "PlimoCrypto/GroupCipher.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Uuid.h"
#include "Support/GroupSupport.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// The group sends the server received for `groupId`, in order.
std::vector<Json> groupSends(TestServer& server, const std::string& groupId) {
  std::vector<Json> out;
  for (const auto& r : server.requests())
    if (r.method == "POST" && r.path == "/v1/groups/" + groupId + "/message") out.push_back(r.json());
  return out;
}

// The sealed envelope of a recorded send, as JSON.
Json envelopeOf(const Json& body) {
  const auto raw = base64Any(body["ciphertext"].get<std::string>());
  return Json::parse(toString(*raw));
}

class GroupSendTest : public ::testing::Test {
 protected:
  GroupSendTest() : alice(world.addUser("alice")), bob(world.addUser("bob")) {
    createGroup(world.server, "g", {"alice", "bob"});
  }

  std::string send(MessagePayload payload) {
    return await(alice.mac->groups->send("g", std::move(payload), "text", "text"));
  }

  EngineWorld world;
  TestUser& alice;
  TestUser& bob;
};

TEST_F(GroupSendTest, SealsUnderTheNewestHeldEpochWithThePayloadsClientId) {
  // The server is at epoch 4; this computer holds epochs 1 and 4.
  for (int i = 0; i < 3; ++i) bumpEpoch(world.server, "g");
  const std::string key1 = GroupCipher::encodeKey(GroupCipher::newKey());
  const std::string key4 = GroupCipher::encodeKey(GroupCipher::newKey());
  alice.mac->groups->importKeys({{"g", key1}, {"g@4", key4}});
  bob.phone->setGroupKey("g", 4, key4);

  MessagePayload payload = MessagePayload::text("четвёртая эпоха");
  const std::string messageId = send(payload);
  auto sends = groupSends(world.server, "g");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0]["key_epoch"], 4);
  EXPECT_EQ(envelopeOf(sends[0])["e"], 4);
  EXPECT_EQ(sends[0]["client_message_id"], *payload.cid);
  EXPECT_EQ(sends[0]["content_type"], "text");
  EXPECT_EQ(sends[0]["content_kind"], "text");

  // The member's phone opens it with the same key.
  await(bob.phone->receive());
  ASSERT_EQ(bob.phone->groupMessages().size(), 1u);
  EXPECT_EQ(bob.phone->groupMessages()[0].messageId, messageId);
  EXPECT_EQ(bob.phone->groupMessages()[0].payload.body, "четвёртая эпоха");

  // Only epoch 1 held (another group): no "e", key epoch 1; a payload without
  // a client id goes out under a new lower-case UUID.
  createGroup(world.server, "h", {"alice", "bob"});
  alice.mac->groups->importKeys({{"h", key1}});
  MessagePayload anonymous = MessagePayload::text("без cid");
  anonymous.cid.reset();
  await(alice.mac->groups->send("h", anonymous, std::nullopt, std::nullopt));
  sends = groupSends(world.server, "h");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0]["key_epoch"], 1);
  EXPECT_FALSE(envelopeOf(sends[0]).contains("e"));
  EXPECT_FALSE(sends[0].contains("content_type"));
  const std::string cid = sends[0]["client_message_id"].get<std::string>();
  ASSERT_TRUE(Uuid::parse(cid));
  EXPECT_EQ(cid, Uuid::parse(cid)->lowercased());
}

TEST_F(GroupSendTest, WithoutAnyKeyItSyncsOnceBeforeSealing) {
  // Nothing to collect: one sync, no post.
  try {
    send(MessagePayload::text("x"));
    ADD_FAILURE() << "sent without a key";
  } catch (const GroupMessenger::Failure& e) {
    EXPECT_EQ(e.kind(), GroupMessenger::Failure::Kind::keyMissing);
  }
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/groups/g/keys"), 1);
  EXPECT_TRUE(groupSends(world.server, "g").empty());

  // Once the creator's phone has sealed the epoch-1 key to this computer,
  // the sync before sealing brings it.
  await(alice.phone->authorGroupKey("g"));
  send(MessagePayload::text("с ключом"));
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/groups/g/keys"), 2);
  ASSERT_EQ(groupSends(world.server, "g").size(), 1u);
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{1}));

  // With a key held no sync happens before sealing.
  send(MessagePayload::text("ещё"));
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/groups/g/keys"), 2);
}

TEST_F(GroupSendTest, AStaleEpochGivesOneSyncAndOneMorePostWithTheSameClientId) {
  await(alice.phone->authorGroupKey("g"));
  await(alice.mac->groups->syncKeys("g"));
  // Bob's phone starts epoch 2 and seals its key to every member device;
  // Alice's computer does not know yet.
  bumpEpoch(world.server, "g");
  await(bob.phone->authorGroupKey("g"));
  ASSERT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{1}));

  MessagePayload payload = MessagePayload::text("после смены эпохи");
  send(payload);
  const auto sends = groupSends(world.server, "g");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0]["key_epoch"], 1);
  EXPECT_EQ(sends[1]["key_epoch"], 2);
  EXPECT_EQ(envelopeOf(sends[1])["e"], 2);
  EXPECT_EQ(sends[0]["client_message_id"], *payload.cid);
  EXPECT_EQ(sends[1]["client_message_id"], *payload.cid);
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{1, 2}));

  await(bob.phone->receive());
  ASSERT_EQ(bob.phone->groupMessages().size(), 1u);
  EXPECT_EQ(bob.phone->groupMessages()[0].payload.body, "после смены эпохи");
}

TEST_F(GroupSendTest, OnlyTheFirstStaleAnswerIsRetried) {
  await(alice.phone->authorGroupKey("g"));
  await(alice.mac->groups->syncKeys("g"));
  const int syncsBefore = requestCount(world.server, "GET", "/v1/groups/g/keys");

  // Stale twice: one sync between the posts, and the second answer comes through.
  world.server.injectFault("POST", "/v1/groups/g/message", 409, R"({"detail":"key_epoch_stale"})", 2);
  EXPECT_EQ(apiErrorOf([&] { send(MessagePayload::text("a")); }).status(), 409);
  auto sends = groupSends(world.server, "g");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0]["client_message_id"], sends[1]["client_message_id"]);
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/groups/g/keys"), syncsBefore + 1);

  // A conflict of another kind is passed on at once, without a sync.
  world.server.injectFault("POST", "/v1/groups/g/message", 409, R"({"detail":"something else"})", 1);
  EXPECT_EQ(apiErrorOf([&] { send(MessagePayload::text("b")); }).status(), 409);
  EXPECT_EQ(groupSends(world.server, "g").size(), 3u);
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/groups/g/keys"), syncsBefore + 1);

  // A failing sync after the stale answer is what the caller sees.
  world.server.injectFault("POST", "/v1/groups/g/message", 409, R"({"detail":"key_epoch_stale"})", 1);
  world.server.injectFault("GET", "/v1/groups/g/keys", 500, R"({"detail":"down"})", 1);
  EXPECT_EQ(apiErrorOf([&] { send(MessagePayload::text("c")); }).status(), 500);
  EXPECT_EQ(groupSends(world.server, "g").size(), 4u);
}

}  // namespace
}  // namespace plimo::test
