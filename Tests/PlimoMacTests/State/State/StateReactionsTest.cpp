// The user's reaction toggle: the message changes at once and one reaction
// goes out, with the id the server knows; the same emoji again takes it
// back; unconfirmed messages, the notes and a state without a session send
// nothing; an album takes the reaction back from the picture that has it.

#include "Support/StateWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

class StateReactions : public ::testing::Test {
 protected:
  StateReactions() : state(world.bootSignedIn("me-user")) {
    state.chatList()->setThreads({ChatThread{.id = chat, .kind = ThreadKind::peer, .title = "Анна"},
                      ChatThread{.id = group, .kind = ThreadKind::group, .title = "Команда"}});
  }

  const ChatMessage& at(const ThreadID& thread, std::size_t i) { return state.messageState()->messages(thread).at(i); }

  StateWorld world;
  AppState& state;
  const ThreadID chat{"peer:anna"};
  const ThreadID group{"group:g1"};
};

TEST_F(StateReactions, SetReplaceAndTakeBack) {
  ChatMessage m = message("srv:m1", "peer:anna", 10);
  m.reactionByUser = {{"anna", "🔥"}};
  state.messageState()->setMessages(chat, {m});

  state.messageState()->react(at(chat, 0), "👍");
  EXPECT_EQ(at(chat, 0).reactionByUser.at("me-user"), "👍");
  EXPECT_EQ(at(chat, 0).reactionByUser.at("anna"), "🔥");
  state.messageState()->react(at(chat, 0), "🔥");
  EXPECT_EQ(at(chat, 0).reactionByUser.at("me-user"), "🔥");
  state.messageState()->react(at(chat, 0), "🔥");
  EXPECT_EQ(at(chat, 0).reactionByUser.count("me-user"), 0u);

  world.settle();
  ASSERT_EQ(world.engine->reactions.size(), 3u);
  EXPECT_EQ(world.engine->reactions[0].serverID, "m1");
  EXPECT_EQ(world.engine->reactions[0].emoji, std::optional<std::string>("👍"));
  EXPECT_EQ(world.engine->reactions[0].thread, chat);
  EXPECT_EQ(world.engine->reactions[1].emoji, std::optional<std::string>("🔥"));
  // Taking it back asks the server to remove it.
  EXPECT_EQ(world.engine->reactions[2].emoji, std::nullopt);
}

TEST_F(StateReactions, UnconfirmedMessagesAndNoSessionChangeNothing) {
  ChatMessage local = message("local-1", "peer:anna", 10, true);
  state.messageState()->setMessages(chat, {local});
  state.messageState()->react(at(chat, 0), "👍");
  world.settle();
  EXPECT_TRUE(at(chat, 0).reactionByUser.empty());
  EXPECT_TRUE(world.engine->reactions.empty());

  // The demonstration content has no session: the viewer is "me", but a
  // reaction changes nothing.
  world.quit();
  world.variables["PLIMO_MOCK"] = "1";
  AppState& demo = world.make();
  demo.session()->setIsPaired(true);
  EXPECT_EQ(demo.messageState()->viewerID(), std::optional<std::string>("me"));
  demo.messageState()->setMessages(chat, {message("srv:m1", "peer:anna", 10)});
  demo.messageState()->react(demo.messageState()->messages(chat).at(0), "👍");
  EXPECT_TRUE(demo.messageState()->messages(chat).at(0).reactionByUser.empty());
}

TEST_F(StateReactions, AGroupMessageGoesOutWithItsGroup) {
  state.messageState()->setMessages(group, {message("srv:7", "group:g1", 10)});
  state.messageState()->react(at(group, 0), "😂");
  world.settle();
  ASSERT_EQ(world.engine->reactions.size(), 1u);
  EXPECT_EQ(world.engine->reactions[0].serverID, "7");
  EXPECT_EQ(world.engine->reactions[0].thread, group);
  EXPECT_EQ(at(group, 0).reactionByUser.at("me-user"), "😂");
}

TEST_F(StateReactions, AnAlbumTakesTheReactionBackFromThePictureThatHasIt) {
  ChatMessage head = message("srv:a1", "peer:anna", 10);
  ChatMessage second = message("srv:a2", "peer:anna", 10.1);
  for (ChatMessage* m : {&head, &second}) {
    m->kind = MessageKind::image;
    m->albumID = "album-1";
  }
  // Set from the phone on the second picture.
  second.reactionByUser = {{"me-user", "❤️"}};
  state.messageState()->setMessages(chat, {head, second});
  const std::vector<ChatMessage> album{at(chat, 0), at(chat, 1)};

  // The chip shows ❤️ as the user's: clicking it removes it where it is.
  state.messageState()->react(at(chat, 0), "❤️", album);
  EXPECT_TRUE(at(chat, 0).reactionByUser.empty());
  EXPECT_TRUE(at(chat, 1).reactionByUser.empty());
  world.settle();
  ASSERT_EQ(world.engine->reactions.size(), 1u);
  EXPECT_EQ(world.engine->reactions[0].serverID, "a2");
  EXPECT_EQ(world.engine->reactions[0].emoji, std::nullopt);

  // Another emoji replaces it: off the second picture, onto the head.
  second.reactionByUser = {{"me-user", "❤️"}};
  state.messageState()->setMessages(chat, {head, second});
  state.messageState()->react(at(chat, 0), "🔥", {at(chat, 0), at(chat, 1)});
  EXPECT_EQ(at(chat, 0).reactionByUser.at("me-user"), "🔥");
  EXPECT_TRUE(at(chat, 1).reactionByUser.empty());
  world.settle();
  ASSERT_EQ(world.engine->reactions.size(), 3u);
  EXPECT_EQ(world.engine->reactions[1].serverID, "a2");
  EXPECT_EQ(world.engine->reactions[1].emoji, std::nullopt);
  EXPECT_EQ(world.engine->reactions[2].serverID, "a1");
  EXPECT_EQ(world.engine->reactions[2].emoji, std::optional<std::string>("🔥"));
}

}  // namespace
}  // namespace plimo::test
