#include "PlimoStore/ChunkedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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
    ChunkedWork chunks(
        c.count, c.chunk, c.helpers, [&] { return ChunkedWork::Work(work); }, work);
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
  ChunkedWork chunks(
      100, 10, 2, [&]() -> ChunkedWork::Work { throw std::runtime_error("no key"); }, work);
  EXPECT_NO_THROW(chunks.waitUntil(50));
  EXPECT_THROW(chunks.waitUntil(51), std::runtime_error);
}

}  // namespace
}  // namespace plimo
