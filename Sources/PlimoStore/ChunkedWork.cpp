#include "PlimoStore/ChunkedWork.h"

#include <algorithm>
#include <utility>

namespace plimo {

ChunkedWork::ChunkedWork(std::size_t count, std::size_t chunk, HelperThreads& helpers, std::size_t helperCount,
                         const std::function<Work(std::size_t)>& makeWork, Work callerWork)
    : count_(count),
      chunk_(std::max<std::size_t>(chunk, 1)),
      callerWork_(std::move(callerWork)),
      done_(chunks()),
      errors_(chunks()),
      helpers_(helpers) {
  helperCount = std::min(helperCount, chunks());
  if (helperCount == 0) return;
  helping_ = helpers_.start(helperCount, [this, makeWork](std::size_t helper) {
    Work work;
    try {
      work = makeWork(helper);
    } catch (...) {
      // The caller does the chunks this helper cannot.
      return;
    }
    while (doNext(work)) {
    }
  }) > 0;
}

ChunkedWork::~ChunkedWork() {
  {
    std::lock_guard lock(mutex_);
    nextChunk_ = chunks();
  }
  if (helping_) helpers_.wait();
}

bool ChunkedWork::doNext(const Work& work) {
  std::size_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    if (nextChunk_ >= chunks()) return false;
    taken = nextChunk_++;
  }
  std::exception_ptr error;
  try {
    work(taken * chunk_, std::min(count_, (taken + 1) * chunk_));
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    done_[taken] = true;
    errors_[taken] = error;
  }
  finished_.notify_all();
  return true;
}

void ChunkedWork::waitUntil(std::size_t end) {
  const std::size_t last = (std::min(end, count_) + chunk_ - 1) / chunk_;
  for (std::size_t& c = checkedChunks_; c < last; ++c) {
    std::unique_lock lock(mutex_);
    while (!done_[c]) {
      if (nextChunk_ < chunks()) {
        // Chunk c is under way on a helper: do a later one meanwhile.
        lock.unlock();
        doNext(callerWork_);
        lock.lock();
      } else {
        finished_.wait(lock);
      }
    }
    if (errors_[c]) std::rethrow_exception(errors_[c]);
  }
}

}  // namespace plimo
