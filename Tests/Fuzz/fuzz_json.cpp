// The strict JSON reader and its simdjson fast path, against nlohmann's own
// parser as the authority: the same texts accepted and refused at every depth
// limit, identical values (number types and the sign of zero included), only
// JsonError thrown, a stable dump/parse round trip, and member readers that
// agree with the value's type.

#include "FuzzSupport.h"
#include "PlimoModels/Json.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plimo;
using fuzz::identical;

// Nesting as the reader's depth limit counts it: the containers around the
// most deeply nested value or key.
int depthOf(const Json& value) {
  if (!value.is_structured() || value.empty()) return 0;
  int deepest = 0;
  for (const auto& element : value) deepest = std::max(deepest, depthOf(element));
  return deepest + 1;
}

std::optional<Json> ours(std::string_view text, int maxDepth) {
  try {
    return json::parse(text, maxDepth);
  } catch (const JsonError& e) {
    FUZZ_CHECK(e.kind() == JsonError::Kind::dataCorrupted);
    return std::nullopt;
  } catch (...) {
    fuzz::undocumented("json::parse");
  }
}

// Runs a strict reader; true when it read the value, false on JsonError.
template <class F>
bool reads(F&& read) {
  try {
    read();
    return true;
  } catch (const JsonError&) {
    return false;
  } catch (...) {
    fuzz::undocumented("a strict JSON reader");
  }
}

void checkReaders(const Json& value) {
  const auto integer = json::integerValue(value);
  FUZZ_CHECK(reads([&] { FUZZ_CHECK(json::as<std::int64_t>(value) == integer); }) == integer.has_value());
  const bool small = integer && *integer >= 0 && *integer <= 255;
  FUZZ_CHECK(reads([&] { FUZZ_CHECK(json::as<std::uint8_t>(value) == integer); }) == small);
  FUZZ_CHECK(reads([&] { json::as<double>(value); }) == value.is_number());
  FUZZ_CHECK(reads([&] { json::as<bool>(value); }) == value.is_boolean());
  FUZZ_CHECK(reads([&] { json::as<std::string>(value); }) == value.is_string());
  FUZZ_CHECK(reads([&] { FUZZ_CHECK(!json::as<std::optional<std::string>>(value) == value.is_null()); }) ==
             (value.is_null() || value.is_string()));
  reads([&] { json::as<std::vector<std::int64_t>>(value); });
  reads([&] { json::as<std::map<std::string, std::string>>(value); });

  if (!value.is_object()) {
    FUZZ_CHECK(!reads([&] { json::req<std::string>(value, "k"); }));
    return;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    try {
      json::req<std::string>(value, it.key());
      FUZZ_CHECK(it->is_string());
    } catch (const JsonError& e) {
      FUZZ_CHECK(e.kind() == (it->is_null() ? JsonError::Kind::valueNotFound : JsonError::Kind::typeMismatch));
    }
    const bool optionalRead = reads([&] { json::opt<std::int64_t>(value, it.key()); });
    FUZZ_CHECK(optionalRead == (it->is_null() || json::integerValue(*it).has_value()));
  }
  const std::string missing = "missing member " + std::to_string(value.size());
  if (!value.contains(missing)) {
    FUZZ_CHECK(!json::opt<std::string>(value, missing));
    try {
      json::req<bool>(value, missing);
      FUZZ_CHECK(false);
    } catch (const JsonError& e) {
      FUZZ_CHECK(e.kind() == JsonError::Kind::keyNotFound);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);

  const Json reference = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  const bool valid = !reference.is_discarded();
  const int depth = valid ? depthOf(reference) : 0;

  // The depth limit of peers' documents, and a small one that short texts
  // can reach (changing it costs the fast path a new buffer, so one per input).
  for (const int limit : {json::kMaxDepth, static_cast<int>(size % 5)}) {
    const auto parsed = ours(text, limit);
    FUZZ_CHECK(parsed.has_value() == (valid && depth <= limit));
    FUZZ_CHECK(json::tryParse(text, limit).has_value() == parsed.has_value());
    if (!parsed) continue;
    FUZZ_CHECK(identical(*parsed, reference));
    // Written and read again: the same value and text (a signed 0 is written
    // as 0 and comes back unsigned, in nlohmann's parser too).
    const std::string dumped = json::dump(*parsed);
    FUZZ_CHECK(dumped == reference.dump());
    const auto again = ours(dumped, limit);
    FUZZ_CHECK(again && *again == *parsed && json::dump(*again) == dumped);
    FUZZ_CHECK(identical(*again, Json::parse(dumped)));
  }
  if (valid && depth <= json::kMaxDepth) checkReaders(reference);
  return 0;
}
