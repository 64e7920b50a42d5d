/*
 * Runs the SQLite wrapper against real database files and checks what it stores, returns and
 * throws. Bind callbacks fill parameters, numbered from 1, before a statement steps; row callbacks
 * read columns, numbered from 0, and collect them in locals captured by reference. Many tests make
 * a statement fail on purpose and then use the same connection again, because a statement left
 * open or not reset shows up there as a lock, a stale binding or a missing row. The fixture gives
 * each test a folder of its own, so no rows pass between tests.
 */
#include "PlimoStore/SQLite.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace plimo {
namespace {

using Statement = SQLiteDatabase::Statement;

class SQLiteTest : public ::testing::Test {
 protected:
  // Outlives the connections, which are locals of the test bodies, so they are closed before its
  // destructor removes the files.
  test::TestFolder folder;
  // Gives the same path at each call within a test, so a second connection opened on it shares the
  // first one's database.
  std::string dbPath() const { return (folder.path() / "t.sqlite").string(); }
};

// Returns column 0 of the last row, as each row overwrites the one before. SQL NULL gives
// "<null>", while a query without rows gives an empty string.
std::string scalarText(SQLiteDatabase& db, const std::string& sql) {
  std::string out;
  db.run(sql, {}, [&](Statement& s) { out = s.string(0).value_or("<null>"); });
  return out;
}

TEST_F(SQLiteTest, OpenTurnsOnWriteAheadLoggingFullSyncAndForeignKeys) {
  SQLiteDatabase db(dbPath());
  EXPECT_EQ(scalarText(db, "PRAGMA journal_mode;"), "wal");
  EXPECT_EQ(scalarText(db, "PRAGMA synchronous;"), "2");  // FULL: every commit is on the disk when it returns
  // SQLite keeps this setting per connection, not in the file as it does WAL mode, so each open
  // has to set it.
  EXPECT_EQ(scalarText(db, "PRAGMA foreign_keys;"), "1");
}

// Another connection holding the file for a moment (a checkpoint, a process
// still closing it) delays the open instead of failing it: a store that
// fails to open stays shut for the whole run.
TEST_F(SQLiteTest, OpenWaitsForALockThatIsSoonLetGo) {
  auto holder = std::make_unique<SQLiteDatabase>(dbPath());
  holder->exec("CREATE TABLE t(x); PRAGMA locking_mode=EXCLUSIVE; INSERT INTO t VALUES (1);");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.reset();
  });
  std::unique_ptr<SQLiteDatabase> db;
  // Not an ASSERT: returning before the join would destroy a joinable std::thread, which
  // terminates the process. The null check waits until after the join for the same reason.
  EXPECT_NO_THROW(db = std::make_unique<SQLiteDatabase>(dbPath()));
  release.join();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(scalarText(*db, "SELECT CAST(COUNT(*) AS TEXT) FROM t;"), "1");
}

TEST_F(SQLiteTest, OpenInMissingFolderFailsWithCantOpen) {
  try {
    SQLiteDatabase db((folder.path() / "no-such-folder" / "t.sqlite").string());
    FAIL() << "opened";
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind(), SQLiteError::Kind::openFailed);
    EXPECT_EQ(e.code(), 14);
  }
}

TEST_F(SQLiteTest, ExecRunsEveryStatementAndReportsSQLiteMessage) {
  SQLiteDatabase db(dbPath());
  db.exec("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);");
  EXPECT_EQ(scalarText(db, "SELECT count(*) FROM t;"), "2");

  db.exec("BEGIN;");
  try {
    // A nested BEGIN compiles and is refused only when it runs; the outer transaction stays open,
    // so the ROLLBACK below still has one to end.
    db.exec("BEGIN;");
    FAIL() << "nested BEGIN accepted";
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
    EXPECT_NE(e.message().find("within a transaction"), std::string::npos) << e.message();
  }
  db.exec("ROLLBACK;");

  try {
    db.exec("THIS IS NOT SQL");
    FAIL();
  } catch (const SQLiteError& e) {
    // exec reports even a syntax error as stepFailed; run gives prepareFailed for text that does
    // not compile.
    EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
    EXPECT_NE(e.message().find("syntax error"), std::string::npos) << e.message();
  }
}

TEST_F(SQLiteTest, RunBindsOnceAndCallsRowPerResultRow) {
  SQLiteDatabase db(dbPath());
  db.exec("CREATE TABLE t(a INTEGER, b TEXT);");
  int binds = 0, rows = 0;
  // The table is still empty here, which shows that binding does not depend on there being a row.
  db.run("SELECT a FROM t WHERE a > ?;", [&](Statement& s) { ++binds; s.bind(1, 0); }, [&](Statement&) { ++rows; });
  EXPECT_EQ(binds, 1);
  EXPECT_EQ(rows, 0);

  for (int i = 1; i <= 3; ++i)
    db.run("INSERT INTO t VALUES(?, ?);", [&](Statement& s) { s.bind(1, i); s.bind(2, std::string("v") + std::to_string(i)); });
  std::vector<std::string> seen;
  db.run("SELECT b FROM t WHERE a >= ? ORDER BY a;", [](Statement& s) { s.bind(1, std::int64_t{2}); },
         [&](Statement& s) { seen.push_back(*s.string(0)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"v2", "v3"}));
}

TEST_F(SQLiteTest, RunCompilesOnlyTheFirstStatement) {
  SQLiteDatabase db(dbPath());
  db.exec("CREATE TABLE t(a INTEGER);");
  db.run("INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);", {});
  // exec would have run both inserts and given "1,2".
  EXPECT_EQ(scalarText(db, "SELECT group_concat(a) FROM t;"), "1");
}

TEST_F(SQLiteTest, PrepareAndStepFailuresKeepTheConnectionUsable) {
  SQLiteDatabase db(dbPath());
  db.exec("CREATE TABLE t(a INTEGER PRIMARY KEY);");
  // For blank or comment-only text SQLite reports success and hands back no statement, so the
  // wrapper itself has to turn that into an error with a message.
  for (const char* sql : {"SELEKT 1;", "   ", "-- only a comment", "SELECT * FROM missing;"}) {
    try {
      db.run(sql, {});
      FAIL() << sql;
    } catch (const SQLiteError& e) {
      EXPECT_EQ(e.kind(), SQLiteError::Kind::prepareFailed) << sql;
      EXPECT_FALSE(e.message().empty());
    }
  }
  db.run("INSERT INTO t VALUES(1);", {});
  try {
    // The repeated key compiles and fails only when stepped, hence stepFailed. The final count of
    // 2 is keys 1 and 2.
    db.run("INSERT INTO t VALUES(1);", {});
    FAIL();
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
    EXPECT_NE(e.message().find("UNIQUE"), std::string::npos) << e.message();
  }
  db.run("INSERT INTO t VALUES(2);", {});
  EXPECT_EQ(scalarText(db, "SELECT count(*) FROM t;"), "2");
}

TEST_F(SQLiteTest, CallbackErrorsPassThroughAndTheStatementIsFinalised) {
  SQLiteDatabase db(dbPath());
  db.exec("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);");
  EXPECT_THROW(db.run("SELECT a FROM t;", [](Statement&) { throw std::logic_error("bind"); }), std::logic_error);
  int rows = 0;
  EXPECT_THROW(db.run("SELECT a FROM t;", {},
                      [&](Statement&) {
                        ++rows;
                        throw std::out_of_range("row");
                      }),
               std::out_of_range);
  // The table has two rows; the exception from the first one ends the run before the second is
  // fetched.
  EXPECT_EQ(rows, 1);
  // A statement left open would keep the table locked against dropping.
  EXPECT_NO_THROW(db.exec("DROP TABLE t;"));
}

TEST_F(SQLiteTest, APreparedStatementRunsAgainWithFreshBindings) {
  SQLiteDatabase db(dbPath());
  db.exec("CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);");
  {
    // Lives in a block of its own so that it is finalised before the DROP TABLE below.
    auto insert = db.prepare("INSERT INTO t VALUES(?, ?);");
    insert.run([](Statement& s) { s.bind(1, 1); s.bind(2, std::string("one")); });
    // A failed step and a failing callback leave it ready for the next run.
    EXPECT_THROW(insert.run([](Statement& s) { s.bind(1, 1); }), SQLiteError);
    EXPECT_THROW(insert.run([](Statement&) { throw std::logic_error("bind"); }), std::logic_error);
    // Bindings of an earlier run do not carry over.
    insert.run([](Statement& s) { s.bind(1, 2); });
  }
  // A binding carried over from the first run would make the second entry "2:one".
  EXPECT_EQ(scalarText(db, "SELECT group_concat(a || ':' || ifnull(b, 'null')) FROM t;"), "1:one,2:null");
  EXPECT_THROW(db.prepare("   "), SQLiteError);
  // Nothing is left open on the table.
  EXPECT_NO_THROW(db.exec("DROP TABLE t;"));
}

TEST_F(SQLiteTest, CachedStatementsRunAgainWithFreshBindingsAndHoldNothingOpen) {
  SQLiteDatabase db(dbPath());
  db.exec("CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);");
  const std::string insert = "INSERT INTO t VALUES(?, ?);";
  db.runCached(insert, [](Statement& s) { s.bind(1, 1); s.bind(2, std::string("one")); });
  EXPECT_THROW(db.runCached(insert, [](Statement& s) { s.bind(1, 1); }), SQLiteError);
  EXPECT_THROW(db.runCached(insert, [](Statement&) { throw std::logic_error("bind"); }), std::logic_error);
  db.runCached(insert, [](Statement& s) { s.bind(1, 2); });
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i)
    db.runCached("SELECT ifnull(b, 'null') FROM t WHERE a >= ? ORDER BY a;", [](Statement& s) { s.bind(1, 1); },
                 [&](Statement& s) { seen.push_back(*s.string(0)); });
  // Both passes start at the first row, so the kept query was reset after it reached its end.
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "null", "one", "null"}));
  // Text that does not compile is refused every time, never kept.
  for (int i = 0; i < 2; ++i) {
    try {
      db.runCached("SELEKT 1;", {});
      FAIL();
    } catch (const SQLiteError& e) {
      EXPECT_EQ(e.kind(), SQLiteError::Kind::prepareFailed);
    }
  }
  // Kept statements leave no read open: another connection can write.
  SQLiteDatabase other(dbPath());
  // BEGIN IMMEDIATE asks for the write lock at once, so it fails if db still has a write
  // transaction open.
  EXPECT_NO_THROW(other.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES(3, 'three'); COMMIT;"));
  // In WAL mode an open read on db would keep its old snapshot and count 2, without the other
  // connection's row.
  EXPECT_EQ(scalarText(db, "SELECT count(*) FROM t;"), "3");
}

// Copied and uncopied binds store the same values: the uncopied ones are
// read from the caller's buffers when the statement runs.
TEST_F(SQLiteTest, BlobsTextsAndNulls) {
  // These buffers must stay alive and unchanged through each run that binds them uncopied.
  const Bytes noBytes;
  const Bytes someBytes{0, 1, 0xFF};
  const std::string noText;
  // The explicit length keeps all three bytes; built from the literal alone, the string would stop
  // at "a".
  const std::string zeroInside("a\0b", 3);
  // 0xC3 opens a two-byte sequence and "(" cannot continue it, so that one byte is replaced and
  // "(" stays.
  const std::string illFormed("x\xC3(y");
  for (const bool uncopied : {false, true}) {
    SCOPED_TRACE(uncopied ? "uncopied" : "copied");
    // A file per pass, as the CREATE TABLE would fail on the table left by the first.
    SQLiteDatabase db((folder.path() / (uncopied ? "uncopied.sqlite" : "copied.sqlite")).string());
    db.exec("CREATE TABLE t(k INTEGER, b BLOB, s TEXT);");
    const auto blob = [&](Statement& s, int index, const Bytes& value) {
      uncopied ? s.bindUncopied(index, value) : s.bind(index, value);
    };
    const auto text = [&](Statement& s, int index, const std::string& value) {
      uncopied ? s.bindUncopied(index, value) : s.bind(index, value);
    };
    const auto insert = [&](int k, const SQLiteDatabase::Callback& bind) {
      db.run("INSERT INTO t VALUES(?, ?, ?);", [&](Statement& s) { s.bind(1, k); bind(s); });
    };
    // SQLite stores a blob bound from a null pointer as NULL, and an empty container may hand out
    // such a pointer.
    insert(1, [&](Statement& s) { blob(s, 2, noBytes); text(s, 3, noText); });
    insert(2, [](Statement& s) { s.bindNull(2); s.bindNull(3); });
    insert(3, [&](Statement& s) { blob(s, 2, someBytes); text(s, 3, zeroInside); });
    insert(4, [&](Statement& s) { s.bind(2, std::int64_t{-5}); text(s, 3, illFormed); });

    struct Row {
      // Needed because data() gives empty bytes for NULL and for a zero-length blob alike.
      std::string blobType;
      Bytes blob;
      std::optional<std::string> text;
    };
    std::vector<Row> rows;
    // The values go into owning members here because a result row lasts only until the next step.
    // Key n ends up at rows[n - 1].
    db.run("SELECT typeof(b), b, s FROM t ORDER BY k;", {},
           [&](Statement& s) { rows.push_back({*s.string(0), s.data(1), s.string(2)}); });
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].blobType, "blob");  // empty bytes are a zero-length blob, not NULL
    EXPECT_EQ(rows[0].blob, Bytes{});
    EXPECT_EQ(rows[0].text, std::string());
    EXPECT_EQ(rows[1].blobType, "null");
    EXPECT_EQ(rows[1].blob, Bytes{});
    EXPECT_EQ(rows[1].text, std::nullopt);
    EXPECT_EQ(rows[2].blob, (Bytes{0, 1, 0xFF}));
    EXPECT_EQ(rows[2].text, "a");  // text binds end at the first zero byte
    EXPECT_EQ(rows[3].text, "x\xEF\xBF\xBD(y");  // ill-formed UTF-8 is replaced
  }

  SQLiteDatabase db(dbPath());
  // The value lies far outside the 32-bit range, so a bind or read narrowed to int would change
  // it.
  std::int64_t big = 0;
  db.run("SELECT ?;", [](Statement& s) { s.bind(1, std::int64_t{-9'000'000'000'000}); },
         [&](Statement& s) { big = s.int64(0); });
  EXPECT_EQ(big, -9'000'000'000'000);
}

}  // namespace
}  // namespace plimo
