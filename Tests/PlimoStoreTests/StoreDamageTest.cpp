// A damaged database file is found, at the open or by the first operation
// that reaches the damage, and from then on nothing is written to it: not a
// row, not a last checkpoint of its log. Its files can then be set aside for
// a support request and a fresh store opened in their place.

#include "Harness/StoreDamage.h"
#include "PlimoStore/LocalStore.h"
#include "StoreFixtures.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace plimo {
namespace store_damage {

namespace fs = std::filesystem;
using test::StoreDamage;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the store's files hold, the log included.
std::string filesOf(const fs::path& dir) {
  return contents(dir / "plimo-mac.sqlite") + "|" + contents(dir / "plimo-mac.sqlite-wal");
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A store with enough rows that damage in the middle lands on them.
void fill(LocalStore& store) {
  std::vector<ChatMessage> many;
  for (int i = 0; i < 400; ++i)
    many.push_back(test::message("m" + std::to_string(i), "peer:a", i, "c" + std::to_string(i), std::string(200, 'x')));
  store.upsertThreads({test::thread("peer:a", 1)});
  store.insertMessages(many);
}

class StoreDamageTest : public ::testing::Test {
 protected:
  test::TestFolder folder;
  fs::path dir = folder.stores() / "session";
};

TEST_F(StoreDamageTest, DamageIsFoundAtTheOpenAndTheFilesStayAsTheyWere) {
  for (const StoreDamage damage :
       {StoreDamage::bytesInTheMiddle, StoreDamage::cutInHalf, StoreDamage::headerOverwritten}) {
    SCOPED_TRACE(test::damageName(damage));
    fs::remove_all(dir);
    {
      LocalStore store(dir);
      fill(store);
    }
    // Rows committed after the last checkpoint wait in the log, as after a
    // crash: a damaged file's log must not be copied into it at the close.
    {
      SQLiteDatabase raw((dir / LocalStore::kFileName).string());
      raw.exec("INSERT INTO threads(id, last_activity_ms, payload) VALUES('peer:late', 2, x'00');");
      raw.keepLogOnClose();
    }
    ASSERT_GT(fs::file_size(dir / "plimo-mac.sqlite-wal"), 0u);
    test::damageStoreFile(dir / LocalStore::kFileName, damage);
    const std::string before = filesOf(dir);

    try {
      LocalStore damaged(dir);
      FAIL() << "opened a damaged file";
    } catch (const std::exception& e) {
      EXPECT_TRUE(LocalStore::isDamage(e)) << e.what();
    }
    EXPECT_EQ(filesOf(dir), before);

    // With the check left for later, the open writes nothing either, the
    // check on its own connection finds the damage, and the close copies
    // nothing into the file. (A header too damaged to read fails the open.)
    try {
      LocalStore unchecked(dir, LocalStore::StructureCheck::later);
      EXPECT_TRUE(unchecked.structureUnchecked());
      try {
        LocalStore::checkStructure(dir);
        ADD_FAILURE() << "the later check passed a damaged file";
      } catch (const std::exception& e) {
        EXPECT_TRUE(LocalStore::isDamage(e)) << e.what();
      }
    } catch (const std::exception& e) {
      EXPECT_TRUE(LocalStore::isDamage(e)) << e.what();
    }
    EXPECT_EQ(filesOf(dir), before);
  }
}

// A sound file whose schema is up to date opens without its check, which
// then passes; a new file and one that needs its schema brought up to date
// are checked at the open, before the schema is written.
TEST_F(StoreDamageTest, TheCheckIsLeftForLaterOnlyWhenTheOpenWritesNothing) {
  fs::remove_all(dir);
  {
    LocalStore fresh(dir, LocalStore::StructureCheck::later);
    EXPECT_FALSE(fresh.structureUnchecked());
    fill(fresh);
  }
  {
    LocalStore sound(dir, LocalStore::StructureCheck::later);
    EXPECT_TRUE(sound.structureUnchecked());
    EXPECT_NO_THROW(LocalStore::checkStructure(dir));
    sound.structureChecked();
    EXPECT_EQ(sound.listMessages(ThreadID("peer:a"), -1).size(), 400u);
  }
  {
    SQLiteDatabase raw((dir / LocalStore::kFileName).string());
    raw.exec("DROP TABLE outbox;");
  }
  LocalStore older(dir, LocalStore::StructureCheck::later);
  EXPECT_FALSE(older.structureUnchecked());
  EXPECT_NO_THROW(older.listOutgoing());
}

// Passing failures are no damage: setting a store aside for them would throw
// away a sound history.
TEST_F(StoreDamageTest, OnlyDamageCountsAsDamage) {
  EXPECT_FALSE(LocalStore::isDamage(SQLiteError::openFailed(14)));
  EXPECT_FALSE(LocalStore::isDamage(SQLiteError::stepFailed("database or disk is full", 13)));
  EXPECT_FALSE(LocalStore::isDamage(SQLiteError::stepFailed("database is locked", 5)));
  EXPECT_FALSE(LocalStore::isDamage(LocalStoreError(LocalStoreError::Kind::folderFailure, "no folder")));
  EXPECT_FALSE(LocalStore::isDamage(std::runtime_error("other")));
  EXPECT_TRUE(LocalStore::isDamage(SQLiteError::stepFailed("database disk image is malformed", 11)));
  EXPECT_TRUE(LocalStore::isDamage(SQLiteError::stepFailed("malformed", 11 | (1 << 8))));  // extended code
  EXPECT_TRUE(LocalStore::isDamage(SQLiteError::prepareFailed("file is not a database", 26)));
  EXPECT_TRUE(LocalStore::isDamage(LocalStoreError(LocalStoreError::Kind::damaged, "damaged")));
}

// Damage that appears while the store is open (here a second connection
// points the messages' index at another tree) is met by whichever operation
// reaches it first, a read or a write. The owner hears of it once; every
// later operation is refused without touching the file, and the close leaves
// the log as it is.
TEST_F(StoreDamageTest, DamageMetWhileOpenStopsEveryFurtherOperation) {
  struct FirstToMeetIt {
    const char* name;
    std::function<void(LocalStore&)> run;
  };
  const FirstToMeetIt cases[] = {
      {"a read", [](LocalStore& s) { s.listMessages(ThreadID("peer:a"), 60); }},
      {"a write", [](LocalStore& s) { s.insertMessage(test::message("new", "peer:a", 9999)); }},
  };
  for (const FirstToMeetIt& first : cases) {
    SCOPED_TRACE(first.name);
    fs::remove_all(dir);
    auto store = std::make_unique<LocalStore>(dir);
    fill(*store);
    int heard = 0;
    store->onDamage([&] { ++heard; });
    {
      SQLiteDatabase raw((dir / LocalStore::kFileName).string());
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

    try {
      first.run(*store);
      FAIL() << "met no damage";
    } catch (const std::exception& e) {
      EXPECT_TRUE(LocalStore::isDamage(e)) << e.what();
    }
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(store->damaged());
    const std::string before = filesOf(dir);

    const std::function<void(LocalStore&)> later[] = {
        [](LocalStore& s) { s.insertMessage(test::message("later", "peer:b", 1)); },
        [](LocalStore& s) { s.insertMessages({test::message("later2", "peer:b", 2)}); },
        [](LocalStore& s) { s.upsertThreads({test::thread("peer:b", 3)}); },
        [](LocalStore& s) { s.deleteThread(ThreadID("peer:a")); },
        [](LocalStore& s) { s.wipe(); },
        [](LocalStore& s) { s.listThreads(); },
        [](LocalStore& s) { s.hasMessage(MessageID("m1")); },
    };
    for (const auto& operation : later) {
      try {
        operation(*store);
        ADD_FAILURE() << "a damaged store took more work";
      } catch (const LocalStoreError& e) {
        EXPECT_EQ(e.kind(), LocalStoreError::Kind::damaged);
      }
    }
    store->compactLog();
    store.reset();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(filesOf(dir), before);
  }
}

TEST_F(StoreDamageTest, SetAsideKeepsEveryFileOwnerOnlyUnderANameOfItsOwn) {
  EXPECT_EQ(LocalStore::setAside(dir, "2026-09-29-160000"), std::nullopt);  // nothing there yet

  const auto makeDamagedFiles = [&](const std::string& mark) {
    fs::create_directories(dir);
    for (const char* suffix : {"", "-wal", "-shm"}) std::ofstream(dir / ("plimo-mac.sqlite" + std::string(suffix))) << mark << suffix;
  };
  makeDamagedFiles("first");
  const auto first = LocalStore::setAside(dir, "2026-09-29-160000");
  makeDamagedFiles("second");
  const auto second = LocalStore::setAside(dir, "2026-09-29-160000");

  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir / "damaged" / "plimo-mac-2026-09-29-160000.sqlite");
  EXPECT_EQ(*second, dir / "damaged" / "plimo-mac-2026-09-29-160000-2.sqlite");
  EXPECT_EQ(modeOf(dir / "damaged"), 0700u);
  for (const auto& [kept, mark] : {std::pair{*first, std::string("first")}, std::pair{*second, std::string("second")}}) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const fs::path file = kept.string() + suffix;
      EXPECT_EQ(contents(file), mark + suffix) << file;
      EXPECT_EQ(modeOf(file), 0600u) << file;
    }
  }
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(dir / ("plimo-mac.sqlite" + std::string(suffix))));

  // A fresh store opens in their place, empty.
  LocalStore fresh(dir);
  EXPECT_TRUE(fresh.listThreads().empty());

  // At sign-out they go; the open store stays.
  fresh.upsertThreads({test::thread("peer:a", 1)});
  LocalStore::removeSetAside(dir);
  EXPECT_FALSE(fs::exists(dir / "damaged"));
  EXPECT_EQ(fresh.listThreads().size(), 1u);
}

}  // namespace store_damage
}  // namespace plimo
