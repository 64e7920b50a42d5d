#include "PlimoCrypto/X25519KeyPairPool.h"

#include "PlimoCrypto/ForkCount.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace plimo::crypto {

namespace {

// A few pairs cover a burst of replies; each one waiting here is a secret
// kept in memory, so there are no more.
constexpr std::size_t kSharedPoolCapacity = 8;

}  // namespace

struct X25519KeyPairPool::Pair {
  Bytes privateKey;
  Bytes publicKey;
};

struct X25519KeyPairPool::Stock {
  std::mutex mutex;
  std::condition_variable wanted;  // the worker waits here until the pool runs low
  std::vector<Pair> ready;
  bool stopping = false;
  std::thread worker;
};

X25519KeyPairPool& X25519KeyPairPool::shared() {
  static X25519KeyPairPool pool(kSharedPoolCapacity);
  return pool;
}

X25519KeyPairPool::X25519KeyPairPool(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), forkGeneration_(forkCount()), stock_(std::make_unique<Stock>()) {
  stock_->ready.reserve(capacity_);
  // The first pair is made here, before the worker exists. It brings up the
  // random generator and the curve library if nothing did yet, and OpenSSL
  // registers its clean-up at exit then: a pool living in a static is thus
  // destroyed, and its worker stopped, before OpenSSL is cleaned up.
  stock_->ready.push_back(makePair());
  stock_->worker = std::thread([this] { work(); });
}

X25519KeyPairPool::~X25519KeyPairPool() {
  if (forkedAway()) {
    // The worker does not exist in this process, so its thread cannot be
    // joined, and a condition variable it waited on cannot be destroyed
    // (destroying waits for that waiter): all of it is left behind.
    (void)stock_.release();
    return;
  }
  {
    const std::lock_guard lock(stock_->mutex);
    stock_->stopping = true;
  }
  stock_->wanted.notify_one();
  stock_->worker.join();
  for (Pair& pair : stock_->ready) secureZero(pair.privateKey);
}

X25519KeyPairPool::Pair X25519KeyPairPool::makePair() {
  Pair pair{randomBytes(kKeySize), {}};
  pair.publicKey = x25519PublicKeyOf(pair.privateKey);
  return pair;
}

void X25519KeyPairPool::work() {
  Stock& stock = *stock_;
  try {
    std::unique_lock lock(stock.mutex);
    while (true) {
      stock.wanted.wait(lock, [&] { return stock.stopping || runningLow(stock.ready.size()); });
      while (!stock.stopping && stock.ready.size() < capacity_) {
        lock.unlock();
        Pair pair = makePair();
        lock.lock();
        stock.ready.push_back(std::move(pair));
      }
      if (stock.stopping) return;
    }
  } catch (...) {
    // The generator failed: the worker ends, and take() makes every pair on
    // the calling thread, where the same failure reaches the caller.
  }
}

// Half full or less: the worker fills the pool up again.
bool X25519KeyPairPool::runningLow(std::size_t ready) const { return ready <= capacity_ / 2; }

bool X25519KeyPairPool::forkedAway() const {
  return forkCount() != forkGeneration_;
}

X25519PrivateKey X25519KeyPairPool::take() {
  if (forkedAway()) return X25519PrivateKey::generate();
  Stock& stock = *stock_;
  std::unique_lock lock(stock.mutex);
  if (stock.ready.empty()) {
    // The worker is already filling the pool: no need to wake it.
    lock.unlock();
    return X25519PrivateKey::generate();
  }
  Pair pair = std::move(stock.ready.back());
  stock.ready.pop_back();
  // Only the take that makes the pool run low wakes the worker, which then
  // fills it up: a wake-up is a system call, dear enough on a virtual machine
  // to notice once per message.
  const bool wake = stock.ready.size() == capacity_ / 2;
  lock.unlock();
  if (wake) stock.wanted.notify_one();
  X25519PrivateKey key = X25519PrivateKey::fromKeyPair(pair.privateKey, pair.publicKey);
  secureZero(pair.privateKey);
  return key;
}

std::size_t X25519KeyPairPool::readyCount() const {
  if (forkedAway()) return 0;
  const std::lock_guard lock(stock_->mutex);
  return stock_->ready.size();
}

}  // namespace plimo::crypto
