/*
 * Checks how secrets are kept on disk: one file per account in a secrets folder, read back through
 * the static Keychain functions or a SecretStore object. Values go in through the store and are
 * then looked at from both sides, by reading them back and by inspecting the files' names, sizes
 * and permission bits directly. Some tests plant files or directories by hand to reach the failure
 * paths. The umask and XDG_DATA_HOME are process-wide, so tests that change them affect every
 * thread running at that moment.
 */
#include "PlimoStore/Keychain.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

namespace plimo {
namespace {

namespace fs = std::filesystem;

// Gives the permission bits with setuid, setgid and sticky included. A path that cannot be
// examined yields 0, so a missing file fails a comparison with 0600 or 0700.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Bypasses the store to plant a file it did not write. The temporary stream closes at the end of
// the statement, so the bytes can be read on return. The parent folder must exist, because a
// failed open is silent here.
void writeRaw(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class KeychainTest : public ::testing::Test {
 protected:
  test::TestFolder folder;
};

TEST_F(KeychainTest, ValuesRoundTripAsRawBytes) {
  // The 0 would end a C string early and 255 never occurs in UTF-8, so only untouched raw bytes
  // compare equal.
  Keychain::setData(Bytes{1, 2, 0, 255}, "device_spk_priv");
  EXPECT_EQ(Keychain::getData("device_spk_priv"), (Bytes{1, 2, 0, 255}));
  Keychain::setString("Ёжик", Keychain::Account::selfDisplayName);
  EXPECT_EQ(Keychain::getString(Keychain::Account::selfDisplayName), "Ёжик");

  // A later write replaces the value.
  Keychain::setString("42", Keychain::Account::deviceSpkId);
  Keychain::setString("43", Keychain::Account::deviceSpkId);
  EXPECT_EQ(Keychain::getString(Keychain::Account::deviceSpkId), "43");

  // Zero bytes are a present, empty value.
  Keychain::setData({}, "empty");
  // An engaged optional holding no bytes differs from nullopt, which stands for an account that
  // was never written.
  EXPECT_EQ(Keychain::getData("empty"), Bytes{});
  EXPECT_EQ(fs::file_size(folder.secrets() / "empty"), 0u);

  EXPECT_EQ(Keychain::getData("never_written"), std::nullopt);
  EXPECT_EQ(Keychain::getString("never_written"), std::nullopt);
  // No temporary files are left behind.
  EXPECT_EQ(filesIn(folder.secrets()),
            (std::set<std::string>{"device_spk_priv", "paired_self_display_name", "device_spk_id", "empty"}));
}

// A slash in an account becomes an underscore in the file name rather than a subfolder, so two
// accounts that differ only in this share one value.
TEST_F(KeychainTest, SlashAndUnderscoreNameTheSameFile) {
  Keychain::setString("first", "a/b");
  EXPECT_EQ(Keychain::getString("a_b"), "first");
  Keychain::setString("second", "a_b");
  EXPECT_EQ(Keychain::getString("a/b"), "second");
  EXPECT_TRUE(fs::exists(folder.secrets() / "a_b"));
}

TEST_F(KeychainTest, InvalidUtf8IsNoStringButStillData) {
  // 0xC3 starts a two-byte UTF-8 sequence and needs a following byte from 0x80 to 0xBF; 0x28 is
  // outside that range.
  Keychain::setData(Bytes{'a', 0xC3, 0x28}, "odd");
  EXPECT_EQ(Keychain::getString("odd"), std::nullopt);
  EXPECT_EQ(Keychain::getData("odd"), (Bytes{'a', 0xC3, 0x28}));
}

TEST_F(KeychainTest, RemoveIsSilent) {
  Keychain::remove("never_written");
  Keychain::setString("t", Keychain::Account::deviceToken);
  Keychain::remove(Keychain::Account::deviceToken);
  EXPECT_EQ(Keychain::getData(Keychain::Account::deviceToken), std::nullopt);
}

TEST_F(KeychainTest, NewFoldersAreOwnerOnlyAndExistingOnesKeepTheirPermissions) {
  // With nothing masked, the modes seen below are the ones the store asks for itself. A umask of
  // 077 would make even a file requested as 0666 come out as 0600.
  const mode_t old = ::umask(0);
  Keychain::setString("x", "a");
  ::umask(old);
  EXPECT_EQ(modeOf(folder.data() / "Plimo"), 0700u);
  EXPECT_EQ(modeOf(folder.secrets()), 0700u);
  EXPECT_EQ(modeOf(folder.secrets() / "a"), 0600u);

  // 0750 differs from the 0700 given to new folders, so a write that reset the folder's mode would
  // show.
  fs::permissions(folder.secrets(), fs::perms(0750));
  Keychain::setString("y", "b");
  EXPECT_EQ(modeOf(folder.secrets()), 0750u);
  EXPECT_EQ(modeOf(folder.secrets() / "b"), 0600u);
}

// Watches the folder while a large value is written with a permissive umask:
// every state of every file seen during the write is owner-only, the
// temporary file included.
TEST_F(KeychainTest, SecretFilesAreOwnerOnlyFromTheirFirstByte) {
  Keychain::setString("warm-up", "other");  // makes the folder
  const int fd = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The move event catches a file that arrives under its final name by a rename, which creates
  // nothing new under that name.
  ASSERT_GE(::inotify_add_watch(fd, folder.secrets().c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO), 0);

  std::atomic<bool> done{false};
  std::atomic<int> observed{0};
  // Only the watcher touches this set while it runs; the test reads it after join, so it needs no
  // lock.
  std::set<unsigned> modes;
  std::thread watcher([&] {
    alignas(inotify_event) char buffer[4096];
    while (!done) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // Events vary in size: a fixed header, then len bytes of name. A failed read gives -1 and
      // skips the loop.
      for (ssize_t off = 0; off < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + off);
        if (event->len > 0) {
          struct stat st {};
          // The file may already have been renamed or removed when its event is handled; such an
          // event is passed over.
          if (::stat((folder.secrets() / event->name).c_str(), &st) == 0) {
            modes.insert(st.st_mode & 07777);
            ++observed;
          }
        }
        off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  });
  const mode_t old = ::umask(0);
  // 32 << 20 is 33,554,432 bytes, enough to give the watcher time to look during the write.
  Keychain::setData(Bytes(32 << 20, 0x5A), Keychain::Account::ratchetSessions);
  ::umask(old);
  // The flag must be set before the waking write. In the other order the watcher could consume
  // that event, still see false and block in read for good, and join would never return.
  done = true;
  Keychain::setString("wake the watcher", "other");
  watcher.join();
  ::close(fd);

  EXPECT_GT(observed.load(), 0);
  EXPECT_EQ(modes, std::set<unsigned>{0600u});
}

TEST_F(KeychainTest, AFolderThatCannotBeMadeFailsWritesAndReadsAsAbsent) {
  // No directory can be made beneath a plain file, whoever runs the test; permission bits would
  // not stop root.
  writeRaw(folder.path() / "plain-file", "x");
  ::setenv("XDG_DATA_HOME", (folder.path() / "plain-file" / "data").c_str(), 1);
  try {
    Keychain::setString("v", "a");
    FAIL() << "write succeeded";
  } catch (const KeychainError& e) {
    EXPECT_EQ(e.kind(), KeychainError::Kind::ioFailure);
    EXPECT_FALSE(e.text().empty());
  }
  EXPECT_EQ(Keychain::getData("a"), std::nullopt);
  Keychain::remove("a");
  // A new key that cannot be stored is an error, not a key that would be lost afterwards.
  EXPECT_THROW(Keychain::archiveKey(), KeychainError);
}

TEST_F(KeychainTest, ArchiveKeyIsMadeOnceAndKept) {
  const Bytes key = Keychain::archiveKey();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(Keychain::getData(Keychain::Account::archiveKey), key);
  EXPECT_EQ(Keychain::archiveKey(), key);
  EXPECT_EQ(modeOf(folder.secrets() / "archive_key.v1"), 0600u);
}

TEST_F(KeychainTest, ArchiveKeyIsTheSameForConcurrentFirstUsers) {
  // Sized before the threads start, so each reference stays valid and each thread writes its own
  // element.
  std::vector<Bytes> keys(8);
  std::vector<std::thread> threads;
  for (auto& key : keys) threads.emplace_back([&key] { key = Keychain::archiveKey(); });
  for (auto& t : threads) t.join();
  for (const auto& key : keys) EXPECT_EQ(key, keys.front());
  EXPECT_EQ(Keychain::getData(Keychain::Account::archiveKey), keys.front());
}

// A key that exists is never replaced by a fresh one: rows sealed under it
// would all be lost. A key of any length is handed out as it is (the row
// cipher decides whether it can use it); one that cannot be read fails.
TEST_F(KeychainTest, AStoredArchiveKeyIsHandedOutAsItIsAndNeverReplaced) {
  Keychain::setString("x", "make-folder");
  const fs::path keyPath = folder.secrets() / "archive_key.v1";
  // None of these is 32, the length of a fresh key, so a replacement would show in the size. Zero
  // covers an empty file, which still counts as a stored key.
  for (const std::size_t length : {16u, 24u, 33u, 0u}) {
    SCOPED_TRACE(length);
    fs::remove_all(keyPath);
    const std::string stored(length, 'k');
    writeRaw(keyPath, stored);
    EXPECT_EQ(Keychain::archiveKey(), Bytes(stored.begin(), stored.end()));
    EXPECT_EQ(fs::file_size(keyPath), length);
  }

  fs::remove_all(keyPath);
  // A directory in the key's place exists but cannot be read as a file, which separates an
  // unreadable key from an absent one.
  fs::create_directory(keyPath);
  try {
    Keychain::archiveKey();
    FAIL() << "a key was handed out";
  } catch (const KeychainError& e) {
    EXPECT_EQ(e.kind(), KeychainError::Kind::unusableArchiveKey);
    EXPECT_NE(e.text().find("archive key"), std::string::npos) << e.text();
  }
  EXPECT_TRUE(fs::is_directory(keyPath));
}

// Two sessions in one process each keep their own files; the standard store
// (the static functions) sees neither.
TEST_F(KeychainTest, AStoreInAFolderOfItsOwnKeepsItsOwnFiles) {
  const SecretStore first(folder.path() / "first");
  const SecretStore second(folder.path() / "second");
  first.setString("one", Keychain::Account::userDeviceID);
  second.setString("two", Keychain::Account::userDeviceID);
  EXPECT_EQ(first.getString(Keychain::Account::userDeviceID), "one");
  EXPECT_EQ(second.getString(Keychain::Account::userDeviceID), "two");
  EXPECT_EQ(Keychain::getString(Keychain::Account::userDeviceID), std::nullopt);
  EXPECT_EQ(modeOf(folder.path() / "first" / "Plimo" / "secrets"), 0700u);
  EXPECT_EQ(modeOf(folder.path() / "first" / "Plimo" / "secrets" / "user_device_id"), 0600u);
  first.remove(Keychain::Account::userDeviceID);
  EXPECT_EQ(first.getString(Keychain::Account::userDeviceID), std::nullopt);
  EXPECT_EQ(second.getString(Keychain::Account::userDeviceID), "two");
}

TEST_F(KeychainTest, ReadIfPresentTellsAMissingAccountFromAnUnreadableOne) {
  // Built without a folder, the store works in the same secrets folder as the static functions.
  const SecretStore store;
  EXPECT_EQ(store.readIfPresent("never_written"), std::nullopt);
  store.setData(Bytes{7}, "written");
  EXPECT_EQ(store.readIfPresent("written"), Bytes{7});
  fs::create_directory(folder.secrets() / "unreadable");
  EXPECT_THROW(store.readIfPresent("unreadable"), KeychainError);
  // getData folds both cases into nullopt, so a caller that must not mistake an unreadable value
  // for a missing one needs readIfPresent.
  EXPECT_EQ(store.getData("unreadable"), std::nullopt);
}

}  // namespace
}  // namespace plimo
