// The worker that computes the second of two agreements: the same bytes as
// computing both on the spot, from one caller or several at once, the right
// error when either agreement fails (and the worker still usable after it),
// and a clean stop, also in a forked child that has no worker.

#include "PlimoCrypto/X25519AgreementWorker.h"

#include "PlimoCrypto/Primitives.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace plimo;
using namespace plimo::crypto;

namespace {

std::optional<PrimitiveError::Kind> errorOf(X25519AgreementWorker& worker, const X25519PrivateKey& first,
                                            const X25519PrivateKey& second, const X25519PublicKey& peer) {
  try {
    worker.agreeBoth(first, second, peer);
  } catch (const PrimitiveError& e) {
    return e.kind();
  }
  return std::nullopt;
}

// Agrees `rounds` times with fresh keys and checks every result against the
// agreements computed directly.
void expectSameAsDirect(X25519AgreementWorker& worker, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    const auto first = X25519PrivateKey::generate();
    const auto second = X25519PrivateKey::generate();
    const X25519PublicKey peer = X25519PrivateKey::generate().publicKey();
    const auto [firstSecret, secondSecret] = worker.agreeBoth(first, second, peer);
    ASSERT_EQ(firstSecret, first.sharedSecret(peer));
    ASSERT_EQ(secondSecret, second.sharedSecret(peer));
  }
}

}  // namespace

TEST(X25519AgreementWorker, GivesTheDirectAgreementsFromOneOrSeveralThreads) {
  X25519AgreementWorker worker;
  expectSameAsDirect(worker, 20);
  // Callers at once: one gets the worker, the others compute both themselves.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { expectSameAsDirect(worker, 15); });
  for (auto& thread : threads) thread.join();
  expectSameAsDirect(worker, 3);
}

TEST(X25519AgreementWorker, FailsLikeTheAgreementThatFailsAndKeepsWorking) {
  X25519AgreementWorker worker;
  const auto valid = X25519PrivateKey::generate();
  const X25519PrivateKey unmade;  // no key bytes: incorrectKeySize
  const X25519PublicKey goodPeer = X25519PrivateKey::generate().publicKey();
  // A point of small order: every agreement with it is all zero.
  const X25519PublicKey smallOrderPeer = X25519PublicKey::fromRaw(Bytes(kKeySize, 0));
  using Kind = PrimitiveError::Kind;
  struct Case {
    const char* name;
    const X25519PrivateKey& first;
    const X25519PrivateKey& second;
    const X25519PublicKey& peer;
    Kind expected;
  };
  const Case cases[] = {
      {"first key unusable", unmade, valid, goodPeer, Kind::incorrectKeySize},
      {"second key unusable", valid, unmade, goodPeer, Kind::incorrectKeySize},
      {"both unusable, first's error", unmade, unmade, goodPeer, Kind::incorrectKeySize},
      {"peer of small order", valid, valid, smallOrderPeer, Kind::invalidKey},
      {"first unusable, peer of small order", unmade, valid, smallOrderPeer, Kind::incorrectKeySize},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(worker, c.first, c.second, c.peer), c.expected) << c.name;
    expectSameAsDirect(worker, 2);
  }
}

TEST(X25519AgreementWorker, StopsCleanlyAsleepPollingOrUnused) {
  for (int i = 0; i < 10; ++i) {
    X25519AgreementWorker worker;
    if (i % 3 != 0) expectSameAsDirect(worker, 1);
    // Past the while it polls after a job, the worker is asleep.
    if (i % 3 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A forked child has no worker thread: it computes both agreements itself and
// leaves the parent's worker alone when it ends.
TEST(X25519AgreementWorker, AForkedChildAgreesWithoutTheWorker) {
  auto worker = std::make_unique<X25519AgreementWorker>();
  expectSameAsDirect(*worker, 2);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);  // a child stuck waiting for its parent's worker ends here
    const auto first = X25519PrivateKey::generate();
    const auto second = X25519PrivateKey::generate();
    const X25519PublicKey peer = X25519PrivateKey::generate().publicKey();
    const auto [firstSecret, secondSecret] = worker->agreeBoth(first, second, peer);
    const bool same = firstSecret == first.sharedSecret(peer) && secondSecret == second.sharedSecret(peer);
    worker.reset();
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  expectSameAsDirect(*worker, 2);
}
