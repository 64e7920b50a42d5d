// Group chats through two running engines: messages shown under the group's
// key, held on the server while the key is missing and read again once it
// arrives, edits and deletions, and the keys handed to the engine from
// outside.

#include "PlimoCrypto/GroupCipher.h"
#include "Support/EngineWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

const std::string kAvatar(64, 'A');

class SyncGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    alice = world.addUser("Alice", Clock::system(), false).mac.get();
    bob = world.addUser("bob", Clock::system(), false).mac.get();
    // The sender's avatar travels with its messages.
    world.server.hook("POST", QStringLiteral("/test/users"), Json{{"user_id", "Alice"}, {"avatar_hash", kAvatar}});
    world.server.hook("POST", QStringLiteral("/test/groups"),
                      Json{{"group_id", "g1"}, {"members", {{{"user_id", "Alice"}}, {{"user_id", "bob"}}}}});
    alice->startEngine();
    bob->startEngine();
    ASSERT_TRUE(alice->waitOnline());
    ASSERT_TRUE(bob->waitOnline());
    key = GroupCipher::encodeKey(GroupCipher::newKey());
    await(alice->engine->importGroupKeys({{"g1", {{1, key}}}}));
  }

  std::string send(MessagePayload payload, std::optional<std::string> contentType = std::nullopt) {
    return await(alice->engine->send(std::move(payload), ThreadID("group:g1"), std::move(contentType), false));
  }

  EngineWorld world;
  MacClient* alice = nullptr;
  MacClient* bob = nullptr;
  std::string key;
};

TEST_F(SyncGroup, AMessageWaitsOnTheServerUntilItsKeyArrives) {
  MessagePayload text = MessagePayload::text("всем привет");
  const std::string cid = *text.cid;
  const std::string id = send(std::move(text));

  // Bob holds no key: one sync finds none, and the message stays unacknowledged.
  ASSERT_TRUE(waitUntil([&] { return bob->requestCount("GET", "/v1/groups/g1/keys") == 1; }));
  ASSERT_TRUE(bob->flushFrames());
  EXPECT_TRUE(bob->app.messages("group:g1").empty());
  EXPECT_EQ(bob->pending().size(), 1u);
  EXPECT_TRUE(bob->sentFrames("ack").empty());

  // Alice shares the key: the group_key frame makes bob fetch it and read the
  // held message again.
  EXPECT_EQ(await(alice->engine->groups().serve("g1")), 1);
  ASSERT_TRUE(waitUntil([&] { return bob->app.messages("group:g1").size() == 1; }));
  const ChatMessage& shown = bob->app.messages("group:g1")[0];
  EXPECT_EQ(shown.id.rawValue(), "srv:" + id);
  EXPECT_EQ(shown.body, "всем привет");
  EXPECT_EQ(shown.senderID, UserID("Alice"));
  EXPECT_FALSE(shown.isMine);
  EXPECT_EQ(shown.state, DeliveryState::delivered);
  EXPECT_EQ(shown.clientMessageID, cid);
  EXPECT_EQ(bob->app.merges.back()[0].title, "Группа");
  EXPECT_EQ(bob->app.avatars, (std::map<std::string, std::string>{{"peer:alice", kAvatar}}));
  ASSERT_TRUE(waitUntil([&] { return bob->pending().empty(); }));
}

TEST_F(SyncGroup, EditsAndDeletionsOfTheAuthorApplyAndOddEditsShowAsText) {
  await(bob->engine->importGroupKeys({{"g1", {{1, key}}}}));
  MessagePayload text = MessagePayload::text("черновик");
  const std::string cid = *text.cid;
  send(std::move(text));
  ASSERT_TRUE(waitUntil([&] { return bob->app.messages("group:g1").size() == 1; }));

  send(MessagePayload::edit(cid, "чистовик"), "edit");
  ASSERT_TRUE(waitUntil([&] { return bob->app.messages("group:g1")[0].body == "чистовик"; }));
  EXPECT_EQ(bob->app.messages("group:g1")[0].edited, true);

  // An edit that names no target is an ordinary text.
  MessagePayload odd = MessagePayload::text("без цели");
  odd.kind = PayloadKind::edit;
  send(std::move(odd));
  ASSERT_TRUE(waitUntil([&] { return bob->app.messages("group:g1").size() == 2; }));
  EXPECT_EQ(bob->app.messages("group:g1")[1].kind, MessageKind::text);

  // Deleted for everyone with a silent revoke inside the group.
  ChatMessage mine;
  mine.id = MessageID("srv:x");
  mine.threadID = ThreadID("group:g1");
  mine.isMine = true;
  mine.clientMessageID = cid;
  await(alice->engine->revoke(mine));
  ASSERT_TRUE(waitUntil([&] { return bob->app.messages("group:g1").size() == 1; }));
  EXPECT_EQ(bob->app.messages("group:g1")[0].body, "без цели");
  ASSERT_TRUE(waitUntil([&] { return bob->pending().empty(); }));
  EXPECT_EQ(bob->sentFrames("ack").size(), 4u);
}

TEST_F(SyncGroup, GroupSendsCarryTheirKindAndAreNotRetriedAfter429) {
  MessagePayload voice = MessagePayload::text("голос");
  voice.kind = PayloadKind::voice;
  send(std::move(voice));
  MessagePayload image = MessagePayload::text("фото");
  image.kind = PayloadKind::image;
  send(std::move(image));
  std::vector<Json> bodies;
  for (const auto& r : world.server.requests()) {
    if (r.method == "POST" && r.path == "/v1/groups/g1/message") bodies.push_back(r.json());
  }
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["content_type"], "voice");
  EXPECT_EQ(bodies[0]["content_kind"], "voice");
  EXPECT_EQ(bodies[1]["content_type"], "image");
  EXPECT_EQ(bodies[1]["content_kind"], "media");

  world.server.injectFault("POST", "/v1/groups/g1/message", 429, R"({"detail":"slow down"})");
  try {
    send(MessagePayload::text("слишком часто"));
    ADD_FAILURE() << "a refused group send succeeded";
  } catch (const APIError& e) {
    EXPECT_EQ(e.status(), 429);
  }
  EXPECT_EQ(alice->requestCount("POST", "/v1/groups/g1/message"), 3u);
}

TEST(SyncGroupKeys, KeysFromBackupsAndInvitesAreNamedByEpoch) {
  EngineWorld world;
  MacClient& mac = *world.addUser("alice", Clock::system(), false).mac;
  SyncEngine& engine = mac.startEngine(false);
  const std::string k0 = GroupCipher::encodeKey(GroupCipher::newKey());
  const std::string k1 = GroupCipher::encodeKey(GroupCipher::newKey());
  const std::string k3 = GroupCipher::encodeKey(GroupCipher::newKey());

  await(engine.importGroupKeys({{"g", {{1, k1}, {3, k3}}}, {"h", {{0, k0}}}}));
  EXPECT_EQ(engine.groups().heldKeys(), (std::map<std::string, std::string>{{"g", k1}, {"g@3", k3}, {"h", k0}}));

  // An invite's key never replaces a held epoch 1, and an empty one is nothing.
  await(engine.rememberInviteGroupKey(k3, "g"));
  await(engine.rememberInviteGroupKey("", "n"));
  await(engine.rememberInviteGroupKey(k3, "n"));
  EXPECT_EQ(engine.groups().heldKeys(),
            (std::map<std::string, std::string>{{"g", k1}, {"g@3", k3}, {"h", k0}, {"n", k3}}));
}

}  // namespace
}  // namespace plimo::test
