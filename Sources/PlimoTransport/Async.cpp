#include "PlimoTransport/Async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <exception>
#include <limits>

Q_LOGGING_CATEGORY(lcAsync, "plimo.async")

namespace plimo {

// ---- cancellation ---------------------------------------------------------

CancelToken CancelToken::make() {
  CancelToken token;
  token.state_ = std::make_shared<detail::CancelState>();
  return token;
}

void CancelToken::cancel() const {
  if (!state_ || state_->cancelled) return;
  state_->cancelled = true;
  auto callbacks = std::move(state_->callbacks);
  state_->callbacks.clear();
  for (auto& [id, callback] : callbacks) callback();
}

std::uint64_t CancelToken::onCancel(std::function<void()> callback) const {
  if (!state_ || state_->cancelled) return 0;
  const auto id = state_->nextId++;
  state_->callbacks.emplace(id, std::move(callback));
  return id;
}

void CancelToken::removeCallback(std::uint64_t id) const {
  if (state_ && id != 0) state_->callbacks.erase(id);
}

// ---- event loop -----------------------------------------------------------

void postToEventLoop(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// ---- clocks ---------------------------------------------------------------

namespace {

class SystemClock final : public Clock {
 public:
  SystemClock() { elapsed_.start(); }

  std::chrono::milliseconds monotonicNow() const override {
    return std::chrono::milliseconds(elapsed_.elapsed());
  }
  QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }

  TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fire = std::move(fire)] {
      timers_.erase(id);
      timer->deleteLater();
      fire();
    });
    timers_.emplace(id, timer);
    // QTimer takes an int of milliseconds; longer waits are clamped (about 24 days).
    const auto ms = std::min<std::int64_t>(std::max<std::int64_t>(delay.count(), 0),
                                           std::numeric_limits<int>::max());
    timer->start(static_cast<int>(ms));
    return id;
  }

  void cancelTimer(TimerId id) override {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second) {
      it->second->stop();
      it->second->deleteLater();
    }
    timers_.erase(it);
  }

 private:
  QElapsedTimer elapsed_;
  TimerId nextId_ = 1;
  std::map<TimerId, QPointer<QTimer>> timers_;
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

VirtualClock::VirtualClock(QDateTime wallStart) : wallStart_(std::move(wallStart)) {}

QDateTime VirtualClock::wallNow() const { return wallStart_.addMSecs(now_.count()); }

Clock::TimerId VirtualClock::startTimer(std::chrono::milliseconds delay, std::function<void()> fire) {
  const TimerId id = nextId_++;
  timers_.emplace(id, Timer{now_ + std::max(delay, std::chrono::milliseconds(0)), std::move(fire)});
  return id;
}

void VirtualClock::cancelTimer(TimerId id) { timers_.erase(id); }

void VirtualClock::advance(std::chrono::milliseconds by) {
  const auto target = now_ + by;
  QCoreApplication::sendPostedEvents();
  for (;;) {
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      // Ids grow with start order, so the first of equal deadlines wins.
      if (it->second.deadline <= target && (due == timers_.end() || it->second.deadline < due->second.deadline))
        due = it;
    }
    if (due == timers_.end()) break;
    now_ = due->second.deadline;
    auto fire = std::move(due->second.fire);
    timers_.erase(due);
    fire();
    QCoreApplication::sendPostedEvents();
  }
  now_ = target;
}

// ---- sleep ----------------------------------------------------------------

namespace {

// One wait that ends by the timer or by cancellation, whichever comes first;
// the other is disarmed. Shared so a late callback never touches a finished
// wait.
struct SleepState {
  std::coroutine_handle<> waiter;
  Clock* clock = nullptr;
  Clock::TimerId timerId = 0;
  bool finished = false;
  bool timedOut = false;

  // Called while the clock is known to exist: from the wait itself, or at
  // the moment of cancellation (whose owner usually goes away with its clock
  // right after, long before the waiter resumes on a later turn).
  void cancelTimer() {
    if (timerId != 0) clock->cancelTimer(std::exchange(timerId, 0));
  }
};

struct SleepAwaiter {
  std::chrono::milliseconds duration;
  CancelToken token;
  Clock* clock;
  std::shared_ptr<SleepState> state = std::make_shared<SleepState>();
  std::uint64_t cancelId = 0;

  bool await_ready() const noexcept { return token.isCancelled(); }

  void await_suspend(std::coroutine_handle<> h) {
    state->waiter = h;
    state->clock = clock;
    auto s = state;
    state->timerId = clock->startTimer(duration, [s] {
      if (s->finished) return;
      s->timerId = 0;  // a fired timer is already gone from the clock
      s->finished = true;
      s->timedOut = true;
      s->waiter.resume();
    });
    // Cancellation usually comes from inside someone else's step: resume on
    // the next turn instead of inside cancel(). The timer goes at once, so the
    // late resumption never reaches back into a clock that may be gone.
    cancelId = token.onCancel([s] {
      s->cancelTimer();
      postToEventLoop([s] {
        if (s->finished) return;
        s->finished = true;
        s->waiter.resume();
      });
    });
  }

  bool await_resume() {
    disarm();
    return state->timedOut;
  }

  ~SleepAwaiter() { disarm(); }

  void disarm() {
    state->finished = true;
    state->cancelTimer();
    if (cancelId != 0) token.removeCallback(std::exchange(cancelId, 0));
  }
};

}  // namespace

QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken token, Clock& clock) {
  // A named awaiter: GCC 12 destroys a braced temporary awaiter twice.
  SleepAwaiter awaiter{duration, std::move(token), &clock};
  const bool slept = co_await awaiter;
  co_return slept;
}

// ---- completion -----------------------------------------------------------

namespace {

// One bounded wait: it ends by the work's end or by the timer, whichever
// comes first. The timer is left to fire into a finished wait rather than
// cancelled, so the work's end never reaches the clock.
struct CompletionWait {
  std::coroutine_handle<> waiter;
  bool finished = false;
  bool inTime = false;
};

struct CompletionAwaiter {
  // Registers a callback for the work's end.
  std::function<void(std::function<void()>)> whenDone;
  std::chrono::milliseconds bound;
  Clock* clock;
  std::shared_ptr<CompletionWait> wait = std::make_shared<CompletionWait>();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    wait->waiter = h;
    auto w = wait;
    clock->startTimer(bound, [w] {
      if (w->finished) return;
      w->finished = true;
      w->waiter.resume();
    });
    // The work usually ends inside someone else's step: resume on the next turn.
    whenDone([w] {
      postToEventLoop([w] {
        if (w->finished) return;
        w->finished = true;
        w->inTime = true;
        w->waiter.resume();
      });
    });
  }
  bool await_resume() const { return wait->inTime; }
};

}  // namespace

Completion Completion::make() {
  Completion c;
  c.state_ = std::make_shared<State>();
  return c;
}

void Completion::markDone() const {
  if (!state_ || state_->done) return;
  state_->done = true;
  auto callbacks = std::exchange(state_->whenDone, {});
  for (auto& callback : callbacks) callback();
}

QCoro::Task<bool> Completion::wait(std::chrono::milliseconds bound, Clock& clock) const {
  if (isDone()) co_return true;
  // The state is held by this frame's copy of the handle, never through this.
  const std::shared_ptr<State> state = state_;
  // A named awaiter: GCC 12 destroys a braced temporary awaiter twice.
  CompletionAwaiter awaiter{[state](std::function<void()> f) { state->whenDone.push_back(std::move(f)); }, bound,
                            &clock};
  const bool inTime = co_await awaiter;
  co_return inTime;
}

// ---- spawn ----------------------------------------------------------------

namespace {

QCoro::Task<> runDetached(QPointer<QObject> guard, bool guarded, CancelToken token,
                          std::function<QCoro::Task<>(CancelToken)> work) {
  co_await nextTurn();
  if ((guarded && !guard) || token.isCancelled()) co_return;
  try {
    co_await work(token);
  } catch (const std::exception& e) {
    qCWarning(lcAsync, "detached work failed: %s", e.what());
  } catch (...) {
    qCWarning(lcAsync, "detached work failed");
  }
}

}  // namespace

Job spawn(QObject* guard, std::function<QCoro::Task<>(CancelToken)> work) {
  Job job(CancelToken::make());
  // The task handle is dropped on purpose: the coroutine runs on and frees
  // itself when it ends.
  runDetached(QPointer<QObject>(guard), guard != nullptr, job.token(), std::move(work));
  return job;
}

}  // namespace plimo
