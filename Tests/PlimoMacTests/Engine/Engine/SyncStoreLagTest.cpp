// Messages that arrive while the local store lags the window (a full disk, no
// store open): shown, but acknowledged only once the store holds them, and
// the ratchet steps that opened them kept back as long, so that a computer
// stopped meanwhile gets them again from the server and opens them again.

#include "Support/EngineWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

std::vector<std::string> bodies(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const ChatMessage& m : messages) out.push_back(m.body);
  return out;
}

std::size_t acknowledgements(MacClient& mac) {
  return mac.sentFrames("ack").size() + mac.requestCount("POST", "/v1/messages/*/ack");
}

// Live messages one by one (3) and a backlog handed over in one batch (15).
const int kCounts[] = {3, 15};

// Messages both ways first: what bob writes next opens only on the steps
// alice's computer stored, not on a new session's set-up.
void talk(MacClient& mac, TestUser& bob) {
  await(bob.phone->sendAsUser("alice", MessagePayload::text("начало")));
  ASSERT_EQ(mac.receive().size(), 1u);
  mac.sendText("bob", "ответ");
  ASSERT_EQ(await(bob.phone->receive()), 1);
}

std::vector<std::string> writeTexts(TestUser& bob, int count) {
  std::vector<std::string> written;
  for (int i = 0; i < count; ++i) {
    written.push_back("текст " + std::to_string(i));
    await(bob.phone->sendAsUser("alice", MessagePayload::text(written.back())));
  }
  return written;
}

// Starts the engine while the store lags and waits until bob's `count`
// messages are shown and nothing more is under way.
bool shownWhileTheStoreLags(MacClient& mac, std::size_t count) {
  mac.app.storeLags = true;
  mac.startEngine();
  return waitUntil([&] { return mac.app.messages("peer:bob").size() == count; }, 20000) && mac.quiet();
}

TEST(SyncStoreLag, StoppedBeforeTheStoreCaughtUpTheMessagesComeAgainAndOpen) {
  for (const int count : kCounts) {
    SCOPED_TRACE(count);
    EngineWorld world;
    MacClient& mac = *world.addUser("alice", Clock::system(), false).mac;
    TestUser& bob = world.addUser("bob");
    world.addUser("carol");
    talk(mac, bob);
    mac.app.byThread.clear();
    const std::size_t before = acknowledgements(mac);
    const std::vector<std::string> written = writeTexts(bob, count);

    ASSERT_TRUE(shownWhileTheStoreLags(mac, written.size()));
    EXPECT_EQ(bodies(mac.app.messages("peer:bob")), written);  // shown meanwhile
    EXPECT_EQ(acknowledgements(mac), before);
    EXPECT_EQ(mac.pending().size(), written.size());
    // A message to another contact meanwhile writes the session table.
    await(mac.engine->direct().send("carol", MessagePayload::text("тем временем"), std::string("text"), false, false));

    // The computer stops with the store still behind, and starts again: the
    // server offers them again, and the stored sessions open them.
    mac.engine.reset();
    mac.app.byThread.clear();
    mac.app.storeLags = false;
    mac.startEngine();
    ASSERT_TRUE(waitUntil([&] { return acknowledgements(mac) == before + written.size(); }, 20000));
    EXPECT_EQ(bodies(mac.app.messages("peer:bob")), written);
    EXPECT_TRUE(mac.app.logLines("undecryptable").empty());
    EXPECT_TRUE(mac.pending().empty());
  }
}

TEST(SyncStoreLag, OnceTheStoreCaughtUpTheMessagesAreAcknowledgedAndTheirStepsKept) {
  for (const int count : kCounts) {
    SCOPED_TRACE(count);
    EngineWorld world;
    MacClient& mac = *world.addUser("alice", Clock::system(), false).mac;
    TestUser& bob = world.addUser("bob");
    const std::vector<std::string> written = writeTexts(bob, count);

    ASSERT_TRUE(shownWhileTheStoreLags(mac, written.size()));
    EXPECT_EQ(acknowledgements(mac), 0u);
    ASSERT_FALSE(mac.app.storeWaiters.empty());

    mac.app.storeCatchesUp();
    ASSERT_TRUE(waitUntil([&] { return acknowledgements(mac) == written.size(); }, 20000));
    EXPECT_TRUE(mac.pending().empty());

    // The steps were written with the acknowledgements: after a restart the
    // next message opens on the stored session.
    mac.engine.reset();
    mac.startEngine();
    ASSERT_TRUE(mac.waitOnline());
    await(bob.phone->sendAsUser("alice", MessagePayload::text("после перезапуска")));
    ASSERT_TRUE(waitUntil([&] { return mac.app.messages("peer:bob").size() == written.size() + 1; }, 20000));
    EXPECT_EQ(mac.app.messages("peer:bob").back().body, "после перезапуска");
    EXPECT_TRUE(mac.app.logLines("undecryptable").empty());
  }
}

}  // namespace
}  // namespace plimo::test
