#pragma once

// Character classes shared by the link parsers.

#include <algorithm>
#include <string_view>

namespace plimo::linktext {

inline bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
inline bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Invite and share tokens use the unpadded base64url alphabet.
inline bool isToken(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return isAsciiAlnum(c) || c == '_' || c == '-'; });
}

}  // namespace plimo::linktext
