#pragma once

// Work over the items [0, count) in chunks, on helper threads while the
// caller uses the results in order: the caller waits only for the chunk it
// has reached, and while it waits it does a chunk nobody has begun. Chunks
// are begun in order, so the first unfinished one is always close at hand.
//
// Used for a batch of rows that are sealed while the rows before them are
// already being written.

#include "PlimoStore/HelperThreads.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace plimo {

class ChunkedWork {
 public:
  // Does the items [begin, end).
  using Work = std::function<void(std::size_t begin, std::size_t end)>;

  // Gives up to `helperCount` of `helpers` a share. Each helper h calls
  // makeWork(h) once, on its own thread, for the work it does (with what it
  // keeps for itself, such as a key context); the caller's chunks are done by
  // callerWork. The helpers take no other work until this object is gone.
  ChunkedWork(std::size_t count, std::size_t chunk, HelperThreads& helpers, std::size_t helperCount,
              const std::function<Work(std::size_t helper)>& makeWork, Work callerWork);
  // Hands out no further chunk and waits for the helpers to finish theirs.
  ~ChunkedWork();
  ChunkedWork(const ChunkedWork&) = delete;
  ChunkedWork& operator=(const ChunkedWork&) = delete;

  // Returns once the items [0, end) are done. Throws the error of the first
  // chunk among them that failed; the chunks after it are not waited for.
  void waitUntil(std::size_t end);

 private:
  std::size_t chunks() const { return (count_ + chunk_ - 1) / chunk_; }
  // Takes the next chunk nobody has begun and does it; false when none is left.
  bool doNext(const Work& work);

  const std::size_t count_;
  const std::size_t chunk_;
  const Work callerWork_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::size_t nextChunk_ = 0;               // under mutex_
  std::vector<bool> done_;                  // under mutex_
  std::vector<std::exception_ptr> errors_;  // under mutex_
  std::size_t checkedChunks_ = 0;           // the caller's: chunks waitUntil already saw done
  HelperThreads& helpers_;
  bool helping_ = false;                    // whether helpers took a share
};

}  // namespace plimo
