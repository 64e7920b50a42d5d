/*
 * Counts forks through a child-side handler registered on the first forkCount() call, so forks
 * made before that call are not counted.
 */
#include "PlimoCrypto/ForkCount.h"

#include <pthread.h>

#include <atomic>

namespace plimo::crypto {

namespace {

std::atomic<std::uint64_t> forksSeen{0};

void countForkInChild() { forksSeen.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

std::uint64_t forkCount() {
  static const int registered = pthread_atfork(nullptr, nullptr, countForkInChild);
  (void)registered;
  return forksSeen.load(std::memory_order_relaxed);
}

}  // namespace plimo::crypto
