// The chat list and the messages: merges, confirmations, edits and deletions,
// receipts and read marks, unread counts, paging, and the local cache kept in
// step (a real LocalStore in a private folder).

#include "PlimoMac/State/MessageListModel.h"
#include "Support/StateWorld.h"

#include <QSignalSpy>

#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

using Incoming = AppState::Incoming;

Incoming in(ChatMessage m, std::optional<std::string> title = std::string("Анна"),
            std::optional<std::string> avatar = std::nullopt) {
  return Incoming{std::move(m), std::move(title), std::move(avatar)};
}

const ChatThread& row(AppState& state, const std::string& id) {
  const auto& rows = state.chatList()->threadRows();
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const ChatThread& t) { return t.id.rawValue() == id; });
  if (it == rows.end()) throw std::runtime_error("no row " + id);
  return *it;
}

std::vector<std::string> ids(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.id.rawValue());
  return out;
}

// The messages a chat shows once it is on screen: read from the store the
// first time, as when the chat is opened.
const std::vector<ChatMessage>& shown(AppState& state, const std::string& thread) {
  return state.messageState()->messagesModel(ThreadID(thread))->rows();
}

std::vector<std::string> rowIDs(AppState& state) {
  std::vector<std::string> out;
  for (const auto& t : state.chatList()->threadRows()) out.push_back(t.id.rawValue());
  return out;
}

class StateMessages : public ::testing::Test {
 protected:
  StateMessages() : state(world.bootSignedIn()) {}

  LocalStore& store() { return *state.store(); }

  StateWorld world;
  AppState& state;
};

}  // namespace

// The presence asked for on connecting knew only the chats of that moment:
// a one-to-one chat that begins later asks for its peer's, once.
TEST_F(StateMessages, ANewOneToOneChatAsksWhetherItsPeerIsOnline) {
  const int before = world.engine->presenceRequests;
  state.upsertLive({in(message("srv:1", "peer:new", 10))}, true);
  EXPECT_EQ(world.engine->presenceRequests, before + 1);
  state.upsertLive({in(message("srv:2", "peer:new", 11))}, true);
  state.upsertLive({in(message("srv:3", "group:g", 12), std::string("Группа"))}, true);
  EXPECT_EQ(world.engine->presenceRequests, before + 1) << "a known chat or a group asks nothing";
}

TEST_F(StateMessages, EmptyMergeChangesNothing) {
  QSignalSpy threads(state.chatList(), &ChatListState::threadsChanged);
  QSignalSpy messages(state.messageState(), &MessagesState::messagesByThreadChanged);
  state.upsertLive({}, true);
  EXPECT_EQ(threads.count(), 0);
  EXPECT_EQ(messages.count(), 0);
  EXPECT_TRUE(store().listThreads().empty());
}

TEST_F(StateMessages, FirstMessageCreatesItsChat) {
  struct Case {
    std::string thread;
    std::optional<std::string> title;
    ThreadKind kind;
    std::string shownTitle;
  };
  const std::vector<Case> cases = {
      {"peer:p1", std::string("Анна"), ThreadKind::peer, "Анна"},
      {"peer:p2", std::nullopt, ThreadKind::peer, "Контакт"},
      {"group:g1", std::string("Группа"), ThreadKind::group, "Группа"},
      {"notes:self", std::nullopt, ThreadKind::notes, "Заметки"},
      {"channel:c1", std::string("Канал"), ThreadKind::peer, "Канал"},
  };
  double at = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thread);
    at += 1;
    state.upsertLive({in(message("srv:" + c.thread, c.thread, at, false, "привет"), c.title)}, true);
    const ChatThread& t = row(state, c.thread);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.title, c.shownTitle);
    EXPECT_EQ(t.lastMessagePreview, "привет");
    EXPECT_EQ(t.lastActivity, Date::sinceUnixEpoch(at));
    EXPECT_EQ(t.unreadCount, 1);
    EXPECT_EQ(shown(state, c.thread).size(), 1u);
  }
  // Newest activity first, and the rows and messages are cached.
  EXPECT_EQ(rowIDs(state), (std::vector<std::string>{"channel:c1", "notes:self", "group:g1", "peer:p2", "peer:p1"}));
  EXPECT_EQ(store().listThreads().size(), 5u);
  EXPECT_TRUE(store().message(MessageID("srv:peer:p1")));
}

TEST_F(StateMessages, UnreadCountsFollowAuthorOpenChatAndNewness) {
  state.upsertLive({in(message("srv:1", "peer:p", 10))}, true);
  // The same message merged alone again counts again.
  state.upsertLive({in(message("srv:1", "peer:p", 10, false, "second copy"))}, true);
  EXPECT_EQ(shown(state, "peer:p").size(), 1u);
  EXPECT_EQ(shown(state, "peer:p")[0].body, "second copy");
  EXPECT_EQ(row(state, "peer:p").unreadCount, 2);

  // In a batch, a replacement leaves the count alone; a new message raises it.
  state.upsertLive({in(message("srv:1", "peer:p", 10)), in(message("srv:2", "peer:p", 11))}, true);
  EXPECT_EQ(row(state, "peer:p").unreadCount, 3);

  // Own messages, unpersisted merges and the open chat never count.
  state.upsertLive({in(message("srv:3", "peer:p", 12, true))}, true);
  state.upsertLive({in(message("srv:4", "peer:p", 13))}, false);
  state.navigation()->setSelectedThreadID(ThreadID("peer:p"));
  state.upsertLive({in(message("srv:5", "peer:p", 14))}, true);
  EXPECT_EQ(row(state, "peer:p").unreadCount, 3);
}

TEST_F(StateMessages, TheOpenChatCountsWhatArrivesWhileAnotherScreenTakesThePane) {
  state.navigation()->setSelectedThreadID(ThreadID("peer:p"));
  int at = 10;
  const auto arrives = [&] {
    ++at;
    state.upsertLive({in(message("srv:" + std::to_string(at), "peer:p", at))}, true);
  };
  for (const auto show : {&NavigationState::setShowingLibrary, &NavigationState::setShowingRequests}) {
    (state.navigation()->*show)(true);
    arrives();
    (state.navigation()->*show)(false);
    arrives();
  }
  EXPECT_EQ(row(state, "peer:p").unreadCount, 2);
}

TEST_F(StateMessages, OlderMessagesMoveNeitherPreviewNorActivityInABatch) {
  state.upsertLive({in(message("srv:new", "peer:p", 100, false, "новое"))}, true);
  state.upsertLive({in(message("srv:old1", "peer:p", 50, false, "старое")), in(message("srv:x", "peer:q", 60))},
                   true);
  EXPECT_EQ(row(state, "peer:p").lastMessagePreview, "новое");
  EXPECT_EQ(row(state, "peer:p").lastActivity, Date::sinceUnixEpoch(100));
  // Alone, an older message sets the preview but not the activity.
  state.upsertLive({in(message("srv:old2", "peer:p", 40, false, "ещё старее"))}, true);
  EXPECT_EQ(row(state, "peer:p").lastMessagePreview, "ещё старее");
  EXPECT_EQ(row(state, "peer:p").lastActivity, Date::sinceUnixEpoch(100));
  // The messages are in time order.
  EXPECT_EQ(ids(shown(state, "peer:p")), (std::vector<std::string>{"srv:old2", "srv:old1", "srv:new"}));
}

TEST_F(StateMessages, UnpersistedMergeCachesTheRowButNotTheMessage) {
  state.upsertLive({in(message("local-1", "peer:p", 10, true))}, false);
  EXPECT_FALSE(store().message(MessageID("local-1")));
  ASSERT_EQ(store().listThreads().size(), 1u);
  EXPECT_EQ(store().listThreads()[0].id, ThreadID("peer:p"));
}

TEST_F(StateMessages, ServerCopyReplacesTheOptimisticMessageInPlace) {
  state.upsertLive({in(message("srv:a", "peer:p", 10, false))}, true);
  state.upsertLive({in(message("local-X", "peer:p", 20, true, "hi", std::string("me-user"), std::string("cid-1")))},
                   false);
  state.upsertLive({in(message("srv:b", "peer:p", 30, false))}, true);
  state.upsertLive({in(message("srv:mine", "peer:p", 21, true, "hi", std::string("me-user"), std::string("cid-1")))},
                   true);
  EXPECT_EQ(ids(shown(state, "peer:p")), (std::vector<std::string>{"srv:a", "srv:mine", "srv:b"}));
}

TEST_F(StateMessages, AClaimedClientIDReplacesOnlyTheSameAuthorsMessage) {
  state.upsertLive({in(message("srv:mine", "group:g", 10, true, "моё", std::string("me-user"), std::string("c1")))},
                   true);
  state.upsertLive({in(message("srv:peer", "group:g", 11, false, "подмена", std::string("mallory"),
                               std::string("c1")))},
                   true);
  const auto& list = shown(state, "group:g");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].body, "моё");
  EXPECT_EQ(list[1].body, "подмена");

  // The same peer's copy (sender compared without case) does replace.
  state.upsertLive({in(message("srv:p1", "group:g", 12, false, "v1", std::string("Bob"), std::string("c2")))}, true);
  state.upsertLive({in(message("srv:p2", "group:g", 12, false, "v2", std::string("bob"), std::string("c2")))}, true);
  EXPECT_EQ(ids(shown(state, "group:g")),
            (std::vector<std::string>{"srv:mine", "srv:peer", "srv:p2"}));
}

TEST_F(StateMessages, ConfirmSentTurnsTheOptimisticMessageIntoTheStoredOne) {
  ChatMessage optimistic = message("local-1", "peer:p", 20, true, "ответ", std::string("me-user"), std::string("c1"));
  optimistic.state = DeliveryState::sending;
  optimistic.replyToID = "srv:q";
  optimistic.replyPreview = "вопрос";
  optimistic.albumID = "album-1";
  state.upsertLive({in(message("srv:q", "peer:p", 10)), in(optimistic)}, false);

  state.messageState()->confirmSent(MessageID("local-unknown"), "s0", ThreadID("peer:p"));
  EXPECT_EQ(shown(state, "peer:p")[1].id, MessageID("local-1"));

  ChatMessage final = optimistic;
  final.body = "ответ (итог)";
  final.replyToID.reset();
  final.clientMessageID = "c1";
  state.messageState()->confirmSent(MessageID("local-1"), "s1", ThreadID("peer:p"), final);
  const ChatMessage& sent = shown(state, "peer:p")[1];
  EXPECT_EQ(sent.id, MessageID("srv:s1"));
  EXPECT_EQ(sent.state, DeliveryState::sent);
  EXPECT_TRUE(sent.isMine);
  EXPECT_EQ(sent.body, "ответ (итог)");
  EXPECT_EQ(sent.replyToID, "srv:q");  // reply, album and poll come from the optimistic copy
  EXPECT_EQ(sent.replyPreview, "вопрос");
  EXPECT_EQ(sent.albumID, "album-1");
  EXPECT_EQ(row(state, "peer:p").lastMessagePreview, "ответ (итог)");
  EXPECT_EQ(store().message(MessageID("srv:s1")), sent);
}

TEST_F(StateMessages, EditsAndRevocations) {
  // A message only in the cache is edited and joins the loaded list in time order.
  store().insertMessage(message("srv:cached", "peer:p", 5, false, "было", std::string("peer-1"), std::string("c0")));
  state.upsertLive({in(message("srv:a", "peer:p", 10, false, "a", std::string("peer-1"), std::string("c1")))}, true);
  state.applyEdit(ThreadID("peer:p"), "c0", std::string("стало"));
  const auto& list = shown(state, "peer:p");
  ASSERT_EQ(ids(list), (std::vector<std::string>{"srv:cached", "srv:a"}));
  EXPECT_EQ(list[0].body, "стало");
  EXPECT_EQ(list[0].edited, true);
  EXPECT_EQ(store().message(MessageID("srv:cached"))->body, "стало");

  // A revocation removes from memory and cache and leaves the preview.
  const auto previewBefore = row(state, "peer:p").lastMessagePreview;
  state.applyEdit(ThreadID("peer:p"), "c1", std::nullopt);
  EXPECT_EQ(ids(shown(state, "peer:p")), (std::vector<std::string>{"srv:cached"}));
  EXPECT_FALSE(store().message(MessageID("srv:a")));
  EXPECT_EQ(row(state, "peer:p").lastMessagePreview, previewBefore);

  // Unknown or empty client ids change nothing.
  state.applyEdit(ThreadID("peer:p"), "nope", std::string("x"));
  state.applyEdit(ThreadID("peer:p"), "", std::string("x"));
  EXPECT_EQ(shown(state, "peer:p").size(), 1u);
}

TEST_F(StateMessages, UpdateByServerIDPrefersTheSrvFormAndReachesTheCache) {
  state.upsertLive({in(message("X", "peer:p", 10)), in(message("srv:X", "peer:p", 11))}, true);
  state.updateMessage("X", std::nullopt, [](ChatMessage& m) { m.reactionByUser["u"] = "👍"; });
  EXPECT_TRUE(shown(state, "peer:p")[0].reactionByUser.empty());
  EXPECT_EQ(shown(state, "peer:p")[1].reactionByUser.at("u"), "👍");

  // Only cached: the cache changes, memory does not.
  store().insertMessage(message("srv:old", "peer:q", 1));
  state.updateMessage("old", ThreadID("peer:p"), [](ChatMessage& m) { m.state = DeliveryState::read; });
  EXPECT_EQ(store().message(MessageID("srv:old"))->state, DeliveryState::read);
  EXPECT_FALSE(state.messageState()->hasMessageList(ThreadID("peer:q")));
}

TEST_F(StateMessages, PeerReadMarkLeavesSendingAndFailedAlone) {
  std::vector<Incoming> items;
  const std::vector<std::pair<std::string, DeliveryState>> states = {
      {"local-s", DeliveryState::sending}, {"local-f", DeliveryState::failed}, {"srv:1", DeliveryState::sent},
      {"srv:2", DeliveryState::delivered}};
  double at = 10;
  for (const auto& [id, s] : states) {
    ChatMessage m = message(id, "peer:bob", at++, true, "x", std::string("me-user"));
    m.state = s;
    items.push_back(in(m));
  }
  items.push_back(in(message("srv:theirs", "peer:bob", at, false)));
  state.upsertLive(items, false);

  state.markPeerRead("bob");
  const auto& list = shown(state, "peer:bob");
  EXPECT_EQ(list[0].state, DeliveryState::sending);
  EXPECT_EQ(list[1].state, DeliveryState::failed);
  EXPECT_EQ(list[2].state, DeliveryState::read);
  EXPECT_EQ(list[3].state, DeliveryState::read);
  EXPECT_EQ(list[4].state, DeliveryState::delivered);
  EXPECT_EQ(store().message(MessageID("srv:2"))->state, DeliveryState::read);
}

TEST_F(StateMessages, PagingOlderHistory) {
  EXPECT_FALSE(state.history()->loadOlder(ThreadID("peer:p")));  // nothing loaded: not marked
  std::vector<ChatMessage> history;
  for (int i = 0; i < 200; ++i) history.push_back(message("srv:" + std::to_string(i), "peer:p", 1000 + i));
  store().insertMessages(history);
  ChatThread thread;
  thread.id = ThreadID("peer:p");
  thread.lastActivity = Date::sinceUnixEpoch(1199);
  store().upsertThreads({thread});

  state.messageState()->loadPersisted();
  ASSERT_EQ(shown(state, "peer:p").size(), 60u);
  EXPECT_EQ(shown(state, "peer:p").front().id, MessageID("srv:140"));

  EXPECT_TRUE(state.history()->loadOlder(ThreadID("peer:p")));
  EXPECT_EQ(shown(state, "peer:p").size(), 140u);
  EXPECT_EQ(shown(state, "peer:p").front().id, MessageID("srv:60"));
  EXPECT_TRUE(state.history()->loadOlder(ThreadID("peer:p")));
  EXPECT_EQ(shown(state, "peer:p").size(), 200u);
  EXPECT_FALSE(state.history()->loadOlder(ThreadID("peer:p")));
  EXPECT_EQ(state.history()->historyExhausted().count(ThreadID("peer:p")), 1u);

  // Older messages written later (a gap fill) can be paged in after a reload.
  store().insertMessage(message("srv:older", "peer:p", 10));
  state.messageState()->loadPersisted();
  while (state.history()->loadOlder(ThreadID("peer:p"))) {
  }
  EXPECT_EQ(shown(state, "peer:p").front().id, MessageID("srv:older"));
}

TEST_F(StateMessages, ReloadKeepsListsOfThreadsTheCacheDoesNotHave) {
  state.upsertLive({in(message("local-1", "peer:p", 10, true))}, false);  // row cached, message not
  state.messageState()->setMessages(ThreadID("peer:elsewhere"), {message("m1", "peer:elsewhere", 1)});
  state.messageState()->loadPersisted();
  state.messageState()->loadPersisted();
  EXPECT_EQ(shown(state, "peer:elsewhere").size(), 1u);
  EXPECT_TRUE(shown(state, "peer:p").empty());
  EXPECT_EQ(rowIDs(state), (std::vector<std::string>{"peer:p"}));
}

TEST_F(StateMessages, FlagsCountsAndReadMarks) {
  state.upsertLive({in(message("srv:1", "peer:p", 10)), in(message("srv:2", "peer:q", 20))}, true);
  QSignalSpy threads(state.chatList(), &ChatListState::threadsChanged);
  state.setUnread(ThreadID("peer:p"), 1);  // the count it has: no change
  EXPECT_EQ(threads.count(), 0);

  state.chatList()->setPinned(ThreadID("peer:p"), true);
  state.chatList()->setMuted(ThreadID("peer:p"), true);
  EXPECT_TRUE(row(state, "peer:p").isPinned);
  EXPECT_EQ(rowIDs(state), (std::vector<std::string>{"peer:q", "peer:p"}));  // pinning does not reorder
  const auto cached = store().listThreads();
  const auto p = std::find_if(cached.begin(), cached.end(), [](const auto& t) { return t.id.rawValue() == "peer:p"; });
  EXPECT_TRUE(p->isMuted && p->isPinned);

  // Each read goes out, also when the count was 0 already (a mark still
  // waiting to go out stands for a newer one).
  state.messageState()->markRead(ThreadID("peer:p"));
  world.settle();
  state.messageState()->markRead(ThreadID("peer:p"));
  world.settle();
  EXPECT_EQ(row(state, "peer:p").unreadCount, 0);
  EXPECT_EQ(world.engine->readMarks, (std::vector<ThreadID>{ThreadID("peer:p"), ThreadID("peer:p")}));

  // Channels: rows of the channel list only, no read mark, the chat list untouched.
  ChatThread channel;
  channel.id = ThreadID("channel:c");
  channel.unreadCount = 7;
  state.channels()->setChannelThreads({channel});
  const auto before = state.chatList()->threadRows();
  state.chatList()->setMuted(ThreadID("channel:c"), true);
  state.messageState()->markRead(ThreadID("channel:c"));
  world.settle();
  EXPECT_EQ(state.chatList()->threadRows(), before);
  EXPECT_TRUE(state.channels()->channelThreads()[0].isMuted);
  EXPECT_EQ(state.channels()->channelThreads()[0].unreadCount, 0);
  EXPECT_EQ(world.engine->readMarks.size(), 2u);
}

TEST_F(StateMessages, AReadRequestTellsItsSenderOnlyOnceAccepted) {
  state.upsertLive({in(message("srv:1", "peer:req", 10)), in(message("srv:2", "peer:other", 20)),
                    in(message("srv:3", "peer:unread", 30))},
                   true);
  state.directory()->setRequests({RosterEntryDTO{.peer_user_id = "REQ"}, RosterEntryDTO{.peer_user_id = "other"},
                                  RosterEntryDTO{.peer_user_id = "unread"}});

  state.messageState()->markRead(ThreadID("peer:req"));
  state.messageState()->markRead(ThreadID("peer:other"));
  world.settle();
  EXPECT_EQ(row(state, "peer:req").unreadCount, 0);  // read here...
  EXPECT_TRUE(world.engine->readMarks.empty());       // ...but the senders hear nothing

  // Accepting sends the held mark once; a request never opened sends none;
  // a declined one never sends it.
  state.directory()->acceptRequest("req");
  state.directory()->acceptRequest("req");
  state.directory()->acceptRequest("unread");
  state.directory()->declineRequest("other");
  world.settle();
  EXPECT_EQ(world.engine->readMarks, (std::vector<ThreadID>{ThreadID("peer:req")}));

  // Once a contact, reading marks at once again.
  state.messageState()->markRead(ThreadID("peer:req"));
  world.settle();
  EXPECT_EQ(world.engine->readMarks.size(), 2u);
}

TEST_F(StateMessages, AMergeIntoALongHistoryIsOneRowChange) {
  std::vector<Incoming> history;
  for (int i = 0; i < 5000; ++i) history.push_back(in(message("srv:" + std::to_string(i), "peer:p", 1000 + i)));
  state.upsertLive(history, false);
  state.upsertLive({in(message("srv:other", "peer:q", 10))}, true);
  MessageListModel* model = state.messageState()->messagesModel(ThreadID("peer:p"));
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
  QSignalSpy chatReset(state.chatList()->threadsModel(), &QAbstractItemModel::modelReset);
  QSignalSpy chatMoved(state.chatList()->threadsModel(), &QAbstractItemModel::rowsMoved);

  state.upsertLive({in(message("srv:late", "peer:p", 9000))}, true);
  EXPECT_EQ(reset.count(), 0);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 5000);
  EXPECT_EQ(chatReset.count(), 0);

  // A message that arrives out of order moves into its place.
  state.upsertLive({in(message("srv:between", "peer:p", 1000.5))}, true);
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(shown(state, "peer:p")[1].id, MessageID("srv:between"));
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(chatMoved.count(), 0);
  EXPECT_EQ(model->data(model->index(1), MessageListModel::IdRole).toString(), "srv:between");
}

TEST_F(StateMessages, UpdateMessageStateChangesMemoryOnly) {
  state.upsertLive({in(message("srv:1", "peer:p", 10, true))}, true);
  shown(state, "peer:p");  // the chat is on screen
  state.messageState()->updateMessageState(MessageID("srv:1"), DeliveryState::failed);
  EXPECT_EQ(shown(state, "peer:p")[0].state, DeliveryState::failed);
  EXPECT_EQ(store().message(MessageID("srv:1"))->state, DeliveryState::sent);
}

// A cache that cannot be opened is never written to. A damaged one is kept
// byte for byte beside a fresh cache, which the session uses from then on; a
// folder that cannot be made leaves the session in memory. Either way the
// window says so.
TEST(StateMessagesWithoutCache, ACacheThatCannotOpenIsKeptAndTheWindowSaysSo) {
  namespace fs = std::filesystem;
  const auto readAll = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char* name;
    // Damages the cache of `world`; returns the path whose bytes must stay.
    std::function<fs::path(StateWorld&)> damage;
    // Where those bytes are afterwards.
    std::function<fs::path(StateWorld&)> keptAt;
    StoreState::Notice notice;
  };
  const auto setAside = [](StateWorld& world) {
    const fs::path aside = world.storeDirectory() / "damaged";
    for (const auto& entry : fs::directory_iterator(aside))
      if (entry.path().extension() == ".sqlite") return entry.path();
    return fs::path();
  };
  const Case cases[] = {
      {"a file where the cache folder should be",
       [](StateWorld& world) {
         fs::create_directories(world.storeDirectory().parent_path());
         std::ofstream(world.storeDirectory()) << "not a folder";
         return world.storeDirectory();
       },
       [](StateWorld& world) { return world.storeDirectory(); }, StoreState::Notice::unavailable},
      {"a cache file that is not a database",
       [](StateWorld& world) {
         fs::create_directories(world.storeDirectory());
         const fs::path file = world.storeDirectory() / LocalStore::kFileName;
         std::ofstream(file, std::ios::binary) << std::string(4096, '\x5A');
         return file;
       },
       setAside, StoreState::Notice::replaced},
      {"a cache file cut short",
       [](StateWorld& world) {
         std::vector<AppState::Incoming> earlier;
         for (int i = 0; i < 300; ++i)
           earlier.push_back({message("srv:" + std::to_string(i), "peer:old", i, false, std::string(200, 'x')),
                              std::string("Анна"), std::nullopt});
         world.bootSignedIn().upsertLive(earlier, true);
         world.quit();
         const fs::path file = world.storeDirectory() / LocalStore::kFileName;
         fs::resize_file(file, fs::file_size(file) / 2);
         return file;
       },
       setAside, StoreState::Notice::replaced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateWorld world;
    const fs::path damaged = c.damage(world);
    const std::string before = fs::is_regular_file(damaged) ? readAll(damaged) : std::string();

    AppState& state = world.bootSignedIn();
    EXPECT_TRUE(state.session()->isPaired());
    EXPECT_EQ(state.storeState()->notice(), c.notice);
    EXPECT_EQ(state.store() != nullptr, c.notice == StoreState::Notice::replaced);
    EXPECT_TRUE(state.chatList()->threadRows().empty());
    state.upsertLive({AppState::Incoming{message("srv:1", "peer:p", 10), std::string("Анна"), std::nullopt}}, true);
    EXPECT_EQ(shown(state, "peer:p").size(), 1u);

    // What was there is neither replaced nor written to.
    world.quit();
    const fs::path kept = c.keptAt(world);
    EXPECT_EQ(fs::is_regular_file(kept) ? readAll(kept) : std::string(), before) << kept;
    // A fresh cache keeps what came in since.
    if (c.notice == StoreState::Notice::replaced) {
      EXPECT_TRUE(LocalStore(world.storeDirectory()).hasMessage(MessageID("srv:1")));
    }
  }
}

TEST(StateMessagesAcrossRestart, TheCacheBringsChatsBack) {
  StateWorld world;
  world.bootSignedIn().upsertLive(
      {AppState::Incoming{message("srv:1", "peer:p", 10, false, "до перезапуска"), std::string("Анна"),
                          std::string(64, 'a')}},
      true);
  AppState& again = world.make();
  ASSERT_EQ(again.chatList()->threadRows().size(), 1u);
  EXPECT_EQ(again.chatList()->threadRows()[0].title, "Анна");
  EXPECT_EQ(shown(again, "peer:p")[0].body, "до перезапуска");
  EXPECT_EQ(world.avatars.hashFor("peer:p"), std::string(64, 'a'));
}

// A view asks the list for a message while the rows change (an album's
// caption, read again while one of its photos is removed): it finds the rows
// as they are at that moment, never a row that has gone.
TEST(MessageListLookups, AViewAskingWhileRowsChangeFindsTheRowsAsTheyAre) {
  const auto message = [](const std::string& id, double at) {
    ChatMessage m;
    m.id = MessageID(id);
    m.threadID = ThreadID("peer:p");
    m.clientMessageID = "c-" + id;
    m.sentAt = Date::sinceUnixEpoch(at);
    return m;
  };
  MessageListModel list;
  list.replaceAll({message("a", 1), message("b", 2), message("c", 3)});
  ASSERT_EQ(list.indexOfId(MessageID("c")), std::optional<std::size_t>(2));  // the index is built

  // What a view reads on each change: every message it still finds is the one it asked for.
  std::vector<std::string> wrong;
  const auto look = [&] {
    for (const std::string id : {"a", "b", "c", "d", "z"}) {
      if (const auto at = list.indexOfId(MessageID(id)); at && (*at >= list.size() || list.at(*at).id != MessageID(id)))
        wrong.push_back("id " + id);
      if (const auto at = list.indexOfClientID("c-" + id);
          at && (*at >= list.size() || list.at(*at).clientMessageID != "c-" + id))
        wrong.push_back("client id " + id);
    }
  };
  QObject::connect(&list, &QAbstractItemModel::rowsRemoved, look);
  QObject::connect(&list, &QAbstractItemModel::rowsInserted, look);
  QObject::connect(&list, &QAbstractItemModel::rowsMoved, look);

  list.removeAll(MessageID("b"));
  EXPECT_EQ(list.indexOfId(MessageID("c")), std::optional<std::size_t>(1));
  list.prepend({message("z", 0)});
  EXPECT_EQ(list.indexOfId(MessageID("z")), std::optional<std::size_t>(0));
  list.append(message("d", -1));  // out of order: the sort below moves it
  list.sortBySentAt();
  EXPECT_EQ(list.indexOfId(MessageID("d")), std::optional<std::size_t>(0));
  EXPECT_EQ(list.indexOfClientID("c-c"), std::optional<std::size_t>(3));
  EXPECT_TRUE(wrong.empty()) << wrong.front();
}
