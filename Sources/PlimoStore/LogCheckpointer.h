#pragma once

// Copies a database's write-ahead log back into the database file on a thread
// of its own. A checkpoint writes and syncs megabytes; run by the connection
// that commits, it stalls whoever commits (the window, while a backlog of
// messages is stored). A passive checkpoint on a second connection never
// blocks that writer, and SQLite restarts the log once it has been copied.
//
// A passive checkpoint leaves the log file at its largest size, though: after
// a large catch-up the owner asks for the log to be emptied as well. That
// last step holds the writer's lock for a moment, after the passive pass has
// already copied the bulk of the log.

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
  // lead to one more. `emptyLog` also truncates the log file once it has
  // been copied.
  void request(bool emptyLog = false);

  // Ends the thread (waiting for a running checkpoint) and closes its
  // connection; later requests do nothing. For a database that must not be
  // written to any more, and before the owner's own last checkpoint.
  void halt();

 private:
  void run();

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool emptyLog_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace plimo
