// A chat's history is read from the store when the chat is first opened, not
// at start: the start reads the rows and each chat's newest message; what
// arrives for a chat not opened goes to the store and its row, and shows
// once, in order, when the chat is opened. The store is filled the way the
// app fills it (a first run receives the messages), then the app starts again.

#include "Support/HistoryIDs.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

// Named, tests included: the suite's files are built as one.
namespace history_on_demand {

using Incoming = AppState::Incoming;

constexpr int kChats = 4;
constexpr int kPerChat = 100;

std::string chatID(int chat) { return "peer:p" + std::to_string(chat); }
using plimo::test::histories::ids;
using plimo::test::histories::messageID;
using plimo::test::histories::sentAt;

const ChatThread& row(AppState& state, const std::string& id) {
  for (const ChatThread& t : state.chatList()->threadRows())
    if (t.id.rawValue() == id) return t;
  throw std::runtime_error("no row " + id);
}

class HistoryOnDemand : public ::testing::Test {
 protected:
  // A first run receives every chat's history from the server in slices,
  // as the engine hands them over; the app then starts again.
  void SetUp() override {
    AppState& first = world.bootSignedIn();
    for (int chat = 0; chat < kChats; ++chat) {
      std::vector<Incoming> slice;
      for (int n = 0; n < kPerChat; ++n)
        slice.push_back({message(messageID(chat, n), chatID(chat), sentAt(chat, n), false,
                                 "message " + std::to_string(n)),
                         std::string("Собеседник ") + std::to_string(chat), std::nullopt});
      first.upsertLive(slice, true);
    }
    world.quit();
    state = &world.make();
  }

  LocalStore& store() { return *state->store(); }

  // What the chat shows once opened, and its whole history paged in.
  std::vector<std::string> openAndPageAll(const std::string& chat) {
    state->navigation()->setSelectedThreadID(ThreadID(chat));
    while (state->history()->loadOlder(ThreadID(chat))) {
    }
    return ids(state->messageState()->messages(ThreadID(chat)));
  }

  StateWorld world;
  AppState* state = nullptr;
};

std::vector<std::string> history(int chat, int from = 0, int to = kPerChat) {
  std::vector<std::string> out;
  for (int n = from; n < to; ++n) out.push_back(messageID(chat, n));
  return out;
}


TEST_F(HistoryOnDemand, TheStartReadsRowsAndNewestMessagesAndAChatItsHistoryWhenOpened) {
  // Each chat's newest message, for its row, and nothing else.
  EXPECT_EQ(store().messagesRead(), static_cast<std::uint64_t>(kChats));
  EXPECT_TRUE(state->messageState()->loadedThreads().empty());
  ASSERT_EQ(state->chatList()->threadRows().size(), static_cast<std::size_t>(kChats));
  for (int chat = 0; chat < kChats; ++chat) {
    SCOPED_TRACE(chat);
    const ChatThread& shown = row(*state, chatID(chat));
    EXPECT_EQ(state->rowPreview(shown).text, "message 99");
    ASSERT_NE(state->messageState()->lastMessage(shown.id), nullptr);
    EXPECT_EQ(state->messageState()->lastMessage(shown.id)->id, MessageID(messageID(chat, kPerChat - 1)));
  }

  // Opening a chat shows its newest page at once, before anyone hears of it.
  state->navigation()->setSelectedThreadID(ThreadID(chatID(2)));
  EXPECT_EQ(ids(state->messageState()->messages(ThreadID(chatID(2)))), history(2, kPerChat - MessagesState::kInitialMessages));
  EXPECT_EQ(state->messageState()->loadedThreads(), std::vector<ThreadID>{ThreadID(chatID(2))});
  EXPECT_EQ(store().messagesRead(), static_cast<std::uint64_t>(kChats + MessagesState::kInitialMessages));

  // Scrolling up pages the rest in, oldest first; the other chats stay unread.
  EXPECT_EQ(openAndPageAll(chatID(2)), history(2));
  EXPECT_EQ(store().messagesRead(), static_cast<std::uint64_t>(kChats + kPerChat));
  EXPECT_EQ(state->messageState()->loadedThreads().size(), 1u);
  // Another chat and back: the first keeps what it had.
  state->navigation()->setSelectedThreadID(ThreadID(chatID(0)));
  state->navigation()->setSelectedThreadID(ThreadID(chatID(2)));
  EXPECT_EQ(ids(state->messageState()->messages(ThreadID(chatID(2)))), history(2));
}

// Arrivals for a chat not opened: new ones, a replay of a stored one, an
// older one filling a gap, an edit of a stored one, the server's copy of the
// user's own message sent before the restart. The row counts only the new
// ones and shows the newest; the opened chat shows each message once, in
// time order.
TEST_F(HistoryOnDemand, ArrivalsForAChatNotOpenedShowOnceAndInOrderWhenOpened) {
  const std::string chat = chatID(1);
  // The user's own message, shown but not confirmed when the app quit.
  state->upsertLive({{message("local-own", chat, sentAt(1, kPerChat), true, "моё", std::string("me-user"),
                              std::string("cid-own")),
                      std::nullopt, std::nullopt}},
                    true);
  const std::int64_t unreadBefore = row(*state, chat).unreadCount;

  ChatMessage edited = message(messageID(1, 50), chat, sentAt(1, 50), false, "исправлено");
  edited.edited = true;
  const double gap = sentAt(1, 10) + 1;
  state->upsertLive({{message("srv:new-1", chat, sentAt(1, kPerChat) + 5, false, "новое 1"), std::nullopt, std::nullopt},
                     {message(messageID(1, 99), chat, sentAt(1, 99), false, "message 99"), std::nullopt, std::nullopt},
                     {message("srv:gap", chat, gap, false, "из пропуска"), std::nullopt, std::nullopt},
                     {edited, std::nullopt, std::nullopt},
                     {message("srv:own", chat, sentAt(1, kPerChat), true, "моё", std::string("me-user"),
                              std::string("cid-own")),
                      std::nullopt, std::nullopt},
                     {message("srv:new-2", chat, sentAt(1, kPerChat) + 6, false, "новое 2"), std::nullopt, std::nullopt},
                     {message("srv:new-1", chat, sentAt(1, kPerChat) + 5, false, "новое 1"), std::nullopt, std::nullopt}},
                    true);

  EXPECT_FALSE(state->messageState()->hasMessageList(ThreadID(chat))) << "a chat not opened holds no history";
  EXPECT_EQ(row(*state, chat).unreadCount, unreadBefore + 3) << "two new ones and the gap";
  EXPECT_EQ(state->rowPreview(row(*state, chat)).text, "новое 2");

  std::vector<std::string> expected = history(1, 0, 11);
  expected.push_back("srv:gap");
  for (const std::string& id : history(1, 11)) expected.push_back(id);
  expected.insert(expected.end(), {"srv:own", "srv:new-1", "srv:new-2"});
  EXPECT_EQ(openAndPageAll(chat), expected);
  const auto& shown = state->messageState()->messages(ThreadID(chat));
  const auto fifty = std::find_if(shown.begin(), shown.end(), [&](const ChatMessage& m) { return m.id == edited.id; });
  ASSERT_NE(fifty, shown.end());
  EXPECT_EQ(fifty->body, "исправлено");
  EXPECT_TRUE(fifty->edited.value_or(false));
}

// Receipts, deletions and changes that reach a chat not opened are kept: the
// chat shows them when opened, and its row at once.
TEST_F(HistoryOnDemand, ReceiptsAndDeletionsForAChatNotOpenedAreKept) {
  const std::string chat = chatID(3);
  for (const char* id : {"srv:mine-1", "srv:mine-2"}) {
    ChatMessage own = message(id, chat, sentAt(3, kPerChat) + (id[9] - '0'), true, id, std::string("me-user"));
    own.state = DeliveryState::delivered;
    state->upsertLive({{own, std::nullopt, std::nullopt}}, true);
  }
  state->upsertLive({{message("srv:last", chat, sentAt(3, kPerChat) + 9, false, "последнее"), std::nullopt,
                      std::nullopt}},
                    true);

  state->markPeerRead("p3");
  state->updateMessage("mine-1", ThreadID(chat), [](ChatMessage& m) { m.body = "изменено"; });
  state->removeMessage(MessageID("srv:last"), ThreadID(chat));
  // The row shows the message before the deleted one, read.
  ASSERT_NE(state->messageState()->lastMessage(ThreadID(chat)), nullptr);
  EXPECT_EQ(state->messageState()->lastMessage(ThreadID(chat))->id, MessageID("srv:mine-2"));
  EXPECT_EQ(state->rowPreview(row(*state, chat)).tick, DeliveryState::read);
  EXPECT_FALSE(state->messageState()->hasMessageList(ThreadID(chat)));

  state->navigation()->setSelectedThreadID(ThreadID(chat));
  const auto& shown = state->messageState()->messages(ThreadID(chat));
  ASSERT_GE(shown.size(), 2u);
  const ChatMessage& first = shown[shown.size() - 2];
  const ChatMessage& second = shown.back();
  EXPECT_EQ(first.id, MessageID("srv:mine-1"));
  EXPECT_EQ(first.body, "изменено");
  EXPECT_EQ(first.state, DeliveryState::read);
  EXPECT_EQ(second.id, MessageID("srv:mine-2"));
  EXPECT_EQ(second.state, DeliveryState::read);
}

// A bulk import writes many messages in one millisecond; the first page
// and the next both cut through them. Scrolling up shows every one of them
// once, in time order and, within the millisecond, by id.
TEST_F(HistoryOnDemand, MessagesOfOneMillisecondAcrossAPageEdgeAllShow) {
  const std::string chat = "peer:bulk";
  const auto id = [](int n) {
    std::string digits = std::to_string(n);
    return "srv:bulk-" + std::string(3 - digits.size(), '0') + digits;
  };
  // 5 to 139 share a millisecond: the newest page (60) ends inside them, and
  // so does the next (80).
  const auto time = [](int n) { return 50'000.0 + (n < 5 ? n : n < 140 ? 5 : n - 134); };
  std::vector<Incoming> slice;
  for (int n = 0; n < 150; ++n)
    slice.push_back({message(id(n), chat, time(n), false, "import " + std::to_string(n)), std::string("Архив"),
                     std::nullopt});
  // Written in an order of their own, so the rows' order in the file is no help.
  std::reverse(slice.begin() + 5, slice.begin() + 140);
  state->upsertLive(slice, true);
  ASSERT_FALSE(state->messageState()->hasMessageList(ThreadID(chat)));

  std::vector<std::string> expected;
  for (int n = 0; n < 150; ++n) expected.push_back(id(n));
  EXPECT_EQ(openAndPageAll(chat), expected);
}

}  // namespace history_on_demand
