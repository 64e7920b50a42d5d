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
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

// Lets queued work run for a while (for checks that something did NOT happen).
inline void spin(int ms) {
  waitUntil([] { return false; }, ms);
}

}  // namespace plimo::test
