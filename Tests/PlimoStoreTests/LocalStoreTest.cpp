#include "PlimoCrypto/Primitives.h"
#include "PlimoStore/Keychain.h"
#include "PlimoStore/LocalStore.h"
#include "StoreFixtures.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

namespace plimo {
namespace {

namespace fs = std::filesystem;
using test::ids;
using test::message;
using test::thread;
using Statement = SQLiteDatabase::Statement;

class LocalStoreTest : public ::testing::Test {
 protected:
  test::TestFolder folder;
  fs::path dir = folder.stores() / "session";
  std::unique_ptr<LocalStore> store = std::make_unique<LocalStore>(dir);

  // A second connection to the same file, for looking at and damaging rows.
  SQLiteDatabase raw() { return SQLiteDatabase((dir / LocalStore::kFileName).string()); }

  std::string fileBytes() {
    std::string all;
    for (const char* name : {"plimo-mac.sqlite", "plimo-mac.sqlite-wal"}) {
      std::ifstream in(dir / name, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
};

ChatMessage fullMessage() {
  ChatMessage m = message("m-full", "group:g1", 1'700'000'000'123, "cid-full", "секретный текст");
  m.senderID = UserID("u2");
  m.kind = MessageKind::voice;
  m.media = MediaRef{"blob-1", "a2V5", "aXY=", "audio/ogg", 12345, 3000, std::nullopt, std::nullopt, "v.ogg",
                     std::vector<double>{0.1, 0.5, 1.0}};
  m.reactionByUser = {{"u1", "👍"}, {"u3", "🔥"}};
  m.replyToID = "m0";
  m.replyPreview = "earlier";
  m.edited = true;
  m.played = false;
  m.albumID = "album-1";
  m.poll = ChatPoll{"p1", "Куда?", "single", {{"o1", "Туда"}, {"o2", "Сюда"}}};
  m.sentAt = Date::sinceReferenceDate(721'000'000.123456);  // a fraction finer than milliseconds
  return m;
}

TEST_F(LocalStoreTest, ThreadsAndMessagesRoundTripThroughSealedRows) {
  ChatThread t = thread("group:g1", 1'700'000'000.5, "Тайная группа");
  t.handle = "handle";
  t.avatarHash = "ab12";
  t.lastMessagePreview = "секретный превью";
  t.unreadCount = 7;
  t.isOnline = true;
  t.isMuted = true;
  t.isPinned = true;
  store->upsertThreads({t});
  const ChatMessage m = fullMessage();
  store->insertMessage(m);

  EXPECT_EQ(store->listThreads(), std::vector<ChatThread>{t});
  EXPECT_EQ(store->message(m.id), m);
  EXPECT_EQ(store->listMessages(m.threadID, 10), std::vector<ChatMessage>{m});

  // Only ids, thread membership, times and client message ids are in the clear.
  const std::string bytes = fileBytes();
  for (const char* secret : {"Тайная группа", "секретный", "blob-1", "a2V5", "Куда?", "album-1", "👍", "handle"})
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;

  auto db = raw();
  std::int64_t sentAtMs = 0;
  std::string cid;
  Bytes payload;
  db.run("SELECT sent_at_ms, cid, payload FROM messages WHERE id = 'm-full';", {}, [&](Statement& s) {
    sentAtMs = s.int64(0);
    cid = *s.string(1);
    payload = s.data(2);
  });
  EXPECT_EQ(sentAtMs, 1'699'307'200'123);  // 721000000.123456 s after 2001, truncated to ms
  EXPECT_EQ(cid, "cid-full");
  // nonce, ciphertext as long as the JSON, tag
  EXPECT_EQ(payload.size(), 12 + json::dump(m.toJson()).size() + 16);
}

TEST_F(LocalStoreTest, ReopeningKeepsRowsAndTheMigrationRunsAgain) {
  store->upsertThreads({thread("peer:u1", 100)});
  store->insertMessage(message("m1", "peer:u1", 1000, "c1"));
  store.reset();
  store = std::make_unique<LocalStore>(dir);
  store.reset();
  store = std::make_unique<LocalStore>(dir);
  EXPECT_EQ(ids(store->listThreads()), std::vector<std::string>{"peer:u1"});
  EXPECT_TRUE(store->message(ThreadID("peer:u1"), "c1"));
}

TEST_F(LocalStoreTest, AStoreFromBeforeTheClientIdColumnIsUpgraded) {
  const fs::path old = folder.stores() / "old";
  fs::create_directories(old);
  {
    SQLiteDatabase db((old / LocalStore::kFileName).string());
    db.exec(
        "CREATE TABLE threads(id TEXT PRIMARY KEY, last_activity_ms INTEGER NOT NULL, payload BLOB NOT NULL);"
        "CREATE TABLE messages(id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, sent_at_ms INTEGER NOT NULL,"
        " payload BLOB NOT NULL);");
  }
  LocalStore upgraded(old);
  upgraded.insertMessage(message("m1", "peer:u1", 1000, "c1"));
  EXPECT_TRUE(upgraded.message(ThreadID("peer:u1"), "c1"));
}

// A store whose client id index covers only the ids' tails (as an earlier
// version made it) keeps every row: the open makes the index of the whole
// client id, drops the other, and lookups by client id find what was written
// before and after, through that index.
TEST_F(LocalStoreTest, AStoreWithTheClientIdTailIndexIsUpgraded) {
  std::vector<ChatMessage> before;
  for (int i = 0; i < 300; ++i)
    before.push_back(message("m" + std::to_string(i), "peer:u" + std::to_string(i % 7), 1000 + i,
                             "5F0C6A3E-8D2B-4F7A-9C1E-" + std::to_string(100'000'000'000 + i)));
  store->insertMessages(before);
  store.reset();
  {
    // The schema as that version left it: every statement it ran.
    SQLiteDatabase db = raw();
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_messages_cid_tail ON messages(thread_id, substr(cid, -8));"
        "DROP INDEX IF EXISTS idx_messages_cid;");
  }

  store = std::make_unique<LocalStore>(dir);
  for (const int i : {0, 1, 150, 299}) {
    const auto found = store->message(before[i].threadID, *before[i].clientMessageID);
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(found->id, before[i].id);
  }
  EXPECT_FALSE(store->message(ThreadID("peer:u1"), *before[0].clientMessageID));
  store->insertMessage(message("after", "peer:u1", 5000, "c-after"));
  EXPECT_EQ(store->message(ThreadID("peer:u1"), "c-after")->id, MessageID("after"));

  std::vector<std::string> indexes;
  raw().run("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name;", {},
            [&](Statement& s) { indexes.push_back(*s.string(0)); });
  EXPECT_EQ(indexes, (std::vector<std::string>{"idx_messages_cid", "idx_messages_thread"}));
  std::string plan;
  raw().run("EXPLAIN QUERY PLAN SELECT payload FROM messages WHERE thread_id = ?1 AND cid = ?2 LIMIT 1;", {},
            [&](Statement& s) { plan += *s.string(3); });
  EXPECT_NE(plan.find("idx_messages_cid"), std::string::npos) << plan;
  // Opening again finds nothing to make.
  store.reset();
  store = std::make_unique<LocalStore>(dir, LocalStore::StructureCheck::later);
  EXPECT_TRUE(store->structureUnchecked());
}

TEST_F(LocalStoreTest, ThreadsAreListedNewestActivityFirst) {
  EXPECT_TRUE(store->listThreads().empty());
  store->upsertThreads({thread("peer:a", 200), thread("peer:b", -100.5), thread("peer:c", 300), thread("peer:d", -0.25)});
  EXPECT_EQ(ids(store->listThreads()), (std::vector<std::string>{"peer:c", "peer:a", "peer:d", "peer:b"}));

  // Replacing by id moves the thread.
  store->upsertThreads({thread("peer:b", 400, "renamed")});
  const auto threads = store->listThreads();
  EXPECT_EQ(ids(threads), (std::vector<std::string>{"peer:b", "peer:c", "peer:a", "peer:d"}));
  EXPECT_EQ(threads.front().title, "renamed");

  store->upsertThreads({});
  EXPECT_EQ(store->listThreads().size(), 4u);
}

TEST_F(LocalStoreTest, TimeColumnsTruncateTowardZero) {
  struct Case {
    double unixSeconds;
    std::int64_t ms;
  };
  for (const Case c : {Case{1.0009, 1000}, Case{-1.0009, -1000}, Case{-0.0005, 0}, Case{0, 0},
                       Case{1e30, std::numeric_limits<std::int64_t>::max()}}) {
    EXPECT_EQ(LocalStore::milliseconds(Date::sinceUnixEpoch(c.unixSeconds)), c.ms) << c.unixSeconds;
  }
}

TEST_F(LocalStoreTest, InsertingAnExistingIdReplacesTheWholeRow) {
  store->insertMessage(message("m1", "peer:a", 1000, "c1", "first"));
  store->insertMessage(message("m1", "peer:b", 5000, "c2", "second"));
  EXPECT_TRUE(store->listMessages(ThreadID("peer:a"), 10).empty());
  EXPECT_FALSE(store->message(ThreadID("peer:a"), "c1"));
  const auto moved = store->message(ThreadID("peer:b"), "c2");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->body, "second");
  EXPECT_EQ(store->listMessages(ThreadID("peer:b"), 10, LocalStore::MessageKey{5001, ""}).size(), 1u);
  EXPECT_EQ(store->listMessages(ThreadID("peer:b"), 10, LocalStore::MessageKey{5000, ""}).size(), 0u);
}

TEST_F(LocalStoreTest, LookUpsByIdAndClientMessageId) {
  store->insertMessages({message("m1", "peer:a", 1000, "c1"), message("m2", "peer:a", 2000),
                         message("m3", "peer:b", 3000, "c1"),
                         // Ids that end alike are told apart by the whole id.
                         message("m4", "peer:a", 4000, "first-ABCDEFGH"), message("m5", "peer:a", 5000, "other-ABCDEFGH"),
                         message("m6", "peer:a", 6000, "ключ-клиента-№7")});
  EXPECT_TRUE(store->hasMessage(MessageID("m2")));
  EXPECT_FALSE(store->hasMessage(MessageID("nope")));
  EXPECT_EQ(store->message(MessageID("nope")), std::nullopt);
  EXPECT_EQ(store->message(MessageID("m3"))->threadID, ThreadID("peer:b"));

  struct Case {
    const char* thread;
    const char* cid;
    const char* expected;  // nullptr: none
  };
  for (const Case c : {Case{"peer:a", "c1", "m1"}, Case{"peer:b", "c1", "m3"}, Case{"peer:c", "c1", nullptr},
                       Case{"peer:a", "", "m2"},  // stored without a client id
                       Case{"peer:b", "", nullptr}, Case{"peer:a", "C1", nullptr},
                       Case{"peer:a", "first-ABCDEFGH", "m4"}, Case{"peer:a", "other-ABCDEFGH", "m5"},
                       Case{"peer:a", "third-ABCDEFGH", nullptr}, Case{"peer:a", "ABCDEFGH", nullptr},
                       Case{"peer:b", "first-ABCDEFGH", nullptr}, Case{"peer:a", "ключ-клиента-№7", "m6"},
                       Case{"peer:a", "клиента-№7", nullptr}}) {
    const auto found = store->message(ThreadID(c.thread), c.cid);
    if (c.expected) {
      ASSERT_TRUE(found) << c.thread << " " << c.cid;
      EXPECT_EQ(found->id.rawValue(), c.expected);
    } else {
      EXPECT_FALSE(found) << c.thread << " " << c.cid;
    }
  }
}

TEST_F(LocalStoreTest, PagesAreNewestMessagesReturnedOldestFirst) {
  std::vector<ChatMessage> all;
  // m10 to m14 share one millisecond, as a bulk import writes them: the
  // pages of 7 below cut through them.
  for (int i = 0; i < 25; ++i)
    all.push_back(message("m" + std::to_string(i), "peer:a", -5000 + (i >= 10 && i <= 14 ? 10 : i) * 1000));
  all.push_back(message("other", "peer:b", 0));
  store->insertMessages(all);
  const ThreadID a("peer:a");

  EXPECT_EQ(ids(store->listMessages(a, 3)), (std::vector<std::string>{"m22", "m23", "m24"}));
  EXPECT_TRUE(store->listMessages(a, 0).empty());
  EXPECT_EQ(store->listMessages(a, -1).size(), 25u);
  // The bound is exclusive: paging back from the oldest shown never repeats it.
  EXPECT_EQ(ids(store->listMessages(a, 2, LocalStore::MessageKey{-5000 + 5 * 1000, ""})),
            (std::vector<std::string>{"m3", "m4"}));
  // Within one millisecond the id orders.
  EXPECT_EQ(ids(store->listMessages(a, 3, LocalStore::MessageKey{-5000 + 10 * 1000, "m13"})),
            (std::vector<std::string>{"m10", "m11", "m12"}));
  EXPECT_TRUE(store->listMessages(ThreadID("peer:none"), 10).empty());

  std::vector<std::string> seen;
  auto page = store->listMessages(a, 7);
  while (!page.empty()) {
    auto pageIds = ids(page);
    seen.insert(seen.begin(), pageIds.begin(), pageIds.end());
    page = store->listMessages(a, 7, LocalStore::MessageKey::of(page.front()));
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 25; ++i) expected.push_back("m" + std::to_string(i));
  EXPECT_EQ(seen, expected);
}

TEST_F(LocalStoreTest, DeletingAMessageOrAThread) {
  store->upsertThreads({thread("peer:a", 1), thread("peer:b", 2)});
  store->insertMessages({message("a1", "peer:a", 1), message("a2", "peer:a", 2), message("b1", "peer:b", 3)});
  store->deleteMessage(MessageID("a1"));
  store->deleteMessage(MessageID("never"));
  EXPECT_EQ(ids(store->listMessages(ThreadID("peer:a"), 10)), std::vector<std::string>{"a2"});

  store->deleteThread(ThreadID("peer:a"));
  EXPECT_EQ(ids(store->listThreads()), std::vector<std::string>{"peer:b"});
  EXPECT_FALSE(store->hasMessage(MessageID("a2")));
  EXPECT_TRUE(store->hasMessage(MessageID("b1")));
}

// The thread's messages and its row go in one transaction: when removing the
// row fails, the messages are still there.
TEST_F(LocalStoreTest, DeletingAThreadIsAllOrNothing) {
  store->upsertThreads({thread("peer:a", 1)});
  store->insertMessages({message("a1", "peer:a", 1), message("a2", "peer:a", 2)});
  raw().exec("CREATE TRIGGER refuse BEFORE DELETE ON threads BEGIN SELECT RAISE(ABORT, 'refused'); END;");

  EXPECT_THROW(store->deleteThread(ThreadID("peer:a")), SQLiteError);
  EXPECT_EQ(store->listMessages(ThreadID("peer:a"), 10).size(), 2u);
  EXPECT_EQ(store->listThreads().size(), 1u);
  // The connection is not left inside a transaction.
  store->insertMessages({message("a3", "peer:a", 3)});
  EXPECT_TRUE(store->hasMessage(MessageID("a3")));
}

TEST_F(LocalStoreTest, WipeEmptiesTheTablesAndKeepsSchemaAndKey) {
  store->upsertThreads({thread("peer:a", 1)});
  store->insertMessages({message("a1", "peer:a", 1, "c")});
  const auto key = Keychain::getData(Keychain::Account::archiveKey);
  store->wipe();
  EXPECT_TRUE(store->listThreads().empty());
  EXPECT_TRUE(store->listMessages(ThreadID("peer:a"), -1).empty());
  EXPECT_FALSE(store->message(ThreadID("peer:a"), "c"));
  store->insertMessage(message("a2", "peer:a", 2));
  EXPECT_TRUE(store->hasMessage(MessageID("a2")));
  EXPECT_EQ(Keychain::getData(Keychain::Account::archiveKey), key);
}

TEST_F(LocalStoreTest, ValuesThatCannotBeSealedWriteNothingOfTheirTransaction) {
  ChatThread bad = thread("peer:bad", 0);
  bad.lastActivity = Date::sinceReferenceDate(std::nan(""));
  EXPECT_THROW(store->upsertThreads({thread("peer:a", 1), bad, thread("peer:c", 3)}), JsonError);
  EXPECT_TRUE(store->listThreads().empty());

  ChatMessage badMessage = message("bad", "peer:a", 0);
  badMessage.sentAt = Date::sinceReferenceDate(INFINITY);
  EXPECT_THROW(store->insertMessages({message("ok", "peer:a", 1), badMessage}), JsonError);
  EXPECT_FALSE(store->hasMessage(MessageID("ok")));
  EXPECT_THROW(store->insertMessage(badMessage), JsonError);
  EXPECT_FALSE(store->hasMessage(MessageID("bad")));
}

// Batches are written many rows to a statement: whatever the length, every
// row lands once, in order, with its own content; an id given twice keeps the
// later row; and one row that cannot be sealed, wherever it stands, writes
// nothing of its batch.
TEST_F(LocalStoreTest, LongBatchesWriteEveryRowOrNone) {
  const auto batch = [](const std::string& tag, int count) {
    std::vector<ChatMessage> rows;
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      // Ten milliseconds apart: times near 1970 lose a fraction of a
      // millisecond on their way through a Date, and rows of one millisecond
      // go by id, not by the order written.
      rows.push_back(message(tag + n, "peer:" + tag, i * 10, "c" + n, tag + " текст " + n));
    }
    return rows;
  };
  for (const int count : {1, 15, 16, 17, 63, 64, 65, 1000, 2049}) {
    const std::string tag = "n" + std::to_string(count) + "-";
    auto rows = batch(tag, count);
    rows.push_back(message(tag + "0", "peer:" + tag, count * 10, "again", "later"));  // the same id once more
    store->insertMessages(rows);
    const auto stored = store->listMessages(ThreadID("peer:" + tag), -1);
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(count)) << count;
    for (int i = 1; i < count; ++i) {
      EXPECT_EQ(stored[i - 1].id.rawValue(), tag + std::to_string(i)) << count;
      EXPECT_EQ(stored[i - 1].body, tag + " текст " + std::to_string(i)) << count;
    }
    EXPECT_EQ(stored.back().body, "later") << count;
    EXPECT_FALSE(store->message(ThreadID("peer:" + tag), "c0")) << count;
    // Each row's client id finds that row, wherever it stood in its statement.
    for (const int i : {1, count / 2, count - 1}) {
      if (i <= 0 || i >= count) continue;
      const auto found = store->message(ThreadID("peer:" + tag), "c" + std::to_string(i));
      ASSERT_TRUE(found) << count << " " << i;
      EXPECT_EQ(found->id.rawValue(), tag + std::to_string(i)) << count;
    }
  }

  for (const int badAt : {0, 40, 500, 999}) {
    const std::string tag = "bad" + std::to_string(badAt) + "-";
    auto rows = batch(tag, 1000);
    rows[badAt].sentAt = Date::sinceReferenceDate(std::nan(""));
    EXPECT_THROW(store->insertMessages(rows), JsonError) << badAt;
    EXPECT_TRUE(store->listMessages(ThreadID("peer:" + tag), -1).empty()) << badAt;
  }
  store->insertMessages(batch("after-", 100));
  EXPECT_EQ(store->listMessages(ThreadID("peer:after-"), -1).size(), 100u);
}

// A batch spread over many chats is written chat by chat, not in the order
// given: an id given twice, in two chats, still keeps the row given last.
TEST_F(LocalStoreTest, ABatchOverManyChatsKeepsTheLastRowOfAnIdGivenTwice) {
  std::vector<ChatMessage> rows;
  for (int i = 0; i < 600; ++i)
    rows.push_back(message("s" + std::to_string(i), "peer:c" + std::to_string(i % 37), 1000 + i, "c" + std::to_string(i),
                           "текст " + std::to_string(i)));
  rows.push_back(message("s5", "peer:a", 9000, "moved", "later, in a chat written first"));
  rows.push_back(message("s7", "peer:z", 9000, "moved", "later, in a chat written last"));
  rows.push_back(message("s7", "peer:a", 9001, "again", "last of all"));
  store->insertMessages(rows);

  EXPECT_EQ(store->message(MessageID("s5"))->body, "later, in a chat written first");
  EXPECT_EQ(store->message(MessageID("s7"))->body, "last of all");
  EXPECT_EQ(store->listMessages(ThreadID("peer:a"), -1).size(), 2u);
  EXPECT_TRUE(store->listMessages(ThreadID("peer:z"), -1).empty());
  std::size_t stored = 0;
  for (int c = 0; c < 37; ++c) stored += store->listMessages(ThreadID("peer:c" + std::to_string(c)), -1).size();
  EXPECT_EQ(stored, 598u);
  const auto found = store->message(ThreadID("peer:c11"), "c307");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->body, "текст 307");
}

// A damaged row is an error where one value is asked for, but never empties
// a whole list: it is skipped and logged, the rest loads.
TEST_F(LocalStoreTest, DamagedRows) {
  store->upsertThreads({thread("peer:a", 1), thread("peer:b", 2), thread("peer:c", 3)});
  store->insertMessages({message("m1", "peer:a", 1), message("m2", "peer:a", 2), message("m3", "peer:a", 3),
                         message("m4", "peer:a", 4)});
  Bytes flipped;
  {
    auto db = raw();
    db.run("SELECT payload FROM messages WHERE id = 'm2';", {}, [&](Statement& s) { flipped = s.data(0); });
    flipped[20] ^= 0x01;
    db.run("UPDATE messages SET payload = ? WHERE id = 'm2';", [&](Statement& s) { s.bind(1, flipped); });
    db.run("UPDATE messages SET payload = ? WHERE id = 'm3';", [&](Statement& s) { s.bind(1, Bytes(27, 0)); });
    // Sealed under the right key, but not a thread.
    const Bytes key = *Keychain::getData(Keychain::Account::archiveKey);
    const Bytes notAThread = crypto::aesGcmSeal(key, toBytes(R"({"id":"peer:b"})")).combined();
    db.run("UPDATE threads SET payload = ? WHERE id = 'peer:b';", [&](Statement& s) { s.bind(1, notAThread); });
    db.run("UPDATE threads SET payload = ? WHERE id = 'peer:c';", [&](Statement& s) { s.bind(1, Bytes{}); });
  }

  try {
    store->message(MessageID("m2"));
    FAIL() << "a damaged row read as a message";
  } catch (const crypto::PrimitiveError& e) {
    EXPECT_EQ(e.kind(), crypto::PrimitiveError::Kind::authenticationFailure);
  }
  try {
    store->message(MessageID("m3"));
    FAIL() << "a short row read as a message";
  } catch (const crypto::PrimitiveError& e) {
    EXPECT_EQ(e.kind(), crypto::PrimitiveError::Kind::incorrectParameterSize);
  }

  test::LogCapture log;
  EXPECT_EQ(ids(store->listMessages(ThreadID("peer:a"), 10)), (std::vector<std::string>{"m1", "m4"}));
  EXPECT_EQ(ids(store->listThreads()), std::vector<std::string>{"peer:a"});
  const std::string lines = log.joined();
  for (const char* id : {"m2", "m3", "peer:b", "peer:c"}) EXPECT_NE(lines.find(id), std::string::npos) << lines;
  EXPECT_EQ(log.lines().size(), 4u) << lines;
}

// A long list is opened in shares on several threads: the order, the rows
// skipped and the order of their log lines are those of a list read row by row,
// with damage at either end and inside the shares.
TEST_F(LocalStoreTest, ALongThreadListKeepsItsOrderAndSkipsDamagedRows) {
  constexpr int kThreads = 5000;
  std::vector<ChatThread> threads;
  for (int i = 0; i < kThreads; ++i) threads.push_back(thread("peer:" + std::to_string(i), i));
  store->upsertThreads(threads);
  const std::vector<int> damaged{kThreads - 1, 3750, 2500, 1251, 0};  // in list order: newest first
  {
    auto db = raw();
    for (const int i : damaged) {
      db.run("UPDATE threads SET payload = ? WHERE id = ?;", [&](Statement& s) {
        s.bind(1, Bytes(40, 7));
        s.bind(2, "peer:" + std::to_string(i));
      });
    }
  }

  test::LogCapture log;
  std::vector<std::string> expected;
  for (int i = kThreads - 1; i >= 0; --i) {
    if (std::find(damaged.begin(), damaged.end(), i) == damaged.end()) expected.push_back("peer:" + std::to_string(i));
  }
  EXPECT_EQ(ids(store->listThreads()), expected);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), damaged.size());
  for (std::size_t k = 0; k < damaged.size(); ++k)
    EXPECT_NE(lines[k].find("peer:" + std::to_string(damaged[k]) + ":"), std::string::npos) << lines[k];
}

// A stored database key of 16 or 24 bytes seals and opens rows (AES-128 and
// AES-192); a key of a size the cipher cannot take fails the open, and one
// that cannot be read fails it with a line that says why. Neither is ever
// replaced.
TEST_F(LocalStoreTest, ASixteenOrTwentyFourByteKeyWorksAndAnUnusableOneKeepsTheStoreClosed) {
  store.reset();
  const fs::path keyFile = folder.secrets() / "archive_key.v1";
  for (const std::size_t length : {16u, 24u}) {
    SCOPED_TRACE(length);
    const Bytes key = crypto::randomBytes(length);
    std::ofstream(keyFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(key.data()),
                                                                     static_cast<std::streamsize>(key.size()));
    const fs::path other = folder.stores() / ("key-" + std::to_string(length));
    const ChatMessage m = fullMessage();
    LocalStore(other).insertMessage(m);
    EXPECT_EQ(LocalStore(other).message(m.id), m);
    // Sealed under that key: AES-GCM of its size opens the stored row.
    SQLiteDatabase db((other / LocalStore::kFileName).string());
    Bytes payload;
    db.run("SELECT payload FROM messages;", {}, [&](Statement& s) {
      const auto blob = s.blob(0);
      payload.assign(blob.begin(), blob.end());
    });
    EXPECT_NO_THROW(crypto::AesGcmKey(key).openCombined(payload));
    EXPECT_EQ(Keychain::getData(Keychain::Account::archiveKey), key);
  }

  for (const std::size_t length : {33u, 0u}) {
    SCOPED_TRACE(length);
    std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << std::string(length, 'x');
    try {
      LocalStore again(dir);
      FAIL() << "opened with a " << length << "-byte key";
    } catch (const crypto::PrimitiveError& e) {
      EXPECT_EQ(e.kind(), crypto::PrimitiveError::Kind::incorrectKeySize);
    }
    EXPECT_EQ(fs::file_size(keyFile), length);
  }

  fs::remove(keyFile);
  fs::create_directory(keyFile);
  test::LogCapture log;
  try {
    LocalStore again(dir);
    FAIL() << "opened without a readable key";
  } catch (const KeychainError& e) {
    EXPECT_EQ(e.kind(), KeychainError::Kind::unusableArchiveKey);
  }
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("archive key"), std::string::npos) << log.lines()[0];
  EXPECT_TRUE(fs::is_directory(keyFile));
}

// A file in the store's place that SQLite cannot read fails the open with
// SQLite's own words, and is left exactly as it was: nothing of the user's
// is replaced by an empty store.
TEST_F(LocalStoreTest, AFileThatIsNotADatabaseFailsTheOpenAndStaysAsItWas) {
  store.reset();
  const fs::path file = dir / LocalStore::kFileName;
  fs::remove(dir / "plimo-mac.sqlite-wal");
  fs::remove(dir / "plimo-mac.sqlite-shm");
  const std::string contents[] = {
      std::string("this is a note, not a database\n"),
      std::string(8192, '\xA5'),
      "SQLite format 3" + std::string(4096 - 15, '\x7F'),  // the right first words, then nothing valid
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(0, 16));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    try {
      LocalStore again(dir);
      FAIL() << "opened a file that is not a database";
    } catch (const SQLiteError& e) {
      EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
      EXPECT_NE(e.message().find("not a database"), std::string::npos) << e.message();
    }
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  }
}

// A store whose pages were lost or overwritten (a file cut short, a failing
// disk) is never read as if it were whole: the open, or every read that
// reaches the damage, fails with SQLite's error.
TEST_F(LocalStoreTest, ADamagedDatabaseIsNeverReadAsWhole) {
  std::vector<ChatMessage> many;
  for (int i = 0; i < 400; ++i)
    many.push_back(message("m" + std::to_string(i), "peer:a", i, std::nullopt, std::string(200, 'x')));
  store->upsertThreads({thread("peer:a", 1)});
  store->insertMessages(many);
  store.reset();  // checkpointed into the main file
  const fs::path file = dir / LocalStore::kFileName;
  ASSERT_FALSE(fs::exists(dir / "plimo-mac.sqlite-wal"));
  const auto size = fs::file_size(file);
  ASSERT_GT(size, 64u * 1024u);
  std::string whole;
  {
    std::ifstream in(file, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto write = [&](const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  };

  // Cut short: the open itself fails.
  write(whole.substr(0, size / 2));
  try {
    LocalStore damaged(dir);
    FAIL() << "opened a file cut in half";
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
    EXPECT_NE(e.message().find("malformed"), std::string::npos) << e.message();
  }

  // Pages in the middle overwritten: the open may pass, the rows do not.
  std::string scribbled = whole;
  for (std::size_t i = size / 2; i < size / 2 + 16 * 1024; ++i) scribbled[i] = '\xFF';
  write(scribbled);
  try {
    LocalStore damaged(dir);
    const auto messages = damaged.listMessages(ThreadID("peer:a"), 1000);
    FAIL() << "read " << messages.size() << " of 400 messages from a damaged file";
  } catch (const SQLiteError& e) {
    EXPECT_NE(e.message().find("malformed"), std::string::npos) << e.message();
  }

  // The file as it was opens again with every row.
  write(whole);
  LocalStore again(dir);
  EXPECT_EQ(again.listMessages(ThreadID("peer:a"), 1000).size(), 400u);
}

TEST_F(LocalStoreTest, AFolderThatCannotBeMadeFailsTheOpen) {
  std::ofstream(folder.path() / "file") << "x";
  EXPECT_THROW(LocalStore(folder.path() / "file" / "store"), LocalStoreError);
}

// A background restore and the main thread share one store. The restore's
// transactions fail half way and roll back; the main thread's writes, made
// meanwhile, all stay, and none of them fails.
TEST_F(LocalStoreTest, ARollbackNeverSwallowsAnotherThreadsWrite) {
  constexpr int kRounds = 200;
  ChatMessage unsealable = message("restore-bad", "peer:r", 0);
  unsealable.sentAt = Date::sinceReferenceDate(std::nan(""));

  std::atomic<int> restoreFailures{0};
  std::thread restore([&] {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<ChatMessage> batch;
      for (int i = 0; i < 20; ++i)
        batch.push_back(message("restore-" + std::to_string(round) + "-" + std::to_string(i), "peer:r", i));
      batch.push_back(unsealable);
      try {
        store->insertMessages(batch);
      } catch (const JsonError&) {
        ++restoreFailures;
      }
    }
  });
  std::vector<std::string> mainErrors;
  for (int round = 0; round < kRounds; ++round) {
    try {
      store->insertMessage(message("main-" + std::to_string(round), "peer:m", round));
      if (round % 10 == 0) store->upsertThreads({thread("peer:m" + std::to_string(round), round)});
    } catch (const std::exception& e) {
      mainErrors.push_back(e.what());
    }
  }
  restore.join();

  EXPECT_TRUE(mainErrors.empty()) << mainErrors.front();
  EXPECT_EQ(restoreFailures.load(), kRounds);
  EXPECT_EQ(store->listMessages(ThreadID("peer:m"), -1).size(), static_cast<std::size_t>(kRounds));
  EXPECT_TRUE(store->listMessages(ThreadID("peer:r"), -1).empty());
  EXPECT_EQ(store->listThreads().size(), static_cast<std::size_t>(kRounds / 10));
}

}  // namespace
}  // namespace plimo
