// Self-healing: messages that cannot be opened are logged, and once one-to-one
// traffic has been quiet for a moment the sessions with the failing devices
// are reset and the user's phone is asked to send the missed window again.
// The healing side runs on a virtual clock; messages travel for real.

#include "Support/EngineWorld.h"
#include "Support/SendRecords.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

using namespace std::chrono_literals;

class DirectHealingTest : public ::testing::Test {
 protected:
  DirectHealingTest() : alice(world.addUser("alice")), bob(world.addUser("bob", clock)) {}

  std::string aliceMacSession() const { return "alice:" + alice.mac->deviceId(); }

  // Advances Bob's clock and waits for what the settling pass sends.
  void advanceAndWaitForLog(std::chrono::milliseconds by, const std::string& line, std::size_t count = 1) {
    clock.advance(by);
    EXPECT_TRUE(waitUntil([&] { return bob.mac->app.logLines(line).size() >= count; })) << line;
  }

  VirtualClock clock;
  EngineWorld world;
  TestUser& alice;
  TestUser& bob;
};

TEST_F(DirectHealingTest, ABrokenSessionHealsAndThePhoneResendsTheMissedWindow) {
  alice.mac->sendText("bob", "один");
  ASSERT_EQ(bob.mac->receive().size(), 1u);

  // Bob's computer loses its session with Alice's; her next two messages
  // cannot be opened there (his phone opens them).
  bob.mac->direct->sessionStore().remove(aliceMacSession());
  const std::string second = alice.mac->sendText("bob", "два");
  const std::string third = alice.mac->sendText("bob", "три");
  EXPECT_TRUE(bob.mac->receive().empty());
  const auto undecryptable = bob.mac->app.logLines("undecryptable 1:1 row");
  ASSERT_EQ(undecryptable.size(), 2u);
  EXPECT_NE(undecryptable[0].find(" undecryptable 1:1 row " + second + " from alice/" + alice.mac->deviceId() +
                                  " kind=data mn=1 session=false\n"),
            std::string::npos)
      << undecryptable[0];
  EXPECT_NE(undecryptable[1].find("mn=2"), std::string::npos);
  await(bob.phone->receive());

  // Quiet for 3 seconds: one healing of the failing device, then one resend
  // request for both misses.
  advanceAndWaitForLog(3s, "asked our phone to re-send 2 message(s) from alice");
  EXPECT_EQ(bob.mac->app.logLines("re-opened the session with alice (1 device(s))").size(), 1u);
  const auto sends = SendRecord::all(world.server, bob.mac->device.token);
  ASSERT_EQ(sends.size(), 2u);
  // The healing message opens a new session with Alice's computer.
  EXPECT_EQ(sends[0].recipientId, "alice");
  EXPECT_EQ(sends[0].contentType, "session_setup");
  EXPECT_TRUE(sends[0].silent);
  EXPECT_EQ(sends[0].copyFor(alice.mac->deviceId()).type, 1);
  // The resend request goes to Bob's own devices only.
  EXPECT_EQ(sends[1].recipientId, "bob");
  EXPECT_TRUE(sends[1].targets().empty());
  EXPECT_EQ(sends[1].selfTargets(), std::set<std::string>{bob.phone->deviceId()});

  // The phone answers with Alice's messages of the window, relayed: the
  // first one too, sent less than a minute before.
  await(bob.phone->receive());
  ASSERT_EQ(bob.phone->resendAnswers().size(), 1u);
  const auto& answer = bob.phone->resendAnswers()[0];
  EXPECT_EQ(answer.peer, "alice");
  EXPECT_EQ(answer.relayed, 3u);
  const auto& inbox = bob.phone->inbox();
  const auto sentAt = [&](const std::string& id) {
    for (const auto& r : inbox)
      if (r.messageId == id) return r.sentAtMs;
    return std::int64_t{0};
  };
  EXPECT_EQ(answer.fromMs, sentAt(second) - 60'000);
  EXPECT_EQ(answer.toMs, sentAt(third) + 60'000);

  const auto relayed = bob.mac->receive();
  ASSERT_EQ(relayed.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    const auto* m = relayed[i].as<DirectInbound::Message>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->message.body, i == 1 ? "два" : "три");
    EXPECT_EQ(m->message.threadID.rawValue(), "peer:alice");
    EXPECT_FALSE(m->message.isMine);
    EXPECT_EQ(m->message.senderID, UserID("alice"));
    EXPECT_EQ(m->message.state, DeliveryState::delivered);
    EXPECT_EQ(m->message.sentAt.unixMilliseconds(), sentAt(i == 1 ? second : third));
    EXPECT_FALSE(m->senderDisplayName);
  }
  // The copy of the message already shown carries its client message id, so
  // it takes that message's place instead of doubling it.
  EXPECT_EQ(bob.mac->app.messages("peer:alice").size(), 3u);

  // Alice's computer takes the reopened session (showing nothing) and talks
  // on it; Bob's computer reads her again.
  EXPECT_TRUE(alice.mac->receive().empty());
  alice.mac->sendText("bob", "четыре");
  const auto healed = bob.mac->receive();
  ASSERT_EQ(healed.size(), 1u);
  EXPECT_EQ(healed[0].as<DirectInbound::Message>()->message.body, "четыре");

  // A second failure within five minutes: no second healing, but the window
  // is still asked for.
  bob.mac->direct->sessionStore().remove(aliceMacSession());
  alice.mac->sendText("bob", "пять");
  EXPECT_TRUE(bob.mac->receive().empty());
  advanceAndWaitForLog(3s, "asked our phone to re-send 1 message(s) from alice");
  EXPECT_EQ(bob.mac->app.logLines("re-opened the session").size(), 1u);
}

TEST_F(DirectHealingTest, ThePassWaitsWhileMessagesKeepArriving) {
  alice.mac->sendText("bob", "один");
  ASSERT_EQ(bob.mac->receive().size(), 1u);
  bob.mac->direct->sessionStore().remove(aliceMacSession());
  alice.mac->sendText("bob", "два");
  const auto pending = bob.mac->pending();
  ASSERT_EQ(pending.size(), 1u);

  // A message reaches decryption every second for four seconds.
  EXPECT_FALSE(await(bob.mac->direct->open(pending[0])));
  for (int i = 0; i < 4; ++i) {
    clock.advance(1s);
    EXPECT_FALSE(await(bob.mac->direct->open(pending[0])));
  }
  // Two seconds after the last one: still waiting.
  clock.advance(2s);
  ASSERT_TRUE(bob.mac->quiet());
  EXPECT_TRUE(bob.mac->app.logLines("re-opened").empty());
  // The next tick comes 5 s after the last message, and the pass runs.
  advanceAndWaitForLog(3s, "asked our phone to re-send 5 message(s) from alice");
  EXPECT_EQ(bob.mac->app.logLines("re-opened the session with alice (1 device(s))").size(), 1u);
}

TEST_F(DirectHealingTest, ADeviceWhoseNextMessageOpensIsNotHealedButTheWindowIsAsked) {
  // Alice's phone writes to Bob: a session of its own with Bob's computer.
  await(alice.phone->sendAsUser("bob", MessagePayload::text("с телефона")));
  ASSERT_EQ(bob.mac->receive().size(), 1u);

  // One message from it is damaged in transit, the next one opens.
  await(alice.phone->sendAsUser("bob", MessagePayload::text("испорчено")));
  auto pending = bob.mac->pending();
  ASSERT_EQ(pending.size(), 1u);
  PendingMessageDTO damaged = pending[0];
  auto envelope =
      nlohmann::json::parse(QByteArray::fromBase64(QByteArray::fromStdString(damaged.ciphertext)).toStdString());
  std::string ct = envelope["ct"].get<std::string>();
  ct[2] = ct[2] == 'A' ? 'B' : 'A';
  envelope["ct"] = ct;
  damaged.ciphertext = QByteArray::fromStdString(envelope.dump()).toBase64().toStdString();
  EXPECT_FALSE(await(bob.mac->direct->open(damaged)));
  EXPECT_EQ(bob.mac->app.logLines("session=true").size(), 1u);
  EXPECT_TRUE(await(bob.mac->direct->open(pending[0])));

  advanceAndWaitForLog(3s, "asked our phone to re-send 1 message(s) from alice");
  EXPECT_TRUE(bob.mac->app.logLines("re-opened").empty());
}

TEST_F(DirectHealingTest, UndecryptableMessagesFromOwnDevicesAreLoggedButNeverHealed) {
  await(bob.phone->sendAsUser("alice", MessagePayload::text("x")));
  ASSERT_EQ(bob.mac->receive().size(), 1u);
  bob.mac->direct->sessionStore().remove("bob:" + bob.phone->deviceId());
  await(bob.phone->sendAsUser("alice", MessagePayload::text("y")));
  EXPECT_TRUE(bob.mac->receive().empty());
  EXPECT_EQ(bob.mac->app.logLines("from bob/" + bob.phone->deviceId() + " kind=data mn=1 session=false").size(), 1u);
  clock.advance(10s);
  ASSERT_TRUE(bob.mac->quiet());
  EXPECT_EQ(SendRecord::all(world.server, bob.mac->device.token).size(), 0u);
}

}  // namespace
}  // namespace plimo::test
