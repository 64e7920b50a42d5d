#pragma once

// The attachment cipher: every attachment gets its own random key and nonce;
// the uploaded blob is ciphertext || tag(16), and the key and nonce travel in
// the message that refers to it.

#include "PlimoModels/Bytes.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace plimo {

namespace crypto {
class AesGcmSealStream;
class AesGcmOpenStream;
}  // namespace crypto

class BlobCipher {
 public:
  BlobCipher() = delete;

  static constexpr std::size_t kTagSize = 16;

  struct EncryptedAttachment {
    Bytes blob;  // ciphertext || tag
    Bytes key;   // 32 bytes
    Bytes iv;    // 12 bytes
  };

  // The whole attachment in memory. The blob is the only allocation, made
  // once at its final size.
  static EncryptedAttachment encryptAttachment(const Bytes& plaintext);

  // Key and nonce are read with the lenient base64 reader. Throws CryptoError
  // badBase64, badKeyLength or blobTooShort (checked in that order), or the
  // primitive's authentication error.
  static Bytes decryptAttachment(const Bytes& blob, std::string_view keyB64, std::string_view ivB64);

  // The same blob made a slice at a time, for files too large to hold twice:
  // the slices' outputs in order, followed by finish()'s tag, are exactly the
  // blob encryptAttachment would make under this key and nonce.
  class Sealer {
   public:
    // A fresh random key and nonce.
    Sealer();
    // Under a given key and nonce (a test's known answer).
    Sealer(Bytes key, Bytes iv);
    ~Sealer();
    Sealer(const Sealer&) = delete;
    Sealer& operator=(const Sealer&) = delete;

    const Bytes& key() const { return key_; }
    const Bytes& iv() const { return iv_; }

    // Writes plaintext.size() bytes of ciphertext to `out`, which may be the
    // plaintext's own memory.
    void update(std::span<const std::uint8_t> plaintext, std::uint8_t* out);
    // Writes the kTagSize bytes that end the blob.
    void finish(std::uint8_t* tag);

   private:
    Bytes key_;
    Bytes iv_;
    std::unique_ptr<crypto::AesGcmSealStream> stream_;
  };

  // Seals a file into its blob a slice at a time: each slice is read straight
  // into its place in the blob and sealed where it lies, so a large file is
  // in memory once, as its blob. The caller learns the size first and
  // allocates the blob itself (in the buffer it uploads from).
  class FileSealer {
   public:
    // Opens the file at `path` under a fresh random key and nonce. A file
    // that cannot be opened, or a folder, leaves it closed.
    explicit FileSealer(const std::string& path);
    // Under a given key and nonce (a test's known answer).
    FileSealer(const std::string& path, Bytes key, Bytes iv);

    bool isOpen() const { return file_.is_open(); }
    // The file's size when it was opened.
    std::uint64_t size() const { return size_; }
    std::uint64_t blobSize() const { return size_ + kTagSize; }
    const Bytes& key() const { return sealer_.key(); }
    const Bytes& iv() const { return sealer_.iv(); }

    // Writes the blobSize() bytes of the blob to `blob`, once. False when the
    // file is not open, cannot be read whole, or no longer has the size it
    // was opened with: one that grew or shrank meanwhile is not the file
    // that was meant. Throws what Sealer throws.
    bool sealInto(std::uint8_t* blob);

   private:
    void open(const std::string& path);

    Sealer sealer_;
    std::ifstream file_;
    std::uint64_t size_ = 0;
  };

  // Opens a blob a slice at a time. Plaintext comes out before the tag is
  // checked, so a caller keeps it aside (a temporary file, say) and uses it
  // only once finish() has returned.
  class Opener {
   public:
    // Throws as decryptAttachment does for the key and nonce.
    Opener(std::string_view keyB64, std::string_view ivB64);
    ~Opener();
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;

    // Writes ciphertext.size() bytes of plaintext to `out`.
    void update(std::span<const std::uint8_t> ciphertext, std::uint8_t* out);
    // The blob's last kTagSize bytes; throws the primitive's authentication
    // error when they do not match what came before.
    void finish(std::span<const std::uint8_t> tag);

   private:
    std::unique_ptr<crypto::AesGcmOpenStream> stream_;
  };
};

}  // namespace plimo
