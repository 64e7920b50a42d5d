#pragma once

// Runs CPU or file work of the music subsystem on a worker thread and awaits
// it. An exception thrown there reaches the awaiting coroutine unchanged
// (QtConcurrent alone would turn it into a QUnhandledException).

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace plimo {

template <class F>
QCoro::Task<std::invoke_result_t<F>> offMainThread(F work) {
  using T = std::invoke_result_t<F>;
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
  };
  QFuture<Outcome> running = QtConcurrent::run([work = std::move(work)]() mutable {
    Outcome outcome;
    try {
      outcome.value.emplace(work());
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  Outcome outcome = co_await running;
  if (outcome.error) std::rethrow_exception(outcome.error);
  T value = std::move(*outcome.value);
  co_return value;
}

}  // namespace plimo
