#include "PlimoStore/LogCheckpointer.h"

#include "PlimoStore/SQLite.h"
#include "PlimoStore/StoreLog.h"

#include <optional>
#include <utility>

namespace plimo {

namespace {

// How long the truncating step waits for a reader or writer of the main
// connection to finish before it gives up for this time.
constexpr int kTruncateWaitMs = 2000;

}  // namespace

LogCheckpointer::LogCheckpointer(std::string databasePath) : path_(std::move(databasePath)) {}

LogCheckpointer::~LogCheckpointer() { halt(); }

void LogCheckpointer::request(bool emptyLog) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    requested_ = true;
    emptyLog_ = emptyLog_ || emptyLog;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void LogCheckpointer::halt() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void LogCheckpointer::run() {
  std::optional<SQLiteDatabase> db;
  for (;;) {
    bool emptyLog = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return requested_ || stopping_; });
      if (stopping_) return;
      requested_ = false;
      emptyLog = std::exchange(emptyLog_, false);
    }
    try {
      if (!db) {
        db.emplace(path_);
        db->setBusyTimeout(kTruncateWaitMs);
      }
      // Passive: copies what no reader still needs and never waits for a lock.
      const bool copied = db->checkpoint(SQLiteDatabase::Checkpoint::passive);
      // What is left is small now; emptying the file holds the writer's
      // lock only for that remainder.
      if (emptyLog && copied) db->checkpoint(SQLiteDatabase::Checkpoint::truncate);
    } catch (const SQLiteError &e) {
      // The log only grows until the writer's own checkpoint at its limit.
      storeLog(std::string("local store: background checkpoint failed: ") + e.what());
      db.reset();
    }
  }
}

}  // namespace plimo
