#include "PlimoStore/LocalStore.h"

#include "PlimoCrypto/Primitives.h"
#include "PlimoStore/ChunkedWork.h"
#include "PlimoStore/Keychain.h"
#include "PlimoStore/StoreLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace plimo {

namespace fs = std::filesystem;
using Statement = SQLiteDatabase::Statement;

namespace {

constexpr mode_t kStoreFolderMode = 0700;
constexpr mode_t kStoreFileMode = 0600;
// The database and the two files SQLite keeps beside it in write-ahead mode.
constexpr std::array<const char*, 3> kFileSuffixes{"", "-wal", "-shm"};
constexpr const char* kAsideFolder = "damaged";

[[noreturn]] void folderFailure(const std::string& what, const fs::path& path, int error) {
  throw LocalStoreError(LocalStoreError::Kind::folderFailure, what + " " + path.string() + ": " + std::strerror(error));
}

void makeOwnerOnlyFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    throw LocalStoreError(LocalStoreError::Kind::folderFailure,
                          "cannot create folder " + folder.string() + ": " + error.message());
  // Also a folder made by an earlier version with the umask's permissions.
  if (::chmod(folder.c_str(), kStoreFolderMode) != 0) folderFailure("cannot protect folder", folder, errno);
}

// Makes the database file owner-only before SQLite first opens it: SQLite
// creates the log and index files with the database file's permissions, so
// all three are private from their first byte. Files of an earlier version
// are made private too.
void makeOwnerOnlyFiles(const fs::path& database) {
  const int fd = ::open(database.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kStoreFileMode);
  if (fd >= 0) {
    // The umask may have taken bits away; exactly 0600.
    const int rc = ::fchmod(fd, kStoreFileMode);
    const int error = errno;
    ::close(fd);
    if (rc != 0) folderFailure("cannot protect", database, error);
  } else if (errno != EEXIST) {
    folderFailure("cannot create", database, errno);
  }
  for (const char* suffix : kFileSuffixes) {
    const fs::path file = database.string() + suffix;
    if (::chmod(file.c_str(), kStoreFileMode) != 0 && errno != ENOENT) folderFailure("cannot protect", file, errno);
  }
}

std::string openDatabasePath(const fs::path& directory) {
  makeOwnerOnlyFolder(directory);
  const fs::path database = directory / LocalStore::kFileName;
  makeOwnerOnlyFiles(database);
  return database.string();
}

Bytes loadArchiveKey() {
  try {
    return Keychain::archiveKey();
  } catch (const KeychainError& e) {
    storeLog("local store: not opened: " + e.text());
    throw;
  }
}

// A number JSON cannot carry would be written as null and the row would never
// decode again; such a value fails to seal instead.
void requireFiniteNumbers(const Json& value) {
  if (value.is_number_float()) {
    if (!std::isfinite(value.get<double>()))
      throw JsonError(JsonError::Kind::dataCorrupted, "cannot encode a non-finite number");
  } else if (value.is_structured()) {
    for (const auto& element : value) requireFiniteNumbers(element);
  }
}

// Row nonces for a whole batch, drawn from the secure random source in one
// call: a call per row costs more than sealing the row itself.
class NonceBatch {
 public:
  explicit NonceBatch(std::size_t count) : pool_(crypto::randomBytes(count * crypto::kGcmNonceSize)) {}
  Bytes next() { return at(next_++); }
  // The i-th nonce of the batch, for rows sealed out of order.
  Bytes at(std::size_t i) const {
    const auto begin = pool_.begin() + static_cast<std::ptrdiff_t>(i * crypto::kGcmNonceSize);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(crypto::kGcmNonceSize));
  }

 private:
  Bytes pool_;
  std::size_t next_ = 0;
};

// Outbox content, sealed as rows are.
struct SealedContent {
  Json value;
  Json toJson() const { return value; }
  static SealedContent fromJson(const Json& json) { return {json}; }
};

template <class T>
const char* valueName();
template <>
const char* valueName<ChatThread>() { return "thread"; }
template <>
const char* valueName<ChatMessage>() { return "message"; }

}  // namespace

LocalStore::LocalStore(const fs::path& directory, StructureCheck check)
    : db_(openDatabasePath(directory)),
      archiveKeyBytes_(loadArchiveKey()),
      archiveKey_(archiveKeyBytes_),
      sealHelperState_(std::min<std::size_t>(kRowWorkers, std::max(2u, std::thread::hardware_concurrency())) - 1),
      sealHelpers_(sealHelperState_.size()),
      checkpointer_((directory / kFileName).string()) {
  try {
    // A damaged file is found before anything is written to it; a file with
    // nothing to bring up to date is written to only after the later check.
    structureUnchecked_ = check == StructureCheck::later && schemaUpToDate();
    if (!structureUnchecked_) db_.checkStructure();
    // A batch of messages for many threads changes a leaf of each index per
    // thread: with SQLite's default 2 MB cache those pages spilled and were
    // read back within the transaction. 4 MB keeps most of them; a larger
    // cache wrote such a batch little faster, and stayed full for the rest
    // of the run with the pages that listing a large store's chats passed
    // over.
    db_.exec("PRAGMA cache_size=-4096;");
    // A statement inside a transaction keeps the pages it changes in a
    // statement journal, to undo itself alone should it fail. A batch's
    // statements write many rows across the indexes, so that journal
    // outgrew SQLite's in-memory share and went to a temporary file: two
    // thirds of a batch's file writes. It is never read after a crash (the
    // write-ahead log alone makes the file whole), so memory is enough.
    // Sorts too large for the cache stay in memory as well; the largest,
    // the thread list, is a few megabytes.
    db_.exec("PRAGMA temp_store=MEMORY;");
    // A log that has been copied back is cut to this size when it restarts,
    // rather than keeping the size of its largest burst.
    db_.exec("PRAGMA journal_size_limit=" + std::to_string(kLogBytesKept) + ";");
    // The log is copied back on the checkpointer's thread once it holds
    // kLogPagesToCopy pages, so a commit never waits for that copy and its
    // disk sync. Should the checkpointer fall behind, the writer copies the
    // log itself at kLogPagesLimit, which bounds the log as before.
    db_.onLogCommit([this](int pages) {
      if (damaged_) return;
      if (pages >= kLogPagesToCopy) checkpointer_.request();
      if (pages >= kLogPagesLimit) {
        try {
          db_.checkpoint(SQLiteDatabase::Checkpoint::passive);
        } catch (const SQLiteError&) {
          // The next commit tries again.
        }
      }
    });
    if (!structureUnchecked_) migrate();
  } catch (const SQLiteError& e) {
    // Closing must not write a last checkpoint into a damaged file.
    if (e.damaged()) db_.keepLogOnClose();
    throw;
  }
}

void LocalStore::checkStructure(const fs::path& directory) {
  SQLiteDatabase db((directory / kFileName).string());
  // Should the store close first, this connection's close must not copy the
  // log into the file either.
  db.keepLogOnClose();
  db.checkStructure();
}

LocalStore::~LocalStore() {
  checkpointer_.halt();
  // Nor is the log copied into a file whose check is still to come.
  if (structureUnchecked_) db_.keepLogOnClose();
  if (damaged_ || structureUnchecked_) return;
  // A clean close leaves the database whole and the log empty, so the next
  // start reads no log and nothing of the session waits in a side file.
  std::lock_guard lock(mutex_);
  try {
    db_.checkpoint(SQLiteDatabase::Checkpoint::truncate);
  } catch (const SQLiteError& e) {
    storeLog(std::string("local store: last checkpoint failed: ") + e.what());
  }
}

bool LocalStore::isDamage(const std::exception& error) {
  if (const auto* sqlite = dynamic_cast<const SQLiteError*>(&error)) return sqlite->damaged();
  if (const auto* store = dynamic_cast<const LocalStoreError*>(&error))
    return store->kind() == LocalStoreError::Kind::damaged;
  return false;
}

void LocalStore::onDamage(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onDamage_ = std::move(handler);
}

void LocalStore::noteDamage(const SQLiteError& error) {
  if (damaged_.exchange(true)) return;
  db_.keepLogOnClose();
  checkpointer_.halt();
  storeLog(std::string("local store: damaged: ") + error.what());
  if (onDamage_) onDamage_();
}

template <class F>
decltype(auto) LocalStore::guarded(F&& work) {
  if (damaged_) throw LocalStoreError(LocalStoreError::Kind::damaged, "local store: the file is damaged");
  try {
    return work();
  } catch (const SQLiteError& e) {
    if (e.damaged()) noteDamage(e);
    throw;
  }
}

void LocalStore::removeSetAside(const fs::path& directory) {
  std::error_code ignored;
  fs::remove_all(directory / kAsideFolder, ignored);
}

void LocalStore::compactLog() {
  if (!damaged_) checkpointer_.request(true);
}

std::optional<fs::path> LocalStore::setAside(const fs::path& directory, const std::string& stamp) {
  const fs::path database = directory / kFileName;
  const auto source = [&](const char* suffix) { return fs::path(database.string() + suffix); };
  std::error_code error;
  bool any = false;
  for (const char* suffix : kFileSuffixes) any = any || fs::exists(source(suffix), error);
  if (!any) return std::nullopt;

  const fs::path aside = directory / kAsideFolder;
  makeOwnerOnlyFolder(aside);
  // A name none of the three files has yet: an earlier damaged store keeps its own.
  std::string base;
  for (int n = 1;; ++n) {
    base = "plimo-mac-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".sqlite";
    bool taken = false;
    for (const char* suffix : kFileSuffixes) taken = taken || fs::exists(aside / (base + suffix), error);
    if (!taken) break;
  }
  // The log and index go first: a log left behind beside a new database
  // would be read as that database's newest pages.
  for (const char* suffix : {"-wal", "-shm", ""}) {
    const fs::path from = source(suffix);
    if (!fs::exists(from, error)) continue;
    const fs::path to = aside / (base + suffix);
    if (::rename(from.c_str(), to.c_str()) != 0) folderFailure("cannot move aside", from, errno);
    if (::chmod(to.c_str(), kStoreFileMode) != 0) folderFailure("cannot protect", to, errno);
  }
  return aside / base;
}

bool LocalStore::schemaUpToDate() {
  // What migrate() makes: three tables, two indexes and the client id column,
  // and no more the index of the client ids' tails it replaced.
  std::int64_t made = 0;
  db_.run(
      "SELECT (SELECT count(*) FROM sqlite_master WHERE"
      " (type = 'table' AND name IN ('threads', 'messages', 'outbox')) OR"
      " (type = 'index' AND name IN ('idx_messages_thread', 'idx_messages_cid')))"
      " + (SELECT count(*) FROM pragma_table_info('messages') WHERE name = 'cid')"
      " - (SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_messages_cid_tail');",
      {}, [&](Statement& row) { made = row.int64(0); });
  return made == 6;
}

void LocalStore::migrate() {
  db_.exec(
      "CREATE TABLE IF NOT EXISTS threads("
      "id TEXT PRIMARY KEY, last_activity_ms INTEGER NOT NULL, payload BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS messages("
      "id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, sent_at_ms INTEGER NOT NULL, payload BLOB NOT NULL);"
      "CREATE INDEX IF NOT EXISTS idx_messages_thread ON messages(thread_id, sent_at_ms);");
  try {
    // Fails on every open after the first: the column is already there.
    db_.exec("ALTER TABLE messages ADD COLUMN cid TEXT;");
  } catch (const SQLiteError&) {
  }
  // Client ids are found by their thread and the whole id. Files that an
  // earlier version gave an index of the ids' last characters instead get
  // this one once, and lose that one.
  db_.exec("CREATE INDEX IF NOT EXISTS idx_messages_cid ON messages(thread_id, cid);");
  db_.exec("DROP INDEX IF EXISTS idx_messages_cid_tail;");
  // Added later; a file without it gains it, and older versions ignore it.
  db_.exec(
      "CREATE TABLE IF NOT EXISTS outbox("
      "id TEXT PRIMARY KEY, seq INTEGER NOT NULL, thread_id TEXT NOT NULL, payload BLOB NOT NULL);");
}

std::int64_t LocalStore::milliseconds(Date date) {
  const double ms = std::trunc(date.timeIntervalSince1970() * 1000.0);
  if (std::isnan(ms)) return 0;
  // Beyond ±2^63 the conversion would be undefined; clamp instead.
  constexpr double kLimit = 9223372036854775807.0;
  if (ms >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

template <class T>
Bytes LocalStore::seal(const T& value, const Bytes& nonce) {
  return sealWith(archiveKey_, value, nonce, sealText_);
}

template <class T>
Bytes LocalStore::sealWith(crypto::AesGcmKey& key, const T& value, const Bytes& nonce, std::string& text) {
  const Json json = value.toJson();
  requireFiniteNumbers(json);
  json::dumpInto(json, text);
  return key.sealCombined({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, nonce);
}

template <class T>
T LocalStore::open(std::span<const std::uint8_t> payload) {
  return openWith<T>(archiveKey_, payload);
}

template <class T>
T LocalStore::openWith(crypto::AesGcmKey& key, std::span<const std::uint8_t> payload) {
  // Shorter than nonce and tag (an empty or NULL column included) is refused
  // before decryption as a wrong parameter size.
  const Bytes plain = key.openCombined(payload);
  return T::fromJson(json::parse(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
}

template <class F>
void LocalStore::transaction(F&& body) {
  db_.exec("BEGIN;");
  try {
    body();
    db_.exec("COMMIT;");
  } catch (...) {
    try {
      db_.exec("ROLLBACK;");
    } catch (const SQLiteError&) {
    }
    throw;
  }
}

// Reads (id, payload) rows into values; a row that does not open or decode is
// logged by id and left out, so one bad row never empties the whole list.
// Decoder messages may quote decrypted text, so only the kind of failure is
// logged.
template <class T>
void LocalStore::collectRow(Statement& s, std::vector<T>& out) {
  // The id is read only for the log: most rows open.
  const auto skipped = [&](const std::string& why) {
    storeLog(std::string("local store: skipped ") + valueName<T>() + " " + s.string(0).value_or("") + ": " + why);
  };
  try {
    out.push_back(open<T>(s.blob(1)));
  } catch (const crypto::PrimitiveError& e) {
    skipped(e.what());
  } catch (const JsonError&) {
    skipped("does not decode");
  }
}

// Rows do not depend on each other, and for long lists and batches their
// cryptography and JSON are nearly all the cost: such work is shared among
// threads, each with a key context of its own. This thread takes the first
// share with the store's own key.
template <class Work>
void LocalStore::inShares(std::size_t count, std::size_t parallelFrom, const Work& work) {
  const std::size_t helpers =
      count < parallelFrom ? 0 : std::min<std::size_t>(kRowWorkers, std::max(2u, std::thread::hardware_concurrency())) - 1;
  const std::size_t share = (count + helpers) / (helpers + 1);
  std::vector<std::exception_ptr> errors(helpers);
  std::vector<std::thread> workers;
  for (std::size_t h = 0; h < helpers; ++h) {
    const std::size_t begin = std::min(count, share * (h + 1));
    const std::size_t end = std::min(count, begin + share);
    workers.emplace_back([&, h, begin, end] {
      try {
        crypto::AesGcmKey key(archiveKeyBytes_);
        work(key, begin, end);
      } catch (...) {
        errors[h] = std::current_exception();
      }
    });
  }
  std::exception_ptr own;
  try {
    work(archiveKey_, 0, std::min(count, share));
  } catch (...) {
    own = std::current_exception();
  }
  for (auto& worker : workers) worker.join();
  if (own) std::rethrow_exception(own);
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

template <class T>
std::vector<T> LocalStore::openRows(const std::vector<SealedRow>& rows) {
  const std::size_t count = rows.size();
  std::vector<std::optional<T>> opened(count);
  std::vector<std::string> failures(count);
  inShares(count, kParallelRowsFrom, [&](crypto::AesGcmKey& key, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      try {
        opened[i] = openWith<T>(key, rows[i].payload);
      } catch (const crypto::PrimitiveError& e) {
        failures[i] = e.what();
      } catch (const JsonError&) {
        failures[i] = "does not decode";
      }
    }
  });

  std::vector<T> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (opened[i]) {
      values.push_back(std::move(*opened[i]));
    } else {
      storeLog(std::string("local store: skipped ") + valueName<T>() + " " + rows[i].id + ": " + failures[i]);
    }
  }
  return values;
}

std::vector<ChatThread> LocalStore::listThreads(std::int64_t limit) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    std::vector<SealedRow> rows;
    db_.run("SELECT id, payload FROM threads ORDER BY last_activity_ms DESC LIMIT ?;",
            [&](Statement& s) { s.bind(1, limit); },
            [&](Statement& s) {
              const auto payload = s.blob(1);
              rows.push_back({s.string(0).value_or(""), Bytes(payload.begin(), payload.end())});
            });
    return openRows<ChatThread>(rows);
  });
}

void LocalStore::upsertThreads(const std::vector<ChatThread>& threads) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    transaction([&] {
      auto insert = db_.prepare("INSERT OR REPLACE INTO threads(id, last_activity_ms, payload) VALUES(?, ?, ?);");
      NonceBatch nonces(threads.size());
      for (const ChatThread& thread : threads) {
        const Bytes payload = seal(thread, nonces.next());
        insert.run([&](Statement& s) {
          s.bind(1, thread.id.rawValue());
          s.bind(2, milliseconds(thread.lastActivity));
          s.bind(3, payload);
        });
      }
    });
  });
}

namespace {

// A batch writes this many message rows to a statement: the work every
// statement costs on its own (starting, opening the table and its indexes,
// ending) was as much again as writing its one row.
constexpr std::size_t kRowsPerStatement = 16;
constexpr int kMessageColumns = 5;

// "INSERT OR REPLACE INTO messages(...) VALUES(?, ...)" with `rows` rows of
// values. Within a statement rows are written in order, so an id given twice
// keeps its later row, as with one statement per row.
std::string insertMessagesSql(std::size_t rows) {
  std::string sql = "INSERT OR REPLACE INTO messages(id, thread_id, sent_at_ms, payload, cid) VALUES";
  for (std::size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)";
  return sql + ";";
}

// Binds the values of the row-th row of such a statement. Nothing is copied:
// the message and its payload stay in place until the statement has run.
void bindMessage(Statement& s, std::size_t row, const ChatMessage& message, const Bytes& payload) {
  static const std::string noClientID;
  const int first = static_cast<int>(row) * kMessageColumns;
  s.bindUncopied(first + 1, message.id.rawValue());
  s.bindUncopied(first + 2, message.threadID.rawValue());
  s.bind(first + 3, LocalStore::milliseconds(message.sentAt));
  s.bindUncopied(first + 4, payload);
  s.bindUncopied(first + 5, message.clientMessageID ? *message.clientMessageID : noClientID);
}

// The positions of a batch's messages in the order they are written: by
// thread, then time, so that each index leaf a batch changes is changed by
// consecutive rows. A batch spread over many chats otherwise went back and
// forth over leaves that had already left the page cache, reading them again
// and writing them to the log more than once. Of messages sharing an id only
// the last is written, as writing all of them in turn would leave it (ids
// are compared as the column keeps them: up to a first zero byte).
std::vector<std::size_t> writeOrder(const std::vector<ChatMessage>& messages) {
  const auto storedId = [&](std::size_t i) {
    const std::string_view id = messages[i].id.rawValue();
    return id.substr(0, id.find('\0'));
  };
  std::unordered_map<std::string_view, std::size_t> lastOfId;
  lastOfId.reserve(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) lastOfId[storedId(i)] = i;
  std::vector<std::size_t> order;
  order.reserve(lastOfId.size());
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (lastOfId[storedId(i)] == i) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const ChatMessage& x = messages[a];
    const ChatMessage& y = messages[b];
    if (const int c = x.threadID.rawValue().compare(y.threadID.rawValue()); c != 0) return c < 0;
    return LocalStore::milliseconds(x.sentAt) < LocalStore::milliseconds(y.sentAt);
  });
  return order;
}

}  // namespace

void LocalStore::insertMessageLocked(const ChatMessage& message, const Bytes& payload) {
  // Prepared once for the store's lifetime: compiling it costs more than the insert.
  static const std::string sql = insertMessagesSql(1);
  db_.runCached(sql, [&](Statement& s) { bindMessage(s, 0, message, payload); });
}

void LocalStore::insertMessage(const ChatMessage& message) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    insertMessageLocked(message, seal(message, crypto::randomBytes(crypto::kGcmNonceSize)));
  });
}

void LocalStore::insertMessages(const std::vector<ChatMessage>& messages) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    const std::vector<std::size_t> order = writeOrder(messages);
    const NonceBatch nonces(messages.size());
    // Payloads in write order.
    std::vector<Bytes> payloads(order.size());
    const auto sealer = [&](crypto::AesGcmKey& key, std::string& text) {
      return [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
          payloads[k] = sealWith(key, messages[order[k]], nonces.at(order[k]), text);
      };
    };
    // A long batch is sealed on helper threads while this one writes the
    // rows already sealed: the two took about as long as each other, one
    // after the other. A row that cannot be sealed rolls the transaction
    // back, so the batch is still written whole or not at all.
    ChunkedWork sealing(
        order.size(), kSealChunk, sealHelpers_, order.size() < kParallelSealFrom ? 0 : sealHelpers_.size(),
        [&](std::size_t helper) -> ChunkedWork::Work {
          SealHelperState& own = sealHelperState_[helper];
          if (!own.key) own.key = std::make_unique<crypto::AesGcmKey>(archiveKeyBytes_);
          return [&own, &sealer](std::size_t begin, std::size_t end) { sealer(*own.key, own.text)(begin, end); };
        },
        sealer(archiveKey_, sealText_));
    transaction([&] {
      static const std::string groupSql = insertMessagesSql(kRowsPerStatement);
      std::size_t next = 0;
      for (; next + kRowsPerStatement <= order.size(); next += kRowsPerStatement) {
        sealing.waitUntil(next + kRowsPerStatement);
        db_.runCached(groupSql, [&](Statement& s) {
          for (std::size_t k = 0; k < kRowsPerStatement; ++k)
            bindMessage(s, k, messages[order[next + k]], payloads[next + k]);
        });
      }
      sealing.waitUntil(order.size());
      for (; next < order.size(); ++next) insertMessageLocked(messages[order[next]], payloads[next]);
    });
  });
}

bool LocalStore::hasMessage(const MessageID& id) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    bool found = false;
    db_.runCached("SELECT 1 FROM messages WHERE id = ? LIMIT 1;", [&](Statement& s) { s.bind(1, id.rawValue()); },
            [&](Statement&) { found = true; });
    return found;
  });
}

std::optional<ChatMessage> LocalStore::message(const MessageID& id) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    std::optional<ChatMessage> found;
    db_.runCached("SELECT payload FROM messages WHERE id = ? LIMIT 1;", [&](Statement& s) { s.bind(1, id.rawValue()); },
            [&](Statement& s) {
              found = open<ChatMessage>(s.blob(0));
              ++messagesRead_;
            });
    return found;
  });
}

std::optional<ChatMessage> LocalStore::message(const ThreadID& threadID, const std::string& clientMessageID) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    std::optional<ChatMessage> found;
    db_.runCached("SELECT payload FROM messages WHERE thread_id = ?1 AND cid = ?2 LIMIT 1;",
            [&](Statement& s) {
              s.bind(1, threadID.rawValue());
              s.bind(2, clientMessageID);
            },
            [&](Statement& s) {
              found = open<ChatMessage>(s.blob(0));
              ++messagesRead_;
            });
    return found;
  });
}

std::vector<ChatMessage> LocalStore::listMessages(const ThreadID& threadID, std::int64_t limit,
                                                  const std::optional<MessageKey>& before) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    std::vector<ChatMessage> messages;
    const auto collect = [&](Statement& s) { collectRow(s, messages); };
    // The time index finds the rows; only messages of one millisecond are
    // put in order by id.
    if (before) {
      db_.runCached("SELECT id, payload FROM messages WHERE thread_id = ?1 AND sent_at_ms <= ?2 "
                    "AND (sent_at_ms < ?2 OR id < ?3) ORDER BY sent_at_ms DESC, id DESC LIMIT ?4;",
              [&](Statement& s) {
                s.bind(1, threadID.rawValue());
                s.bind(2, before->sentAtMs);
                s.bind(3, before->id);
                s.bind(4, limit);
              },
              collect);
    } else {
      db_.runCached("SELECT id, payload FROM messages WHERE thread_id = ? ORDER BY sent_at_ms DESC, id DESC LIMIT ?;",
              [&](Statement& s) {
                s.bind(1, threadID.rawValue());
                s.bind(2, limit);
              },
              collect);
    }
    std::reverse(messages.begin(), messages.end());
    messagesRead_ += messages.size();
    return messages;
  });
}

std::vector<ChatMessage> LocalStore::newestMessages() {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    std::vector<SealedRow> rows;
    // One step down each thread's (thread_id, sent_at_ms) index; messages of
    // one millisecond go by id, as pages do.
    db_.run("SELECT m.id, m.payload FROM threads t JOIN messages m ON m.rowid = "
            "(SELECT rowid FROM messages WHERE thread_id = t.id ORDER BY sent_at_ms DESC, id DESC LIMIT 1);",
            {}, [&](Statement& s) {
              const auto payload = s.blob(1);
              rows.push_back({s.string(0).value_or(""), Bytes(payload.begin(), payload.end())});
            });
    std::vector<ChatMessage> messages = openRows<ChatMessage>(rows);
    messagesRead_ += messages.size();
    return messages;
  });
}

void LocalStore::deleteMessage(const MessageID& id) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    db_.runCached("DELETE FROM messages WHERE id = ?;", [&](Statement& s) { s.bind(1, id.rawValue()); });
  });
}

void LocalStore::deleteThread(const ThreadID& id) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    transaction([&] {
      db_.run("DELETE FROM messages WHERE thread_id = ?;", [&](Statement& s) { s.bind(1, id.rawValue()); });
      db_.run("DELETE FROM threads WHERE id = ?;", [&](Statement& s) { s.bind(1, id.rawValue()); });
    });
  });
}

void LocalStore::wipe() {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    db_.exec("DELETE FROM messages; DELETE FROM threads; DELETE FROM outbox;");
  });
}

// ---- the outbox ----------------------------------------------------------------------------

void LocalStore::putOutgoing(const OutgoingEntry& entry, const std::optional<ChatMessage>& shown) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    const Bytes payload = seal(SealedContent{entry.content}, crypto::randomBytes(crypto::kGcmNonceSize));
    transaction([&] {
      db_.runCached(
          "INSERT INTO outbox(id, seq, thread_id, payload) VALUES(?, (SELECT IFNULL(MAX(seq), 0) + 1 FROM outbox), ?, ?) "
          "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload;",
          [&](Statement& s) {
            s.bind(1, entry.id);
            s.bind(2, entry.threadID.rawValue());
            s.bind(3, payload);
          });
      if (shown) insertMessageLocked(*shown, seal(*shown, crypto::randomBytes(crypto::kGcmNonceSize)));
    });
  });
}

std::vector<OutgoingEntry> LocalStore::listOutgoing() {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    std::vector<OutgoingEntry> entries;
    db_.run("SELECT id, thread_id, payload FROM outbox ORDER BY seq;", {}, [&](Statement& s) {
      const std::string id = s.string(0).value_or("");
      try {
        entries.push_back({id, ThreadID(s.string(1).value_or("")), open<SealedContent>(s.blob(2)).value});
      } catch (const crypto::PrimitiveError& e) {
        storeLog("local store: skipped outgoing " + id + ": " + e.what());
      } catch (const JsonError&) {
        storeLog("local store: skipped outgoing " + id + ": does not decode");
      }
    });
    return entries;
  });
}

void LocalStore::finishOutgoing(const std::string& id, const std::optional<MessageID>& removedRow,
                                const std::optional<ChatMessage>& writtenRow) {
  std::lock_guard lock(mutex_);
  return guarded([&] {
    std::optional<Bytes> payload;
    if (writtenRow) payload = seal(*writtenRow, crypto::randomBytes(crypto::kGcmNonceSize));
    transaction([&] {
      db_.runCached("DELETE FROM outbox WHERE id = ?;", [&](Statement& s) { s.bind(1, id); });
      if (removedRow)
        db_.runCached("DELETE FROM messages WHERE id = ?;", [&](Statement& s) { s.bind(1, removedRow->rawValue()); });
      if (writtenRow) insertMessageLocked(*writtenRow, *payload);
    });
  });
}

}  // namespace plimo
