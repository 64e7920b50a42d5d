#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

// A byte buffer; the counterpart of the platform's Data.
using Bytes = std::vector<std::uint8_t>;

inline Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string toString(const Bytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Lower-case hexadecimal, two digits per byte.
std::string hexLower(const Bytes& bytes);

// The value of one hexadecimal digit (either case), or -1.
int hexDigitValue(char c);

// Reads hexadecimal (either case, no separators); nothing on odd length or a
// non-hex character. Used by tests and fixtures.
bool hexDecode(std::string_view hex, Bytes& out);

}  // namespace plimo
