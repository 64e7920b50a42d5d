#pragma once

// Test helpers of the crypto suite.
//
// Reader of the hex fixtures under Tests/Fixtures/crypto, written by
// gen_blob_fixtures.py: one "name=hex" per line, "#" comments. Texts are the
// hex of their UTF-8 bytes, integers the hex of their decimal text.

#include "Locations/TestLocations.h"
#include "PlimoModels/Bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace plimo::test {

class CryptoFixture {
 public:
  explicit CryptoFixture(const std::string& fileName) {
    const std::string path = test::fixturesDir() + "/crypto/" + fileName;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("missing fixture " + path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto eq = line.find('=');
      Bytes value;
      if (eq == std::string::npos || !hexDecode(line.substr(eq + 1), value))
        throw std::runtime_error("bad fixture line in " + path + ": " + line);
      values_[line.substr(0, eq)] = std::move(value);
    }
  }

  const Bytes& bytes(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) throw std::runtime_error("fixture has no " + name);
    return it->second;
  }
  std::string text(const std::string& name) const { return toString(bytes(name)); }
  std::int64_t integer(const std::string& name) const { return std::stoll(text(name)); }

 private:
  std::map<std::string, Bytes> values_;
};

// Runs f and returns the E it throws; records a test failure (and returns
// nothing) when it throws something else or nothing at all.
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

}  // namespace plimo::test
