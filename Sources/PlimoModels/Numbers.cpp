/*
 * Parses strict decimal text into a 64-bit integer, checking the characters before converting.
 */
#include "PlimoModels/Numbers.h"

#include <charconv>

namespace plimo {

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Also refuses a second sign: "+-5" leaves "-5" here, and its minus is no digit.
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a minus sign but not a plus sign.
  const std::string_view number = text.front() == '-' ? text : digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Values outside 64 bits end here with an error.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace plimo
