#pragma once

// A few threads kept for their owner's lifetime, to take a share of its work
// now and then. Starting and ending threads for each batch of rows cost the
// writing thread more than the threads saved: every thread's start, and every
// stack and buffer given back at its end, stops all the process's running
// threads for a moment.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plimo {

class HelperThreads {
 public:
  // No thread is started before the first start().
  explicit HelperThreads(std::size_t count) : count_(count) {}
  // Waits for running tasks and ends the threads.
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  std::size_t size() const { return count_; }

  // Calls task(h) once on each helper h in [0, n), n at most size(), and
  // returns at once with the number of helpers that took it: fewer when a
  // thread cannot be started. The task must not throw. Not called again
  // before wait() returned.
  std::size_t start(std::size_t n, std::function<void(std::size_t helper)> task);
  // Returns once every helper the last start() gave a task has ended it.
  void wait();

 private:
  void run(std::size_t helper, std::uint64_t seenRound);

  const std::size_t count_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::function<void(std::size_t)> task_;  // under mutex_
  std::uint64_t round_ = 0;                // under mutex_: one more for each start()
  std::size_t taking_ = 0;                 // under mutex_: helpers below this take the round's task
  std::size_t busy_ = 0;                   // under mutex_: helpers still in the round's task
  bool stopping_ = false;                  // under mutex_
  std::vector<std::thread> threads_;
};

}  // namespace plimo
