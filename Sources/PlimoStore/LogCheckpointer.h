#pragma once

// Copies a database's write-ahead log back into the database file on a thread
// of its own. A checkpoint writes and syncs megabytes; run by the connection
// that commits, it stalls whoever commits (the window, while a backlog of
// messages is stored). A passive checkpoint on a second connection never
// blocks that writer, and SQLite restarts the log once it has been copied.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace plimo {

class LogCheckpointer {
 public:
  // Nothing is opened or started until the first request.
  explicit LogCheckpointer(std::string databasePath);
  // Waits for a running checkpoint to end.
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  // Asks for a checkpoint and returns at once; requests made while one runs
  // lead to one more.
  void request();

 private:
  void run();

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace plimo
