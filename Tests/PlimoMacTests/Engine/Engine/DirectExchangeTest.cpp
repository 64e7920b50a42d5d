// Two users, each with this client and a phone, exchange one-to-one messages
// through the test server.

#include "Support/EngineWorld.h"
#include "Support/SendRecords.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

DirectInbound::Message onlyMessage(const std::vector<DirectInbound>& events) {
  EXPECT_EQ(events.size(), 1u);
  if (events.size() != 1) return {};
  const auto* m = events.front().as<DirectInbound::Message>();
  EXPECT_NE(m, nullptr);
  return m ? *m : DirectInbound::Message{};
}

TEST(DirectExchange, BothWaysWithCopiesToTheUsersOwnDevices) {
  EngineWorld world;
  TestUser& a = world.addUser("alice");
  TestUser& b = world.addUser("bob");

  // The computer's first message opens a session with every device: the
  // peer's computer and phone, and the user's own phone.
  a.mac->sendText("bob", "привет");
  auto sends = SendRecord::all(world.server);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].recipientId, "bob");
  EXPECT_EQ(sends[0].targets(), (std::set<std::string>{b.mac->deviceId(), b.phone->deviceId()}));
  EXPECT_EQ(sends[0].selfTargets(), (std::set<std::string>{a.phone->deviceId()}));
  for (const auto& copy : sends[0].allCopies()) EXPECT_EQ(copy.type, 1) << copy.deviceId;

  const auto atBob = onlyMessage(b.mac->receive());
  EXPECT_EQ(atBob.peerUserId, "alice");
  EXPECT_EQ(atBob.message.threadID.rawValue(), "peer:alice");
  EXPECT_EQ(atBob.message.body, "привет");
  EXPECT_FALSE(atBob.message.isMine);
  EXPECT_EQ(atBob.message.state, DeliveryState::delivered);
  EXPECT_EQ(atBob.message.senderID, UserID("alice"));

  await(b.phone->receive());
  ASSERT_EQ(b.phone->payloadsFrom("alice").size(), 1u);
  EXPECT_EQ(b.phone->payloadsFrom("alice")[0].body, "привет");
  EXPECT_FALSE(b.phone->payloadsFrom("alice")[0].selfSyncPeerId);

  // The user's phone files its copy in the chat with the peer.
  await(a.phone->receive());
  ASSERT_EQ(a.phone->payloadsFrom("alice").size(), 1u);
  EXPECT_EQ(a.phone->payloadsFrom("alice")[0].body, "привет");
  EXPECT_EQ(a.phone->payloadsFrom("alice")[0].selfSyncPeerId, "bob");

  // The next message rides the same sessions: data envelopes, one step on.
  a.mac->sendText("bob", "как дела?");
  sends = SendRecord::all(world.server);
  ASSERT_EQ(sends.size(), 2u);
  for (const auto& copy : sends[1].allCopies()) EXPECT_EQ(copy.type, 2) << copy.deviceId;
  EXPECT_EQ(sends[1].copyFor(b.mac->deviceId()).mn, sends[0].copyFor(b.mac->deviceId()).mn + 1);
  EXPECT_NE(sends[1].clientMessageId, sends[0].clientMessageId);
  EXPECT_EQ(onlyMessage(b.mac->receive()).message.body, "как дела?");

  // Bob's computer answers on the sessions Alice's opened.
  b.mac->sendText("alice", "хорошо");
  const auto atAlice = onlyMessage(a.mac->receive());
  EXPECT_EQ(atAlice.message.threadID.rawValue(), "peer:bob");
  EXPECT_EQ(atAlice.message.body, "хорошо");
  await(b.phone->receive());
  EXPECT_EQ(b.phone->payloadsFrom("bob").back().selfSyncPeerId, "alice");

  // Bob's phone writes as Bob: Alice's computer shows it as Bob's, Bob's
  // computer as his own message in the chat with Alice.
  await(b.phone->sendAsUser("alice", MessagePayload::text("с телефона")));
  EXPECT_EQ(onlyMessage(a.mac->receive()).message.body, "с телефона");
  const auto ownCopy = onlyMessage(b.mac->receive());
  EXPECT_EQ(ownCopy.message.threadID.rawValue(), "peer:alice");
  EXPECT_TRUE(ownCopy.message.isMine);
  EXPECT_EQ(ownCopy.message.state, DeliveryState::sent);
  EXPECT_EQ(ownCopy.message.body, "с телефона");

  // Everything opened: nothing undecryptable on either side.
  EXPECT_TRUE(a.mac->app.logLines("undecryptable").empty());
  EXPECT_TRUE(b.mac->app.logLines("undecryptable").empty());
}

}  // namespace
}  // namespace plimo::test
