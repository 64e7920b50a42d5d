#pragma once

// A load whose failure counts as no result: the state's refreshes keep what
// they had when one of their requests fails.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace plimo {

template <class T>
QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> load) {
  try {
    co_return co_await std::move(load);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace plimo
