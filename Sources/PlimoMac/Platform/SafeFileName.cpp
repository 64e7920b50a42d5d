#include "PlimoMac/Platform/SafeFileName.h"

#include <cstdio>

namespace plimo {

namespace {

constexpr std::size_t kMaxBytes = 255;  // NAME_MAX of common Linux file systems

bool needsEscape(unsigned char c, bool first) {
  return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || (first && c == '.');
}

}  // namespace

std::string safeFileSegment(std::string_view name) {
  if (name.empty()) return "_";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (needsEscape(c, i == 0)) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (out.size() > kMaxBytes) {
    std::size_t cut = kMaxBytes;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace plimo
