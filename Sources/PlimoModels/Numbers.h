#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace plimo {

// A decimal integer written as an optional "+" or "-" and digits only, within
// 64 bits; nothing for anything else (blanks, fractions, empty text).
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

}  // namespace plimo
