// Group messages that do not open under the key held for their epoch: the
// epoch's shares are read again and the key that opens the message replaces
// the held one; a message that no key opens stays on the server for a bounded
// number of tries and a bounded time, and its end is written to the send log.

#include "PlimoCrypto/GroupCipher.h"
#include "Support/GroupSupport.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

using namespace std::chrono_literals;

TEST(GroupUnopened, AMessageUnderAKeyNotHeldHereOpensOnceItsShareArrives) {
  EngineWorld world;
  TestUser& alice = world.addUser("alice");
  MacClient& bob = *world.addUser("bob", Clock::system(), false).mac;
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  bob.startEngine();
  ASSERT_TRUE(bob.waitOnline());

  // Epoch 2: Alice's phone holds its key and has not handed it round yet;
  // Bob's computer restored a key of its own for that epoch from a backup.
  bumpEpoch(world.server, "g");
  const std::string phoneKey = GroupCipher::encodeKey(GroupCipher::newKey());
  alice.phone->setGroupKey("g", 2, phoneKey);
  await(bob.engine->importGroupKeys({{"g", {{2, GroupCipher::encodeKey(GroupCipher::newKey())}}}}));
  const std::string id = await(alice.phone->sendGroupMessage("g", MessagePayload::text("ключ ещё в пути")));

  // It does not open under Bob's key, and no share offers another: it stays
  // on the server.
  const std::string row = id + " in g epoch=2 from alice/" + alice.phone->deviceId();
  ASSERT_TRUE(waitUntil([&] { return !bob.app.logLines("kept undecryptable group row " + row).empty(); }));
  ASSERT_TRUE(bob.caughtUp());
  EXPECT_TRUE(bob.app.messages("group:g").empty());
  EXPECT_TRUE(bob.sentFrames("ack").empty());
  EXPECT_EQ(bob.pending().size(), 1u);

  // The phone hands its key round: the key event makes Bob's computer read
  // the message again, now under the key of the share addressed to it.
  EXPECT_EQ(await(alice.phone->serveGroupKey("g")), 2);
  ASSERT_TRUE(waitUntil([&] { return bob.app.messages("group:g").size() == 1; }));
  EXPECT_EQ(bob.app.messages("group:g")[0].body, "ключ ещё в пути");
  EXPECT_EQ(bob.engine->groups().heldKeys().at("g@2"), phoneKey);
  ASSERT_TRUE(waitUntil([&] { return bob.pending().empty(); }));
  EXPECT_TRUE(bob.app.logLines("gave up").empty());

  // What Bob writes now opens on Alice's phone.
  await(bob.engine->send(MessagePayload::text("получил"), ThreadID("group:g"), "text", false));
  await(alice.phone->receive());
  ASSERT_FALSE(alice.phone->groupMessages().empty());
  EXPECT_EQ(alice.phone->groupMessages().back().payload.body, "получил");
}

TEST(GroupUnopened, AMessageNoKeyOpensIsGivenUpAfterItsTriesOrItsTime) {
  VirtualClock clock;
  EngineWorld world;
  TestUser& alice = world.addUser("alice", clock);
  TestUser& bob = world.addUser("bob");
  createGroup(world.server, "g", {"alice", "bob"});
  await(alice.phone->authorGroupKey("g"));
  await(alice.mac->groups->syncKeys("g"));
  const auto forge = [&](const std::string& cid) {
    const Bytes sealed = GroupCipher::seal(MessagePayload::text("подделка").encode(), GroupCipher::newKey(), 1);
    return await(bob.phone->sendRawGroupMessage("g", sealed, 1, cid));
  };
  const auto receiveOnly = [&](const std::string& id) {
    for (const auto& r : alice.mac->receiveGroups())
      if (r.message.message_id == id) return r;
    ADD_FAILURE() << id << " was not offered";
    return MacClient::GroupReceipt{};
  };
  const int keyFetchesBefore = requestCount(world.server, "GET", "/v1/groups/g/keys");

  // Tried at every pass until its last try, then acknowledged and logged.
  const std::string first = forge("cid-1");
  for (int i = 1; i < GroupMessenger::kUnopenedTries; ++i) {
    const auto r = receiveOnly(first);
    ASSERT_FALSE(r.acknowledged) << "try " << i;
    EXPECT_EQ(r.failure, GroupMessenger::Failure::Kind::badCiphertext);
  }
  EXPECT_TRUE(receiveOnly(first).acknowledged);
  const std::string firstRow = first + " in g epoch=1 from bob/" + bob.phone->deviceId();
  EXPECT_EQ(alice.mac->app.logLines(" kept undecryptable group row " + firstRow + " for another try\n").size(), 1u);
  EXPECT_EQ(alice.mac->app
                .logLines(" gave up on undecryptable group row " + firstRow + " after " +
                          std::to_string(GroupMessenger::kUnopenedTries) + " tries\n")
                .size(),
            1u);
  // The shares were read once for all those tries.
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/groups/g/keys") - keyFetchesBefore, 1);

  // A message first tried long ago is given up at its next try.
  const std::string second = forge("cid-2");
  EXPECT_FALSE(receiveOnly(second).acknowledged);
  clock.advance(GroupMessenger::kUnopenedHold - 1s);
  EXPECT_FALSE(receiveOnly(second).acknowledged);
  clock.advance(1s);
  EXPECT_TRUE(receiveOnly(second).acknowledged);
  EXPECT_EQ(alice.mac->app.logLines(" gave up on undecryptable group row " + second + " in g epoch=1 from bob/" +
                                    bob.phone->deviceId() + " after 3 tries\n")
                .size(),
            1u);
  EXPECT_TRUE(alice.mac->pending().empty());
}

TEST(GroupUnopened, WhatCanNeverOpenIsDroppedAtOnceWithALine) {
  EngineWorld world;
  TestUser& alice = world.addUser("alice");
  createGroup(world.server, "g", {"alice"});
  alice.mac->groups->importKeys({{"g", GroupCipher::encodeKey(GroupCipher::newKey())}});
  PendingMessageDTO garbage;
  garbage.message_id = "m9";
  garbage.sender_id = "bob";
  garbage.sender_device_id = "bob-phone";
  garbage.ciphertext = "%%% not base64 %%%";
  garbage.signal_message_type = 1;
  garbage.sent_at = "2026-09-29T13:00:00Z";
  garbage.group_id = "g";
  PendingMessageDTO noGroup = garbage;
  noGroup.group_id.reset();

  const auto unreadable = await(alice.mac->groups->receive(garbage));
  EXPECT_TRUE(unreadable.acknowledge);
  EXPECT_EQ(unreadable.failure, GroupMessenger::Failure::Kind::badCiphertext);
  EXPECT_EQ(alice.mac->app.logLines(" unreadable group row m9 in g from bob/bob-phone\n").size(), 1u);
  const auto stray = await(alice.mac->groups->receive(noGroup));
  EXPECT_TRUE(stray.acknowledge);
  EXPECT_EQ(stray.failure, GroupMessenger::Failure::Kind::notAGroupMessage);
}

}  // namespace
}  // namespace plimo::test
