// Group chats end to end: members' computers and phones exchange group
// messages through the server across a change of key epoch, key shares reach
// only member devices, edits and deletions apply only to their author's
// messages, and a message that fails under a held key leaves a trace and
// stays on the server.

#include "PlimoCrypto/GroupCipher.h"
#include "PlimoModels/Base64.h"
#include "Support/GroupSupport.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

using Opened = GroupMessenger::Opened;

// The bodies of a computer's group thread, in arrival order.
std::vector<std::string> bodies(MacClient& mac, const std::string& groupId) {
  std::vector<std::string> out;
  for (const auto& m : mac.app.messages("group:" + groupId)) out.push_back(m.body);
  return out;
}

std::int64_t epochOf(const MacClient::GroupReceipt& r) {
  if (const auto* m = r.opened ? r.opened->as<Opened::Message>() : nullptr) return m->epoch;
  return -1;
}

std::set<std::string> shareRecipients(TestServer& server, const std::string& groupId, std::int64_t epoch) {
  std::set<std::string> out;
  const Json state = groupState(server, groupId);
  for (const auto& s : state["shares"])
    if (s["epoch"] == epoch) out.insert(s["recipient_device_id"].get<std::string>());
  return out;
}

class GroupExchangeTest : public ::testing::Test {
 protected:
  GroupExchangeTest() : alice(world.addUser("alice")), bob(world.addUser("bob")), carol(world.addUser("carol")) {}

  EngineWorld world;
  TestUser& alice;
  TestUser& bob;
  TestUser& carol;
};

TEST_F(GroupExchangeTest, AGroupOfThreeTalksAcrossAnEpochChange) {
  createGroup(world.server, "g", {"alice", "bob", "carol"});
  // The creator's phone makes the first epoch's key; the computers pick it up
  // when they first need it.
  await(alice.phone->authorGroupKey("g"));
  const std::string hello = alice.mac->sendGroupText("g", "всем привет");

  for (TestUser* member : {&bob, &carol}) {
    const auto receipts = member->mac->receiveGroups();
    ASSERT_EQ(receipts.size(), 1u) << member->id;
    EXPECT_EQ(receipts[0].message.message_id, hello);
    EXPECT_EQ(epochOf(receipts[0]), 1);
    EXPECT_TRUE(receipts[0].acknowledged);
    const auto& shown = member->mac->app.messages("group:g");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].body, "всем привет");
    EXPECT_EQ(shown[0].senderID->rawValue(), "alice");
    EXPECT_FALSE(shown[0].isMine);
  }

  // Bob writes from his phone: everyone's computer opens it, his own one as
  // his message.
  await(bob.phone->syncGroupKeys("g"));
  await(bob.phone->sendGroupMessage("g", MessagePayload::text("с телефона Боба")));
  alice.mac->receiveGroups();
  bob.mac->receiveGroups();
  EXPECT_EQ(bodies(*alice.mac, "g"), (std::vector<std::string>{"с телефона Боба"}));
  ASSERT_EQ(bob.mac->app.messages("group:g").size(), 2u);
  EXPECT_TRUE(bob.mac->app.messages("group:g")[1].isMine);

  // Carol writes once more under epoch 1; then the server starts epoch 2.
  carol.mac->sendGroupText("g", "до смены");
  EXPECT_EQ(bumpEpoch(world.server, "g"), 2);

  // Every computer reacts to the key event: the first authors the key after
  // its wait, the others find their shares and only serve.
  await(alice.mac->groups->maintain("g"));
  await(bob.mac->groups->maintain("g"));
  await(carol.mac->groups->maintain("g"));
  const Json state = groupState(world.server, "g");
  EXPECT_EQ(state["authors"].size(), 2u);  // epoch 1 by Alice's phone, epoch 2 by her computer
  EXPECT_EQ(state["authors"]["2"], alice.mac->deviceId());
  const auto key2 = alice.mac->groups->key("g", 2);
  ASSERT_TRUE(key2);
  EXPECT_EQ(bob.mac->groups->key("g", 2), key2);
  EXPECT_EQ(carol.mac->groups->key("g", 2), key2);

  carol.mac->sendGroupText("g", "после смены");
  for (TestUser* member : {&alice, &bob}) {
    const auto receipts = member->mac->receiveGroups();
    ASSERT_EQ(receipts.size(), 2u) << member->id;
    EXPECT_EQ(epochOf(receipts[0]), 1);  // earlier epochs' keys stay held
    EXPECT_EQ(epochOf(receipts[1]), 2);
  }
  EXPECT_EQ(bodies(*alice.mac, "g"), (std::vector<std::string>{"с телефона Боба", "до смены", "после смены"}));

  // The phones fetch the new key when a message needs it.
  await(bob.phone->receive());
  ASSERT_FALSE(bob.phone->groupMessages().empty());
  EXPECT_EQ(bob.phone->groupMessages().back().payload.body, "после смены");
  EXPECT_EQ(GroupCipher::decodeKey(*bob.phone->groupKey("g", 2)), key2);
}

TEST_F(GroupExchangeTest, KeySharesReachOnlyMemberDevices) {
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  EXPECT_EQ(shareRecipients(world.server, "g", 1),
            (std::set<std::string>{alice.mac->deviceId(), bob.mac->deviceId(), bob.phone->deviceId()}));

  // Carol is no member: the server gives her no keys, and no messages reach her.
  try {
    await(carol.mac->groups->syncKeys("g"));
    ADD_FAILURE() << "a non-member synced the group's keys";
  } catch (const APIError& e) {
    EXPECT_EQ(e.status(), 403);
  }
  alice.mac->sendGroupText("g", "только для своих");
  EXPECT_TRUE(carol.mac->pending().empty());
  ASSERT_EQ(bob.mac->receiveGroups().size(), 1u);
  EXPECT_EQ(await(bob.phone->receive()), 1);

  // Bob leaves; the next epoch's key goes to Alice's own phone only.
  world.server.hook("DELETE", "/test/groups/g/members/bob");
  bumpEpoch(world.server, "g");
  await(alice.mac->groups->maintain("g"));
  EXPECT_EQ(alice.mac->groups->epochs("g"), (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(shareRecipients(world.server, "g", 2), (std::set<std::string>{alice.phone->deviceId()}));
  EXPECT_EQ(await(alice.mac->groups->serve("g")), 0);

  alice.mac->sendGroupText("g", "уже без Боба");
  EXPECT_TRUE(bob.mac->pending().empty());
  EXPECT_EQ(await(bob.phone->receive()), 0);
  EXPECT_FALSE(bob.mac->groups->key("g", 2));
  await(alice.phone->receive());
  ASSERT_EQ(alice.phone->groupMessages().size(), 2u);
  EXPECT_EQ(alice.phone->groupMessages()[1].payload.body, "уже без Боба");
}

TEST_F(GroupExchangeTest, EditsAndDeletionsApplyOnlyToTheirAuthorsMessages) {
  createGroup(world.server, "g", {"alice", "bob", "carol"});
  await(alice.phone->authorGroupKey("g"));
  for (TestUser* u : {&alice, &bob, &carol}) {
    await(u->mac->groups->syncKeys("g"));
    await(u->phone->syncGroupKeys("g"));
  }

  // Alice's message, sent from her computer (which shows it as its own).
  MessagePayload original = MessagePayload::text("исходный текст");
  await(alice.mac->groups->send("g", original, "text", "text"));
  ChatMessage mine;
  mine.id = MessageID("local-1");
  mine.threadID = ThreadID("group:g");
  mine.senderID = UserID("alice");
  mine.isMine = true;
  mine.body = original.body;
  mine.clientMessageID = original.cid;
  alice.mac->app.upsertLive({{mine, std::nullopt, std::nullopt}}, true);
  const std::string carolsCid = *MessagePayload::text("x").cid;
  MessagePayload carols = MessagePayload::text("сообщение Кэрол");
  carols.cid = carolsCid;
  await(carol.phone->sendGroupMessage("g", carols));
  bob.mac->receiveGroups();
  carol.mac->receiveGroups();
  alice.mac->receiveGroups();

  // Bob may neither rewrite nor delete what Alice or Carol wrote.
  await(bob.phone->sendGroupMessage("g", MessagePayload::edit(*original.cid, "подделка")));
  await(bob.mac->groups->send("g", MessagePayload::revokeMessage(*original.cid), "edit", std::nullopt));
  await(bob.phone->sendGroupMessage("g", MessagePayload::edit(carolsCid, "тоже подделка")));
  alice.mac->receiveGroups();
  carol.mac->receiveGroups();
  EXPECT_EQ(bodies(*carol.mac, "g"), (std::vector<std::string>{"исходный текст", "сообщение Кэрол"}));
  EXPECT_EQ(bodies(*alice.mac, "g"), (std::vector<std::string>{"исходный текст", "сообщение Кэрол"}));
  EXPECT_EQ(carol.mac->app.logLines("refused an edit of " + *original.cid + " in group:g by bob").size(), 1u);
  EXPECT_EQ(carol.mac->app.logLines("refused a deletion of " + *original.cid + " in group:g by bob").size(), 1u);
  EXPECT_EQ(alice.mac->app.logLines("refused an edit of " + carolsCid + " in group:g by bob").size(), 1u);

  // Alice, from her phone, may edit her own message: on every computer,
  // her own included.
  await(alice.phone->sendGroupMessage("g", MessagePayload::edit(*original.cid, "исправлено")));
  for (TestUser* u : {&alice, &bob, &carol}) {
    u->mac->receiveGroups();
    const auto edited = u->mac->app.findMessage(ThreadID("group:g"), *original.cid);
    ASSERT_TRUE(edited) << u->id;
    EXPECT_EQ(edited->body, "исправлено") << u->id;
    EXPECT_EQ(edited->edited, true) << u->id;
  }
  // Carol deletes her own message from her computer.
  await(carol.mac->groups->send("g", MessagePayload::revokeMessage(carolsCid), "edit", std::nullopt));
  alice.mac->receiveGroups();
  bob.mac->receiveGroups();
  EXPECT_EQ(bodies(*alice.mac, "g"), (std::vector<std::string>{"исправлено"}));
  EXPECT_EQ(bodies(*bob.mac, "g"), (std::vector<std::string>{"исправлено"}));
}

TEST_F(GroupExchangeTest, AMessageThatFailsUnderAHeldKeyIsLoggedAndKeptForAnotherTry) {
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  await(alice.mac->groups->syncKeys("g"));
  await(bob.phone->syncGroupKeys("g"));

  // Bob's phone sends under a key of its own for epoch 1, then properly.
  const Bytes forged = GroupCipher::seal(MessagePayload::text("чужой ключ").encode(), GroupCipher::newKey(), 1);
  const std::string bad = await(bob.phone->sendRawGroupMessage("g", forged, 1, "cid-forged"));
  await(bob.phone->sendGroupMessage("g", MessagePayload::text("настоящее")));

  const auto receipts = alice.mac->receiveGroups();
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[0].failure, GroupMessenger::Failure::Kind::badCiphertext);
  EXPECT_FALSE(receipts[0].acknowledged);
  EXPECT_TRUE(receipts[1].acknowledged);
  EXPECT_EQ(bodies(*alice.mac, "g"), (std::vector<std::string>{"настоящее"}));
  const std::string row = bad + " in g epoch=1 from bob/" + bob.phone->deviceId();
  const auto failed = alice.mac->app.logLines(" undecryptable group row " + row + "\n");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(alice.mac->app.logLines(" kept undecryptable group row " + row + " for another try\n").size(), 1u);
  // Still on the server: the next pass tries it again.
  const auto pending = alice.mac->pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].message_id, bad);
}

TEST_F(GroupExchangeTest, AMessageWhoseKeyIsStillMissingStaysUnacknowledged) {
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  bumpEpoch(world.server, "g");
  // Bob's phone holds epoch 2 but has not handed it round yet.
  bob.phone->setGroupKey("g", 2, GroupCipher::encodeKey(GroupCipher::newKey()));
  await(bob.phone->sendGroupMessage("g", MessagePayload::text("ключ ещё в пути")));

  auto receipts = alice.mac->receiveGroups();
  ASSERT_EQ(receipts.size(), 1u);
  ASSERT_TRUE(receipts[0].opened && receipts[0].opened->as<Opened::NeedsKey>());
  EXPECT_EQ(receipts[0].opened->as<Opened::NeedsKey>()->epoch, 2);
  EXPECT_FALSE(receipts[0].acknowledged);
  EXPECT_EQ(alice.mac->pending().size(), 1u);

  // The phone serves the key; the next pass opens the message.
  EXPECT_EQ(await(bob.phone->serveGroupKey("g")), 3);
  receipts = alice.mac->receiveGroups();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(epochOf(receipts[0]), 2);
  EXPECT_EQ(bodies(*alice.mac, "g"), (std::vector<std::string>{"ключ ещё в пути"}));
}

}  // namespace
}  // namespace plimo::test
