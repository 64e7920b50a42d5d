// "Повторить" on a failed own text message: the failed message goes and its
// text (or poll) is sent again as a new message, without the reply it had.

#include "PlimoMac/Views/Bubbles/MessageRowLogic.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

TEST(MessageRetry, SendsAFailedTextAgainAndNothingElse) {
  StateWorld world;
  AppState& state = world.bootSignedIn("me-user");
  const ThreadID chat("peer:anna");
  state.chatList()->setThreads({ChatThread{.id = chat, .kind = ThreadKind::peer, .title = "Анна"}});

  ChatMessage failed = message("local-f", "peer:anna", 10, true, "не ушло", std::nullopt, "c-f");
  failed.state = DeliveryState::failed;
  failed.replyToID = "srv:0";
  failed.replyPreview = "вопрос";
  ChatMessage failedPoll = message("local-p", "peer:anna", 11, true, "Куда?", std::nullopt, "c-p");
  failedPoll.state = DeliveryState::failed;
  failedPoll.poll = ChatPoll{.pollID = "p1", .question = "Куда?", .mode = "single", .options = {{"o1", "Туда"}}};
  ChatMessage failedPhoto = message("local-i", "peer:anna", 12, true, "", std::nullopt, "c-i");
  failedPhoto.kind = MessageKind::image;
  failedPhoto.state = DeliveryState::failed;
  ChatMessage delivered = message("srv:d", "peer:anna", 13, true, "ушло");
  delivered.state = DeliveryState::delivered;
  state.messageState()->setMessages(chat, {failed, failedPoll, failedPhoto, delivered});

  // A failed photo, a delivered text and an unknown id offer no retry.
  for (const char* id : {"local-i", "srv:d", "local-x"}) bubbles::retry(state, MessageID(id), chat);
  EXPECT_EQ(state.messageState()->messages(chat).size(), 4u);

  bubbles::retry(state, MessageID("local-f"), chat);
  bubbles::retry(state, MessageID("local-p"), chat);
  const auto& after = state.messageState()->messages(chat);
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const ChatMessage& m) {
    return m.id == MessageID("local-f") || m.id == MessageID("local-p");
  }));
  ASSERT_TRUE(waitUntil([&] { return world.engine->sent.size() == 2u; }));
  EXPECT_EQ(world.engine->sent[0].payload.body, "не ушло");
  EXPECT_FALSE(world.engine->sent[0].payload.reply);
  EXPECT_EQ(world.engine->sent[1].payload.kind, PayloadKind::poll);
  const ChatMessage& again = state.messageState()->messages(chat).at(state.messageState()->messages(chat).size() - 2);
  EXPECT_EQ(again.body, "не ушло");
  EXPECT_FALSE(again.replyToID.has_value());
}

}  // namespace
}  // namespace plimo::test
