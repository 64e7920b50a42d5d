#pragma once

// Runs a coroutine to its end from test code by spinning the event loop, and
// waits for conditions that other events make true.

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace plimo::test {

namespace detail {
template <class T>
struct AwaitState {
  bool done = false;
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  QEventLoop* loop = nullptr;
};

template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      state->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
  if (state->loop) state->loop->quit();
}
}  // namespace detail

// The task's result, or its exception rethrown. A task that does not finish
// within `timeoutMs` fails the test run loudly instead of hanging it.
template <class T>
T await(QCoro::Task<T> task, int timeoutMs = 30000) {
  auto state = std::make_shared<detail::AwaitState<T>>();
  detail::drive<T>(std::move(task), state);
  if (!state->done) {
    QEventLoop loop;
    state->loop = &loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    state->loop = nullptr;
    if (!state->done) throw std::runtime_error("await: the task did not finish in time");
  }
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

// Spins the event loop until `condition` holds; false when it never did.
// Events are processed at least once after the first check, so a starved
// machine that is already past the cap still sees what was queued.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    if (condition()) return true;
    const bool expired = timer.elapsed() > timeoutMs;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (expired) return condition();
    QThread::msleep(1);
  }
}

// Lets queued work run for a while, processing events at least once. Only
// for what has no condition to wait on (a picture settling, a real timer of
// the toolkit); a check that something did NOT happen waits for a positive
// marker that comes after it instead.
inline void spin(int ms) {
  waitUntil([] { return false; }, ms);
}

// Delivers posted events until a round delivers none, so work that delivered
// events post in turn runs too: a cancelled wait resumes a turn after its
// cancellation, a spawned job starts a turn after its spawn. Neither timers
// nor the network are waited for. The cap guards against a source that posts
// forever.
inline void drainPostedEvents(int maxRounds = 1000) {
  struct Counter : QObject {
    int delivered = 0;
    bool eventFilter(QObject*, QEvent*) override {
      ++delivered;
      return false;
    }
  } counter;
  QCoreApplication::instance()->installEventFilter(&counter);
  for (int round = 0; round < maxRounds; ++round) {
    counter.delivered = 0;
    QCoreApplication::sendPostedEvents();
    if (counter.delivered == 0) break;
  }
  QCoreApplication::instance()->removeEventFilter(&counter);
}

}  // namespace plimo::test
