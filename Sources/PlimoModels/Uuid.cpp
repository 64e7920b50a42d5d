/*
 * Creates UUIDs from the kernel's random source and converts them between 16 bytes and 36
 * characters of text. Parsing accepts either case and both printers share format, so parsing and
 * printing again brings a text to one case.
 */
#include "PlimoModels/Bytes.h"
#include "PlimoModels/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace plimo {

Uuid Uuid::random() {
  Uuid u;
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so filling resumes
  // where it stopped.
  while (filled < u.bytes_.size()) {
    const ssize_t n = getrandom(u.bytes_.data() + filled, u.bytes_.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  // The high half of byte 6 becomes version 4, and the top two bits of byte 8 become 10: 0xff
  // turns into 0xbf.
  u.bytes_[6] = static_cast<std::uint8_t>((u.bytes_[6] & 0x0f) | 0x40);
  u.bytes_[8] = static_cast<std::uint8_t>((u.bytes_[8] & 0x3f) | 0x80);
  return u;
}

namespace {
std::string format(const std::array<std::uint8_t, 16>& b, const char* digits) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 0x0f]);
  }
  return out;
}
}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid u;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    // With the length fixed at 36, these dashes leave exactly 32 digits in even runs, so i + 1
    // stays in range.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hexDigitValue(text[i]);
    const int lo = hexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes_[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return u;
}

std::string Uuid::lowercased() const { return format(bytes_, "0123456789abcdef"); }
std::string Uuid::uppercased() const { return format(bytes_, "0123456789ABCDEF"); }

}  // namespace plimo
