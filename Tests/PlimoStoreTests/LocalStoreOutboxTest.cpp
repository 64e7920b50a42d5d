// The store's outbox: work accepted in the window and not yet taken by the
// server, kept sealed and in its order across reopenings, and ended together
// with the message rows it replaces.

#include "PlimoStore/LocalStore.h"
#include "StoreFixtures.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace plimo {
namespace {

namespace fs = std::filesystem;
using test::ids;
using test::message;

class LocalStoreOutboxTest : public ::testing::Test {
 protected:
  test::TestFolder folder;
  fs::path dir = folder.stores() / "session";
  std::unique_ptr<LocalStore> store = std::make_unique<LocalStore>(dir);

  std::vector<std::string> outboxIDs() {
    std::vector<std::string> out;
    for (const OutgoingEntry& entry : store->listOutgoing()) out.push_back(entry.id);
    return out;
  }
  void reopen() {
    store.reset();
    store = std::make_unique<LocalStore>(dir);
  }
};

TEST_F(LocalStoreOutboxTest, EntriesKeepTheirOrderAndPlaceAcrossReopening) {
  store->putOutgoing({"local-1", ThreadID("peer:a"), Json{{"n", 1}}});
  store->putOutgoing({"read:peer:b", ThreadID("peer:b"), Json{{"n", 2}}});
  store->putOutgoing({"local-3", ThreadID("peer:a"), Json{{"n", 3}}});
  // A held id takes the new content and keeps its place.
  store->putOutgoing({"read:peer:b", ThreadID("peer:b"), Json{{"n", 4}}});
  reopen();

  const std::vector<OutgoingEntry> entries = store->listOutgoing();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(outboxIDs(), (std::vector<std::string>{"local-1", "read:peer:b", "local-3"}));
  EXPECT_EQ(entries[1].threadID, ThreadID("peer:b"));
  EXPECT_EQ(entries[1].content, (Json{{"n", 4}}));

  // Ending one that was put again later keeps the others where they were.
  store->finishOutgoing("local-1");
  store->putOutgoing({"local-5", ThreadID("peer:a"), Json::object()});
  EXPECT_EQ(outboxIDs(), (std::vector<std::string>{"read:peer:b", "local-3", "local-5"}));
}

TEST_F(LocalStoreOutboxTest, TheShownMessageIsWrittenWithItsEntryAndReplacedWhenItEnds) {
  ChatMessage optimistic = message("local-1", "peer:a", 1000, "c1", "секрет");
  optimistic.state = DeliveryState::sending;
  store->putOutgoing({"local-1", ThreadID("peer:a"), Json{{"payload", "секрет в очереди"}}}, optimistic);
  EXPECT_EQ(store->message(MessageID("local-1")), optimistic);

  // Both stay sealed: nothing of either text is in the files.
  std::string files;
  for (const char* name : {"plimo-mac.sqlite", "plimo-mac.sqlite-wal"}) {
    std::ifstream in(dir / name, std::ios::binary);
    files.append(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(files.find("секрет"), std::string::npos);

  // Confirmed: the entry and the optimistic row go, the server's copy comes, at once.
  const ChatMessage confirmed = message("srv:9", "peer:a", 1000, "c1", "секрет");
  store->finishOutgoing("local-1", MessageID("local-1"), confirmed);
  EXPECT_TRUE(store->listOutgoing().empty());
  EXPECT_EQ(ids(store->listMessages(ThreadID("peer:a"), 10)), std::vector<std::string>{"srv:9"});

  // Refused for good: the entry ends and the row is rewritten as failed.
  ChatMessage second = message("local-2", "peer:a", 2000, "c2");
  second.state = DeliveryState::sending;
  store->putOutgoing({"local-2", ThreadID("peer:a"), Json::object()}, second);
  second.state = DeliveryState::failed;
  store->finishOutgoing("local-2", std::nullopt, second);
  EXPECT_TRUE(store->listOutgoing().empty());
  EXPECT_EQ(store->message(MessageID("local-2"))->state, DeliveryState::failed);
}

TEST_F(LocalStoreOutboxTest, OlderFilesGainTheOutboxAndWipeEmptiesIt) {
  const fs::path old = folder.stores() / "old";
  fs::create_directories(old);
  {
    SQLiteDatabase db((old / LocalStore::kFileName).string());
    db.exec(
        "CREATE TABLE threads(id TEXT PRIMARY KEY, last_activity_ms INTEGER NOT NULL, payload BLOB NOT NULL);"
        "CREATE TABLE messages(id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, sent_at_ms INTEGER NOT NULL,"
        " payload BLOB NOT NULL, cid TEXT);");
  }
  LocalStore upgraded(old);
  EXPECT_TRUE(upgraded.listOutgoing().empty());
  upgraded.putOutgoing({"local-1", ThreadID("peer:a"), Json::object()}, message("local-1", "peer:a", 1, "c1"));
  upgraded.wipe();
  EXPECT_TRUE(upgraded.listOutgoing().empty());
  EXPECT_FALSE(upgraded.hasMessage(MessageID("local-1")));
}

TEST_F(LocalStoreOutboxTest, AnEntryThatDoesNotOpenIsLeftOutAndLogged) {
  store->putOutgoing({"local-1", ThreadID("peer:a"), Json::object()});
  store->putOutgoing({"local-2", ThreadID("peer:a"), Json::object()});
  {
    SQLiteDatabase raw((dir / LocalStore::kFileName).string());
    raw.exec("UPDATE outbox SET payload = zeroblob(40) WHERE id = 'local-1';");
  }
  const test::LogCapture log;
  EXPECT_EQ(outboxIDs(), std::vector<std::string>{"local-2"});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("local-1"), std::string::npos);
}

}  // namespace
}  // namespace plimo
