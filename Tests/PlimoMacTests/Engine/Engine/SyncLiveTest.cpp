// Two users, each with a running engine and a phone, on one test server: a
// message and everything that follows it reaches the other side live.

#include "Support/EngineWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

ChatThread chatWith(const std::string& peer) {
  ChatThread t;
  t.id = ThreadID("peer:" + peer);
  t.title = peer;
  return t;
}

const ChatMessage* only(RecordingAppState& app, const std::string& thread) {
  const auto& list = app.messages(thread);
  return list.size() == 1 ? &list.front() : nullptr;
}

TEST(SyncLive, MessagesReceiptsReactionsTypingReadMarksAndPresenceReachTheOtherUser) {
  EngineWorld world;
  TestUser& alice = world.addUser("alice");
  TestUser& bob = world.addUser("bob");
  MacClient& a = *alice.mac;
  MacClient& b = *bob.mac;
  a.app.chatList = {chatWith("bob")};
  b.app.chatList = {chatWith("alice")};

  // Presence: alice is told when bob comes online; bob asks on connecting.
  a.startEngine();
  ASSERT_TRUE(a.waitOnline());
  b.startEngine();
  ASSERT_TRUE(b.waitOnline());
  ASSERT_TRUE(waitUntil([&] { return a.app.presence.count("bob") && a.app.presence["bob"].first; }));
  ASSERT_TRUE(waitUntil([&] { return b.app.presence.count("alice") && b.app.presence["alice"].first; }));

  // Alice sends; her application state holds her copy as its send pipeline would.
  MessagePayload text = MessagePayload::text("привет, Боб");
  const std::string cid = *text.cid;
  const std::string id = await(a.engine->send(std::move(text), ThreadID("peer:bob"), std::nullopt, false));
  ChatMessage mine;
  mine.id = MessageID("srv:" + id);
  mine.threadID = ThreadID("peer:bob");
  mine.senderID = UserID("alice");
  mine.isMine = true;
  mine.body = "привет, Боб";
  mine.state = DeliveryState::sent;
  mine.clientMessageID = cid;
  a.app.upsertLive({{mine, std::nullopt, std::nullopt}}, true);

  // Bob's computer gets it live and acknowledges it; alice sees it delivered.
  ASSERT_TRUE(waitUntil([&] { return only(b.app, "peer:alice") != nullptr; }));
  EXPECT_EQ(only(b.app, "peer:alice")->body, "привет, Боб");
  EXPECT_EQ(only(b.app, "peer:alice")->id, mine.id);
  ASSERT_TRUE(waitUntil([&] { return only(a.app, "peer:bob")->state == DeliveryState::delivered; }));

  // Bob reads the chat: alice sees her message read.
  b.engine->markRead(ThreadID("peer:alice"));
  ASSERT_TRUE(waitUntil([&] { return only(a.app, "peer:bob")->state == DeliveryState::read; }));

  // Bob reacts, then takes the reaction back.
  b.engine->react(id, "❤️", ThreadID("peer:alice"));
  ASSERT_TRUE(waitUntil([&] { return only(a.app, "peer:bob")->reactionByUser.count("bob") == 1; }));
  EXPECT_EQ(only(a.app, "peer:bob")->reactionByUser.at("bob"), "❤️");
  b.engine->react(id, std::nullopt, ThreadID("peer:alice"));
  ASSERT_TRUE(waitUntil([&] { return only(a.app, "peer:bob")->reactionByUser.empty(); }));

  // Alice types, then stops.
  a.engine->typing(ThreadID("peer:bob"), true);
  ASSERT_TRUE(waitUntil([&] { return b.app.typing.count("peer:alice") && b.app.typing["peer:alice"]; }));
  a.engine->typing(ThreadID("peer:bob"), false);
  ASSERT_TRUE(waitUntil([&] { return !b.app.typing["peer:alice"]; }));

  // Alice deletes her message for everyone.
  await(a.engine->revoke(mine));
  ASSERT_TRUE(waitUntil([&] { return b.app.messages("peer:alice").empty(); }));

  // Alice goes away: bob sees her offline, with the time she was last seen.
  a.engine->stop();
  ASSERT_TRUE(waitUntil([&] { return !b.app.presence["alice"].first; }));
  EXPECT_TRUE(b.app.presence["alice"].second.has_value());

  EXPECT_TRUE(a.app.log.empty());
  EXPECT_TRUE(b.app.log.empty());
}

}  // namespace
}  // namespace plimo::test
