#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plimo {

// A random (version 4) UUID.
class Uuid {
 public:
  static Uuid random();
  // Parses the 8-4-4-4-12 hexadecimal form, either case.
  static std::optional<Uuid> parse(std::string_view text);

  std::string lowercased() const;
  std::string uppercased() const;  // the platform's uuidString form
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace plimo
