#include "PlimoStore/ChunkedWork.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace plimo {

ChunkedWork::ChunkedWork(std::size_t count, std::size_t chunk, std::size_t helpers,
                         const std::function<Work()>& makeWork, Work callerWork)
    : count_(count),
      chunk_(std::max<std::size_t>(chunk, 1)),
      callerWork_(std::move(callerWork)),
      done_(chunks()),
      errors_(chunks()) {
  helpers = std::min(helpers, chunks());
  helpers_.reserve(helpers);
  for (std::size_t h = 0; h < helpers; ++h) {
    const auto helper = [this, makeWork] {
      Work work;
      try {
        work = makeWork();
      } catch (...) {
        // The caller does the chunks this thread cannot.
        return;
      }
      while (doNext(work)) {
      }
    };
    try {
      helpers_.emplace_back(helper);
    } catch (const std::system_error&) {
      // No thread to be had: those already started and the caller do it all.
      break;
    }
  }
}

ChunkedWork::~ChunkedWork() {
  {
    std::lock_guard lock(mutex_);
    nextChunk_ = chunks();
  }
  for (auto& helper : helpers_) helper.join();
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
