// History from the phone's backups: the restore at the first start of a
// pairing, the one-time media repair and the gap fill of each new backup.

#include "PhoneDouble/BackupWriter.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "PlimoStore/BackupRestore.h"
#include "PlimoStore/LocalStore.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Seeds a test server with an encrypted phone backup, starts the app against it and checks what
// the backup jobs leave in the local store, the secrets, the defaults and the engine. Progress is
// remembered in three markers: historyRestored and mediaRepair in the secrets, and gapFillBackupID
// in the defaults. A failed or cancelled run leaves its marker unset, so the next start tries
// again. The callback given to ServerSession is where a test stores backups and local data,
// because this has to happen before the app starts; the results are read once the session is
// constructed.
const std::string kUser = "me-user";

// The phone's backup of `snapshot`, stored on the server as the current one.
void storeBackup(TestServer& server, const Bytes& key, const std::string& backupID, const Json& snapshot) {
  // The writer is bound to one key and one user, so a session can restore the backup only if it
  // holds the same key.
  phone::BackupWriter writer(key, kUser);
  const auto backup =
      writer.writeUniform(phone::BackupWriter::stream(phone::BackupWriter::header(kUser, snapshot)), 200);
  Json chunks = Json::array();
  // The chunks are listed in the order the writer produced them, so an array position identifies a
  // chunk.
  for (const Bytes& chunk : backup.chunks) chunks.push_back(base64Encode(chunk));
  server.hook("POST", "/test/backups",
              Json{{"user_id", kUser}, {"backup_id", backupID}, {"includes_media", false},
                   {"manifest", base64Encode(backup.manifestBlob)}, {"chunks_b64", chunks}});
}

// Gives a small history with one group, one direct chat, one message in each and a key for the
// group, enough to see that threads and group keys both arrive.
Json historySnapshot() {
  return Json::parse(R"({
    "schema": 1,
    "threads": [
      {"id": "group:g1", "title": "Family", "lastAt": "2026-09-01T10:00:00Z"},
      {"id": "peer:u1", "title": "Anna", "lastAt": "2026-09-02T10:00:00Z"}
    ],
    "messages": {
      "group:g1": [
        {"id": "g-1", "body": "hi all", "sentAt": "2026-09-01T09:00:00Z", "authorId": "u7", "cid": "c-g1"}
      ],
      "peer:u1": [
        {"id": "d-1", "body": "hello", "sentAt": "2026-09-02T09:00:00Z", "cid": "c-d1"}
      ]
    },
    "groupKeys": {"g1": "a2V5LWcx"}
  })");
}

// Collects the ids into a set, so comparisons do not depend on the order of the chat list.
std::set<std::string> threadIDs(const AppState& state) {
  std::set<std::string> out;
  for (const auto& t : state.chatList()->threadRows()) out.insert(t.id.rawValue());
  return out;
}

}  // namespace

TEST(BackupJobs, FirstStartRestoresTheHistoryBeforeTheEngineStarts) {
  const Bytes key = crypto::randomBytes(32);
  // The session gets the same key that seals the backup, and the backup is stored in the callback,
  // so it is there when the first start looks for it.
  ServerSession s(kUser, std::nullopt, key, [&](ServerSession& session) {
    storeBackup(session.server, key, "b-1", historySnapshot());
  });
  AppState& state = s.state();
  const SecretStore secrets = s.world.secrets();

  EXPECT_EQ(secrets.getString(Keychain::Account::historyRestored), "1");
  EXPECT_FALSE(state.backup()->restoringHistory());
  EXPECT_DOUBLE_EQ(state.backup()->restoreProgress(), 1.0);
  EXPECT_EQ(threadIDs(state), (std::set<std::string>{"group:g1", "peer:u1"}));
  ASSERT_EQ(s.world.engine->importedKeys.size(), 1u);
  // The snapshot gives g1 a bare key without a number, and the import files it under 1.
  EXPECT_EQ(s.world.engine->importedKeys[0].at("g1").at(1), "a2V5LWcx");
  EXPECT_EQ(s.world.engine->starts, 1);
  // The repair ran once and the gap fill took this backup.
  EXPECT_EQ(secrets.getString(Keychain::Account::mediaRepair), "1");
  EXPECT_EQ(s.world.defaults.string(QStringLiteral("gapFillBackupID")), QStringLiteral("b-1"));
  // Scratch stores are gone.
  EXPECT_TRUE(std::filesystem::is_empty(s.world.storeDirectory() / "scratch"));

  // The next start skips the restore.
  s.forget();
  await(state.backup()->restoreHistoryIfNeeded(state.api(), kUser));
  EXPECT_TRUE(s.sent().empty());
}

TEST(BackupJobs, ABadChunkLeavesEveryJobToTheNextStart) {
  const Bytes key = crypto::randomBytes(32);
  ServerSession s(kUser, std::nullopt, key, [&](ServerSession& session) {
    storeBackup(session.server, key, "b-1", historySnapshot());
    // The pattern matches a chunk of whichever backup is read, so the failure comes after the
    // backup was found but before its content is complete.
    session.server.injectFault("GET", "/v1/backups/*/chunks/*", 500, "", 1);
  });
  const SecretStore secrets = s.world.secrets();
  // The three markers stay unset, because a marker set after a failed download would make the next
  // start skip work that was never done.
  EXPECT_FALSE(secrets.getString(Keychain::Account::historyRestored));
  EXPECT_FALSE(secrets.getString(Keychain::Account::mediaRepair));
  EXPECT_FALSE(s.world.defaults.string(QStringLiteral("gapFillBackupID")));
  EXPECT_FALSE(s.state().backup()->restoringHistory());
  EXPECT_TRUE(s.state().chatList()->threadRows().empty());
}

TEST(BackupJobs, ARestoreWhoseSessionEndsStopsAtOnceAndIsLeftToTheNextStart) {
  // Signed in before the phone's backup key came: nothing was restored.
  ServerSession s;
  AppState& state = s.state();
  const SecretStore secrets = s.world.secrets();
  const Bytes key = crypto::randomBytes(32);
  // The key is stored after the session has started, so the start itself had nothing to restore
  // and the call below is the first real attempt.
  secrets.setData(key, Keychain::Account::backupKey);
  storeBackup(s.server, key, "b-1", historySnapshot());
  // The chunk is answered only long after the test has ended.
  s.server.injectFault("GET", "/v1/backups/b-1/chunks/0", 200, "", 1, Json{{"delay_ms", 10 * 60 * 1000}});

  const CancelToken session = CancelToken::make();
  bool ended = false;
  // The call is not awaited, because the chunk it needs is held back for 10 * 60 * 1000 = 600,000
  // ms. The callback records the end instead.
  state.backup()->restoreHistoryIfNeeded(state.api(), kUser, session).then([&ended] { ended = true; });
  // Waits until the chunk request has reached the server, so the cancel below lands in the middle
  // of a download and not before it.
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("GET", "backups/b-1/chunks/0").empty(); }));
  EXPECT_TRUE(state.backup()->restoringHistory());

  session.cancel();
  // The job must end from the cancel alone, as the delayed answer is still minutes away. Its flag,
  // marker and scratch folder are then checked for leftovers.
  ASSERT_TRUE(s.settleUntil([&] { return ended; }));
  EXPECT_FALSE(state.backup()->restoringHistory());
  EXPECT_FALSE(secrets.getString(Keychain::Account::historyRestored));
  EXPECT_TRUE(state.chatList()->threadRows().empty());
  EXPECT_TRUE(std::filesystem::is_empty(s.world.storeDirectory() / "scratch"));

  // The next start restores it all.
  await(state.backup()->restoreHistoryIfNeeded(state.api(), kUser));
  EXPECT_EQ(secrets.getString(Keychain::Account::historyRestored), "1");
  EXPECT_EQ(threadIDs(state), (std::set<std::string>{"group:g1", "peer:u1"}));
}

namespace {
// What the jobs write to the log while a test runs.
QStringList logged;
// Qt takes a plain function as message handler, which cannot capture anything, so the lines go to
// a list at namespace level that a test must clear first.
void keepLogLine(QtMsgType, const QMessageLogContext&, const QString& text) { logged.append(text); }
}  // namespace

TEST(BackupJobs, ABackupUnderAnotherKeyIsLoggedWithTheRestorersOwnError) {
  const Bytes key = crypto::randomBytes(32);
  logged.clear();
  // The handler applies to the whole process, so the previous one is kept and put back once the
  // session in the inner block has been destroyed.
  const QtMessageHandler before = qInstallMessageHandler(keepLogLine);
  {
    ServerSession s(kUser, std::nullopt, key, [&](ServerSession& session) {
      // The backup is sealed with a fresh random key instead of the session's, so it downloads
      // normally and fails on authentication.
      storeBackup(session.server, crypto::randomBytes(32), "b-1", historySnapshot());
    });
    EXPECT_FALSE(s.world.secrets().getString(Keychain::Account::historyRestored));
  }
  qInstallMessageHandler(before);
  EXPECT_TRUE(logged.contains(QStringLiteral("history restore failed: BackupCrypto.Failure.authentication")))
      << logged.join(QLatin1Char('\n')).toStdString();
}

TEST(BackupJobs, WithoutABackupRestoreAndRepairAreDoneAtOnce) {
  const Bytes key = crypto::randomBytes(32);
  std::filesystem::path leftover;
  ServerSession s(kUser, std::nullopt, key, [&](ServerSession& session) {
    // A scratch store of a run that was killed.
    leftover = session.world.storeDirectory() / "scratch" / "plimo-gaps-old";
    std::filesystem::create_directories(leftover);
  });
  // The folder was made before the start and is gone after it: scratch stores left by an earlier
  // run are cleared even when there is no backup to read.
  EXPECT_FALSE(std::filesystem::exists(leftover));
  const SecretStore secrets = s.world.secrets();
  // Having no backup counts as done for these two jobs, so they are not tried again at each start.
  // The gap fill has no backup id to record and stays unset.
  EXPECT_EQ(secrets.getString(Keychain::Account::historyRestored), "1");
  EXPECT_EQ(secrets.getString(Keychain::Account::mediaRepair), "1");
  EXPECT_FALSE(s.world.defaults.string(QStringLiteral("gapFillBackupID")));
}

TEST(BackupJobs, RepairCompletesStoredMediaAndGapFillMergesMissingMessages) {
  const Bytes key = crypto::randomBytes(32);
  // Stored messages are placed relative to this moment so they line up with the backup: minus 60
  // seconds is 07:59:00, the time of v-1, and plus 30 is 08:00:30, the time of p-9.
  const Date second = *BackupRestorer::parseDate("2026-09-03T08:00:00Z");
  const auto stored = [&](const std::string& id, const std::string& thread, std::optional<std::string> cid,
                          MessageKind kind, Date at) {
    ChatMessage m;
    m.id = MessageID(id);
    m.threadID = ThreadID(thread);
    m.senderID = UserID("u7");
    m.kind = kind;
    m.sentAt = at;
    m.clientMessageID = std::move(cid);
    m.state = DeliveryState::delivered;
    return m;
  };
  ServerSession s(kUser, std::nullopt, key, [&](ServerSession& session) {
    // This computer already restored once and holds part of the history.
    session.world.secrets().setString("1", Keychain::Account::historyRestored);
    // This store is local to the callback and closes when it returns, before the app works on the
    // same directory.
    LocalStore main(session.world.storeDirectory());
    main.upsertThreads({ChatThread{.id = ThreadID("group:g1"), .kind = ThreadKind::group, .title = "Family",
                                   .lastActivity = second}});
    ChatMessage voice = stored("v-1", "group:g1", std::string("c-v"), MessageKind::voice, second.addingTimeInterval(-60));
    // The reference has a blob id, key and IV but neither waveform nor file name; those two are
    // the gaps the repair can fill from the backup.
    voice.media = MediaRef{.blobID = "blob-v", .keyB64 = "K", .ivB64 = "I", .mime = "audio/m4a"};
    ChatMessage bare = stored("t-1", "group:g1", std::string("c-t"), MessageKind::text, second.addingTimeInterval(-50));
    ChatMessage album1 = stored("a-1", "group:g1", std::string("c-a1"), MessageKind::image, second);
    ChatMessage pollless = stored("p-1", "group:g1", std::string("c-p"), MessageKind::text, second.addingTimeInterval(30));
    pollless.body = "Куда?";
    // Stored at 08:00:40 without a client id. The backup's n-2 is at 08:00:40.500 from the same
    // sender, so it counts as the same message despite its different id.
    ChatMessage noID = stored("n-1", "group:g1", std::nullopt, MessageKind::text, second.addingTimeInterval(40));
    main.insertMessages({voice, bare, album1, pollless, noID});

    storeBackup(session.server, key, "b-2", Json::parse(R"({
      "schema": 1,
      "threads": [
        {"id": "group:g1", "title": "Family", "lastAt": "2026-09-03T08:00:00Z"},
        {"id": "peer:unknown", "title": "New", "lastAt": "2026-09-03T08:00:00Z"}
      ],
      "messages": {
        "group:g1": [
          {"id": "v-1", "sentAt": "2026-09-03T07:59:00Z", "authorId": "u7", "kind": "voice", "cid": "c-v",
           "media": {"attachmentId": "other-blob", "waveform": [0.5, 1.0], "fileName": "voice.m4a"}},
          {"id": "t-1", "body": "", "sentAt": "2026-09-03T07:59:10Z", "authorId": "u7", "cid": "c-t",
           "kind": "image", "media": {"attachmentId": "x", "fileName": "late.jpg"}},
          {"id": "a-1b", "sentAt": "2026-09-03T08:00:00.100Z", "authorId": "u7", "kind": "image", "cid": "c-a1"},
          {"id": "a-2", "sentAt": "2026-09-03T08:00:00.200Z", "authorId": "u7", "kind": "image", "cid": "c-a2"},
          {"id": "a-3", "sentAt": "2026-09-03T08:00:00.300Z", "authorId": "u7", "kind": "image", "cid": "c-a3"},
          {"id": "p-9", "body": "Куда? 🗳", "sentAt": "2026-09-03T08:00:30Z", "authorId": "u7", "cid": "c-p",
           "poll": {"pollId": "poll-1", "question": "Куда?", "mode": "single", "options": [{"id": "o1", "label": "Туда"}]}},
          {"id": "n-2", "body": "same second", "sentAt": "2026-09-03T08:00:40.500Z", "authorId": "u7"}
        ],
        "peer:unknown": [{"id": "u-1", "body": "never", "sentAt": "2026-09-03T08:00:00Z"}]
      }
    })"));
  });
  AppState& state = s.state();
  LocalStore* main = state.store();
  ASSERT_TRUE(main);

  // Repair: only the missing parts of a stored reference are taken.
  const auto voice = main->message(MessageID("v-1"));
  ASSERT_TRUE(voice && voice->media);
  EXPECT_EQ(voice->media->waveform, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(voice->media->fileName, "voice.m4a");
  // The backup names other-blob for this message, but a value already stored wins over the one in
  // the backup.
  EXPECT_EQ(voice->media->blobID, "blob-v");
  // The stored message has no media reference at all, so there is nothing to complete, and the
  // picture in the backup is not attached to it.
  EXPECT_FALSE(main->message(MessageID("t-1"))->media);

  // Gap fill: album photos of one second with their own client ids are all
  // kept; the copy of a held one is not; a poll upgrades its stored message;
  // a message without a client id is matched by its shape; an unknown chat is
  // not created.
  EXPECT_FALSE(main->hasMessage(MessageID("a-1b")));
  // a-2 and a-3 fall in the same second as the stored a-1 and have the same sender and kind, so
  // their own client ids are what keeps them from being taken for copies.
  EXPECT_TRUE(main->hasMessage(MessageID("a-2")));
  EXPECT_TRUE(main->hasMessage(MessageID("a-3")));
  const auto upgraded = main->message(MessageID("p-1"));
  ASSERT_TRUE(upgraded && upgraded->poll);
  EXPECT_EQ(upgraded->poll->pollID, "poll-1");
  EXPECT_EQ(upgraded->body, "Куда? 🗳");
  // p-9 shares the client id c-p with p-1, so its poll and body went into the stored message and
  // no second row was added.
  EXPECT_FALSE(main->hasMessage(MessageID("p-9")));
  EXPECT_FALSE(main->hasMessage(MessageID("n-2")));
  EXPECT_FALSE(main->hasMessage(MessageID("u-1")));
  EXPECT_EQ(threadIDs(state), (std::set<std::string>{"group:g1"}));
  EXPECT_EQ(s.world.defaults.string(QStringLiteral("gapFillBackupID")), QStringLiteral("b-2"));
  // The chats were reloaded with what came in.
  bool shown = false;
  for (const auto& m : shownMessages(state, ThreadID("group:g1"))) shown |= m.id.rawValue() == "a-3";
  EXPECT_TRUE(shown);

  // The same backup again: only its record is asked for.
  s.forget();
  // The backup's id equals the recorded gapFillBackupID, so the job stops after reading the
  // current record and fetches no chunks.
  await(state.backup()->fillGapsFromBackup(state.api(), kUser));
  std::vector<std::string> asked;
  for (const auto& r : s.sent()) asked.push_back(r.method + " " + r.path);
  EXPECT_EQ(asked, (std::vector<std::string>{"GET /v1/backups/current"}));
}
