/*
 * Escapes and unescapes UTF-8 text byte by byte, refusing text that is not well-formed.
 */
#include "PlimoModels/PercentEncoding.h"

#include "PlimoModels/Bytes.h"
#include "PlimoModels/UnicodeText.h"

namespace plimo {

std::optional<std::string> percentEncode(std::string_view text, const AsciiSet& keep) {
  if (!isValidUtf8(text)) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (keep.contains(c)) {
      out.push_back(c);
    } else {
      // The cast keeps the shift from working on a negative char; "é" becomes "%C3%A9".
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Needs "%" and two more characters, so "%4" at the end fails before any read past it.
    if (text.size() - i < 3) return std::nullopt;
    const int high = hexDigitValue(text[i + 1]);
    const int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Checked on the finished text, because one character may be spread over several escapes.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

}  // namespace plimo
