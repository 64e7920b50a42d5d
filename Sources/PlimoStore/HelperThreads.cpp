#include "PlimoStore/HelperThreads.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace plimo {

HelperThreads::~HelperThreads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

std::size_t HelperThreads::start(std::size_t n, std::function<void(std::size_t)> task) {
  std::size_t taking = 0;
  {
    std::lock_guard lock(mutex_);
    n = std::min(n, count_);
    while (threads_.size() < n) {
      try {
        threads_.emplace_back([this, helper = threads_.size(), seen = round_] { run(helper, seen); });
      } catch (const std::system_error&) {
        // No thread to be had: those already running take the task.
        break;
      }
    }
    taking = taking_ = std::min(n, threads_.size());
    busy_ = taking;
    task_ = std::move(task);
    ++round_;
  }
  wake_.notify_all();
  return taking;
}

void HelperThreads::wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return busy_ == 0; });
}

void HelperThreads::run(std::size_t helper, std::uint64_t seenRound) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || round_ != seenRound; });
    if (stopping_) return;
    seenRound = round_;
    if (helper >= taking_) continue;
    const auto task = task_;
    lock.unlock();
    task(helper);
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

}  // namespace plimo
