#pragma once

// X25519 key pairs from the system random generator, made ahead of need on a
// worker thread. A pair costs a fixed-base multiplication, nearly as dear as
// an agreement; a reply's receipt needs one for its DH ratchet step, and made
// here it no longer waits for it. The bytes of a pair are the same as those of
// X25519PrivateKey::generate(): only when they are made changes.

#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plimo::crypto {

class X25519KeyPairPool {
 public:
  // The process's pool, started on first use, stopped and wiped at exit.
  static X25519KeyPairPool& shared();

  // Starts the worker, which keeps up to `capacity` (at least one) pairs
  // ready, filling the pool up whenever it is down to half. The first pair is
  // made here, on the calling thread (see the .cpp for why).
  explicit X25519KeyPairPool(std::size_t capacity);
  // Stops the worker, waits for it and wipes the pairs nobody took.
  ~X25519KeyPairPool();
  X25519KeyPairPool(const X25519KeyPairPool&) = delete;
  X25519KeyPairPool& operator=(const X25519KeyPairPool&) = delete;

  // A pair made ahead, or one made now on the calling thread when none is
  // ready (its public key then derived on first use, as for generate()). A
  // pair is handed out once and wiped from the pool as it leaves. Safe from
  // any thread.
  X25519PrivateKey take();

  // Pairs ready now.
  std::size_t readyCount() const;

 private:
  struct Pair;
  struct Stock;  // the ready pairs, their lock and the worker
  static Pair makePair();
  void work();
  bool runningLow(std::size_t ready) const;
  bool forkedAway() const;

  const std::size_t capacity_;
  const std::uint64_t forkGeneration_;
  std::unique_ptr<Stock> stock_;
};

}  // namespace plimo::crypto
