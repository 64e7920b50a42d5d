// The store's connections write the write-ahead log in gathered writes. What
// they commit must be in the log file, whole and in order, before any other
// connection can see the commit: here a second connection through SQLite's
// own file layer, open all along, reads what the writer committed while the
// pages are still only in the log.

#include "PlimoStore/SQLite.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>

namespace plimo {
namespace {

using Statement = SQLiteDatabase::Statement;

// What a connection sees of the table, as one line.
const char* kSummarySql =
    "SELECT count(*) || ' ' || total(id) || ' ' || total(length(v)) || ' ' || total(id * substr(v, -6)) || ' ' || "
    "(SELECT group_concat(integrity_check) FROM pragma_integrity_check) FROM t;";

std::string summaryOf(SQLiteDatabase& db) {
  std::string out;
  db.run(kSummarySql, {}, [&](Statement& s) { out = s.string(0).value_or(""); });
  return out;
}

// A plain SQLite connection with the default file layer.
class PlainReader {
 public:
  explicit PlainReader(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
  }
  ~PlainReader() { sqlite3_close_v2(db_); }
  std::string summary() {
    sqlite3_stmt* s = nullptr;
    std::string out = "prepare failed: ";
    if (sqlite3_prepare_v2(db_, kSummarySql, -1, &s, nullptr) != SQLITE_OK) return out + sqlite3_errmsg(db_);
    out = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0))
                                        : std::string("step failed: ") + sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Rows of 700 bytes, six to a page, each different.
void insertRows(SQLiteDatabase& db, int first, int count) {
  db.run("WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 + ?2 - 1) "
         "INSERT INTO t(id, v) SELECT i, printf('%0700d', i * 7919) FROM n;",
         [&](Statement& s) {
           s.bind(1, first);
           s.bind(2, count);
         });
}

TEST(LogWriteBatchingTest, EveryCommitIsWholeInTheLogForOtherConnections) {
  struct Case {
    const char* name;
    std::function<void(SQLiteDatabase&)> write;
  };
  // A cache of a few pages makes long transactions write pages to the log
  // before their commit, the way a large batch does when the cache is full.
  const Case cases[] = {
      {"one small commit", [](SQLiteDatabase& db) { insertRows(db, 1, 3); }},
      {"commit after commit", [](SQLiteDatabase& db) {
         for (int i = 0; i < 40; ++i) insertRows(db, i * 25 + 1, 25);
       }},
      {"a long transaction whose pages reach the log before its commit", [](SQLiteDatabase& db) {
         db.exec("PRAGMA cache_size=4; BEGIN;");
         insertRows(db, 1, 3000);
         db.exec("COMMIT;");
       }},
      {"pages written again after they reached the log in the same transaction", [](SQLiteDatabase& db) {
         db.exec("PRAGMA cache_size=4; BEGIN;");
         insertRows(db, 1, 2000);
         db.exec("UPDATE t SET v = printf('%0650d', id) WHERE id % 3 = 0; COMMIT;");
       }},
      {"a transaction rolled back after its pages reached the log, then a short one", [](SQLiteDatabase& db) {
         insertRows(db, 1, 10);
         db.exec("PRAGMA cache_size=4; BEGIN;");
         insertRows(db, 100, 2000);
         db.exec("ROLLBACK;");
         insertRows(db, 20, 5);
       }},
      {"commits after the log was copied back and started over", [](SQLiteDatabase& db) {
         insertRows(db, 1, 500);
         db.checkpoint(SQLiteDatabase::Checkpoint::truncate);
         insertRows(db, 501, 30);
         insertRows(db, 531, 400);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestFolder folder;
    const std::string path = (folder.path() / "t.sqlite").string();
    SQLiteDatabase writer(path);
    // Nothing is copied into the database file behind the test's back: the
    // reader finds the commits in the log.
    writer.exec("PRAGMA wal_autocheckpoint=0; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);");
    PlainReader reader(path);
    c.write(writer);
    const std::string written = summaryOf(writer);
    ASSERT_NE(written.find(" ok"), std::string::npos) << written;
    EXPECT_GT(std::filesystem::file_size(path + "-wal"), 0u);
    EXPECT_EQ(reader.summary(), written);
    // And a connection opened afresh, which reads the log from its start.
    EXPECT_EQ(PlainReader(path).summary(), written);
  }
}

}  // namespace
}  // namespace plimo
