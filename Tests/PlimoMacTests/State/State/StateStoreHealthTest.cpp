// The local store's health as the session sees it: a store that cannot be
// opened is tried again and then gets what the window showed meanwhile; a
// store that turns out damaged while open is set aside and replaced, and its
// history comes back from what the window holds and from the phone's backup.

#include "PhoneDouble/BackupWriter.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Sidebar/StoreNoticeCard.h"
#include "PlimoModels/Base64.h"
#include "PlimoStore/LocalStore.h"
#include "PlimoTransport/APIError.h"
#include "Support/FaultyDisk.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

namespace store_health {

namespace fs = std::filesystem;

// Points the messages' time index of the store's file at another tree, as a
// stray write would, through a second connection: every later use of that
// index meets damage.
void breakMessagesIndex(const fs::path& storeDirectory) {
  SQLiteDatabase raw((storeDirectory / LocalStore::kFileName).string());
  std::int64_t threadsRoot = 0;
  std::int64_t version = 0;
  raw.run("SELECT rootpage FROM sqlite_schema WHERE name = 'threads';", {},
          [&](SQLiteDatabase::Statement& s) { threadsRoot = s.int64(0); });
  raw.run("PRAGMA schema_version;", {}, [&](SQLiteDatabase::Statement& s) { version = s.int64(0); });
  raw.exec("PRAGMA writable_schema=ON;");
  raw.run("UPDATE sqlite_schema SET rootpage = ? WHERE name = 'idx_messages_thread';",
          [&](SQLiteDatabase::Statement& s) { s.bind(1, threadsRoot); });
  raw.exec("PRAGMA schema_version=" + std::to_string(version + 1) + ";");
  raw.keepLogOnClose();
}

std::vector<fs::path> setAsideFiles(const fs::path& storeDirectory) {
  std::vector<fs::path> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(storeDirectory / "damaged", ignored)) found.push_back(entry.path());
  return found;
}


TEST(StoreHealth, ANoticeForEveryStateOfTheStore) {
  EXPECT_FALSE(storeNoticeTexts(StoreState::Notice::none));
  const auto replaced = storeNoticeTexts(StoreState::Notice::replaced);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->title, QStringLiteral("База чатов на этом компьютере была повреждена"));
  EXPECT_EQ(replaced->closeTitle, QStringLiteral("Понятно"));
  const auto unavailable = storeNoticeTexts(StoreState::Notice::unavailable);
  ASSERT_TRUE(unavailable);
  EXPECT_EQ(unavailable->title, QStringLiteral("Чаты не сохраняются на этом компьютере"));
  EXPECT_EQ(unavailable->tone, QStringLiteral("warning"));
  // Nothing can be done about it from the card: it stays while it is true.
  EXPECT_TRUE(unavailable->closeTitle.isEmpty());
  const auto failing = storeNoticeTexts(StoreState::Notice::writesFailing);
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->title, QStringLiteral("Не удаётся сохранить чаты на этом компьютере"));
  EXPECT_EQ(failing->tone, QStringLiteral("warning"));
  EXPECT_TRUE(failing->closeTitle.isEmpty());
}

// A write the disk refuses (full, or failing) loses nothing: the window shows
// what came and what went, the writes wait in their order and are tried
// again after growing pauses, the window says so when the tries keep
// failing, and once the disk takes writes again everything is stored (the
// confirmation after its message) and the notice goes. A restart then finds
// the whole conversation.
TEST(StoreHealth, WritesTheDiskRefusesWaitInOrderAndGoThroughLater) {
  struct Case {
    const char* what;
    int code;
  };
  for (const Case& c : {Case{"a full disk", SQLITE_FULL}, Case{"a failing disk", SQLITE_IOERR_WRITE}}) {
    SCOPED_TRACE(c.what);
    const ThreadID chat("peer:anna");
    FaultyDisk disk;
    StateWorld world;
    AppState& state = world.bootSignedIn();
    world.settle();
    StoreNoticeCardLogic card;
    card.setState(&state);
    ASSERT_NE(state.store(), nullptr);

    disk.fail(c.code);
    const ChatMessage hers =
        message("srv:in-1", chat.rawValue(), 100, false, "Привет! Как дела?", std::string("anna"), std::string("cid-in-1"));
    state.upsertLive({AppState::Incoming{hers, std::string("Анна"), std::nullopt}}, true);
    world.clock.advance(10ms);
    state.sending()->sendText("Хорошо, спасибо", chat);
    // The engine holds back its acknowledgements until the store has it.
    bool stored = false;
    state.whenArrivalsStored([&] { stored = true; });
    world.settle();
    EXPECT_TRUE(state.arrivalsUnstored());
    EXPECT_GT(disk.refused(), 0);
    ASSERT_EQ(shownMessages(state, chat).size(), 2u);
    EXPECT_EQ(shownMessages(state, chat).back().state, DeliveryState::sent);
    EXPECT_TRUE(state.store()->listMessages(chat, 10).empty());
    EXPECT_FALSE(card.shown());  // one failed write is no news yet

    // Tried again after 1 and 2 seconds, failing: now the window says so.
    world.clock.advance(StoreState::kWriteRetryFirst);
    world.settle();
    EXPECT_FALSE(card.shown());
    world.clock.advance(StoreState::kWriteRetryFirst * 2);
    world.settle();
    EXPECT_EQ(state.storeState()->notice(), StoreState::Notice::writesFailing);
    EXPECT_EQ(card.title(), QStringLiteral("Не удаётся сохранить чаты на этом компьютере"));
    EXPECT_TRUE(state.store()->listMessages(chat, 10).empty());
    EXPECT_FALSE(stored);

    // Room again: the next try (4 seconds on) stores all of it.
    disk.heal();
    world.clock.advance(StoreState::kWriteRetryFirst * 4);
    world.settle();
    EXPECT_FALSE(card.shown());
    EXPECT_TRUE(stored);
    EXPECT_FALSE(state.arrivalsUnstored());
    const std::vector<ChatMessage> kept = state.store()->listMessages(chat, 10);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].body, "Привет! Как дела?");
    EXPECT_EQ(kept[1].body, "Хорошо, спасибо");
    EXPECT_EQ(kept[1].state, DeliveryState::sent);
    EXPECT_TRUE(state.store()->listOutgoing().empty());
    EXPECT_EQ(world.engine->sent.size(), 1u);

    world.quit();
    AppState& again = world.bootSignedIn();
    world.settle();
    ASSERT_EQ(shownMessages(again, chat).size(), 2u);
    EXPECT_EQ(shownMessages(again, chat).back().body, "Хорошо, спасибо");
    EXPECT_EQ(shownMessages(again, chat).back().state, DeliveryState::sent);
    EXPECT_TRUE(world.engine->sent.empty());  // nothing goes out twice
  }
}

// A write still waiting when the app quits is tried once more on the way out.
TEST(StoreHealth, AWriteStillWaitingIsTriedOnceMoreAtTheQuit) {
  const ThreadID chat("peer:anna");
  FaultyDisk disk;
  StateWorld world;
  AppState& state = world.bootSignedIn();
  world.settle();
  disk.fail(SQLITE_FULL);
  state.upsertLive({AppState::Incoming{message("srv:in-1", chat.rawValue(), 100, false, "Последнее слово",
                                               std::string("anna"), std::string("cid-in-1")),
                                       std::string("Анна"), std::nullopt}},
                   true);
  world.settle();
  disk.heal();
  world.quit();
  AppState& again = world.bootSignedIn();
  world.settle();
  ASSERT_EQ(shownMessages(again, chat).size(), 1u);
  EXPECT_EQ(shownMessages(again, chat).front().body, "Последнее слово");
}

// The session never runs on silently without saving: it says so, tries again
// every half minute, and once a store opens it holds what came in meanwhile.
TEST(StoreHealth, AStoreThatCannotOpenIsTriedAgainAndGetsWhatTheWindowShowed) {
  StateWorld world;
  fs::create_directories(world.storeDirectory().parent_path());
  std::ofstream(world.storeDirectory()) << "in the way";
  AppState& state = world.bootSignedIn();
  world.settle();
  StoreNoticeCardLogic card;
  card.setState(&state);
  EXPECT_EQ(state.store(), nullptr);
  EXPECT_TRUE(card.shown());
  EXPECT_EQ(card.title(), QStringLiteral("Чаты не сохраняются на этом компьютере"));
  card.close();  // not closable: it stays while nothing is saved
  EXPECT_EQ(state.storeState()->notice(), StoreState::Notice::unavailable);

  state.upsertLive({AppState::Incoming{message("srv:1", "peer:p", 10, false, "пока без базы"), std::string("Анна"),
                                       std::nullopt}},
                   true);
  bool stored = false;
  state.whenArrivalsStored([&] { stored = true; });
  // Still in the way at the next try.
  world.clock.advance(StoreState::kRetryInterval);
  world.settle();
  EXPECT_EQ(state.store(), nullptr);
  EXPECT_TRUE(state.arrivalsUnstored());
  EXPECT_FALSE(stored);

  fs::remove(world.storeDirectory());
  world.clock.advance(StoreState::kRetryInterval);
  ASSERT_TRUE(waitUntil([&] { return state.store() != nullptr; }));
  world.settle();
  EXPECT_EQ(state.storeState()->notice(), StoreState::Notice::none);
  EXPECT_FALSE(card.shown());
  EXPECT_TRUE(stored);
  ASSERT_TRUE(state.store()->message(MessageID("srv:1")));
  EXPECT_EQ(state.store()->message(MessageID("srv:1"))->body, "пока без базы");
  ASSERT_EQ(state.store()->listThreads().size(), 1u);
  EXPECT_EQ(state.store()->listThreads()[0].title, "Анна");

  // And after a restart, the chat is there.
  world.quit();
  AppState& again = world.bootSignedIn();
  EXPECT_EQ(shownMessages(again, ThreadID("peer:p")).size(), 1u);
}

// Signing out ends the account's store, and with it whatever the window said
// about that store: the signed-out window shows no notice, whichever one the
// account's store had raised.
TEST(StoreHealth, SigningOutTakesTheStoresNoticeWithIt) {
  struct Case {
    const char* what;
    StoreState::Notice notice;
    // Brings the store of a signed-in account to the notice.
    std::function<void(StateWorld&, FaultyDisk&)> raise;
  };
  const Case cases[] = {
      {"a store that cannot open", StoreState::Notice::unavailable,
       [](StateWorld& world, FaultyDisk&) {
         fs::create_directories(world.storeDirectory().parent_path());
         std::ofstream(world.storeDirectory()) << "in the way";
         world.bootSignedIn();
         world.settle();
       }},
      {"a damaged store replaced at the open", StoreState::Notice::replaced,
       [](StateWorld& world, FaultyDisk&) {
         world.bootSignedIn();
         world.settle();
         world.quit();
         std::fstream file(world.storeDirectory() / LocalStore::kFileName,
                           std::ios::binary | std::ios::in | std::ios::out);
         file << std::string(100, 'x');
         file.close();
         world.bootSignedIn();
         world.settle();
       }},
      {"writes that keep failing", StoreState::Notice::writesFailing,
       [](StateWorld& world, FaultyDisk& disk) {
         AppState& state = world.bootSignedIn();
         world.settle();
         disk.fail(SQLITE_FULL);
         state.upsertLive({AppState::Incoming{message("srv:in-1", "peer:anna", 100, false, "Привет"),
                                              std::string("Анна"), std::nullopt}},
                          true);
         for (int retry = 0; retry < StoreState::kWriteFailuresNoticed; ++retry) {
           world.clock.advance(StoreState::kWriteRetryLongest);
           world.settle();
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyDisk disk;
    StateWorld world;
    c.raise(world, disk);
    AppState& state = *world.state;
    StoreNoticeCardLogic card;
    card.setState(&state);
    ASSERT_EQ(state.storeState()->notice(), c.notice);
    ASSERT_TRUE(card.shown());

    state.unlink();
    world.settle();
    EXPECT_EQ(state.storeState()->notice(), StoreState::Notice::none);
    EXPECT_FALSE(card.shown());
    // Nor does it come back later, from a retry meant for the old store.
    world.clock.advance(StoreState::kRetryInterval);
    world.settle();
    EXPECT_EQ(state.storeState()->notice(), StoreState::Notice::none);
    EXPECT_FALSE(card.shown());
  }
}

// Damage met while the session runs: the damaged store is set aside, a fresh
// one gets the chats and messages the window holds, the message whose write
// met the damage included, and the gap fill brings back from the phone's
// backup the older history the window had not loaded. The history restore is
// not run again: it would bring back chats deleted here.
TEST(StoreHealth, DamageWhileOpenReplacesTheStoreAndTheBackupFillsItAgain) {
  const Bytes key = crypto::randomBytes(32);
  constexpr int kInBackup = 100;
  ServerSession s("me-user", std::nullopt, key, [&](ServerSession& session) {
    Json messages = Json::array();
    for (int i = 0; i < kInBackup; ++i)
      messages.push_back(Json{{"id", "b-" + std::to_string(i)},
                              {"body", "сообщение " + std::to_string(i)},
                              {"sentAt", "2026-09-01T10:" + std::string(i / 60 < 10 ? "0" : "") +
                                             std::to_string(i / 60) + ":" + (i % 60 < 10 ? "0" : "") +
                                             std::to_string(i % 60) + "Z"},
                              {"authorId", "anna"},
                              {"cid", "c-" + std::to_string(i)}});
    const Json snapshot{{"schema", 1},
                        {"threads", Json::array({Json{{"id", "peer:anna"}, {"title", "Анна"},
                                                      {"lastAt", "2026-09-01T10:01:39Z"}}})},
                        {"messages", Json{{"peer:anna", messages}}}};
    phone::BackupWriter writer(key, "me-user");
    const auto backup = writer.writeUniform(
        phone::BackupWriter::stream(phone::BackupWriter::header("me-user", snapshot)), 4096);
    Json chunks = Json::array();
    for (const Bytes& chunk : backup.chunks) chunks.push_back(base64Encode(chunk));
    session.server.hook("POST", "/test/backups",
                        Json{{"user_id", "me-user"}, {"backup_id", "b-1"}, {"includes_media", false},
                             {"manifest", base64Encode(backup.manifestBlob)}, {"chunks_b64", chunks}});
  });
  AppState& state = s.state();
  const ThreadID anna("peer:anna");
  ASSERT_EQ(state.store()->listMessages(anna, -1).size(), static_cast<std::size_t>(kInBackup));
  ASSERT_EQ(shownMessages(state, anna).size(), static_cast<std::size_t>(MessagesState::kInitialMessages));

  breakMessagesIndex(s.world.storeDirectory());
  // A live message whose write meets the damage.
  state.upsertLive({AppState::Incoming{message("srv:live", "peer:anna", 1'800'000'000, false, "после сбоя", "anna",
                                       std::string("c-live")),
                                       std::string("Анна"), std::nullopt}},
                   true);
  ASSERT_TRUE(s.settleUntil([&] { return state.storeState()->notice() == StoreState::Notice::replaced; }));
  ASSERT_TRUE(state.store());
  EXPECT_FALSE(state.store()->damaged());
  const auto kept = setAsideFiles(s.world.storeDirectory());
  EXPECT_FALSE(kept.empty());

  // The gap fill has run against the same backup again.
  ASSERT_TRUE(s.settleUntil([&] {
    return s.world.defaults.string(QStringLiteral("gapFillBackupID")) == QStringLiteral("b-1");
  }));
  s.settle();
  const auto stored = state.store()->listMessages(anna, -1);
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kInBackup + 1));
  std::set<std::string> cids;
  for (const ChatMessage& m : stored) cids.insert(m.clientMessageID.value_or(""));
  EXPECT_EQ(cids.size(), stored.size()) << "a message came back twice";
  EXPECT_TRUE(cids.count("c-0"));
  EXPECT_TRUE(state.store()->hasMessage(MessageID("srv:live")));
  EXPECT_EQ(s.world.secrets().getString(Keychain::Account::historyRestored), "1");

  // Writes go on into the fresh store; the window's notice closes.
  state.upsertLive({AppState::Incoming{message("srv:next", "peer:anna", 1'800'000'100, false, "дальше", "anna"),
                                       std::string("Анна"), std::nullopt}},
                   true);
  EXPECT_TRUE(state.store()->hasMessage(MessageID("srv:next")));
  state.storeState()->dismissNotice();
  EXPECT_EQ(state.storeState()->notice(), StoreState::Notice::none);

  // Signing out leaves no copy of this history behind, damaged or not.
  state.unlink();
  EXPECT_FALSE(fs::exists(s.world.storeDirectory() / "damaged"));
}

// Messages typed while the server could not be reached wait in the store's
// outbox. A store replaced for damage gets them too, with the message rows the
// window shows, so they still go out after the app is closed and started again.
TEST(StoreHealth, MessagesWaitingToBeSentOutliveTheReplacedStore) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  const ThreadID chat("peer:anna");
  world.engine->sendFailures = {std::make_exception_ptr(APIError::transport("Connection refused"))};
  state.sending()->sendText("первое", chat);
  world.clock.advance(std::chrono::milliseconds(10));
  state.sending()->sendText("второе", chat);
  world.settle();
  ASSERT_EQ(state.store()->listOutgoing().size(), 2u);

  breakMessagesIndex(world.storeDirectory());
  state.upsertLive({AppState::Incoming{message("srv:in", "peer:anna", 1'800'000'000, false, "входящее", "anna"),
                                       std::string("Анна"), std::nullopt}},
                   true);
  ASSERT_TRUE(waitUntil([&] { return state.storeState()->notice() == StoreState::Notice::replaced; }));
  world.settle();
  std::vector<std::string> waiting;
  for (const OutgoingEntry& entry : state.store()->listOutgoing()) waiting.push_back(entry.id);
  EXPECT_EQ(waiting.size(), 2u);
  EXPECT_EQ(state.store()->listMessages(chat, -1).size(), 3u);  // both typed and the one received

  // Closed while they still wait, started again: they go out, in order.
  world.quit();
  AppState& again = world.bootSignedIn();
  again.setConnection(ConnectionState::online);
  world.settle();
  std::vector<std::string> sent;
  for (const FakeEngine::Sent& s : world.engine->sent) sent.push_back(s.payload.body);
  EXPECT_EQ(sent, (std::vector<std::string>{"первое", "второе"}));
}

}  // namespace store_health
