#include "PlimoStore/LogCheckpointer.h"

#include "PlimoStore/SQLite.h"
#include "PlimoStore/StoreLog.h"

#include <optional>

namespace plimo {

LogCheckpointer::LogCheckpointer(std::string databasePath) : path_(std::move(databasePath)) {}

LogCheckpointer::~LogCheckpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void LogCheckpointer::request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void LogCheckpointer::run() {
  std::optional<SQLiteDatabase> db;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return requested_ || stopping_; });
      if (stopping_) return;
      requested_ = false;
    }
    try {
      if (!db) db.emplace(path_);
      // Passive: copies what no reader still needs and never waits for a lock.
      db->exec("PRAGMA wal_checkpoint(PASSIVE);");
    } catch (const SQLiteError& e) {
      // The log only grows until the writer's own checkpoint at its limit.
      storeLog(std::string("local store: background checkpoint failed: ") + e.what());
      db.reset();
    }
  }
}

}  // namespace plimo
