// The app's own process, signed in against the test server, receives a
// history and is then stopped the ways a desktop stops it: SIGTERM when the
// session ends, SIGINT for Ctrl+C in its terminal. Either is a clean exit:
// the chat store is left whole in its database file with no log beside it,
// and every file of it is the owner's alone.

#include "Support/AppProcess.h"
#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoStore/Keychain.h"
#include "PlimoStore/LocalStore.h"
#include "PlimoStore/SQLite.h"
#include "TestMain/TestPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

using namespace plimo;
using namespace plimo::test;

namespace clean_exit {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Rows of the table as the file holds them now; -1 while it cannot be read.
std::int64_t rowsIn(const fs::path& database, const char* table) {
  if (!fs::exists(database)) return -1;
  try {
    SQLiteDatabase raw(database.string());
    std::int64_t rows = -1;
    raw.run(std::string("SELECT COUNT(*) FROM ") + table + ";", {},
            [&](SQLiteDatabase::Statement& s) { rows = s.int64(0); });
    return rows;
  } catch (const SQLiteError&) {
    return -1;
  }
}

TEST(CleanExit, ASignalToStopLeavesTheStoreWholeWithoutALogAndPrivate) {
  constexpr int kMessages = 200;
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    TestServer server;
    LocalWorld world(server);
    await(world.seed());
    const std::string me = world.people().userId;
    const TestDevice computer = server.createDevice(me);
    PhoneDouble& anna = world.contact();

    // The app's folders, with the signed-in session in its secret store.
    QTemporaryDir home(outputDir() + QStringLiteral("/faults-exit-XXXXXX"));
    const fs::path data = home.filePath("XDG_DATA_HOME").toStdString();
    const SecretStore secrets(data);
    secrets.setString(computer.token, Keychain::Account::deviceToken);
    secrets.setString(computer.userId, Keychain::Account::pairedUserID);
    const fs::path storeFolder = data / "PlimoMac";
    const fs::path database = storeFolder / LocalStore::kFileName;
    AppProcess app(home.path(), server);

    // Once the computer has published its keys, Anna writes; the app stores
    // every message as it arrives.
    ASSERT_TRUE(server.keysPublished(computer.deviceId)) << app.errors();
    std::vector<MessagePayload> texts;
    for (int i = 0; i < kMessages; ++i) texts.push_back(MessagePayload::text("Сообщение " + std::to_string(i)));
    await(anna.sendManyAsUser(me, texts));
    ASSERT_TRUE(waitUntil([&] { return rowsIn(database, "messages") == kMessages; }, 60000))
        << rowsIn(database, "messages") << " rows; " << app.errors();
    ASSERT_TRUE(fs::exists(storeFolder / "plimo-mac.sqlite-wal"));

    EXPECT_TRUE(app.stopWith(signal)) << app.errors();

    // The database holds everything by itself.
    const fs::path log = storeFolder / "plimo-mac.sqlite-wal";
    EXPECT_TRUE(!fs::exists(log) || fs::file_size(log) == 0) << fs::file_size(log) << " bytes of log left";
    EXPECT_EQ(modeOf(storeFolder), 0700u);
    EXPECT_EQ(modeOf(database), 0600u);
    {
      // Read from a copy, so the check itself leaves no log behind in the folder.
      const fs::path copy = home.filePath("copy.sqlite").toStdString();
      fs::copy_file(database, copy);
      EXPECT_EQ(rowsIn(copy, "messages"), kMessages);
    }
  }
}

}  // namespace clean_exit
