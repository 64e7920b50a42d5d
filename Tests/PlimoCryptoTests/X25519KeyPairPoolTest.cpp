// The pool of ratchet key pairs made ahead on a worker thread: every pair is
// a valid X25519 pair, none is handed out twice (in this process or in a
// forked child), and a pool stops cleanly whether full, filling or forked.

#include "PlimoCrypto/X25519KeyPairPool.h"

#include "PlimoCrypto/Primitives.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace plimo;
using namespace plimo::crypto;

namespace {

// Waits for the worker to fill the pool. A worker that never does fails the
// test after a generous while instead of hanging it.
::testing::AssertionResult filledUp(const X25519KeyPairPool& pool, std::size_t capacity) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pool.readyCount() < capacity) {
    if (std::chrono::steady_clock::now() > giveUp)
      return ::testing::AssertionFailure() << "only " << pool.readyCount() << " of " << capacity << " pairs ready";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionSuccess();
}

void expectValidPair(const X25519PrivateKey& key) {
  ASSERT_EQ(key.raw().size(), kKeySize);
  EXPECT_EQ(key.publicKey().raw(), x25519PublicKeyOf(key.raw()));
}

}  // namespace

TEST(X25519KeyPairPool, HandsOutValidPairsEachOnlyOnceAndFillsUpAgain) {
  std::set<std::string> seen;
  std::size_t handedOut = 0;
  const auto takeOne = [&](X25519KeyPairPool& pool) {
    const X25519PrivateKey key = pool.take();
    expectValidPair(key);
    EXPECT_TRUE(seen.insert(hexLower(key.raw())).second) << "a pair was handed out twice";
    ++handedOut;
  };
  // Emptied, the pool is filled up again to its capacity.
  constexpr std::size_t kCapacity = 4;
  X25519KeyPairPool pool(kCapacity);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(filledUp(pool, kCapacity));
    do takeOne(pool);
    while (pool.readyCount() > 0);
  }
  // Taken faster than the worker makes them: pairs made on the spot mixed
  // with the worker's.
  X25519KeyPairPool small(1);
  for (int i = 0; i < 12; ++i) takeOne(small);
  EXPECT_EQ(seen.size(), handedOut);
}

TEST(X25519KeyPairPool, TakesFromSeveralThreadsNeverShareAPair) {
  X25519KeyPairPool pool(4);
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::vector<std::string>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(hexLower(pool.take().raw()));
    });
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& keys : taken) all.insert(keys.begin(), keys.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(X25519KeyPairPool, StopsCleanlyWhetherFullOrStillFilling) {
  for (int i = 0; i < 20; ++i) {
    X25519KeyPairPool filling(8);
    if (i % 2 == 0) filling.take();
  }
  X25519KeyPairPool full(2);
  ASSERT_TRUE(filledUp(full, 2));
}

// A forked child holds a copy of its parent's ready pairs; handing one out
// would give both processes the same private key.
TEST(X25519KeyPairPool, AForkedChildNeverHandsOutItsParentsPairs) {
  auto pool = std::make_unique<X25519KeyPairPool>(4);
  ASSERT_TRUE(filledUp(*pool, 4));
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);  // a child stuck joining or waiting for its parent's worker ends here
    const X25519PrivateKey key = pool->take();
    const bool valid = key.publicKey().raw() == x25519PublicKeyOf(key.raw());
    pool.reset();  // the parent's worker does not exist here: nothing to stop
    const ssize_t written = write(channel[1], key.raw().data(), key.raw().size());
    _exit(valid && written == static_cast<ssize_t>(kKeySize) ? 0 : 1);
  }
  close(channel[1]);
  const X25519PrivateKey parentKey = pool->take();
  Bytes childKey(kKeySize);
  std::size_t got = 0;
  while (got < childKey.size()) {
    const ssize_t n = read(channel[0], childKey.data() + got, childKey.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  ASSERT_EQ(got, kKeySize);
  EXPECT_NE(childKey, parentKey.raw());
  expectValidPair(parentKey);
}
