#include "PlimoStore/ChunkedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plimo {
namespace {

// Every item is done exactly once, whoever does it, and what waitUntil
// returns for is done.
TEST(ChunkedWork, EachItemOnceAndDoneWhenWaitedFor) {
  struct Case {
    std::size_t count, chunk, helpers;
  };
  for (const Case c :
       {Case{0, 8, 3}, Case{1, 8, 3}, Case{100, 8, 0}, Case{100, 7, 3}, Case{1000, 64, 3}, Case{5, 64, 8}}) {
    std::vector<std::atomic<int>> times(c.count);
    const auto work = [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++times[i];
    };
    HelperThreads helpers(c.helpers);
    ChunkedWork chunks(
        c.count, c.chunk, helpers, c.helpers, [&](std::size_t) { return ChunkedWork::Work(work); }, work);
    for (std::size_t end = 0; end <= c.count; end += 13) {
      chunks.waitUntil(end);
      for (std::size_t i = 0; i < end; ++i) ASSERT_EQ(times[i], 1) << c.count << " " << c.chunk << " " << i;
    }
    chunks.waitUntil(c.count);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(times[i], 1) << c.count << " " << c.chunk << " " << i;
  }
}

// A failed chunk is reported to the wait that covers it, not before; a
// helper that cannot make its work leaves its share to the others.
TEST(ChunkedWork, AFailedChunkIsThrownWhereItIsReached) {
  const auto work = [](std::size_t begin, std::size_t end) {
    if (begin <= 50 && 50 < end) throw std::runtime_error("item 50");
  };
  HelperThreads helpers(2);
  ChunkedWork chunks(
      100, 10, helpers, 2, [&](std::size_t) -> ChunkedWork::Work { throw std::runtime_error("no key"); }, work);
  EXPECT_NO_THROW(chunks.waitUntil(50));
  EXPECT_THROW(chunks.waitUntil(51), std::runtime_error);
}

// The same helpers take batch after batch, each helper once per batch with
// its own index, and a batch may give fewer of them a share than the last.
TEST(ChunkedWork, HelpersAreKeptFromBatchToBatch) {
  HelperThreads helpers(3);
  std::vector<std::thread::id> threadOf(3);
  for (const std::size_t helperCount : {3, 1, 0, 3, 2, 3}) {
    std::vector<std::atomic<int>> times(500);
    std::vector<std::atomic<int>> calls(3);
    const auto work = [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++times[i];
    };
    {
      ChunkedWork chunks(
          times.size(), 16, helpers, helperCount,
          [&](std::size_t helper) {
            ++calls[helper];
            if (threadOf[helper] == std::thread::id()) threadOf[helper] = std::this_thread::get_id();
            EXPECT_EQ(threadOf[helper], std::this_thread::get_id()) << helper;
            return ChunkedWork::Work(work);
          },
          work);
      chunks.waitUntil(times.size());
    }
    // Every helper given a share has ended it once the batch is gone.
    for (std::size_t h = 0; h < calls.size(); ++h) EXPECT_EQ(calls[h], h < helperCount ? 1 : 0) << helperCount;
    for (const auto& t : times) ASSERT_EQ(t, 1);
  }
}

}  // namespace
}  // namespace plimo
