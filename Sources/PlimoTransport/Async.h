#pragma once

// Coroutine helpers shared by every module that runs work on the main thread:
// cancellation tokens and job handles, a cancellable sleep on an injectable
// clock, detached work guarded by an owner, and a single-consumer queue.
//
// Awaiters are always named locals, never braced temporaries inside co_await:
// GCC 12 destroys such a temporary twice.
//
// Everything here lives on the main thread. Coroutines are resumed from the
// event loop (or from VirtualClock::advance in tests), never from inside the
// call that cancels or feeds them, so a caller never re-enters itself.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plimo {

namespace detail {
struct CancelState {
  bool cancelled = false;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};
}  // namespace detail

// Observes (and can trigger) the cancellation of one job. Copies share state.
// A default-constructed token is never cancelled.
class CancelToken {
 public:
  CancelToken() = default;
  static CancelToken make();

  bool isCancelled() const { return state_ && state_->cancelled; }
  void cancel() const;

  // Runs `callback` once when the token is cancelled; returns a handle for
  // removeCallback. Nothing is registered on a token that cannot cancel.
  std::uint64_t onCancel(std::function<void()> callback) const;
  void removeCallback(std::uint64_t id) const;

 private:
  std::shared_ptr<detail::CancelState> state_;
};

// A callback on a token for as long as this lives: removed when it goes, so
// a cancel after the work it watched has ended finds nothing of it.
class CancelCallback {
 public:
  CancelCallback(CancelToken token, std::function<void()> callback)
      : token_(std::move(token)), id_(token_.onCancel(std::move(callback))) {}
  ~CancelCallback() { token_.removeCallback(id_); }
  CancelCallback(const CancelCallback&) = delete;
  CancelCallback& operator=(const CancelCallback&) = delete;

 private:
  CancelToken token_;
  std::uint64_t id_;
};

// The handle of one piece of detached work. Cancelling sets its token, wakes
// any cancellable wait inside it, and the work ends at its next check.
// Dropping a Job does not cancel it.
class Job {
 public:
  Job() = default;
  explicit Job(CancelToken token) : token_(std::move(token)) {}

  void cancel() const { token_.cancel(); }
  bool isCancelled() const { return token_.isCancelled(); }
  const CancelToken& token() const { return token_; }

 private:
  CancelToken token_;
};

// Time source and one-shot timers. Objects that wait take a Clock so tests can
// run them in virtual time.
class Clock {
 public:
  using TimerId = std::uint64_t;

  virtual ~Clock() = default;
  // Monotonic time, for measuring waits.
  virtual std::chrono::milliseconds monotonicNow() const = 0;
  // Wall-clock time in UTC, for timestamps.
  virtual QDateTime wallNow() const = 0;
  // Calls `fire` once after `delay`, unless cancelled first.
  virtual TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void cancelTimer(TimerId id) = 0;

  // The real clock, with QTimer timers on the main thread's event loop.
  static Clock& system();
};

// A clock that moves only when told to. advance() fires due timers in
// deadline order (ties in start order), setting the time to each deadline
// first and delivering posted events after each one, so work that a timer
// wakes can start new timers within the same advance.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(QDateTime wallStart = QDateTime::fromSecsSinceEpoch(0, Qt::UTC));

  std::chrono::milliseconds monotonicNow() const override { return now_; }
  QDateTime wallNow() const override;
  TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override;
  void cancelTimer(TimerId id) override;

  void advance(std::chrono::milliseconds by);
  std::size_t pendingTimers() const { return timers_.size(); }

 private:
  struct Timer {
    std::chrono::milliseconds deadline;
    std::function<void()> fire;
  };
  std::chrono::milliseconds now_{0};
  QDateTime wallStart_;
  TimerId nextId_ = 1;
  std::map<TimerId, Timer> timers_;
};

// The end of a piece of detached work, for whoever must not go ahead of it:
// the work marks it done, others wait for it for a bounded time. Copies
// share state; a default-made one stands for no work and is done already.
// Marking it done never touches a waiter's clock: the work may end long
// after the clock's owner has gone.
class Completion {
 public:
  Completion() = default;
  static Completion make();

  void markDone() const;
  bool isDone() const { return !state_ || state_->done; }
  // Waits until the work is done, at most `bound` on `clock`: true when it
  // was done in time. The work itself goes on either way.
  QCoro::Task<bool> wait(std::chrono::milliseconds bound, Clock& clock) const;

 private:
  struct State {
    bool done = false;
    std::vector<std::function<void()>> whenDone;
  };
  std::shared_ptr<State> state_;
};

// Schedules `fn` on the next turn of the main thread's event loop.
void postToEventLoop(std::function<void()> fn);

// Suspends the caller until the next turn of the event loop.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    postToEventLoop([h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};
inline NextTurn nextTurn() { return {}; }

// Waits `duration` on `clock`. Returns true when the time has passed, false
// when `token` was cancelled first (at once when it already was).
QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken token = {},
                        Clock& clock = Clock::system());

// Starts detached work after one turn of the event loop, so it never runs
// inside its caller's step. The work is skipped when `guard` is gone or the
// job was cancelled by then; the work itself re-checks both after its waits.
// An exception that escapes the work is logged and dropped.
Job spawn(QObject* guard, std::function<QCoro::Task<>(CancelToken)> work);

// Awaits `load`, any failure counting as no value: for loads that run side
// by side and are judged one by one once all are done.
template <class T>
QCoro::Task<std::optional<T>> orNone(QCoro::Task<T> load) {
  try {
    co_return co_await std::move(load);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// An unbounded queue with one consumer that awaits its items. Items are handed
// out in push order; a waiting consumer is woken on the next event-loop turn.
template <class T>
class AsyncQueue {
 public:
  AsyncQueue() : state_(std::make_shared<State>()) {}
  AsyncQueue(const AsyncQueue&) = delete;
  AsyncQueue& operator=(const AsyncQueue&) = delete;

  void push(T item) {
    state_->items.push_back(std::move(item));
    wake(state_);
  }

  std::size_t size() const { return state_->items.size(); }

  // The next item, or nothing when `token` is cancelled before one arrives.
  QCoro::Task<std::optional<T>> next(CancelToken token = {}) {
    auto state = state_;  // the queue may go away while we wait
    for (;;) {
      if (token.isCancelled()) co_return std::nullopt;
      if (!state->items.empty()) {
        T item = std::move(state->items.front());
        state->items.pop_front();
        co_return item;
      }
      const auto cancelId = token.onCancel([state] { wake(state); });
      Wait wait{state};  // named: GCC 12 destroys a braced temporary awaiter twice
      co_await wait;
      token.removeCallback(cancelId);
    }
  }

 private:
  struct State {
    std::deque<T> items;
    std::coroutine_handle<> waiter;
    bool wakePosted = false;
  };

  struct Wait {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { state->waiter = h; }
    void await_resume() const noexcept {}
  };

  static void wake(const std::shared_ptr<State>& state) {
    if (!state->waiter || state->wakePosted) return;
    state->wakePosted = true;
    postToEventLoop([state] {
      state->wakePosted = false;
      auto h = std::exchange(state->waiter, nullptr);
      if (h) h.resume();
    });
  }

  std::shared_ptr<State> state_;
};

}  // namespace plimo
