/*
 * Encrypts and decrypts attachments with AES-GCM, either whole in memory or slice by slice through
 * a stream object. Sealer and Opener wrap the streams: update is called for the slices in order,
 * then finish handles the tag. FileSealer drives a Sealer over a file, recording the size at
 * opening so that the caller can allocate the blob before sealInto fills it. The decrypting paths
 * share decodeKeyAndIv, so they reject a bad key or nonce alike.
 */
#include "PlimoCrypto/BlobCipher.h"

#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace plimo {

namespace {

struct KeyAndIv {
  Bytes key;
  Bytes iv;
};

// Both texts are decoded before either length is looked at, so bad base64 in the nonce is reported
// ahead of a key of the wrong length.
KeyAndIv decodeKeyAndIv(std::string_view keyB64, std::string_view ivB64) {
  auto key = base64Any(keyB64);
  auto iv = base64Any(ivB64);
  if (!key || !iv) throw CryptoError(CryptoError::Kind::badBase64);
  if (key->size() != crypto::kKeySize || iv->size() != crypto::kGcmNonceSize)
    throw CryptoError(CryptoError::Kind::badKeyLength);
  return {std::move(*key), std::move(*iv)};
}

}  // namespace

// The header only forward-declares the crypto types and spells the tag size out, so this ties its
// number to the primitive's.
static_assert(BlobCipher::kTagSize == crypto::kGcmTagSize);

BlobCipher::EncryptedAttachment BlobCipher::encryptAttachment(const Bytes& plaintext) {
  EncryptedAttachment out;
  out.key = crypto::randomBytes(crypto::kKeySize);
  out.iv = crypto::randomBytes(crypto::kGcmNonceSize);
  // Sealed straight into a blob of its final size: a ciphertext buffer with
  // the tag appended afterwards reallocated and copied the whole file.
  out.blob = crypto::aesGcmSealJoined(out.key, plaintext, {}, out.iv);
  return out;
}

Bytes BlobCipher::decryptAttachment(const Bytes& blob, std::string_view keyB64, std::string_view ivB64) {
  const KeyAndIv k = decodeKeyAndIv(keyB64, ivB64);
  if (blob.size() < crypto::kGcmTagSize) throw CryptoError(CryptoError::Kind::blobTooShort);
  // Read in place: the plaintext is the only allocation.
  return crypto::aesGcmOpenJoined(k.key, k.iv, blob.data(), blob.size());
}

BlobCipher::Sealer::Sealer()
    : Sealer(crypto::randomBytes(crypto::kKeySize), crypto::randomBytes(crypto::kGcmNonceSize)) {}

// The stream is built from the members, not from the parameters, which have been moved from by
// then. This relies on key_ and iv_ being declared before stream_.
BlobCipher::Sealer::Sealer(Bytes key, Bytes iv)
    : key_(std::move(key)), iv_(std::move(iv)), stream_(std::make_unique<crypto::AesGcmSealStream>(key_, iv_)) {}

// Defined here because unique_ptr needs the complete stream type to delete it, and the header only
// forward-declares that type.
BlobCipher::Sealer::~Sealer() = default;

void BlobCipher::Sealer::update(std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
  stream_->update(plaintext, out);
}

void BlobCipher::Sealer::finish(std::uint8_t* tag) { stream_->finish(tag); }

BlobCipher::FileSealer::FileSealer(const std::string& path) { open(path); }

BlobCipher::FileSealer::FileSealer(const std::string& path, Bytes key, Bytes iv)
    : sealer_(std::move(key), std::move(iv)) {
  open(path);
}

void BlobCipher::FileSealer::open(const std::string& path) {
  // A folder opens as a stream here; it is no file to send.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return;
  // Opening at the end makes tellg give the file's size; the seek back to the start must succeed
  // before that size is accepted.
  file_.open(path, std::ios::binary | std::ios::ate);
  const std::streamoff end = file_ ? static_cast<std::streamoff>(file_.tellg()) : -1;
  if (end < 0 || !file_.seekg(0)) {
    file_.close();
    return;
  }
  size_ = static_cast<std::uint64_t>(end);
}

bool BlobCipher::FileSealer::sealInto(std::uint8_t* blob) {
  if (!file_.is_open()) return false;
  // 1 MiB at a time: few reads, each sealed while it is fresh in the cache.
  constexpr std::uint64_t kSlice = 1 << 20;
  // A file of 2.5 MiB takes slices of 1, 1 and 0.5 MiB. An empty file skips the loop, and its blob
  // is the tag alone.
  for (std::uint64_t done = 0; done < size_;) {
    const auto n = static_cast<std::streamsize>(std::min(kSlice, size_ - done));
    file_.read(reinterpret_cast<char*>(blob + done), n);
    if (file_.gcount() != n) return false;
    sealer_.update({blob + done, static_cast<std::size_t>(n)}, blob + done);
    done += static_cast<std::uint64_t>(n);
  }
  // The loop stops at the recorded size, so a file that has grown shows only as a further byte
  // here. The tag is written only after this check.
  if (file_.peek() != std::ifstream::traits_type::eof()) return false;
  file_.close();
  sealer_.finish(blob + size_);
  return true;
}

BlobCipher::Opener::Opener(std::string_view keyB64, std::string_view ivB64) {
  const KeyAndIv k = decodeKeyAndIv(keyB64, ivB64);
  stream_ = std::make_unique<crypto::AesGcmOpenStream>(k.key, k.iv);
}

BlobCipher::Opener::~Opener() = default;

void BlobCipher::Opener::update(std::span<const std::uint8_t> ciphertext, std::uint8_t* out) {
  stream_->update(ciphertext, out);
}

void BlobCipher::Opener::finish(std::span<const std::uint8_t> tag) { stream_->finish(tag); }

}  // namespace plimo
