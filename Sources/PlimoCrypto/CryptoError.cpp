/*
 * Gives each error kind a fixed literal, so what() allocates nothing and can stay noexcept; a
 * value outside the enumeration gets the bare class name.
 */
#include "PlimoCrypto/CryptoError.h"

namespace plimo {

const char* CryptoError::what() const noexcept {
  switch (kind_) {
    case Kind::badBase64: return "CryptoError.badBase64";
    case Kind::badKeyLength: return "CryptoError.badKeyLength";
    case Kind::sealFailed: return "CryptoError.sealFailed";
    case Kind::openFailed: return "CryptoError.openFailed";
    case Kind::blobTooShort: return "CryptoError.blobTooShort";
  }
  return "CryptoError";
}

}  // namespace plimo
