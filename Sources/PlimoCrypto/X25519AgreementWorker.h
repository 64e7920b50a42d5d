#pragma once

// Two X25519 agreements side by side: the caller computes one while a worker
// thread computes the other. A reply's receipt takes a DH ratchet step, which
// agrees twice with the peer's new key (the current key for the receiving
// chain, the fresh key for the sending chain); each agreement costs about as
// much as all the rest of the message, and side by side the two cost about
// one. The bytes are those of X25519PrivateKey::sharedSecret(): only where
// the second one is computed changes.

#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Bytes.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace plimo::crypto {

class X25519AgreementWorker {
 public:
  // The process's worker, started on first use and stopped at exit.
  static X25519AgreementWorker& shared();

  X25519AgreementWorker();
  // Stops the worker and waits for it. No call may still be running.
  ~X25519AgreementWorker();
  X25519AgreementWorker(const X25519AgreementWorker&) = delete;
  X25519AgreementWorker& operator=(const X25519AgreementWorker&) = delete;

  // {first.sharedSecret(peer), second.sharedSecret(peer)}, with the errors of
  // sharedSecret() (the first's when both fail). The second goes to the
  // worker; when the worker is busy with another caller's, has not started on
  // it by the time the first is done, or does not exist (in a forked child),
  // the caller computes it too. Safe from any thread; the keys are only read,
  // and only until the call returns.
  std::pair<Bytes, Bytes> agreeBoth(const X25519PrivateKey& first, const X25519PrivateKey& second,
                                    const X25519PublicKey& peer);

 private:
  struct Slot;  // the one agreement handed over, its state and the worker
  void work();
  bool forkedAway() const;

  const std::uint64_t forkGeneration_;
  std::unique_ptr<Slot> slot_;
};

}  // namespace plimo::crypto
