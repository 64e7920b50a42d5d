#include "PlimoStore/LocalStore.h"

#include "PlimoCrypto/Primitives.h"
#include "PlimoStore/Keychain.h"
#include "PlimoStore/StoreLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

namespace plimo {

namespace fs = std::filesystem;
using Statement = SQLiteDatabase::Statement;

namespace {

std::string openDatabasePath(const fs::path& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error)
    throw LocalStoreError(LocalStoreError::Kind::folderFailure,
                          "cannot create folder " + directory.string() + ": " + error.message());
  return (directory / LocalStore::kFileName).string();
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
  Bytes next() {
    const auto begin = pool_.begin() + static_cast<std::ptrdiff_t>(offset_);
    offset_ += crypto::kGcmNonceSize;
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(crypto::kGcmNonceSize));
  }

 private:
  Bytes pool_;
  std::size_t offset_ = 0;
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

LocalStore::LocalStore(const fs::path& directory)
    : db_(openDatabasePath(directory)),
      archiveKeyBytes_(loadArchiveKey()),
      archiveKey_(archiveKeyBytes_),
      checkpointer_((directory / kFileName).string()) {
  // A batch of messages for many threads changes a leaf of each index per
  // thread: with SQLite's default 2 MB cache those pages spilled and were
  // read back within the transaction. 16 MB holds the index pages of a large
  // store.
  db_.exec("PRAGMA cache_size=-16384;");
  // The log is copied back on the checkpointer's thread once it holds
  // kLogPagesToCopy pages, so a commit never waits for that copy and its disk
  // sync. Should the checkpointer fall behind, the writer copies the log
  // itself at kLogPagesLimit, which bounds the log as before.
  db_.onLogCommit([this](int pages) {
    if (pages >= kLogPagesToCopy) checkpointer_.request();
    if (pages >= kLogPagesLimit) db_.checkpointPassive();
  });
  migrate();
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
  db_.exec("CREATE INDEX IF NOT EXISTS idx_messages_cid ON messages(thread_id, cid);");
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
  const Json json = value.toJson();
  requireFiniteNumbers(json);
  const std::string text = json::dump(json);
  return archiveKey_.sealCombined({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, nonce);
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

template <class T>
std::vector<T> LocalStore::openRows(const std::vector<SealedRow>& rows) {
  const std::size_t count = rows.size();
  std::vector<std::optional<T>> opened(count);
  std::vector<std::string> failures(count);
  const auto openRange = [&](crypto::AesGcmKey& key, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      try {
        opened[i] = openWith<T>(key, rows[i].payload);
      } catch (const crypto::PrimitiveError& e) {
        failures[i] = e.what();
      } catch (const JsonError&) {
        failures[i] = "does not decode";
      }
    }
  };

  // Opening (decryption and JSON) is nearly all the cost of a long list, and
  // rows do not depend on each other: a long list is opened by several
  // threads, each with a key context of its own. This thread takes the first
  // share with the store's own key.
  const std::size_t helpers =
      count < kParallelRowsFrom ? 0 : std::min<std::size_t>(kRowOpeners, std::max(2u, std::thread::hardware_concurrency())) - 1;
  const std::size_t share = (count + helpers) / (helpers + 1);
  std::vector<std::exception_ptr> errors(helpers);
  std::vector<std::thread> workers;
  for (std::size_t h = 0; h < helpers; ++h) {
    const std::size_t begin = std::min(count, share * (h + 1));
    const std::size_t end = std::min(count, begin + share);
    workers.emplace_back([&, h, begin, end] {
      try {
        crypto::AesGcmKey key(archiveKeyBytes_);
        openRange(key, begin, end);
      } catch (...) {
        errors[h] = std::current_exception();
      }
    });
  }
  std::exception_ptr own;
  try {
    openRange(archiveKey_, 0, std::min(count, share));
  } catch (...) {
    own = std::current_exception();
  }
  for (auto& worker : workers) worker.join();
  if (own) std::rethrow_exception(own);
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }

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

std::vector<ChatThread> LocalStore::listThreads() {
  std::lock_guard lock(mutex_);
  std::vector<SealedRow> rows;
  db_.run("SELECT id, payload FROM threads ORDER BY last_activity_ms DESC;", {}, [&](Statement& s) {
    const auto payload = s.blob(1);
    rows.push_back({s.string(0).value_or(""), Bytes(payload.begin(), payload.end())});
  });
  return openRows<ChatThread>(rows);
}

void LocalStore::upsertThreads(const std::vector<ChatThread>& threads) {
  std::lock_guard lock(mutex_);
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
}

void LocalStore::insertMessageLocked(const ChatMessage& message, const Bytes& payload) {
  // Prepared once for the store's lifetime: compiling it costs more than the insert.
  db_.runCached("INSERT OR REPLACE INTO messages(id, thread_id, sent_at_ms, payload, cid) VALUES(?, ?, ?, ?, ?);",
                [&](Statement& s) {
                  s.bind(1, message.id.rawValue());
                  s.bind(2, message.threadID.rawValue());
                  s.bind(3, milliseconds(message.sentAt));
                  s.bind(4, payload);
                  s.bind(5, message.clientMessageID.value_or(""));
                });
}

void LocalStore::insertMessage(const ChatMessage& message) {
  std::lock_guard lock(mutex_);
  insertMessageLocked(message, seal(message, crypto::randomBytes(crypto::kGcmNonceSize)));
}

void LocalStore::insertMessages(const std::vector<ChatMessage>& messages) {
  std::lock_guard lock(mutex_);
  transaction([&] {
    NonceBatch nonces(messages.size());
    for (const ChatMessage& message : messages) insertMessageLocked(message, seal(message, nonces.next()));
  });
}

bool LocalStore::hasMessage(const MessageID& id) {
  std::lock_guard lock(mutex_);
  bool found = false;
  db_.runCached("SELECT 1 FROM messages WHERE id = ? LIMIT 1;", [&](Statement& s) { s.bind(1, id.rawValue()); },
          [&](Statement&) { found = true; });
  return found;
}

std::optional<ChatMessage> LocalStore::message(const MessageID& id) {
  std::lock_guard lock(mutex_);
  std::optional<ChatMessage> found;
  db_.runCached("SELECT payload FROM messages WHERE id = ? LIMIT 1;", [&](Statement& s) { s.bind(1, id.rawValue()); },
          [&](Statement& s) { found = open<ChatMessage>(s.blob(0)); });
  return found;
}

std::optional<ChatMessage> LocalStore::message(const ThreadID& threadID, const std::string& clientMessageID) {
  std::lock_guard lock(mutex_);
  std::optional<ChatMessage> found;
  db_.runCached("SELECT payload FROM messages WHERE thread_id = ? AND cid = ? LIMIT 1;",
          [&](Statement& s) {
            s.bind(1, threadID.rawValue());
            s.bind(2, clientMessageID);
          },
          [&](Statement& s) { found = open<ChatMessage>(s.blob(0)); });
  return found;
}

std::vector<ChatMessage> LocalStore::listMessages(const ThreadID& threadID, std::int64_t limit,
                                                  std::optional<std::int64_t> beforeSentAtMs) {
  std::lock_guard lock(mutex_);
  std::vector<ChatMessage> messages;
  const auto collect = [&](Statement& s) { collectRow(s, messages); };
  if (beforeSentAtMs) {
    db_.runCached("SELECT id, payload FROM messages WHERE thread_id = ? AND sent_at_ms < ? ORDER BY sent_at_ms DESC LIMIT ?;",
            [&](Statement& s) {
              s.bind(1, threadID.rawValue());
              s.bind(2, *beforeSentAtMs);
              s.bind(3, limit);
            },
            collect);
  } else {
    db_.runCached("SELECT id, payload FROM messages WHERE thread_id = ? ORDER BY sent_at_ms DESC LIMIT ?;",
            [&](Statement& s) {
              s.bind(1, threadID.rawValue());
              s.bind(2, limit);
            },
            collect);
  }
  std::reverse(messages.begin(), messages.end());
  return messages;
}

void LocalStore::deleteMessage(const MessageID& id) {
  std::lock_guard lock(mutex_);
  db_.runCached("DELETE FROM messages WHERE id = ?;", [&](Statement& s) { s.bind(1, id.rawValue()); });
}

void LocalStore::deleteThread(const ThreadID& id) {
  std::lock_guard lock(mutex_);
  transaction([&] {
    db_.run("DELETE FROM messages WHERE thread_id = ?;", [&](Statement& s) { s.bind(1, id.rawValue()); });
    db_.run("DELETE FROM threads WHERE id = ?;", [&](Statement& s) { s.bind(1, id.rawValue()); });
  });
}

void LocalStore::wipe() {
  std::lock_guard lock(mutex_);
  db_.exec("DELETE FROM messages; DELETE FROM threads; DELETE FROM outbox;");
}

// ---- the outbox ----------------------------------------------------------------------------

void LocalStore::putOutgoing(const OutgoingEntry& entry, const std::optional<ChatMessage>& shown) {
  std::lock_guard lock(mutex_);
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
}

std::vector<OutgoingEntry> LocalStore::listOutgoing() {
  std::lock_guard lock(mutex_);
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
}

void LocalStore::finishOutgoing(const std::string& id, const std::optional<MessageID>& removedRow,
                                const std::optional<ChatMessage>& writtenRow) {
  std::lock_guard lock(mutex_);
  std::optional<Bytes> payload;
  if (writtenRow) payload = seal(*writtenRow, crypto::randomBytes(crypto::kGcmNonceSize));
  transaction([&] {
    db_.runCached("DELETE FROM outbox WHERE id = ?;", [&](Statement& s) { s.bind(1, id); });
    if (removedRow)
      db_.runCached("DELETE FROM messages WHERE id = ?;", [&](Statement& s) { s.bind(1, removedRow->rawValue()); });
    if (writtenRow) insertMessageLocked(*writtenRow, *payload);
  });
}

}  // namespace plimo
