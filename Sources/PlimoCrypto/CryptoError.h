#pragma once

#include <exception>

namespace plimo {

// The general error of the cryptography module. Errors of the primitives
// themselves (authentication, key import, parameter sizes) are PrimitiveError
// and are passed on as they are, never wrapped into this type.
class CryptoError : public std::exception {
 public:
  enum class Kind { badBase64, badKeyLength, sealFailed, openFailed, blobTooShort };

  explicit CryptoError(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override;

  friend bool operator==(const CryptoError& a, const CryptoError& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

}  // namespace plimo
