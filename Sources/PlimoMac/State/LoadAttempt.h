#pragma once

// A server load whose failure only means "no answer": refreshes that keep
// what they have when a list cannot be fetched.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace plimo {

// The load's result, or nothing when it failed in any way.
template <class T>
QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> load) {
  try {
    co_return co_await std::move(load);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace plimo
