#include "PlimoModels/Base64.h"

#include "PlimoModels/UnicodeText.h"

#include <array>

namespace plimo {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Writes into a buffer of the final size: the message path encodes kilobytes
// per message, where growing the string a character at a time shows.
std::string encodeWith(const Bytes& bytes, const char* alphabet, bool pad) {
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  std::string out(whole * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1), '\0');
  char* o = out.data();
  const std::uint8_t* b = bytes.data();
  for (std::size_t q = 0; q < whole; ++q, b += 3) {
    const std::uint32_t v = std::uint32_t(b[0]) << 16 | std::uint32_t(b[1]) << 8 | b[2];
    *o++ = alphabet[v >> 18 & 63];
    *o++ = alphabet[v >> 12 & 63];
    *o++ = alphabet[v >> 6 & 63];
    *o++ = alphabet[v & 63];
  }
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t(b[0]) << 16;
    *o++ = alphabet[v >> 18 & 63];
    *o++ = alphabet[v >> 12 & 63];
    if (pad) {
      *o++ = '=';
      *o++ = '=';
    }
  } else if (rest == 2) {
    const std::uint32_t v = std::uint32_t(b[0]) << 16 | std::uint32_t(b[1]) << 8;
    *o++ = alphabet[v >> 18 & 63];
    *o++ = alphabet[v >> 12 & 63];
    *o++ = alphabet[v >> 6 & 63];
    if (pad) *o++ = '=';
  }
  return out;
}

constexpr std::array<int, 256> makeDecodeTable() {
  std::array<int, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kStandard[i])] = i;
  return table;
}
constexpr auto kDecode = makeDecodeTable();

// Steps 2 to 6 of the lenient reader, on text that is already trimmed.
std::optional<Bytes> decodeLenientCore(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  const std::size_t r = s.size() % 4;
  if (r == 1) return std::nullopt;
  if (r == 2) s.append("==");
  if (r == 3) s.append("=");
  return base64DecodeStrict(s);
}

}  // namespace

std::string base64Encode(const Bytes& bytes) { return encodeWith(bytes, kStandard, true); }

std::string base64UrlEncodeUnpadded(const Bytes& bytes) { return encodeWith(bytes, kUrlSafe, false); }

std::optional<Bytes> base64DecodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Bytes{};
  Bytes out(text.size() / 4 * 3);
  std::uint8_t* o = out.data();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t lastQuantum = text.size() - 4;
  // Every quantum but the last holds four alphabet characters ("=" decodes
  // to -1 like any other character outside the alphabet).
  for (std::size_t i = 0; i < lastQuantum; i += 4) {
    const int a = kDecode[s[i]], b = kDecode[s[i + 1]], c = kDecode[s[i + 2]], d = kDecode[s[i + 3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    const std::uint32_t n = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
    *o++ = static_cast<std::uint8_t>(n >> 16);
    *o++ = static_cast<std::uint8_t>(n >> 8 & 0xff);
    *o++ = static_cast<std::uint8_t>(n & 0xff);
  }
  int v[4];
  int padding = 0;
  for (int k = 0; k < 4; ++k) {
    const unsigned char c = s[lastQuantum + k];
    if (c == '=') {
      // Padding only in the last two places, and nothing but padding after it.
      if (k < 2) return std::nullopt;
      ++padding;
      v[k] = 0;
      continue;
    }
    if (padding > 0) return std::nullopt;
    v[k] = kDecode[c];
    if (v[k] < 0) return std::nullopt;
  }
  const std::uint32_t n = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 | std::uint32_t(v[2]) << 6 | v[3];
  *o++ = static_cast<std::uint8_t>(n >> 16);
  if (padding < 2) *o++ = static_cast<std::uint8_t>(n >> 8 & 0xff);
  if (padding < 1) *o++ = static_cast<std::uint8_t>(n & 0xff);
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::optional<Bytes> base64Any(std::string_view text) {
  return decodeLenientCore(trimmed(text, TrimSet::whitespacesAndNewlines));
}

std::optional<Bytes> base64AnyUntrimmed(std::string_view text) { return decodeLenientCore(text); }

}  // namespace plimo
