#pragma once

#include "PlimoModels/Json.h"

#include <gtest/gtest.h>

#include <functional>

namespace plimo::test {

// The kind of JsonError that f throws; a test failure when it throws none.
inline JsonError::Kind jsonErrorKind(const std::function<void()>& f) {
  try {
    f();
  } catch (const JsonError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no JsonError thrown";
  return JsonError::Kind::dataCorrupted;
}

}  // namespace plimo::test
