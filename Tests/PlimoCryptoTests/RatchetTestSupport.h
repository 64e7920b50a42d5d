#pragma once

// Helpers of the session, ratchet and envelope tests: the fixture written by
// Tests/Fixtures/crypto/gen_ratchet_fixtures.py, a random source that replays
// fixed bytes, and a capture of the error a call throws.

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoModels/Bytes.h"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace plimo::ratchet_test {

// ratchet_session.hex: one "name=hex" per line, "#" comments; texts are the
// hex of their UTF-8 bytes, integers the hex of their decimal text.
class SessionFixture {
 public:
  SessionFixture() {
    const std::string path = std::string(PLIMO_TEST_DATA_DIR) + "/crypto/ratchet_session.hex";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("missing fixture " + path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto eq = line.find('=');
      Bytes value;
      if (eq == std::string::npos || !hexDecode(line.substr(eq + 1), value))
        throw std::runtime_error("bad fixture line: " + line);
      values_[line.substr(0, eq)] = std::move(value);
    }
  }
  const Bytes& operator[](const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) throw std::runtime_error("fixture has no " + name);
    return it->second;
  }
  std::int64_t integer(const std::string& name) const { return std::stoll(toString((*this)[name])); }

 private:
  std::map<std::string, Bytes> values_;
};

// Hands out the given byte strings in order, each exactly once, and fails
// the test when the ratchet asks for more or for another size.
inline DoubleRatchet::RandomSource replaying(std::deque<Bytes> values) {
  auto queue = std::make_shared<std::deque<Bytes>>(std::move(values));
  return [queue](std::size_t count) {
    if (queue->empty() || queue->front().size() != count) {
      ADD_FAILURE() << "unexpected draw of " << count << " random bytes";
      return Bytes(count, 0);
    }
    Bytes next = std::move(queue->front());
    queue->pop_front();
    return next;
  };
}

// Runs f and returns the E it throws; records a failure when it throws
// something else or nothing.
template <class E, class F>
std::optional<E> thrown(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "threw another error: " << e.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "threw nothing";
  return std::nullopt;
}

using RatchetError = DoubleRatchet::RatchetError;

template <class F>
std::optional<RatchetError::Kind> ratchetError(F&& f) {
  auto e = thrown<RatchetError>(std::forward<F>(f));
  return e ? std::optional(e->kind()) : std::nullopt;
}

// The stored form as text: what must not change when an operation fails.
inline std::string stored(const DoubleRatchetState& state) { return state.toJSON().dump(); }

}  // namespace plimo::ratchet_test
