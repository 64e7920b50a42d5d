#pragma once

// A few threads kept for lending a hand with one piece of work at a time (the
// sealing of a long batch of rows), so that a batch pays neither for starting
// threads nor for waiting until a new thread first runs: on a busy machine
// that wait alone can be longer than the batch.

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
  // Nothing is started until the first lend().
  explicit HelperThreads(std::size_t count);
  // Waits for work under way to end.
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // Has each helper that comes free call `work` once, and returns at once.
  // `work` must return soon once the caller tells it to (through state of
  // its own), and must not throw. The caller must take the work back with
  // reclaim() before what `work` uses goes away. Fewer helpers, or none, may
  // take part when threads cannot be had.
  void lend(std::function<void()> work);
  // Keeps helpers that have not started the work out of it and waits for
  // those inside it to return.
  void reclaim();

 private:
  void run();

  const std::size_t count_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::function<void()> work_;
  std::uint64_t generation_ = 0;
  bool open_ = false;
  bool quitting_ = false;
  std::size_t active_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace plimo
