#pragma once

// The device's persistent cache of chat threads and messages: one SQLite file
// per store with two tables. Each row's content is the model value sealed with
// AES-256-GCM under the archive key; only what finds and orders rows (ids,
// thread membership, times, client message ids) is kept in the clear.
//
// One lock per store is held for every operation and for every whole
// transaction, so the main thread and a background restore can share a store:
// a transaction's rollback never takes another caller's write with it.
//
// The folder and every file of the store (the database, its write-ahead log
// and shared-memory index) are owner-only, like the secrets: they hold who
// talks to whom and when, and every row's sealed content.
//
// A damaged file is never written to again: the open checks the file first
// (or leaves the check to checkStructure(), run later on a connection of its
// own, when its owner writes nothing before that passes), and once any
// operation meets damage the store refuses every further one and tells its
// owner, who closes it and sets the files aside (setAside).

#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/Json.h"
#include "PlimoStore/HelperThreads.h"
#include "PlimoStore/LogCheckpointer.h"
#include "PlimoStore/SQLite.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plimo {

class LocalStoreError : public std::exception {
 public:
  enum class Kind {
    folderFailure,  // the folder or its files cannot be made, moved or protected
    damaged,        // the store met a damaged file and takes no more work
  };
  LocalStoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Kind kind_;
  std::string text_;
};

// One piece of work the user gave the window that the server has not taken
// yet: a message to send, an edit, a deletion, a reaction or a read mark. Its
// content is the caller's; the store seals it like every row.
struct OutgoingEntry {
  std::string id;
  ThreadID threadID;
  Json content;
};

class LocalStore {
 public:
  static constexpr const char* kFileName = "plimo-mac.sqlite";

  enum class StructureCheck {
    atOpen,
    // Left to checkStructure() when the file's schema is up to date, so the
    // open writes nothing; a file that needs its schema brought up to date
    // is checked at the open all the same.
    later,
  };

  // Creates the folder when needed, opens `directory`/plimo-mac.sqlite, checks
  // the file's structure, reads (or on first use makes) the archive key and
  // brings the schema up to date. Throws the first error met: LocalStoreError,
  // SQLiteError (damaged() for a file that fails the check), KeychainError (an
  // archive key that exists but is unusable is logged and never replaced).
  explicit LocalStore(const std::filesystem::path& directory, StructureCheck check = StructureCheck::atOpen);
  // Whether the open left the structure check for later. Until the owner
  // says it passed, the close copies nothing into the file.
  bool structureUnchecked() const { return structureUnchecked_; }
  void structureChecked() { structureUnchecked_ = false; }
  // The open's structure check of the store in `directory`, on a connection of
  // its own (any thread may run it while the store is open). Throws as the
  // open would: SQLiteError with damaged() set for a file that is not sound.
  static void checkStructure(const std::filesystem::path& directory);
  // Empties the write-ahead log into the database, unless the file is damaged.
  ~LocalStore();
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  // Whether an error of a store operation or of the constructor says the file
  // is damaged, as opposed to a passing failure (a full disk, a lock).
  static bool isDamage(const std::exception& error);

  // Called once, on the thread of the operation that first met damage, while
  // the store is locked: it must not call the store. After it every
  // operation throws LocalStoreError(damaged).
  void onDamage(std::function<void()> handler);
  bool damaged() const { return damaged_; }

  // Moves the store's files in `directory` (database, log, index) into its
  // owner-only folder "damaged", named "plimo-mac-" + `stamp` (and a number
  // when that name is taken), keeping them for a support request. No store
  // may be open on them. Returns the database's new path, or nothing when
  // there was no file. Throws LocalStoreError(folderFailure).
  static std::optional<std::filesystem::path> setAside(const std::filesystem::path& directory,
                                                       const std::string& stamp);
  // Deletes what setAside() kept in `directory`, at sign-out, when nothing
  // of the account may stay behind. Errors are ignored.
  static void removeSetAside(const std::filesystem::path& directory);

  // Asks for the write-ahead log to be copied into the database and emptied,
  // on a thread of its own, after a large batch of writes. Returns at once.
  void compactLog();

  // Every thread, newest activity first (the first `limit` of them when it is
  // not negative). A row that does not open or decode is skipped and logged;
  // the rest loads.
  std::vector<ChatThread> listThreads(std::int64_t limit = -1);
  // All or none, in one transaction; an existing id is replaced.
  void upsertThreads(const std::vector<ChatThread>& threads);

  // A message with an existing id replaces that row, thread and time included.
  void insertMessage(const ChatMessage& message);
  // All or none, in one transaction.
  void insertMessages(const std::vector<ChatMessage>& messages);

  bool hasMessage(const MessageID& id);
  // Absent when there is no such row; a row that does not open throws.
  std::optional<ChatMessage> message(const MessageID& id);
  // A message stored without a client message id has the empty text.
  std::optional<ChatMessage> message(const ThreadID& threadID, const std::string& clientMessageID);

  // Where a message stands in its thread's history: its time as the time
  // column holds it and, for messages of one millisecond (a bulk import
  // writes many), its id. Pages follow this order, so paging back from the
  // oldest message shown never skips one that shares its millisecond.
  struct MessageKey {
    std::int64_t sentAtMs = 0;
    std::string id;
    static MessageKey of(const ChatMessage& message) { return {milliseconds(message.sentAt), message.id.rawValue()}; }
    friend auto operator<=>(const MessageKey&, const MessageKey&) = default;
  };
  // The newest `limit` messages of the thread (strictly before `before` when
  // given), returned oldest first; a negative limit means no limit. Rows that
  // do not open are skipped and logged.
  std::vector<ChatMessage> listMessages(const ThreadID& threadID, std::int64_t limit,
                                        const std::optional<MessageKey>& before = std::nullopt);
  // The newest message of every thread that has a row, in no set order: what
  // the chat list shows of a chat whose history is not read. Rows that do not
  // open are skipped and logged.
  std::vector<ChatMessage> newestMessages();
  // How many message rows the store has read and opened since it was opened.
  std::uint64_t messagesRead() const { return messagesRead_; }

  void deleteMessage(const MessageID& id);
  // The thread's messages and its row go together, in one transaction.
  void deleteThread(const ThreadID& id);
  // Empties the tables; the schema and the archive key stay.
  void wipe();

  // The outbox: work accepted in the window and not yet taken by the server,
  // so that it goes out after a crash or an outage, in the order it was
  // given. A new id goes last; an id already held keeps its place and takes
  // the new content. `shown`, when given, is written in the same transaction
  // (the message row the window shows for it).
  void putOutgoing(const OutgoingEntry& entry, const std::optional<ChatMessage>& shown = std::nullopt);
  // Every entry, in the order given. An entry that does not open is logged and
  // left out.
  std::vector<OutgoingEntry> listOutgoing();
  // Ends an entry: removes it, deletes the row `removedRow` and writes
  // `writtenRow` (each when given), all in one transaction, so a confirmed
  // copy never stands beside the message it replaces.
  void finishOutgoing(const std::string& id, const std::optional<MessageID>& removedRow = std::nullopt,
                      const std::optional<ChatMessage>& writtenRow = std::nullopt);

  // Milliseconds since 1970 as the time columns hold them: truncated toward
  // zero (dates before 1970 give negative values).
  static std::int64_t milliseconds(Date date);

 private:
  // Nonce: 12 bytes from the secure random source, never used twice.
  template <class T>
  Bytes seal(const T& value, const Bytes& nonce);
  template <class T>
  // `text` is the caller's buffer for the JSON text, kept across rows so a
  // batch does not allocate it again for each.
  static Bytes sealWith(crypto::AesGcmKey& key, const T& value, const Bytes& nonce, std::string& text);
  // Calls work(key, begin, end) for shares of [0, count) that together cover
  // it: one share on this thread with the store's own key and, for at least
  // `parallelFrom` items, the others on up to kRowWorkers - 1 threads with a
  // key context each. The first error is passed on once every share ended.
  template <class Work>
  void inShares(std::size_t count, std::size_t parallelFrom, const Work& work);
  template <class T>
  T open(std::span<const std::uint8_t> payload);
  template <class T>
  static T openWith(crypto::AesGcmKey& key, std::span<const std::uint8_t> payload);
  // A row as read, to be opened once the statement is done.
  struct SealedRow {
    std::string id;
    Bytes payload;
  };
  // The values of the rows in their order; rows that do not open or decode
  // are logged by id and left out, as collectRow does.
  template <class T>
  std::vector<T> openRows(const std::vector<SealedRow>& rows);
  template <class T>
  void collectRow(SQLiteDatabase::Statement& row, std::vector<T>& out);
  template <class F>
  void transaction(F&& body);
  // Runs one operation's work on the locked store: refused once the store is
  // damaged; damage met by the work marks the store and is passed on.
  template <class F>
  decltype(auto) guarded(F&& work);
  void noteDamage(const SQLiteError& error);
  void insertMessageLocked(const ChatMessage& message, const Bytes& payload);
  // Whether migrate() would find nothing to make.
  bool schemaUpToDate();
  void migrate();

  // Pages of write-ahead log (4 KB each) at which the checkpointer is asked
  // to copy it back, and at which the writer copies it itself.
  static constexpr int kLogPagesToCopy = 8192;
  static constexpr int kLogPagesLimit = 16384;
  // Once copied back, the log file is cut to this size when it restarts.
  static constexpr std::int64_t kLogBytesKept = 8 * 1024 * 1024;

  // Lists at least this long are opened on up to kRowWorkers threads.
  static constexpr std::size_t kParallelRowsFrom = 2000;
  // Sealing a row costs more than opening one: batches this long are
  // sealed on up to kRowWorkers - 1 helper threads, kSealChunk rows at a time.
  static constexpr std::size_t kParallelSealFrom = 256;
  static constexpr std::size_t kSealChunk = 64;
  static constexpr std::size_t kRowWorkers = 4;

  SQLiteDatabase db_;
  // The raw archive key, for the key contexts of the threads that open long lists.
  const Bytes archiveKeyBytes_;
  // The archive key, prepared once for every row; used only under mutex_.
  crypto::AesGcmKey archiveKey_;
  // The JSON text of the row being sealed. It stays between rows so that a
  // batch writes all of them into one buffer instead of growing a new one
  // per row; used only under mutex_.
  std::string sealText_;
  // What each sealing helper keeps from batch to batch: its key context and
  // its JSON text buffer. Helper h alone uses sealHelperState_[h], and only
  // while the caller holds mutex_.
  struct SealHelperState {
    std::unique_ptr<crypto::AesGcmKey> key;
    std::string text;
  };
  std::vector<SealHelperState> sealHelperState_;
  // The threads that seal long batches beside the writing thread; declared
  // after what their work uses, so that they end first.
  HelperThreads sealHelpers_;
  std::mutex mutex_;
  std::atomic<bool> damaged_{false};
  std::atomic<std::uint64_t> messagesRead_{0};
  std::function<void()> onDamage_;
  bool structureUnchecked_ = false;
  // Declared after db_: stops (and closes its own connection) first.
  LogCheckpointer checkpointer_;
};

}  // namespace plimo
