#include "PlimoStore/SQLite.h"

#include "PlimoModels/UnicodeText.h"
#include "PlimoStore/LogWriteBatching.h"

#include <sqlite3.h>

#include <cstring>

namespace plimo {

namespace {

constexpr const char* kUnknownError = "unknown sqlite error";

std::string describeOpen(int code) {
  return std::string("sqlite open failed (") + std::to_string(code) + "): " + sqlite3_errstr(code);
}

// Finalises the statement when run() leaves, whichever way it leaves.
struct Finalizer {
  sqlite3_stmt* handle;
  ~Finalizer() { sqlite3_finalize(handle); }
};

}  // namespace

SQLiteError::SQLiteError(Kind kind, int code, std::string message)
    : kind_(kind), code_(code), message_(std::move(message)) {
  switch (kind_) {
    case Kind::openFailed: what_ = describeOpen(code_); break;
    case Kind::prepareFailed: what_ = "sqlite prepare failed: " + message_; break;
    case Kind::stepFailed: what_ = "sqlite step failed: " + message_; break;
  }
}

SQLiteError SQLiteError::openFailed(int code) { return SQLiteError(Kind::openFailed, code, {}); }
SQLiteError SQLiteError::prepareFailed(std::string message, int code) {
  return SQLiteError(Kind::prepareFailed, code, std::move(message));
}
SQLiteError SQLiteError::stepFailed(std::string message, int code) {
  return SQLiteError(Kind::stepFailed, code, std::move(message));
}

bool SQLiteError::damaged() const noexcept {
  // Extended codes keep the primary code in their low byte.
  const int primary = code_ & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// ---- Statement ------------------------------------------------------------

void SQLiteDatabase::Statement::bind(int index, const std::string& value) {
  sqlite3_bind_text(handle_, index, value.c_str(), -1, SQLITE_TRANSIENT);
}

void SQLiteDatabase::Statement::bind(int index, const Bytes& value) {
  // A null pointer would bind NULL; an empty buffer must stay a blob.
  static const std::uint8_t empty = 0;
  const void* bytes = value.empty() ? &empty : value.data();
  sqlite3_bind_blob64(handle_, index, bytes, value.size(), SQLITE_TRANSIENT);
}

void SQLiteDatabase::Statement::bindUncopied(int index, const std::string& value) {
  sqlite3_bind_text(handle_, index, value.c_str(), -1, SQLITE_STATIC);
}

void SQLiteDatabase::Statement::bindUncopied(int index, const Bytes& value) {
  static const std::uint8_t empty = 0;
  const void* bytes = value.empty() ? &empty : value.data();
  sqlite3_bind_blob64(handle_, index, bytes, value.size(), SQLITE_STATIC);
}

void SQLiteDatabase::Statement::bind(int index, std::int64_t value) { sqlite3_bind_int64(handle_, index, value); }

void SQLiteDatabase::Statement::bindNull(int index) { sqlite3_bind_null(handle_, index); }

std::optional<std::string> SQLiteDatabase::Statement::string(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
  if (!text) return std::nullopt;
  return repairUtf8(std::string_view(text, std::strlen(text)));
}

std::int64_t SQLiteDatabase::Statement::int64(int column) const { return sqlite3_column_int64(handle_, column); }

Bytes SQLiteDatabase::Statement::data(int column) const {
  const auto bytes = blob(column);
  return Bytes(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> SQLiteDatabase::Statement::blob(int column) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_, column));
  const int count = sqlite3_column_bytes(handle_, column);
  if (!bytes || count <= 0) return {};
  return {bytes, static_cast<std::size_t>(count)};
}

// ---- SQLiteDatabase -------------------------------------------------------

SQLiteDatabase::SQLiteDatabase(const std::string& path) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // The log's pages go to the file in a few large writes rather than two
  // small ones each; the files are the same as with SQLite's own layer.
  const int rc = sqlite3_open_v2(path.c_str(), &handle_, flags, logWriteBatchingVfs());
  if (rc != SQLITE_OK) {
    // SQLite hands out a handle even when the open fails; it must be closed.
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    throw SQLiteError::openFailed(rc);
  }
  // From the first statement on: a store that failed to open on a passing
  // lock would stay shut for the whole run.
  sqlite3_busy_timeout(handle_, kBusyTimeoutMs);
  try {
    exec("PRAGMA journal_mode=WAL;");
    // Every commit reaches the disk before it returns (SQLite's default,
    // FULL): what is stored is then acknowledged to the server, which never
    // sends it again, so a commit lost to a power cut would lose messages.
    exec("PRAGMA synchronous=FULL;");
    exec("PRAGMA foreign_keys=ON;");
  } catch (const SQLiteError& e) {
    // A damaged file must not get a last checkpoint on close.
    if (e.damaged()) keepLogOnClose();
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    throw;
  }
}

SQLiteDatabase::~SQLiteDatabase() {
  cached_.clear();  // statements are finalised before the connection closes
  if (handle_) sqlite3_close_v2(handle_);
}

std::string SQLiteDatabase::lastMessage() const {
  const char* message = sqlite3_errmsg(handle_);
  return message && *message ? message : kUnknownError;
}

void SQLiteDatabase::exec(const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return;
  std::string message = error && *error ? std::string(error) : lastMessage();
  sqlite3_free(error);
  throw SQLiteError::stepFailed(std::move(message), rc);
}

void SQLiteDatabase::checkStructure() {
  // One finding is enough to know; the check stops there.
  std::optional<std::string> first;
  run("PRAGMA quick_check(1);", {}, [&](Statement& s) {
    if (!first) first = s.string(0).value_or("");
  });
  if (first == "ok") return;
  throw SQLiteError::stepFailed(std::string(sqlite3_errstr(SQLITE_CORRUPT)) + " (" + first.value_or("no answer") + ")",
                                SQLITE_CORRUPT);
}

sqlite3_stmt* SQLiteDatabase::compile(const std::string& sql) {
  sqlite3_stmt* handle = nullptr;
  const int rc = sqlite3_prepare_v2(handle_, sql.c_str(), -1, &handle, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(handle);
    throw SQLiteError::prepareFailed(lastMessage(), rc);
  }
  // Blanks or comments alone compile to no statement.
  if (!handle) throw SQLiteError::prepareFailed(lastMessage());
  return handle;
}

void SQLiteDatabase::step(sqlite3_stmt* handle, const Callback& bind, const Callback& row) {
  Statement statement(handle);
  if (bind) bind(statement);
  int rc = sqlite3_step(handle);
  while (rc == SQLITE_ROW) {
    if (row) row(statement);
    rc = sqlite3_step(handle);
  }
  if (rc != SQLITE_DONE) throw SQLiteError::stepFailed(lastMessage(), rc);
}

void SQLiteDatabase::run(const std::string& sql, const Callback& bind, const Callback& row) {
  Finalizer finalizer{compile(sql)};
  step(finalizer.handle, bind, row);
}

SQLiteDatabase::Prepared SQLiteDatabase::prepare(const std::string& sql) { return Prepared(*this, compile(sql)); }

void SQLiteDatabase::runCached(const std::string& sql, const Callback& bind, const Callback& row) {
  auto it = cached_.find(sql);
  if (it == cached_.end()) it = cached_.emplace(sql, std::unique_ptr<Prepared>(new Prepared(*this, compile(sql)))).first;
  it->second->run(bind, row);
}

void SQLiteDatabase::onLogCommit(LogHook hook) {
  logHook_ = std::make_unique<LogHook>(std::move(hook));
  sqlite3_wal_hook(
      handle_,
      [](void* context, sqlite3*, const char*, int pages) {
        (*static_cast<LogHook*>(context))(pages);
        return SQLITE_OK;
      },
      logHook_.get());
}

bool SQLiteDatabase::checkpoint(Checkpoint mode) {
  int logPages = 0;
  int copiedPages = 0;
  const int rc =
      sqlite3_wal_checkpoint_v2(handle_, nullptr,
                                mode == Checkpoint::passive ? SQLITE_CHECKPOINT_PASSIVE : SQLITE_CHECKPOINT_TRUNCATE,
                                &logPages, &copiedPages);
  if (rc == SQLITE_BUSY) return false;
  if (rc != SQLITE_OK) throw SQLiteError::stepFailed(lastMessage(), rc);
  // A passive checkpoint reports OK also when readers kept frames back.
  return copiedPages >= logPages;
}

void SQLiteDatabase::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(handle_, milliseconds); }

void SQLiteDatabase::keepLogOnClose() { sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }

SQLiteDatabase::Prepared::~Prepared() { sqlite3_finalize(handle_); }

void SQLiteDatabase::Prepared::run(const Callback& bind, const Callback& row) {
  // Ready for the next run whichever way this one ends; reset releases the
  // statement's hold on the tables, and clearing the bindings lets go of the
  // caller's buffers that were bound uncopied.
  struct Reset {
    sqlite3_stmt* handle;
    ~Reset() {
      sqlite3_reset(handle);
      sqlite3_clear_bindings(handle);
    }
  } reset{handle_};
  db_.step(handle_, bind, row);
}

}  // namespace plimo
