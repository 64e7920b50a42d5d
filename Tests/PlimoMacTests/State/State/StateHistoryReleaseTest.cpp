// A chat off screen holds its row, not its history: a minute after the user
// left a chat its loaded messages go, unless it is open or among the two
// chats left last; opening it again reads its newest page from the store as
// the first time. Whatever the store could not give back stays: sends still
// queued for the server and messages whose write waits for the disk. The
// store is filled the way the app fills it (a first run receives the
// messages), then the app starts again.

#include "PlimoStore/LocalStore.h"
#include "PlimoTransport/APIError.h"
#include "Support/FaultyDisk.h"
#include "Support/HistoryIDs.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

// Named, tests included: the suite's files are built as one.
namespace history_release {

using Incoming = AppState::Incoming;

constexpr int kChats = 6;
constexpr int kPerChat = 100;

ThreadID chatID(int chat) { return ThreadID("peer:p" + std::to_string(chat)); }
using plimo::test::histories::ids;
using plimo::test::histories::messageID;
using plimo::test::histories::sentAt;

std::vector<std::string> history(int chat, int from = 0, int to = kPerChat) {
  std::vector<std::string> out;
  for (int n = from; n < to; ++n) out.push_back(messageID(chat, n));
  return out;
}

const ChatThread& row(AppState& state, const ThreadID& id) {
  for (const ChatThread& t : state.chatList()->threadRows())
    if (t.id == id) return t;
  throw std::runtime_error("no row " + id.rawValue());
}

class HistoryRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    AppState& first = world.bootSignedIn();
    for (int chat = 0; chat < kChats; ++chat) {
      std::vector<Incoming> slice;
      for (int n = 0; n < kPerChat; ++n)
        slice.push_back({message(messageID(chat, n), chatID(chat).rawValue(), sentAt(chat, n), false,
                                 "message " + std::to_string(n)),
                         std::string("Собеседник ") + std::to_string(chat), std::nullopt});
      first.upsertLive(slice, true);
    }
    world.quit();
    state = &world.bootSignedIn();
    world.settle();
  }

  void open(int chat) { state->navigation()->setSelectedThreadID(chatID(chat)); }
  bool loaded(int chat) const { return state->messageState()->hasMessageList(chatID(chat)); }
  std::vector<std::string> shown(int chat) const { return ids(state->messageState()->messages(chatID(chat))); }

  // Made before the store opens, so its files go through it.
  FaultyDisk disk;
  StateWorld world;
  AppState* state = nullptr;
};

TEST_F(HistoryRelease, AMinuteAfterLeavingOnlyTheOpenChatAndTheTwoLeftLastKeepTheirHistory) {
  open(0);
  // Scrolled up to its first message.
  ASSERT_TRUE(state->history()->loadOlder(chatID(0)));
  ASSERT_EQ(shown(0), history(0));
  for (int chat = 1; chat <= 4; ++chat) open(chat);
  const ChatThread rowBefore = row(*state, chatID(0));

  // Within the minute nothing goes.
  world.clock.advance(HistoryState::kHistoryKeptOffScreen - 1ms);
  for (int chat = 0; chat <= 4; ++chat) EXPECT_TRUE(loaded(chat)) << chat;

  world.clock.advance(2ms);
  EXPECT_EQ(state->messageState()->loadedThreads(), (std::vector<ThreadID>{chatID(2), chatID(3), chatID(4)}));
  // The row still shows what it showed.
  EXPECT_EQ(row(*state, chatID(0)), rowBefore);
  ASSERT_NE(state->messageState()->lastMessage(chatID(0)), nullptr);
  EXPECT_EQ(state->messageState()->lastMessage(chatID(0))->id, MessageID(messageID(0, kPerChat - 1)));
  EXPECT_EQ(state->rowPreview(row(*state, chatID(0))).text, "message 99");

  // Opened again: its newest page, as the first time, and the rest by paging.
  const std::uint64_t readBefore = state->store()->messagesRead();
  open(0);
  EXPECT_EQ(shown(0), history(0, kPerChat - MessagesState::kInitialMessages));
  EXPECT_EQ(state->store()->messagesRead(), readBefore + MessagesState::kInitialMessages);
  while (state->history()->loadOlder(chatID(0))) {
  }
  EXPECT_EQ(shown(0), history(0));

  // Chat 2, off screen for long, is no longer among the two left last: it goes at once.
  world.clock.advance(1ms);
  EXPECT_EQ(state->messageState()->loadedThreads(), (std::vector<ThreadID>{chatID(0), chatID(3), chatID(4)}));

  // Leaving everything: the two left last stay however long it takes.
  state->navigation()->setSelectedThreadID(std::nullopt);
  world.clock.advance(10 * HistoryState::kHistoryKeptOffScreen);
  EXPECT_EQ(state->messageState()->loadedThreads(), (std::vector<ThreadID>{chatID(0), chatID(4)}));
}

// Messages arriving for a chat whose history went reach the store and its
// row, and show in their place when it is opened again.
TEST_F(HistoryRelease, ArrivalsAfterTheHistoryWentShowInOrderWhenOpenedAgain) {
  for (int chat : {1, 2, 3, 4}) open(chat);
  world.clock.advance(HistoryState::kHistoryKeptOffScreen + 1ms);
  ASSERT_FALSE(loaded(1));
  const std::int64_t unread = row(*state, chatID(1)).unreadCount;

  state->upsertLive({{message("srv:late", chatID(1).rawValue(), sentAt(1, kPerChat), false, "позже"), std::nullopt,
                      std::nullopt}},
                    true);
  EXPECT_FALSE(loaded(1));
  EXPECT_EQ(row(*state, chatID(1)).unreadCount, unread + 1);
  EXPECT_EQ(state->rowPreview(row(*state, chatID(1))).text, "позже");

  open(1);
  std::vector<std::string> expected = history(1, kPerChat - MessagesState::kInitialMessages + 1);
  expected.push_back("srv:late");
  EXPECT_EQ(shown(1), expected);
}

// A send the server has not taken keeps its chat's history in memory; once
// it went out, the history goes like any other.
TEST_F(HistoryRelease, AChatWithASendStillQueuedKeepsItsHistory) {
  // Every try fails while the clock runs: the send stays queued.
  for (int i = 0; i < 20; ++i)
    world.engine->sendFailures.push_back(std::make_exception_ptr(APIError::transport("Connection refused")));
  open(0);
  state->sending()->sendText("ещё в пути", chatID(0));
  world.settle();
  for (int chat : {1, 2, 3}) open(chat);
  world.clock.advance(HistoryState::kHistoryKeptOffScreen + 1ms);
  EXPECT_TRUE(loaded(0));
  EXPECT_EQ(state->messageState()->messages(chatID(0)).back().body, "ещё в пути");
  EXPECT_EQ(state->messageState()->messages(chatID(0)).back().state, DeliveryState::sending);

  world.engine->sendFailures.clear();
  state->setConnection(ConnectionState::online);
  world.settle();
  ASSERT_TRUE(state->store()->listOutgoing().empty());
  world.clock.advance(HistoryState::kHistoryKeptOffScreen + 1ms);
  EXPECT_FALSE(loaded(0));

  open(0);
  ASSERT_FALSE(state->messageState()->messages(chatID(0)).empty());
  EXPECT_EQ(state->messageState()->messages(chatID(0)).back().body, "ещё в пути");
  EXPECT_EQ(state->messageState()->messages(chatID(0)).back().state, DeliveryState::sent);
  EXPECT_EQ(shown(0).size(), static_cast<std::size_t>(MessagesState::kInitialMessages));
}

// A message the disk refused to store stays in memory with its chat until
// the write goes through; nothing of it is lost meanwhile.
TEST_F(HistoryRelease, AMessageTheStoreHasNotTakenKeepsItsChat) {
  open(0);
  disk.fail(SQLITE_FULL);
  state->upsertLive({{message("srv:unsaved", chatID(5).rawValue(), sentAt(5, kPerChat), false, "не сохранено"),
                      std::nullopt, std::nullopt}},
                    true);
  ASSERT_TRUE(loaded(5)) << "a message the store did not take waits in its chat's list";
  for (int chat : {1, 2, 3}) open(chat);
  world.clock.advance(HistoryState::kHistoryKeptOffScreen + 1ms);
  world.settle();
  ASSERT_TRUE(loaded(5));
  EXPECT_EQ(state->messageState()->messages(chatID(5)).back().body, "не сохранено");
  // While a write waits, no chat can be sure the store holds all it shows.
  EXPECT_TRUE(loaded(0));

  disk.heal();
  world.clock.advance(StoreState::kWriteRetryLongest);
  world.settle();
  ASSERT_TRUE(state->store()->hasMessage(MessageID("srv:unsaved")));
  world.clock.advance(HistoryState::kHistoryKeptOffScreen + 1ms);
  EXPECT_FALSE(loaded(5));
  EXPECT_FALSE(loaded(0));

  open(5);
  EXPECT_EQ(state->messageState()->messages(chatID(5)).back().body, "не сохранено");
  EXPECT_EQ(shown(5).size(), static_cast<std::size_t>(MessagesState::kInitialMessages));
}

}  // namespace history_release
