/*
 * Encrypts playlist data with AES-GCM under a content key, and wraps that key under another key
 * for storage or transfer. Data can be handled whole, through encrypt and decrypt, or piecewise
 * through Sealer and Opener, which take update calls and then one finish for the tag. The
 * key-handling functions report failure as nullopt, whereas encrypt, decrypt and the stream
 * constructors throw.
 */
#include "PlimoCrypto/PlaylistKeys.h"

#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo {

namespace {
constexpr std::uint8_t kWrapVersion = 0x01;
// Version byte, nonce, key and tag: 1 + 12 + 32 + 16 = 61 bytes.
constexpr std::size_t kWrappedSize = 1 + crypto::kGcmNonceSize + crypto::kKeySize + crypto::kGcmTagSize;
constexpr std::size_t kCombinedOverhead = crypto::kGcmNonceSize + crypto::kGcmTagSize;
static_assert(PlaylistKeys::kNonceSize == crypto::kGcmNonceSize && PlaylistKeys::kTagSize == crypto::kGcmTagSize);
}  // namespace

Bytes PlaylistKeys::newContentKey() { return crypto::randomBytes(crypto::kKeySize); }

std::optional<Bytes> PlaylistKeys::wrap(const Bytes& contentKey, const Bytes& wrapKey) {
  if (contentKey.size() != crypto::kKeySize || wrapKey.size() != crypto::kKeySize) return std::nullopt;
  try {
    Bytes out{kWrapVersion};
    const Bytes combined = crypto::aesGcmSeal(wrapKey, contentKey).combined();
    out.insert(out.end(), combined.begin(), combined.end());
    return out;
  } catch (const crypto::PrimitiveError&) {
    return std::nullopt;
  }
}

std::optional<Bytes> PlaylistKeys::unwrap(const Bytes& wrapped, const Bytes& wrapKey) {
  // The size test comes first so that wrapped[0] is not read from empty input.
  if (wrapped.size() != kWrappedSize || wrapped[0] != kWrapVersion || wrapKey.size() != crypto::kKeySize)
    return std::nullopt;
  try {
    Bytes key = crypto::aesGcmOpen(wrapKey, crypto::SealedBox::fromCombined(Bytes(wrapped.begin() + 1, wrapped.end())));
    if (key.size() != crypto::kKeySize) return std::nullopt;
    return key;
  } catch (const crypto::PrimitiveError&) {
    return std::nullopt;
  }
}

std::optional<Bytes> PlaylistKeys::key(std::string_view fromB64) {
  std::string text = trimmed(fromB64, TrimSet::whitespacesAndNewlines);
  // Form decoding of a URL turns "+" into a space, and this turns it back. Trimming has to come
  // first, or outer spaces would become "+" as well: " ab cd " gives "ab+cd".
  std::replace(text.begin(), text.end(), ' ', '+');
  auto bytes = base64Any(text);
  if (!bytes || bytes->size() != crypto::kKeySize) return std::nullopt;
  return bytes;
}

// With a 12-byte nonce the combined form always exists, so sealFailed cannot
// arise here.
Bytes PlaylistKeys::encrypt(const Bytes& plaintext, const Bytes& key) {
  if (key.size() != crypto::kKeySize) throw CryptoError(CryptoError::Kind::badKeyLength);
  return crypto::aesGcmSeal(key, plaintext).combined();
}

Bytes PlaylistKeys::decrypt(const Bytes& combined, const Bytes& key) {
  if (key.size() != crypto::kKeySize) throw CryptoError(CryptoError::Kind::badKeyLength);
  // Input of exactly this size is accepted: it is the sealed form of an empty plaintext.
  if (combined.size() < kCombinedOverhead) throw CryptoError(CryptoError::Kind::blobTooShort);
  return crypto::aesGcmOpen(key, crypto::SealedBox::fromCombined(combined));
}

std::optional<PlaylistKeys::Opened> PlaylistKeys::openWithFirstFitting(const Bytes& combined,
                                                                       const std::vector<Bytes>& keys) {
  // Trying keys in turn works because GCM rejects a wrong key by its tag instead of returning
  // garbage. A key of the wrong length or a blob that is too short is passed over the same way,
  // and an empty list gives nullopt. The index tells the caller which key fitted.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    try {
      return Opened{decrypt(combined, keys[i]), i};
    } catch (const std::exception&) {
      // This key does not fit; the next one may.
    }
  }
  return std::nullopt;
}

PlaylistKeys::Sealer::Sealer(const Bytes& key) : Sealer(key, crypto::randomBytes(crypto::kGcmNonceSize)) {}

// A caller that supplies the nonce must not use it twice with the same key, since GCM loses its
// protection then.
PlaylistKeys::Sealer::Sealer(const Bytes& key, Bytes nonce) : nonce_(std::move(nonce)) {
  if (key.size() != crypto::kKeySize) throw CryptoError(CryptoError::Kind::badKeyLength);
  stream_ = std::make_unique<crypto::AesGcmSealStream>(key, nonce_);
}

// Defined here because unique_ptr needs the complete stream type to delete it.
PlaylistKeys::Sealer::~Sealer() = default;

void PlaylistKeys::Sealer::update(std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
  stream_->update(plaintext, out);
}

void PlaylistKeys::Sealer::finish(std::uint8_t* tag) { stream_->finish(tag); }

PlaylistKeys::Opener::Opener(const Bytes& key, std::span<const std::uint8_t> nonce) {
  if (key.size() != crypto::kKeySize) throw CryptoError(CryptoError::Kind::badKeyLength);
  if (nonce.size() != crypto::kGcmNonceSize) throw CryptoError(CryptoError::Kind::blobTooShort);
  stream_ = std::make_unique<crypto::AesGcmOpenStream>(key, Bytes(nonce.begin(), nonce.end()));
}

PlaylistKeys::Opener::~Opener() = default;

void PlaylistKeys::Opener::update(std::span<const std::uint8_t> ciphertext, std::uint8_t* out) {
  stream_->update(ciphertext, out);
}

// The tag is checked only now, after update has handed out plaintext, so that output must not be
// relied on until this call has succeeded.
void PlaylistKeys::Opener::finish(std::span<const std::uint8_t> tag) { stream_->finish(tag); }

}  // namespace plimo
