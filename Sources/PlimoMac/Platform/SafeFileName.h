#pragma once

// Text from the server or a peer that is about to name a file is reduced to
// one safe path segment first: it can then neither leave its folder nor hide.

#include <string>
#include <string_view>

namespace plimo {

// One file-name segment for `name`: "/", "\", "%", control characters and a
// leading "." are written as "%" and two hex digits, so different names stay
// different; the result is cut to at most 255 bytes at a character boundary.
// The empty name gives "_".
std::string safeFileSegment(std::string_view name);

}  // namespace plimo
