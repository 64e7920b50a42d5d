// The app's own process, signed in against the test server, receives a
// history and is then stopped the ways a desktop stops it: SIGTERM when the
// session ends, SIGINT for Ctrl+C in its terminal. Either is a clean exit:
// the chat store is left whole in its database file with no log beside it,
// and every file of it is the owner's alone. So is a stop while the history
// restore of a new pairing still waits for the server: the next start
// restores the history again, from the beginning. A quit right after signing
// out during a call still tells the server this computer is signed out.

#include "Support/AppProcess.h"
#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "LocalWorld/LocalWorld.h"
#include "PhoneDouble/BackupWriter.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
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

TEST(CleanExit, AStopWhileTheHistoryRestoreWaitsForTheServerEndsTheProcessAndTheNextStartRestores) {
  TestServer server;
  const std::string me = "restore-user";
  const TestDevice computer = server.createAccount(me);

  // The phone's backup: one chat with one message, in one chunk.
  const Bytes key = crypto::randomBytes(32);
  const std::string backupID = "b-restore";
  {
    const Json snapshot = Json::parse(R"({
      "schema": 1,
      "threads": [{"id": "peer:u1", "title": "Анна", "lastAt": "2026-09-02T10:00:00Z"}],
      "messages": {"peer:u1": [{"id": "d-1", "body": "Привет", "sentAt": "2026-09-02T09:00:00Z", "cid": "c-d1"}]}
    })");
    const phone::BackupWriter writer(key, me);
    const phone::PhoneBackup backup =
        writer.writeUniform(phone::BackupWriter::stream(phone::BackupWriter::header(me, snapshot)), 64 * 1024);
    Json chunks = Json::array();
    for (const Bytes& chunk : backup.chunks) chunks.push_back(base64Encode(chunk));
    server.hook("POST", "/test/backups",
                Json{{"user_id", me}, {"backup_id", backupID}, {"includes_media", false},
                     {"manifest", base64Encode(backup.manifestBlob)}, {"chunks_b64", chunks}});
  }
  // Its first chunk is answered only long after the test has ended.
  const std::string chunkPath = "/v1/backups/" + backupID + "/chunks/0";
  server.injectFault("GET", chunkPath, 200, {}, 1, Json{{"delay_ms", 10 * 60 * 1000}});

  // A newly paired computer: signed in, with the backup key, nothing restored yet.
  QTemporaryDir home(outputDir() + QStringLiteral("/faults-restore-exit-XXXXXX"));
  const fs::path data = home.filePath("XDG_DATA_HOME").toStdString();
  const SecretStore secrets(data);
  secrets.setString(computer.token, Keychain::Account::deviceToken);
  secrets.setString(computer.userId, Keychain::Account::pairedUserID);
  secrets.setData(key, Keychain::Account::backupKey);
  const fs::path storeFolder = data / "PlimoMac";
  const fs::path database = storeFolder / LocalStore::kFileName;

  {
    AppProcess app(home.path(), server);
    ASSERT_TRUE(waitUntil([&] { return !server.requests("GET", chunkPath).empty(); }, 60000)) << app.errors();
    EXPECT_TRUE(app.stopWith(SIGTERM)) << app.errors();
  }
  EXPECT_FALSE(secrets.getString(Keychain::Account::historyRestored).has_value());

  // The next start asks for the chunk again, now answered, and restores the chat.
  AppProcess again(home.path(), server);
  EXPECT_TRUE(waitUntil([&] { return rowsIn(database, "messages") == 1; }, 60000))
      << rowsIn(database, "messages") << " rows; " << again.errors();
  EXPECT_TRUE(waitUntil([&] { return secrets.getString(Keychain::Account::historyRestored).has_value(); }, 30000));
  EXPECT_TRUE(again.stopWith(SIGTERM)) << again.errors();
}

// The user signs out from the account menu while a group call he started
// waits for the server, whose answers to the call's key and to his leaving
// it do not come. The window shows the pairing code at once, and he quits
// straight away: the quit still tells the server this computer is signed out
// before the process ends, rather than leaving it linked to his account.
TEST(CleanExit, AQuitRightAfterSigningOutDuringACallStillSignsThisComputerOut) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const std::string me = world.people().userId;
  const std::string groupId = "g-quit";
  server.hook("POST", QStringLiteral("/test/groups"),
              Json{{"group_id", groupId},
                   {"name", "Дача"},
                   {"members", Json::array({Json{{"user_id", me}}, Json{{"user_id", world.people().contactId}}})}});
  const TestDevice computer = server.createDevice(me);

  QTemporaryDir home(outputDir() + QStringLiteral("/faults-quit-unlink-XXXXXX"));
  const fs::path data = home.filePath("XDG_DATA_HOME").toStdString();
  const SecretStore secrets(data);
  secrets.setString(computer.token, Keychain::Account::deviceToken);
  secrets.setString(computer.userId, Keychain::Account::pairedUserID);
  // Signed in by the phone's grant, whose session is this device.
  secrets.setString(computer.deviceId, Keychain::Account::sessionID);
  AppProcess app(home.path(), server);
  ASSERT_TRUE(server.keysPublished(computer.deviceId)) << app.errors();
  await(world.contact().authorGroupKey(groupId));
  await(world.contact().sendGroupMessage(groupId, MessagePayload::text("Созвонимся?")));

  // Neither the call's key nor his leaving it is ever answered.
  constexpr int kNever = 10 * 60 * 1000;
  server.injectFault("POST", "/v1/calls/*/e2ee-envelopes", 200, "{}", 1, Json{{"delay_ms", kNever}});
  server.injectFault("POST", "/v1/calls/*/leave", 200, "{}", 1, Json{{"delay_ms", kNever}});
  const auto run = [&](const QString& command) {
    const AppProcess::Answer answer = app.command(command);
    EXPECT_TRUE(answer.ok) << command.toStdString() << ": " << answer.reason;
    return answer.ok;
  };
  const QString row = QString::fromStdString("row-group:" + groupId);
  ASSERT_TRUE(run("wait " + row) && run("click " + row));
  ASSERT_TRUE(run("wait audioCallButton") && run("click audioCallButton"));
  ASSERT_TRUE(run("wait startSheetStart") && run("click startSheetStart") && run("gone startSheetStart"));
  const auto sealing = [&] {
    for (const RecordedRequest& r : server.requests())
      if (r.method == "POST" && r.path.ends_with("/e2ee-envelopes")) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(sealing, 30000)) << app.errors();

  // The call's screen goes to its card, and the account menu signs out.
  ASSERT_TRUE(run("wait minimizeButton") && run("click minimizeButton") && run("wait miniCallCard") &&
              run("gone minimizeButton"));
  ASSERT_TRUE(run("wait accountMenuButton") && run("click accountMenuButton"));
  ASSERT_TRUE(run(QStringLiteral("choose Выйти из аккаунта на этом компьютере")));
  ASSERT_TRUE(run("wait qrImage"));
  const auto leaving = [&] {
    for (const RecordedRequest& r : server.requests())
      if (r.method == "POST" && r.path.ends_with("/leave")) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(leaving, 10000)) << app.errors();

  EXPECT_TRUE(app.stopWith(SIGTERM)) << app.errors();
  EXPECT_EQ(server.requests("DELETE", "/v1/devices/" + computer.deviceId).size(), 1u)
      << "the computer was left linked on the server";
}

}  // namespace clean_exit
