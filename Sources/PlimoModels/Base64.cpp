#include "PlimoModels/Base64.h"

#include "PlimoModels/UnicodeText.h"

#include <algorithm>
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

using DecodeTable = std::array<int, 256>;

// Characters of either alphabet to their values; everything else (padding
// included) -1. The reader takes both alphabets, even mixed in one text.
constexpr DecodeTable makeDecodeTable() {
  DecodeTable table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kStandard[i])] = i;
    table[static_cast<unsigned char>(kUrlSafe[i])] = i;
  }
  return table;
}
constexpr DecodeTable kEitherTable = makeDecodeTable();

// Quanta of four alphabet characters each; false on anything else.
bool decodeWholeQuanta(std::string_view text, const DecodeTable& table, std::uint8_t*& o) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const int a = table[s[i]], b = table[s[i + 1]], c = table[s[i + 2]], d = table[s[i + 3]];
    if ((a | b | c | d) < 0) return false;
    const std::uint32_t n = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
    *o++ = static_cast<std::uint8_t>(n >> 16);
    *o++ = static_cast<std::uint8_t>(n >> 8 & 0xff);
    *o++ = static_cast<std::uint8_t>(n & 0xff);
  }
  return true;
}

// The final quantum: "=" only in the last two places, and nothing but
// padding after it.
bool decodeFinalQuantum(const unsigned char* s, const DecodeTable& table, std::uint8_t*& o) {
  int v[4];
  int padding = 0;
  for (int k = 0; k < 4; ++k) {
    const unsigned char c = s[k];
    if (c == '=') {
      if (k < 2) return false;
      ++padding;
      v[k] = 0;
      continue;
    }
    if (padding > 0) return false;
    v[k] = table[c];
    if (v[k] < 0) return false;
  }
  const std::uint32_t n = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 | std::uint32_t(v[2]) << 6 | v[3];
  *o++ = static_cast<std::uint8_t>(n >> 16);
  if (padding < 2) *o++ = static_cast<std::uint8_t>(n >> 8 & 0xff);
  if (padding < 1) *o++ = static_cast<std::uint8_t>(n & 0xff);
  return true;
}

// `text` without its final quantum, then that quantum (given apart so that
// the lenient reader can supply missing padding without copying the text).
std::optional<Bytes> decodeQuanta(std::string_view whole, const unsigned char* finalQuantum, const DecodeTable& table) {
  Bytes out(whole.size() / 4 * 3 + 3);
  std::uint8_t* o = out.data();
  if (!decodeWholeQuanta(whole, table, o) || !decodeFinalQuantum(finalQuantum, table, o)) return std::nullopt;
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Steps 2 to 6 of the lenient reader, on text that is already trimmed: both
// alphabets, missing padding supplied.
std::optional<Bytes> decodeLenientCore(std::string_view text) {
  const std::size_t r = text.size() % 4;
  if (r == 1) return std::nullopt;
  if (text.empty()) return Bytes{};
  const std::size_t finalStart = r == 0 ? text.size() - 4 : text.size() - r;
  // The last two to four characters, padded with '=' to a whole quantum.
  unsigned char finalQuantum[4] = {'=', '=', '=', '='};
  text.substr(finalStart).copy(reinterpret_cast<char*>(finalQuantum), sizeof finalQuantum);
  return decodeQuanta(text.substr(0, finalStart), finalQuantum, kEitherTable);
}

bool isBase64Character(char c) { return c == '=' || kEitherTable[static_cast<unsigned char>(c)] >= 0; }

}  // namespace

std::string base64Encode(const Bytes& bytes) { return encodeWith(bytes, kStandard, true); }

std::string base64UrlEncodeUnpadded(const Bytes& bytes) { return encodeWith(bytes, kUrlSafe, false); }

std::optional<Bytes> base64Any(std::string_view text) {
  // Text that starts and ends with base64 characters has nothing to trim.
  if (text.empty() || (isBase64Character(text.front()) && isBase64Character(text.back())))
    return decodeLenientCore(text);
  return decodeLenientCore(trimmed(text, TrimSet::whitespacesAndNewlines));
}

std::optional<Bytes> base64AnyUntrimmed(std::string_view text) { return decodeLenientCore(text); }

}  // namespace plimo
