#include "PlimoCrypto/X25519AgreementWorker.h"

#include "PlimoCrypto/ForkCount.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace plimo::crypto {

namespace {

// Where the handed-over agreement is. Only the caller that moved the slot
// from idle to filling touches the job until it is posted; then whoever moves
// it on from posted (the worker to running, or the caller back to idle) owns
// it, and the worker gives it back by storing done.
enum class SlotState { idle, filling, posted, running, done, stopping };

// After an agreement the worker stays awake this long, polling, before it
// sleeps: while messages are opened one after another (a backlog after being
// offline, a quick exchange) the next step comes soon, and waking a sleeping
// thread here took about half of what running side by side saves.
constexpr auto kStayAwakeAfterJob = std::chrono::microseconds(300);

// The caller waits for the worker's agreement, which is under way and takes
// tens of microseconds, polling this long before it sleeps.
constexpr auto kPollForResult = std::chrono::microseconds(200);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

using Clock = std::chrono::steady_clock;

// Waits until `state` is no longer `seen` and returns the new value: polling
// until `pollUntil`, asleep after that.
SlotState awaitChange(const std::atomic<SlotState>& state, SlotState seen, Clock::time_point pollUntil) {
  SlotState value = state.load(std::memory_order_acquire);
  while (value == seen && Clock::now() < pollUntil) {
    for (int i = 0; i < 16; ++i) relax();
    value = state.load(std::memory_order_acquire);
  }
  if (value != seen) return value;
  state.wait(seen, std::memory_order_acquire);
  return state.load(std::memory_order_acquire);
}

// Both secrets or, when either agreement fails, none: the one that was
// computed is wiped before the error goes on.
std::pair<Bytes, Bytes> bothOrThrow(Bytes firstSecret, std::exception_ptr firstError, Bytes secondSecret,
                                    std::exception_ptr secondError) {
  if (firstError || secondError) {
    secureZero(firstSecret);
    secureZero(secondSecret);
    std::rethrow_exception(firstError ? firstError : secondError);
  }
  return {std::move(firstSecret), std::move(secondSecret)};
}

// Computes `key`'s agreement with `peer`, keeping the error for later.
Bytes agreeKeepingError(const X25519PrivateKey& key, const X25519PublicKey& peer, std::exception_ptr& error) {
  try {
    return key.sharedSecret(peer);
  } catch (...) {
    error = std::current_exception();
    return {};
  }
}

}  // namespace

struct X25519AgreementWorker::Slot {
  std::atomic<SlotState> state{SlotState::idle};
  const X25519PrivateKey* key = nullptr;
  const X25519PublicKey* peer = nullptr;
  Bytes secret;
  std::exception_ptr error;
  std::thread worker;
};

X25519AgreementWorker& X25519AgreementWorker::shared() {
  static X25519AgreementWorker worker;
  return worker;
}

X25519AgreementWorker::X25519AgreementWorker() : forkGeneration_(forkCount()), slot_(std::make_unique<Slot>()) {
  slot_->worker = std::thread([this] { work(); });
}

X25519AgreementWorker::~X25519AgreementWorker() {
  if (forkedAway()) {
    // The worker does not exist in this process and cannot be joined; a
    // waiter it left on the state's address need not be woken either.
    (void)slot_.release();
    return;
  }
  slot_->state.store(SlotState::stopping, std::memory_order_release);
  slot_->state.notify_all();
  slot_->worker.join();
}

void X25519AgreementWorker::work() {
  Slot& slot = *slot_;
  Clock::time_point awakeUntil{};
  while (true) {
    SlotState seen = slot.state.load(std::memory_order_acquire);
    if (seen == SlotState::stopping) return;
    if (seen == SlotState::posted && slot.state.compare_exchange_strong(seen, SlotState::running, std::memory_order_acquire)) {
      slot.secret = agreeKeepingError(*slot.key, *slot.peer, slot.error);
      slot.state.store(SlotState::done, std::memory_order_release);
      slot.state.notify_all();
      awakeUntil = Clock::now() + kStayAwakeAfterJob;
      continue;
    }
    awaitChange(slot.state, seen, awakeUntil);
  }
}

bool X25519AgreementWorker::forkedAway() const { return forkCount() != forkGeneration_; }

std::pair<Bytes, Bytes> X25519AgreementWorker::agreeBoth(const X25519PrivateKey& first, const X25519PrivateKey& second,
                                                         const X25519PublicKey& peer) {
  Slot& slot = *slot_;
  std::exception_ptr firstError;
  std::exception_ptr secondError;
  SlotState expected = SlotState::idle;
  if (forkedAway() || !slot.state.compare_exchange_strong(expected, SlotState::filling, std::memory_order_acquire)) {
    Bytes firstSecret = agreeKeepingError(first, peer, firstError);
    Bytes secondSecret = firstError ? Bytes{} : agreeKeepingError(second, peer, secondError);
    return bothOrThrow(std::move(firstSecret), firstError, std::move(secondSecret), secondError);
  }
  slot.key = &second;
  slot.peer = &peer;
  slot.state.store(SlotState::posted, std::memory_order_release);
  slot.state.notify_one();

  Bytes firstSecret = agreeKeepingError(first, peer, firstError);

  expected = SlotState::posted;
  if (slot.state.compare_exchange_strong(expected, SlotState::idle, std::memory_order_acq_rel)) {
    // Taken back: the worker had not started on it.
    Bytes secondSecret = firstError ? Bytes{} : agreeKeepingError(second, peer, secondError);
    return bothOrThrow(std::move(firstSecret), firstError, std::move(secondSecret), secondError);
  }
  const Clock::time_point pollUntil = Clock::now() + kPollForResult;
  for (SlotState seen = expected; seen != SlotState::done;) seen = awaitChange(slot.state, seen, pollUntil);
  Bytes secondSecret = std::exchange(slot.secret, Bytes{});
  secondError = std::exchange(slot.error, nullptr);
  slot.key = nullptr;
  slot.peer = nullptr;
  slot.state.store(SlotState::idle, std::memory_order_release);
  return bothOrThrow(std::move(firstSecret), firstError, std::move(secondSecret), secondError);
}

}  // namespace plimo::crypto
