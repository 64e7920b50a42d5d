#pragma once

// Helpers of the session, ratchet and envelope tests: the fixture of the
// independent implementation, a random source that replays fixed bytes, and
// the error a call throws.

#include "CryptoFixtures.h"
#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoModels/Bytes.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace plimo::ratchet_test {

// The fixture written by Tests/Fixtures/crypto/gen_ratchet_fixtures.py.
inline test::CryptoFixture sessionFixture() { return test::CryptoFixture("ratchet_session.hex"); }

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

using test::thrown;

using RatchetError = DoubleRatchet::RatchetError;

template <class F>
std::optional<RatchetError::Kind> ratchetError(F&& f) {
  auto e = thrown<RatchetError>(std::forward<F>(f));
  return e ? std::optional(e->kind()) : std::nullopt;
}

// The stored form as text: what must not change when an operation fails.
inline std::string stored(const DoubleRatchetState& state) { return state.toJSON().dump(); }

}  // namespace plimo::ratchet_test
