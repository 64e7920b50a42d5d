// The store's files on disk: owner-only from their first byte whatever the
// umask, also the write-ahead log and its index, and made so when an earlier
// version left them readable; and a log that does not stay behind, full, next
// to the database.

#include "PlimoStore/LocalStore.h"
#include "StoreFixtures.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace plimo {
namespace store_files {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Sets the process's umask for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Polls until `condition` holds, at most `timeoutMs`.
bool eventually(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<ChatMessage> batch(int from, int count) {
  std::vector<ChatMessage> out;
  for (int i = from; i < from + count; ++i)
    out.push_back(test::message("m" + std::to_string(i), "peer:a", i, std::nullopt, std::string(300, 'x')));
  return out;
}

class StoreFilesTest : public ::testing::Test {
 protected:
  test::TestFolder folder;
  fs::path dir = folder.stores() / "session";
  fs::path file(const char* suffix = "") const { return dir / (std::string(LocalStore::kFileName) + suffix); }
};

TEST_F(StoreFilesTest, EveryFileOfTheStoreIsOwnerOnly) {
  struct Case {
    const char* name;
    // What is on disk before the store opens.
    std::function<void(const fs::path& dir)> before;
  };
  const Case cases[] = {
      {"a new store under a permissive umask", [](const fs::path&) {}},
      {"a store an earlier version left readable to all",
       [](const fs::path& dir) {
         { LocalStore earlier(dir); earlier.insertMessages(batch(0, 10)); }
         fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
         fs::permissions(dir / LocalStore::kFileName, fs::perms::owner_read | fs::perms::owner_write |
                                                         fs::perms::group_read | fs::perms::others_read);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    const Umask permissive(0);
    c.before(dir);
    {
      LocalStore store(dir);
      store.insertMessages(batch(100, 50));
      // The log and its index exist while the store is open.
      ASSERT_TRUE(fs::exists(file("-wal")));
      ASSERT_TRUE(fs::exists(file("-shm")));
      EXPECT_EQ(modeOf(dir), 0700u);
      for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(file(suffix)), 0600u) << suffix;
    }
    EXPECT_EQ(modeOf(file()), 0600u);
  }
}

// A clean close leaves no log beside the database, and everything written is
// in the database itself.
TEST_F(StoreFilesTest, ACleanCloseLeavesNoLogBehind) {
  {
    LocalStore store(dir);
    for (int i = 0; i < 20; ++i) store.insertMessages(batch(i * 100, 100));
    ASSERT_GT(fs::file_size(file("-wal")), 512u * 1024u);
  }
  EXPECT_TRUE(!fs::exists(file("-wal")) || fs::file_size(file("-wal")) == 0);
  SQLiteDatabase raw(file().string());
  std::int64_t rows = 0;
  raw.run("SELECT COUNT(*) FROM messages;", {}, [&](SQLiteDatabase::Statement& s) { rows = s.int64(0); });
  EXPECT_EQ(rows, 2000);
}

// After a large catch-up the owner asks for the log to be emptied while the
// store stays open: the log shrinks to nothing and the rows are all there.
TEST_F(StoreFilesTest, CompactingEmptiesTheLogOfAnOpenStore) {
  LocalStore store(dir);
  for (int i = 0; i < 30; ++i) store.insertMessages(batch(i * 100, 100));
  ASSERT_GT(fs::file_size(file("-wal")), 1024u * 1024u);
  store.compactLog();
  EXPECT_TRUE(eventually([&] { return fs::file_size(file("-wal")) == 0; }, 10000));
  EXPECT_EQ(store.listMessages(ThreadID("peer:a"), -1).size(), 3000u);
  // The store keeps working after the log restarted.
  store.insertMessages(batch(5000, 10));
  EXPECT_EQ(store.listMessages(ThreadID("peer:a"), -1).size(), 3010u);
}

}  // namespace store_files
}  // namespace plimo
