#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace plimo {

// A set of ASCII characters, built at compile time.
class AsciiSet {
 public:
  constexpr explicit AsciiSet(std::string_view chars) {
    for (char c : chars) {
      if (static_cast<unsigned char>(c) < 128) bits_[static_cast<unsigned char>(c)] = true;
    }
  }
  constexpr bool contains(char c) const {
    return static_cast<unsigned char>(c) < 128 && bits_[static_cast<unsigned char>(c)];
  }

 private:
  std::array<bool, 128> bits_{};
};

// Writes every byte of the UTF-8 text whose character is outside `keep` as
// "%" and two upper-case hex digits. Nothing when the text is not well-formed
// UTF-8.
std::optional<std::string> percentEncode(std::string_view text, const AsciiSet& keep);

// Decodes "%XX" escapes (either case of hex digit). Nothing when an escape is
// malformed or the decoded bytes are not well-formed UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace plimo
