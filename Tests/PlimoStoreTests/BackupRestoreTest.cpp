/*
 * Checks that a phone's backup, written here by BackupWriter, is downloaded, verified, decrypted
 * and mapped into a LocalStore. The stream starts with a four-byte big-endian length and a JSON
 * header holding the snapshot. The restorer fetches chunks in order just until that header is
 * complete, and writes to the store once everything has been checked. The fixture shares one key,
 * writer, store and list of fetched chunk numbers among its tests. The tests after it call the
 * pure steps directly: mapping a snapshot, parsing dates and reading the names of group keys.
 */
#include "PhoneDouble/BackupWriter.h"
#include "PlimoCrypto/BackupCrypto.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoStore/BackupRestore.h"
#include "PlimoStore/LocalStore.h"
#include "StoreFixtures.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

namespace plimo {
namespace {

using phone::BackupWriter;
using phone::PhoneBackup;
using test::ids;

// The last activity of a thread whose lastAt cannot be read as a date.
const Date kDistantPast = BackupRestorer::distantPast;

// The text must be a valid date, as the optional is dereferenced unchecked.
Date utc(const char* text) { return *BackupRestorer::parseDate(text); }

// A snapshot as the phone writes it: the chats, their messages keyed by
// thread id, and the group keys.
Json phoneSnapshot() {
  return Json::parse(R"({
    "schema": 1,
    "threads": [
      {"id": "peer:u1", "title": "Anna K.", "localAlias": " \tМама\u00a0", "lastAt": "2024-03-01T10:00:00.250Z",
       "lastPreview": "see you", "unread": 2, "isMuted": true, "peerHandle": "anna", "avatarHash": "ab12"},
      {"id": "group:g1", "title": "Family", "lastAt": "2024-03-02T09:00:00+03:00", "isPinned": true},
      {"id": "notes:self", "title": "Notes", "lastAt": "yesterday", "isGroup": true, "unknownKey": [1, 2]}
    ],
    "messages": {
      "peer:u1": [
        {"id": "m1", "body": "hi", "sentAt": "2024-03-01T09:59:00Z", "cid": "c1", "state": "read",
         "reactionByUser": {"me": "👍"}},
        {"id": "m2", "body": "", "caption": "a photo", "sentAt": "2024-03-01T10:00:00.250Z", "isMine": true,
         "kind": "image", "albumId": "al1", "state": "waitingOnline",
         "media": {"attachmentId": "blob-9", "key": [0, 255, -1, 256], "iv": [1, 2, 3], "mime": "image/jpeg",
                   "byteSize": 2048, "width": 640, "height": 480, "fileName": "p.jpg"}}
      ],
      "group:g1": [
        {"id": "g-1", "sentAt": "2024-03-02T06:00:00Z", "authorId": "u7", "kind": "voice", "mediaDurationMs": 1500,
         "media": {"attachmentId": "blob-v", "waveform": [0.0, 0.5, 1.0]}},
        {"id": "g-2", "body": "", "sentAt": "2024-03-02T06:01:00Z",
         "poll": {"pollId": "p1", "question": "Where?", "mode": "multiple",
                  "options": [{"id": "o1", "label": "Here"}]}}
      ],
      "notes:self": []
    },
    "groupKeys": {"g1": "k-g1-e1", "g1@2": "k-g1-e2", "a@b@3": "k-ab-e3"}
  })");
}

class BackupRestoreTest : public ::testing::Test {
 public:
  test::TestFolder folder;
  // Declared after folder because the store opens inside it. Members are destroyed in reverse
  // order, so the store also closes before the folder object goes.
  LocalStore store{folder.stores() / "session"};
  Bytes backupKey = crypto::randomBytes(32);
  std::string userId = "User-1";
  // Must stay below backupKey and userId, since members are initialised in the order of
  // declaration and the writer is built from both.
  BackupWriter writer{backupKey, userId};
  // Chunk numbers in the order the restorer asked for them. It keeps growing over several
  // restores, so a test that counts downloads per restore clears it first.
  std::vector<std::int64_t> fetched;

  // Restores with the backup's own chunk count and into the fixture's store unless told otherwise.
  // The account is passed as "user-1" while the writer has "User-1", so each successful restore
  // also relies on the comparison ignoring letter case.
  BackupRestorer::Result restore(const PhoneBackup& backup, std::optional<std::int64_t> chunkCount = std::nullopt,
                                 LocalStore* into = nullptr) {
    return BackupRestorer::restore(
        backupKey, "user-1", backup.manifestBlob, chunkCount.value_or(backup.chunkCount()),
        [&](std::int64_t i) {
          fetched.push_back(i);
          // at() throws for a chunk number outside the backup, so a request too far fails the test
          // and does not read foreign memory.
          return backup.chunks.at(static_cast<std::size_t>(i));
        },
        into ? *into : store);
  }

  // The 4,000 trailing bytes give the backup many chunks after the header, and so make it visible
  // if too many are downloaded.
  PhoneBackup backupOf(const Json& snapshot, std::size_t chunkSize = 64, const Bytes& trailing = Bytes(4000, 7)) {
    return writer.writeUniform(BackupWriter::stream(BackupWriter::header(userId, snapshot), trailing), chunkSize);
  }
};

TEST_F(BackupRestoreTest, APhoneBackupIsRestoredIntoTheStore) {
  const PhoneBackup backup = backupOf(phoneSnapshot());
  const auto result = restore(backup);

  EXPECT_EQ(result.threadCount, 3);
  EXPECT_EQ(result.messageCount, 4);
  // A name without an epoch means epoch 1, and "a@b@3" is split at its last @.
  EXPECT_EQ(result.groupKeys, (BackupRestorer::GroupKeys{{"g1", {{1, "k-g1-e1"}, {2, "k-g1-e2"}}},
                                                         {"a@b", {{3, "k-ab-e3"}}}}));
  // Only the chunks up to the end of the header were downloaded.
  const auto headerSize = BackupWriter::stream(BackupWriter::header(userId, phoneSnapshot())).size();
  // Division rounded up: a header of 65 bytes would need two chunks of 64.
  EXPECT_EQ(fetched.size(), (headerSize + 63) / 64);
  EXPECT_LT(fetched.size(), backup.chunks.size());

  // The alias replaces the title "Anna K." once its space, tab and no-break space are trimmed. The
  // three flags at the end are online, muted and pinned.
  ChatThread anna{ThreadID("peer:u1"), ThreadKind::peer, "Мама", "anna", "ab12", "see you",
                  utc("2024-03-01T10:00:00.250Z"), 2, false, true, false};
  // 09:00 at +03:00 is 06:00 UTC.
  ChatThread family{ThreadID("group:g1"), ThreadKind::group, "Family", {}, {}, {}, utc("2024-03-02T06:00:00Z"),
                    0, false, false, true};
  // The thread stays of kind notes although the snapshot sets isGroup, and the unreadable
  // "yesterday" turns into the distant past instead of refusing the backup.
  ChatThread notes{ThreadID("notes:self"), ThreadKind::notes, "Notes", {}, {}, {}, kDistantPast, 0, false, false, false};
  // The family thread is both pinned and the most recent, and the one from the distant past comes
  // last.
  EXPECT_EQ(store.listThreads(), (std::vector<ChatThread>{family, anna, notes}));

  ChatMessage m1 = test::message("m1", "peer:u1", 0, "c1", "hi");
  // The message names no author and is not marked as mine, so the sender is taken from the thread
  // id "peer:u1".
  m1.senderID = UserID("u1");
  m1.sentAt = utc("2024-03-01T09:59:00Z");
  m1.state = DeliveryState::read;
  m1.reactionByUser = {{"me", "👍"}};
  EXPECT_EQ(store.message(MessageID("m1")), m1);

  // The snapshot's body is empty, so the caption becomes the body.
  ChatMessage m2 = test::message("m2", "peer:u1", 0, std::nullopt, "a photo");
  m2.isMine = true;
  m2.kind = MessageKind::image;
  m2.sentAt = utc("2024-03-01T10:00:00.250Z");
  // "waitingOnline" has no state of its own in the store and is kept as sending.
  m2.state = DeliveryState::sending;
  m2.albumID = "al1";
  // Key numbers are reduced to one byte: 0, 255, -1 and 256 give 00 FF FF 00, which is "AP//AA=="
  // in Base64.
  m2.media = MediaRef{"blob-9", "AP//AA==", "AQID", "image/jpeg", 2048, std::nullopt, 640, 480, "p.jpg", std::nullopt};
  EXPECT_EQ(store.message(MessageID("m2")), m2);

  ChatMessage g1 = test::message("g-1", "group:g1", 0, std::nullopt, "");
  g1.senderID = UserID("u7");
  g1.kind = MessageKind::voice;
  g1.sentAt = utc("2024-03-02T06:00:00Z");
  // Members missing from the media get defaults: an empty key and iv, a generic type and size 0.
  // The duration 1500 comes from the message's mediaDurationMs, as the media has none.
  g1.media = MediaRef{"blob-v", "", "", "application/octet-stream", 0, 1500, std::nullopt, std::nullopt,
                      std::nullopt, std::vector<double>{0.0, 0.5, 1.0}};
  EXPECT_EQ(store.message(MessageID("g-1")), g1);

  const auto poll = store.message(MessageID("g-2"));
  ASSERT_TRUE(poll);
  // With an empty body and no caption, the poll's question serves as the body.
  EXPECT_EQ(poll->body, "Where?");
  // A group id does not tell who wrote a message, so without an authorId the sender stays unknown.
  EXPECT_EQ(poll->senderID, std::nullopt);
  EXPECT_EQ(poll->poll, (ChatPoll{"p1", "Where?", "multiple", {{"o1", "Here"}}}));
}

TEST_F(BackupRestoreTest, TheRestoreOnlyAdds) {
  ChatThread local = test::thread("peer:u1", 5, "Local title");
  store.upsertThreads({local});
  // Same id as a message in the snapshot but another body, so an overwrite would show.
  store.insertMessage(test::message("m1", "peer:u1", 7, std::nullopt, "local body"));

  Json snapshot = phoneSnapshot();
  // Two snapshot messages with one new id: both counted, the later one stays.
  snapshot["messages"]["peer:u1"].push_back(Json{{"id", "dup"}, {"body", "first"}, {"sentAt", "2024-01-01T00:00:00Z"}});
  snapshot["messages"]["peer:u1"].push_back(Json{{"id", "dup"}, {"body", "second"}, {"sentAt", "2024-01-01T00:00:00Z"}});
  const auto result = restore(backupOf(snapshot));
  // Three threads in the snapshot less the one already stored.
  EXPECT_EQ(result.threadCount, 2);
  // Four messages less m1, which is already there, plus the two with the id "dup".
  EXPECT_EQ(result.messageCount, 5);
  const auto threads = store.listThreads();
  const auto kept = std::find_if(threads.begin(), threads.end(), [](const ChatThread& t) { return t.id.rawValue() == "peer:u1"; });
  ASSERT_NE(kept, threads.end());
  EXPECT_EQ(*kept, local);  // kept as it was
  EXPECT_EQ(store.message(MessageID("m1"))->body, "local body");
  EXPECT_EQ(store.message(MessageID("dup"))->body, "second");

  // A second run over the same snapshot finds everything present and adds nothing, so a restore
  // can be repeated.
  const auto again = restore(backupOf(snapshot));
  EXPECT_EQ(again.threadCount, 0);
  EXPECT_EQ(again.messageCount, 0);
}

// How the header falls across chunks decides how many are downloaded.
TEST_F(BackupRestoreTest, ChunksAreFetchedOnlyUntilTheHeaderIsComplete) {
  const Bytes stream = BackupWriter::stream(BackupWriter::header(userId, phoneSnapshot()), Bytes(500, 1));
  // Where the header ends within the stream, the four-byte length prefix included.
  const std::size_t headerEnd = stream.size() - 500;
  struct Case {
    const char* name;
    std::vector<std::size_t> cuts;
    std::size_t downloads;
  };
  // The cuts are chunk sizes in stream order, and an empty list leaves the stream in one chunk.
  // With 1, 1, 1 and headerEnd - 3 the length itself is complete only in the fourth chunk, which
  // also ends the header, so four downloads are expected.
  const std::vector<Case> cases = {
      {"header ends with chunk 0", {headerEnd, 100, 100, 100}, 1},
      {"length prefix split", {2, headerEnd - 2, 100}, 2},
      {"length prefix in three chunks", {1, 1, 1, headerEnd - 3}, 4},
      {"header ends one byte into chunk 1", {headerEnd - 1, 1, 499}, 2},
      {"single chunk", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A store of its own for each case: in a shared one the messages would exist after the first
    // case and the count would be 0 instead of 4.
    LocalStore scratch(folder.stores() / c.name);
    fetched.clear();
    const auto backup = writer.write(stream, c.cuts);
    EXPECT_EQ(restore(backup, std::nullopt, &scratch).messageCount, 4);
    EXPECT_EQ(fetched.size(), c.downloads);
    // Chunks are asked for from 0 upwards, without gaps or repeats.
    for (std::size_t i = 0; i < fetched.size(); ++i) EXPECT_EQ(fetched[i], static_cast<std::int64_t>(i));
  }
}

// One damaged backup and the refusal it must cause. make builds it when the case runs, from the
// fixture it is given, so that it can change the writer or the chunks.
struct FailureCase {
  const char* name;
  std::function<PhoneBackup(BackupRestoreTest&)> make;
  // Otherwise it is the beginning of the expected message of a malformed failure, while
  // "*malformed" checks the kind alone.
  std::string text;  // empty: authentication
  // The count told to the restorer in place of the backup's own.
  std::optional<std::int64_t> chunkCount = std::nullopt;
  std::optional<std::size_t> maxDownloads = std::nullopt;
};

// Every refusal leaves the store untouched.
TEST_F(BackupRestoreTest, BadBackupsAreRefusedBeforeAnythingIsWritten) {
  const auto withStream = [](Bytes stream, std::size_t chunkSize = 64) {
    // The stream is captured by copy because the function runs later, in the loop, when the
    // argument is gone.
    return [stream, chunkSize](BackupRestoreTest& t) { return t.writer.writeUniform(stream, chunkSize); };
  };
  const auto withHeader = [&](Json header) {
    return withStream(BackupWriter::stream(header, Bytes(100, 0)));
  };
  const auto withSnapshot = [&](Json snapshot) { return withHeader(BackupWriter::header("User-1", snapshot)); };
  Json good = phoneSnapshot();

  Json missingLastAt = good;
  // lastAt may be unreadable, as "yesterday" shows, but it has to be present.
  missingLastAt["threads"][0].erase("lastAt");
  Json unreadAsText = good;
  unreadAsText["threads"][0]["unread"] = "2";
  Json nullRequired = good;
  // A null in a required member counts as missing.
  nullRequired["messages"]["peer:u1"][0]["sentAt"] = nullptr;
  Json floatUnread = good;
  floatUnread["threads"][0]["unread"] = 2.5;
  Json keyByteAsText = good;
  keyByteAsText["messages"]["peer:u1"][1]["media"]["key"] = Json::array({1, "2"});
  Json schema2 = good;
  schema2["schema"] = 2;

  // Read as a length this is almost 4 GiB, in a stream of 2,000 bytes. The case allows one
  // download, so the length must be refused as soon as it is known and not after fetching
  // everything.
  Bytes hugeLength = {0xFF, 0xFF, 0xFF, 0xF0};
  hugeLength.resize(2000, 'x');
  // A correct length of 5 followed by text that is not JSON, so the failure comes from parsing and
  // not from the length.
  Bytes notJson = {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};

  // The fields of a row are name, builder, expected text, chunk count and most downloads. An empty
  // text expects an authentication failure.
  const std::vector<FailureCase> cases = {
      {"caller's chunk count differs", [](BackupRestoreTest& t) { return t.backupOf(phoneSnapshot()); }, "chunk count", 99},
      {"manifest lists no chunks",
       [](BackupRestoreTest& t) {
         // Both lists are emptied and the caller's count is 0, so the counts agree and the refusal
         // comes from the header that is not there. The hook must be set before backupOf, which
         // writes the manifest.
         t.writer.editManifest = [](Json& m) { m["chunk_sha256"] = Json::array(); m["chunk_sizes"] = Json::array(); };
         return t.backupOf(phoneSnapshot());
       },
       "truncated header", 0},
      {"fewer sizes than hashes",
       [](BackupRestoreTest& t) {
         // One size is removed, so the last hash has no size to go with it.
         t.writer.editManifest = [](Json& m) { m["chunk_sizes"].erase(m["chunk_sizes"].size() - 1); };
         return t.backupOf(phoneSnapshot());
       },
       "*malformed"},
      {"chunk altered, same size",
       [](BackupRestoreTest& t) {
         auto b = t.backupOf(phoneSnapshot());
         // Flips a single bit in chunk 1 and keeps the size, so only the hash can tell. Chunk 0 is
         // intact and passes first.
         b.chunks[1][5] ^= 0x40;
         return b;
       },
       "chunk 1 hash"},
      {"chunk one byte longer",
       [](BackupRestoreTest& t) {
         auto b = t.backupOf(phoneSnapshot());
         // A wrong length is reported in the same words as a wrong hash.
         b.chunks[0].push_back(0);
         return b;
       },
       "chunk 0 hash"},
      {"chunks swapped",
       [](BackupRestoreTest& t) {
         auto b = t.backupOf(phoneSnapshot());
         // Both chunks are genuine, so this shows that a hash counts for its own position in the
         // list.
         std::swap(b.chunks[0], b.chunks[1]);
         return b;
       },
       "chunk 0 hash"},
      {"stream shorter than the length prefix", withStream(Bytes{0, 0, 1}), "truncated header"},
      {"header runs past the end", withStream(Bytes{0, 0, 1, 0, '{', '}'}), "truncated header"},
      {"header length beyond the backup", withStream(hugeLength), "truncated header", std::nullopt, 1},
      {"header not JSON", withStream(notJson), "header json: "},
      {"header without user_id", withHeader(Json{{"store", good}}), "header json: "},
      {"thread without lastAt", withSnapshot(missingLastAt), "header json: "},
      {"unread as text", withSnapshot(unreadAsText), "header json: "},
      {"unread as fraction", withSnapshot(floatUnread), "header json: "},
      {"required sentAt null", withSnapshot(nullRequired), "header json: "},
      {"key byte as text", withSnapshot(keyByteAsText), "header json: "},
      {"another account", withHeader(BackupWriter::header("user-2", good)), "account binding"},
      {"schema 2", withSnapshot(schema2), "unsupported schema"},
      {"sealed under another key",
       [](BackupRestoreTest& t) {
         // A fresh random key with the same account: the backup is consistent in itself but does
         // not open with the fixture's key.
         BackupWriter other(crypto::randomBytes(32), t.userId);
         return other.writeUniform(BackupWriter::stream(BackupWriter::header(t.userId, phoneSnapshot())), 64);
       },
       ""},
      {"chunk of another generation",
       [](BackupRestoreTest& t) {
         // Same key and same account, but a separate backup, so its chunk must not be accepted
         // inside this one.
         BackupWriter other(t.backupKey, t.userId);
         const auto foreign = other.writeUniform(BackupWriter::stream(BackupWriter::header(t.userId, phoneSnapshot())), 64);
         // The manifest lists the foreign chunk, so only decryption can tell.
         t.writer.editManifest = [&](Json& m) {
           // Hash and size are replaced together so that the foreign chunk passes both checks. The
           // hook holds foreign by reference and is therefore usable only until this builder
           // returns.
           m["chunk_sha256"][0] = BackupCrypto::sha256Hex(foreign.chunks[0]);
           m["chunk_sizes"][0] = foreign.chunks[0].size();
         };
         auto b = t.backupOf(phoneSnapshot());
         // The chunk itself is swapped in after writing, to match what the manifest already lists.
         b.chunks[0] = foreign.chunks[0];
         return b;
       },
       ""},
  };

  // Something to lose: with an empty store, a restore that wiped it would go unnoticed.
  store.insertMessage(test::message("keep", "peer:x", 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer for every case, since a manifest hook set by the case before would still be in
    // place.
    writer = BackupWriter(backupKey, userId);
    fetched.clear();
    const PhoneBackup backup = c.make(*this);
    try {
      restore(backup, c.chunkCount);
      // Reached only when the restore did not throw. An exception of another type passes the
      // handler below and fails the test as well.
      ADD_FAILURE() << "restored";
    } catch (const BackupCrypto::Failure& e) {
      if (c.text.empty()) {
        EXPECT_EQ(e.kind(), BackupCrypto::Failure::Kind::authentication) << e.what();
      } else {
        EXPECT_EQ(e.kind(), BackupCrypto::Failure::Kind::malformed) << e.what();
        if (c.text != "*malformed") {
          EXPECT_TRUE(e.text().starts_with(c.text)) << e.text();
        }
      }
    }
    if (c.maxDownloads) {
      // The limit matters for refusals that have to come early, before the rest is downloaded.
      EXPECT_LE(fetched.size(), *c.maxDownloads);
    }
    EXPECT_TRUE(store.listThreads().empty());
    // The message stored before the loop must still be the only one in its thread.
    EXPECT_EQ(ids(store.listMessages(ThreadID("peer:x"), -1)), std::vector<std::string>{"keep"});
  }
}

TEST_F(BackupRestoreTest, TheAccountMatchesWhateverTheLetterCase) {
  // Three spellings meet here: "USER-1" in the header, "User-1" in the writer and "user-1" passed
  // by restore().
  const auto backup = writer.writeUniform(BackupWriter::stream(BackupWriter::header("USER-1", phoneSnapshot())), 64);
  EXPECT_EQ(restore(backup).threadCount, 3);
}

TEST_F(BackupRestoreTest, ADownloadFailureEndsTheRestoreWithItsOwnError) {
  // Unrelated to BackupCrypto::Failure, so the expectation below proves that the error arrives as
  // it was thrown and is not wrapped.
  struct DownloadFailed : std::exception {};
  const PhoneBackup backup = backupOf(phoneSnapshot());
  EXPECT_THROW(BackupRestorer::restore(
                   backupKey, userId, backup.manifestBlob, backup.chunkCount(),
                   [&](std::int64_t i) -> Bytes {
                     // Chunk 0 has been delivered by then, and the header is longer than its 64
                     // bytes, so the failure falls in the middle of the download.
                     if (i == 1) throw DownloadFailed();
                     return backup.chunks[static_cast<std::size_t>(i)];
                   },
                   store),
               DownloadFailed);
  EXPECT_TRUE(store.listThreads().empty());
}

// ---- The pure steps -----------------------------------------------------------

BackupRestorer::Msg msg(const Json& j) { return BackupRestorer::Msg::fromJson(j); }

// Maps a snapshot of a single message in the given thread and returns the result. at() throws if
// the mapping produced no message.
ChatMessage mapOne(const std::string& threadID, const Json& j) {
  BackupRestorer::Snapshot s;
  s.schema = 1;
  s.messages = std::map<std::string, std::vector<BackupRestorer::Msg>>{{threadID, {msg(j)}}};
  return BackupRestorer::map(s).messages.at(0);
}

TEST(BackupMappingTest, Senders) {
  struct Case {
    const char* thread;
    Json msg;
    std::optional<std::string> sender;
  };
  const Json base = {{"id", "m"}, {"sentAt", "2024-01-01T00:00:00Z"}};
  // Members of extra replace those of the same name in the base.
  const auto with = [&](Json extra) { Json j = base; j.update(extra); return j; };
  // An authorId wins even when the message is marked as mine. Without one, a peer thread gives the
  // part of its id after "peer:", unless isMine is true. Group and notes threads give no sender.
  for (const auto& c : std::vector<Case>{
           {"peer:u1", base, "u1"},
           {"group:g1", base, std::nullopt},
           {"peer:u1", with({{"isMine", true}}), std::nullopt},
           {"peer:u1", with({{"isMine", false}}), "u1"},
           {"peer:u1", with({{"authorId", "u9"}, {"isMine", true}}), "u9"},
           {"notes:self", base, std::nullopt},
       }) {
    const auto m = mapOne(c.thread, c.msg);
    EXPECT_EQ(m.senderID ? std::optional(m.senderID->rawValue()) : std::nullopt, c.sender) << c.thread << c.msg;
  }
}

TEST(BackupMappingTest, BodiesKindsAndStates) {
  const Json base = {{"id", "m"}, {"sentAt", "2024-01-01T00:00:00Z"}};
  const auto with = [&](Json extra) { Json j = base; j.update(extra); return j; };
  // A poll with an empty id is not kept as a poll, but its question can still serve as the body.
  const Json emptyPoll = {{"pollId", ""}, {"question", "Q?"}};
  const Json poll = {{"pollId", "p"}, {"question", "Q?"}};

  struct BodyCase {
    Json msg;
    std::string body;
    bool hasPoll;
  };
  // The body is chosen in the order body, caption, poll question. An empty body is passed over,
  // but a caption that is present and empty is used, so the third row gives "" and not "Q?". A
  // question of the wrong type inside a poll falls back to empty, unlike a wrong type in a thread,
  // which refuses the backup.
  for (const auto& c : std::vector<BodyCase>{
           {with({{"body", "text"}, {"caption", "cap"}}), "text", false},
           {with({{"body", ""}, {"caption", "cap"}}), "cap", false},
           {with({{"caption", ""}, {"poll", poll}}), "", true},
           {with({{"body", ""}, {"poll", emptyPoll}}), "Q?", false},
           {with({{"poll", poll}}), "Q?", true},
           {with({{"poll", {{"question", 5}}}}), "", false},  // a poll's own members fall back
           {base, "", false},
       }) {
    const auto m = mapOne("peer:u", c.msg);
    EXPECT_EQ(m.body, c.body) << c.msg;
    EXPECT_EQ(m.poll.has_value(), c.hasPoll) << c.msg;
  }

  struct KindCase {
    Json kind;
    MessageKind expected;
  };
  // Names are matched by exact letter case, and an unknown or null kind becomes text, so the
  // message is kept all the same.
  for (const auto& c : std::vector<KindCase>{{nullptr, MessageKind::text}, {"voice", MessageKind::voice},
                                             {"videoCircle", MessageKind::videoCircle},
                                             {"playlistCard", MessageKind::playlistCard},
                                             {"sticker", MessageKind::text}, {"Voice", MessageKind::text}}) {
    EXPECT_EQ(mapOne("peer:u", with({{"kind", c.kind}})).kind, c.expected) << c.kind;
  }

  struct StateCase {
    Json state;
    DeliveryState expected;
  };
  // States that still wait to go out all become sending, and a null or unknown state becomes sent.
  for (const auto& c : std::vector<StateCase>{
           {nullptr, DeliveryState::sent}, {"waitingOnline", DeliveryState::sending},
           {"scheduled", DeliveryState::sending}, {"sending", DeliveryState::sending},
           {"delivered", DeliveryState::delivered}, {"read", DeliveryState::read}, {"failed", DeliveryState::failed},
           {"bogus", DeliveryState::sent}}) {
    EXPECT_EQ(mapOne("peer:u", with({{"state", c.state}})).state, c.expected) << c.state;
  }
}

TEST(BackupMappingTest, MediaKeysAndDurations) {
  const Json base = {{"id", "m"}, {"sentAt", "2024-01-01T00:00:00Z"}};
  // The second argument is merged into the message, not into the media. The result is
  // dereferenced, so the mapping must have produced media.
  const auto media = [&](Json media, Json extra = Json::object()) {
    Json j = base;
    j["media"] = media;
    j.update(extra);
    return *mapOne("peer:u", j).media;
  };
  EXPECT_EQ(media({{"attachmentId", "a"}, {"key", {255, -1}}}).keyB64, media({{"attachmentId", "a"}, {"key", {255, 255}}}).keyB64);
  // -1 and 255 are the same byte, so both spellings give FF FF, which is "//8=" in Base64.
  EXPECT_EQ(media({{"attachmentId", "a"}, {"key", {255, -1}}}).keyB64, "//8=");
  EXPECT_EQ(media({{"attachmentId", "a"}, {"iv", Json::array()}}).ivB64, "");
  // The media's own duration goes before the message's, which is used only where the media has
  // none.
  EXPECT_EQ(media({{"attachmentId", "a"}, {"durationMs", 10}}, {{"mediaDurationMs", 20}}).durationMs, 10);
  EXPECT_EQ(media({{"attachmentId", "a"}}, {{"mediaDurationMs", 20}}).durationMs, 20);
  EXPECT_EQ(media({{"attachmentId", "a"}}).durationMs, std::nullopt);
  EXPECT_EQ(mapOne("peer:u", base).media, std::nullopt);
}

TEST(BackupMappingTest, ThreadKindsTitlesAndDefaults) {
  struct Case {
    Json thread;
    ThreadKind kind;
    std::string title;
  };
  const auto t = [](Json extra) {
    Json j = {{"id", "peer:x"}, {"title", "T"}, {"lastAt", "2024-01-01T00:00:00Z"}};
    j.update(extra);
    return j;
  };
  // The prefixes "notes:" and "group:" decide before isGroup does. isGroup counts for other ids,
  // and without it an unknown prefix such as "channel:" gives a peer. An alias that is blank after
  // trimming leaves the title in place.
  for (const auto& c : std::vector<Case>{
           {t(Json::object()), ThreadKind::peer, "T"},
           {t({{"id", "notes:self"}, {"isGroup", true}}), ThreadKind::notes, "T"},
           {t({{"isGroup", true}}), ThreadKind::group, "T"},
           {t({{"id", "group:g"}, {"isGroup", false}}), ThreadKind::group, "T"},
           {t({{"id", "channel:c"}}), ThreadKind::peer, "T"},
           {t({{"localAlias", "\u2003 Alias\t"}}), ThreadKind::peer, "Alias"},
           {t({{"localAlias", " \t "}}), ThreadKind::peer, "T"},
           {t({{"localAlias", "\nA\n"}}), ThreadKind::peer, "\nA\n"},  // line breaks are not blanks here
       }) {
    BackupRestorer::Snapshot s;
    s.threads = std::vector{BackupRestorer::Thread::fromJson(c.thread)};
    const ChatThread mapped = BackupRestorer::map(s).threads.at(0);
    EXPECT_EQ(mapped.kind, c.kind) << c.thread;
    EXPECT_EQ(mapped.title, c.title) << c.thread;
  }
  BackupRestorer::Snapshot s;
  // A date without a time is not accepted, so the thread gets the distant past while its other
  // values fall back to zero and false.
  s.threads = std::vector{BackupRestorer::Thread::fromJson(t({{"lastAt", "2024-01-31"}}))};
  const ChatThread bare = BackupRestorer::map(s).threads.at(0);
  EXPECT_EQ(bare.lastActivity, kDistantPast);
  EXPECT_EQ(bare.unreadCount, 0);
  EXPECT_FALSE(bare.isOnline || bare.isMuted || bare.isPinned);
}

TEST(BackupMappingTest, DistantPastIsTheFirstDayOfYearOne) {
  // The value is negative because it counts from 1970: 62,135,596,800 seconds back to 1 January of
  // year 1.
  EXPECT_EQ(LocalStore::milliseconds(kDistantPast), -62'135'596'800'000);
}

TEST(BackupDateTest, InternetDatesWithFractionsOfAnyLength) {
  struct Case {
    const char* text;
    std::optional<double> unixSeconds;
  };
  const double base = 1706745599;  // 2024-01-31T23:59:59Z
  // An offset is subtracted to reach UTC, so +02:00 gives 7,200 seconds less and -05:30 gives
  // 19,800 more. A dot without digits is a fraction of zero. Before 1970 the fraction still counts
  // forward: 23:59:59.75 is -1 + 0.75 = -0.25. Refused are impossible dates, hour 24, one-digit
  // months, a missing zone and anything after it.
  for (const Case c : std::vector<Case>{
           {"2024-01-31T23:59:59Z", base},
           {"2024-01-31T23:59:59.5Z", base + 0.5},
           {"2024-01-31T23:59:59.123456+02:00", base - 7200 + 0.123456},
           {"2024-01-31T23:59:59-05:30", base + 5.5 * 3600},
           {"2024-01-31T23:59:59.Z", base},
           {"2024-01-31T23:59:59.0000000000000000000001Z", base},
           {"2024-03-01T10:00:00.250Z", 1709287200.25},
           {"1969-12-31T23:59:59.75Z", -0.25},
           {"2024-02-29T00:00:00Z", 1709164800},
           {"2024-01-31", std::nullopt},
           {"2023-02-29T00:00:00Z", std::nullopt},
           {"2024-01-31T24:00:00Z", std::nullopt},
           {"2024-01-31 23:59:59Z", std::nullopt},
           {"2024-01-31T23:59:59", std::nullopt},
           {"2024-01-31T23:59:59.5", std::nullopt},
           {"2024-01-31T23:59:59Zjunk", std::nullopt},
           {"2024-1-31T23:59:59Z", std::nullopt},
           {"", std::nullopt},
       }) {
    const auto parsed = BackupRestorer::parseDate(c.text);
    // Stops at the first row where one side has a date and the other has none, as there would be
    // nothing to compare.
    ASSERT_EQ(parsed.has_value(), c.unixSeconds.has_value()) << c.text;
    if (parsed) {
      // Fractions such as .123456 have no exact binary form, so the comparison allows a
      // microsecond.
      EXPECT_NEAR(parsed->timeIntervalSince1970(), *c.unixSeconds, 1e-6) << c.text;
    }
  }
}

TEST(BackupGroupKeysTest, NamesGiveGroupAndEpoch) {
  using Keys = BackupRestorer::GroupKeys;
  // The part after the last @ is an epoch only if all of it is one signed integer that fits.
  // Otherwise the whole name, @ included, is the group and the epoch is 1. "h@+4" therefore gives
  // epoch 4 for h, while "i@+-4", "k@ 5" and the number of twenty digits stay whole.
  EXPECT_EQ(BackupRestorer::groupKeys({{"a@b@3", "k1"}, {"g2@", "k2"}, {"g2@x", "k3"}, {"g@-2", "k4"},
                                       {"h@+4", "k5"}, {"i@+-4", "k6"}, {"j@99999999999999999999", "k7"},
                                       {"k@ 5", "k8"}}),
            (Keys{{"a@b", {{3, "k1"}}},
                  {"g2@", {{1, "k2"}}},
                  {"g2@x", {{1, "k3"}}},
                  {"g", {{-2, "k4"}}},
                  {"h", {{4, "k5"}}},
                  {"i@+-4", {{1, "k6"}}},
                  {"j@99999999999999999999", {{1, "k7"}}},
                  {"k@ 5", {{1, "k8"}}}}));
  // g1 and g1@1 name one slot; one of the two keys is kept.
  const auto same = BackupRestorer::groupKeys({{"g1", "x"}, {"g1@1", "y"}});
  ASSERT_EQ(same.size(), 1u);
  // Both names lead to epoch 1 of g1, so one entry is left, and the check below accepts either
  // key.
  ASSERT_EQ(same.at("g1").size(), 1u);
  EXPECT_TRUE(same.at("g1").at(1) == "x" || same.at("g1").at(1) == "y");
  EXPECT_TRUE(BackupRestorer::groupKeys({}).empty());
}

}  // namespace
}  // namespace plimo
