#pragma once

// Strict standard base64, as tests read what should be exactly that: only the
// standard alphabet, "=" only as final padding, the length a multiple of
// four; nothing on any violation. The app reads base64 leniently everywhere;
// this reader is OpenSSL's, apart from the app's own, so a test that holds
// the app's reader to it compares two implementations.

#include "PlimoModels/Bytes.h"

#include <openssl/evp.h>

#include <optional>
#include <string_view>

namespace plimo::test {

inline std::optional<Bytes> base64DecodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Bytes{};
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    const bool standard = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                          c == '/';
    if (!standard) return std::nullopt;
  }
  Bytes out(text.size() / 4 * 3);
  const int decoded =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  // OpenSSL counts the padding as zero bytes.
  out.resize(static_cast<std::size_t>(decoded) - padding);
  return out;
}

}  // namespace plimo::test
