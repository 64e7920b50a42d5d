#pragma once

// The thin layer between the local store and SQLite's C API: one connection
// per object, SQL text run as is, and one prepared statement at a time with
// positional parameters. It knows nothing of any schema.

#include "PlimoModels/Bytes.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace plimo {

class SQLiteError : public std::exception {
 public:
  enum class Kind {
    openFailed,     // code(): SQLite's result code of the open
    prepareFailed,  // message(): SQLite's message for the connection
    stepFailed,     // message(): SQLite's message for the connection
  };

  // `code` is SQLite's result code of the failing call, when there was one.
  static SQLiteError openFailed(int code);
  static SQLiteError prepareFailed(std::string message, int code = 0);
  static SQLiteError stepFailed(std::string message, int code = 0);

  Kind kind() const noexcept { return kind_; }
  int code() const noexcept { return code_; }
  // The file itself is broken: SQLite found damaged pages, or something that
  // is not a database at all. Trying again never helps.
  bool damaged() const noexcept;
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  SQLiteError(Kind kind, int code, std::string message);
  Kind kind_;
  int code_ = 0;
  std::string message_;
  std::string what_;
};

class SQLiteDatabase {
 public:
  // A prepared statement, handed to the callbacks of run(); it is finalised by
  // run() itself and must not be kept beyond them.
  class Statement {
   public:
    // Parameter indexes are 1-based. Text and blobs are copied by SQLite at
    // once, so the caller's buffers may go away right after binding. Bind
    // results are not checked: a wrong index shows later, if at all.
    void bind(int index, const std::string& value);  // up to the first zero byte
    void bind(int index, const Bytes& value);        // empty bytes bind a zero-length blob, not NULL
    void bind(int index, std::int64_t value);
    // As bind, without the copy: SQLite reads the caller's bytes when the
    // statement runs, so they must stay in place and unchanged until then.
    // For rows bound many at a time, where the copies cost as much as the
    // rest of the binding.
    void bindUncopied(int index, const std::string& value);  // up to the first zero byte
    void bindUncopied(int index, const Bytes& value);        // empty bytes bind a zero-length blob, not NULL
    void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
    void bindNull(int index);

    // Column indexes are 0-based.
    // Text up to the first zero byte, ill-formed UTF-8 replaced; absent for NULL.
    std::optional<std::string> string(int column) const;
    std::int64_t int64(int column) const;
    // NULL and zero-length blobs both give empty bytes.
    Bytes data(int column) const;
    // The same bytes in place, without a copy: valid only until the statement
    // steps again or ends.
    std::span<const std::uint8_t> blob(int column) const;

   private:
    friend class SQLiteDatabase;
    explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
    sqlite3_stmt* handle_;
  };

  using Callback = std::function<void(Statement&)>;

  // One statement prepared once and run many times, for bulk writes inside a
  // transaction: preparing costs more than a small insert. Each run() binds
  // afresh; the statement is finalised when the object goes away. Use it only
  // while the caller holds the connection for itself.
  class Prepared {
   public:
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared();
    // As SQLiteDatabase::run, without preparing again.
    void run(const Callback& bind, const Callback& row = {});

   private:
    friend class SQLiteDatabase;
    Prepared(SQLiteDatabase& db, sqlite3_stmt* handle) : db_(db), handle_(handle) {}
    SQLiteDatabase& db_;
    sqlite3_stmt* handle_;
  };

  // How long a statement waits for a lock another connection holds: the
  // store's checkpointer empties the log for a moment after large catch-ups,
  // and a process may still be closing the file as the next one opens it.
  static constexpr int kBusyTimeoutMs = 5000;

  // Opens (creating) the file read-write in serialised mode, then turns on
  // write-ahead logging and foreign keys.
  explicit SQLiteDatabase(const std::string& path);
  ~SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

  // Runs the whole text, every statement in it, without reading rows.
  void exec(const std::string& sql);

  // Checks the file's structure (SQLite's quick check: every page, record
  // and free list, without comparing indexes to their tables). Throws
  // SQLiteError with damaged() set when the file is not sound.
  void checkStructure();

  // Prepares the first statement of the text, calls bind once, then row for
  // every result row. The statement is finalised in every case; the error of a
  // callback passes through unchanged.
  void run(const std::string& sql, const Callback& bind, const Callback& row = {});

  // Prepares the first statement of the text for repeated runs; fails as run()
  // does.
  Prepared prepare(const std::string& sql);

  // As run(), but the statement is prepared on first use and kept with the
  // connection: for queries run many times a second, where compiling the SQL
  // costs more than running it. The tables it names must stay for the
  // connection's lifetime, and its callbacks must not run the same text again.
  void runCached(const std::string& sql, const Callback& bind, const Callback& row = {});

  // Called after every commit with the number of pages in the write-ahead
  // log, in place of SQLite's automatic checkpoints (which then no longer
  // run). It must not throw; it may call checkpoint(passive).
  using LogHook = std::function<void(int pages)>;
  void onLogCommit(LogHook hook);

  enum class Checkpoint {
    // Copies what it can of the write-ahead log into the database without
    // waiting for any lock or blocking anyone.
    passive,
    // Copies the whole log, then empties the log file. Writers of other
    // connections wait (or fail without a busy timeout) while it runs.
    truncate,
  };
  // True when the whole log was copied (and, for truncate, emptied); false
  // when a reader or writer kept part of it. Throws SQLiteError otherwise.
  bool checkpoint(Checkpoint mode);

  // Statements meeting a lock held by another connection wait up to this
  // long before they fail as busy.
  void setBusyTimeout(int milliseconds);

  // Closing the connection leaves the write-ahead log as it is: no last
  // checkpoint copies it into the database file (used for a damaged file,
  // which must not be written to).
  void keepLogOnClose();

 private:
  sqlite3_stmt* compile(const std::string& sql);
  void step(sqlite3_stmt* handle, const Callback& bind, const Callback& row);
  std::string lastMessage() const;
  sqlite3* handle_ = nullptr;
  std::map<std::string, std::unique_ptr<Prepared>, std::less<>> cached_;
  std::unique_ptr<LogHook> logHook_;
};

}  // namespace plimo
