// The send log file and the session table's life on disk.

#include "Support/EngineWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace plimo::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SendLog, AppendsTextAsGivenToAPrivateFileInTheAppsCachesFolder) {
  TempFolder folder;
  const fs::path log = folder.path() / "default-cache" / "Plimo" / "send-errors.log";
  EXPECT_EQ(AppStateHooks::sendLogPath(), log);
  const auto mode = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };

  // Until the app has made its caches folder, lines are lost and no folder
  // is made for them.
  ASSERT_TRUE(fs::create_directories(log.parent_path().parent_path()));
  AppStateHooks::appendToSendLog("2026-09-29 12:59:59 +0000 lost\n");
  EXPECT_FALSE(fs::exists(log.parent_path()));

  // A log folder that others could read (made by an earlier version) is closed.
  ASSERT_TRUE(fs::create_directory(log.parent_path()));
  ASSERT_EQ(::chmod(log.parent_path().c_str(), 0755), 0);
  AppStateHooks::appendToSendLog("2026-09-29 13:00:00 +0000 first\n");
  AppStateHooks::appendToSendLog("second, no line break");
  EXPECT_EQ(readFile(log), "2026-09-29 13:00:00 +0000 first\nsecond, no line break");
  EXPECT_EQ(mode(log), 0600u);
  EXPECT_EQ(mode(log.parent_path()), 0700u);

  // Where a file stands in the folder's place, nothing is written and
  // nothing fails.
  fs::remove_all(log.parent_path());
  { std::ofstream blocker(log.parent_path()); }
  AppStateHooks::appendToSendLog("lost\n");
  EXPECT_TRUE(fs::is_regular_file(log.parent_path()));
  EXPECT_EQ(fs::file_size(log.parent_path()), 0u);

  EXPECT_EQ(sendLogTime(QDateTime(QDate(2026, 9, 29), QTime(16, 5, 7), Qt::OffsetFromUTC, 3 * 3600)),
            "2026-09-29 13:05:07 +0000");
}

TEST(SessionTable, IsStoredAfterEachChangeAndWipedWithItsAccount) {
  TempFolder folder;
  const SecretStore secrets(folder.path() / "data");
  const auto state = DoubleRatchetState::fromJSON(
      nlohmann::json{{"rk", "AAAA"}, {"sPriv", "AAAA"}, {"sPub", "AAAA"}, {"nS", 1}, {"nR", 0}, {"pn", 0}});
  ASSERT_TRUE(state);
  {
    RatchetSessionStore table(secrets);
    table.put("bob:d1", *state);
    table.put("bob:d2", *state);
    table.remove("bob:d2");
  }
  RatchetSessionStore reloaded(secrets);
  EXPECT_EQ(reloaded.size(), 1u);
  EXPECT_TRUE(reloaded.state("bob:d1"));
  reloaded.wipe();
  EXPECT_EQ(reloaded.size(), 0u);
  EXPECT_EQ(secrets.getData(Keychain::Account::ratchetSessions), std::nullopt);

  // A table of another shape starts empty.
  secrets.setString(R"({"bob:d1":{"rk":"AAAA","sPriv":"AAAA","sPub":"AAAA"},"bob:d2":5})",
                    Keychain::Account::ratchetSessions);
  EXPECT_EQ(RatchetSessionStore(secrets).size(), 0u);
}

// The secret store refuses writes for a while (its folder is in the way). A
// step taken to send is refused with it: its message must not go out, so the
// entry keeps what it held. A step taken by opening a message still counts in
// memory, and the first change after the store recovers writes the whole
// table, that step included. Nothing on disk is damaged meanwhile.
TEST(SessionTable, AFailedWriteRefusesASendsStepAndKeepsAReceivedOneForTheNextChange) {
  TempFolder folder;
  const SecretStore secrets(folder.path() / "data");
  const auto state = [](int sent) {
    return *DoubleRatchetState::fromJSON(
        nlohmann::json{{"rk", "AAAA"}, {"sPriv", "AAAA"}, {"sPub", "AAAA"}, {"nS", sent}, {"nR", 0}, {"pn", 0}});
  };
  RatchetSessionStore table(secrets);
  table.put("bob:d1", state(1));
  const auto written = secrets.getData(Keychain::Account::ratchetSessions);
  ASSERT_TRUE(written);

  const fs::path secretsFolder = folder.path() / "data" / "Plimo" / "secrets";
  const fs::path aside = folder.path() / "secrets-aside";
  fs::rename(secretsFolder, aside);
  std::ofstream(secretsFolder) << "not a folder";
  ASSERT_THROW(secrets.setString("x", "probe"), KeychainError);

  EXPECT_THROW(table.put("bob:d1", state(2)), KeychainError);
  EXPECT_THROW(table.put("carol:d1", state(1)), KeychainError);
  EXPECT_EQ(table.state("bob:d1")->toJSON()["nS"], 1);
  EXPECT_FALSE(table.state("carol:d1"));
  table.holdReceivedWrites();
  table.putReceived("dave:d1", state(1));
  EXPECT_NO_THROW(table.releaseReceivedWrites());
  EXPECT_EQ(table.size(), 2u);

  fs::remove(secretsFolder);
  fs::rename(aside, secretsFolder);
  EXPECT_EQ(secrets.getData(Keychain::Account::ratchetSessions), written);  // untouched meanwhile

  table.put("carol:d1", state(1));
  RatchetSessionStore reloaded(secrets);
  EXPECT_EQ(reloaded.size(), 3u);
  ASSERT_TRUE(reloaded.state("bob:d1"));
  EXPECT_EQ(reloaded.state("bob:d1")->toJSON()["nS"], 1);
  EXPECT_TRUE(reloaded.state("carol:d1"));
  EXPECT_TRUE(reloaded.state("dave:d1"));
}

// Received steps held (their messages not yet acknowledged) stay off the disk
// when a send on another session writes the table meanwhile: a computer that
// stops then opens those messages again when the server offers them. A send
// on the session itself writes its steps, as its state follows from them.
TEST(SessionTable, HeldReceivedStepsStayOffTheDiskUntilReleasedButASendOnTheirSessionWritesThem) {
  TempFolder folder;
  const SecretStore secrets(folder.path() / "data");
  const auto state = [](int sent, int received) {
    return *DoubleRatchetState::fromJSON(nlohmann::json{
        {"rk", "AAAA"}, {"sPriv", "AAAA"}, {"sPub", "AAAA"}, {"nS", sent}, {"nR", received}, {"pn", 0}});
  };
  // What a computer stopped now would read, per session ("-" when absent).
  const auto onDisk = [&] {
    RatchetSessionStore reloaded(secrets);
    std::map<std::string, std::string> out;
    for (const char* key : {"anna:d1", "bob:d1", "carol:d1", "dave:d1"}) {
      const auto s = reloaded.state(key);
      out[key] = s ? std::to_string(s->toJSON()["nS"].get<int>()) + "/" + std::to_string(s->toJSON()["nR"].get<int>())
                   : "-";
    }
    return out;
  };
  using Disk = std::map<std::string, std::string>;
  RatchetSessionStore table(secrets);
  table.put("anna:d1", state(1, 1));
  table.put("bob:d1", state(1, 1));

  table.holdReceivedWrites();
  table.putReceived("anna:d1", state(1, 2));
  table.putReceived("anna:d1", state(1, 3));
  table.putReceived("dave:d1", state(0, 1));
  table.put("carol:d1", state(1, 0));
  EXPECT_EQ(onDisk(), (Disk{{"anna:d1", "1/1"}, {"bob:d1", "1/1"}, {"carol:d1", "1/0"}, {"dave:d1", "-"}}));
  EXPECT_EQ(table.state("anna:d1")->toJSON()["nR"], 3);  // in memory, the steps count

  // A second hold (a batch within a wait for the store) ends first: still off.
  table.holdReceivedWrites();
  table.putReceived("bob:d1", state(1, 2));
  table.releaseReceivedWrites();
  table.remove("carol:d1");
  EXPECT_EQ(onDisk(), (Disk{{"anna:d1", "1/1"}, {"bob:d1", "1/1"}, {"carol:d1", "-"}, {"dave:d1", "-"}}));

  // A send on anna's session writes her steps with it.
  table.put("anna:d1", state(2, 3));
  EXPECT_EQ(onDisk(), (Disk{{"anna:d1", "2/3"}, {"bob:d1", "1/1"}, {"carol:d1", "-"}, {"dave:d1", "-"}}));

  table.releaseReceivedWrites();
  EXPECT_EQ(onDisk(), (Disk{{"anna:d1", "2/3"}, {"bob:d1", "1/2"}, {"carol:d1", "-"}, {"dave:d1", "0/1"}}));
}

}  // namespace
}  // namespace plimo::test
