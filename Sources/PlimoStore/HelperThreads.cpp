#include "PlimoStore/HelperThreads.h"

#include <system_error>

namespace plimo {

HelperThreads::HelperThreads(std::size_t count) : count_(count) {}

HelperThreads::~HelperThreads() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void HelperThreads::lend(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    while (threads_.size() < count_) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        break;  // the work goes on with the helpers there are
      }
    }
    work_ = std::move(work);
    open_ = true;
    ++generation_;
  }
  wake_.notify_all();
}

void HelperThreads::reclaim() {
  std::unique_lock lock(mutex_);
  open_ = false;
  idle_.wait(lock, [this] { return active_ == 0; });
  work_ = nullptr;
}

void HelperThreads::run() {
  std::uint64_t done = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quitting_ || (open_ && generation_ != done); });
    if (quitting_) return;
    done = generation_;
    ++active_;
    lock.unlock();
    // work_ stays as it is until reclaim() has seen this helper return.
    work_();
    lock.lock();
    if (--active_ == 0) idle_.notify_all();
  }
}

}  // namespace plimo
