#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plimo {

// Decodes "%XX" escapes (either case of hex digit). Nothing when an escape is
// malformed or the decoded bytes are not well-formed UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace plimo
