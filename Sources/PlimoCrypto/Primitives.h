#pragma once

// The one layer over the crypto libraries: X25519, Ed25519, AES-256-GCM,
// AES-128-GCM for media frames, HKDF-SHA256, PBKDF2-HMAC-SHA256, HMAC-SHA256,
// SHA-256 and secure random bytes. OpenSSL does all of it but the curve
// operations of agreements and signatures, which libsodium does about twice as
// fast for signatures and without key objects or OpenSSL's provider locks
// (the same bytes: both are deterministic). Every result is checked; a
// failure throws PrimitiveError. Nothing above this file calls either library
// directly.

#include "PlimoModels/Bytes.h"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace plimo::crypto {

// An error of a primitive, the counterpart of the platform's own crypto error.
class PrimitiveError : public std::exception {
 public:
  enum class Kind {
    authenticationFailure,   // AES-GCM tag mismatch
    incorrectKeySize,        // a raw key of the wrong length
    incorrectParameterSize,  // a nonce, tag or combined box of the wrong length
    invalidKey,              // X25519 agreement refused (a low-order point: the result would be all zero)
    underlyingFailure,       // OpenSSL failed (random generator, allocation, ...)
  };
  PrimitiveError(Kind kind, std::string detail = {});
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Kind kind_;
  std::string message_;
};

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// Cryptographically secure random bytes.
Bytes randomBytes(std::size_t count);

// Overwrites the buffer with zeros in a way the compiler keeps.
void secureZero(Bytes& bytes);

// Equality without data-dependent timing; different lengths are unequal.
bool constantTimeEquals(const Bytes& a, const Bytes& b);

Bytes sha256(const Bytes& data);
Bytes hmacSha256(const Bytes& key, const Bytes& data);
// HMAC-SHA256 of two messages under one key, which is prepared only once
// (each chain step of the ratchet derives two values from one chain key).
std::pair<Bytes, Bytes> hmacSha256Pair(const Bytes& key, const Bytes& first, const Bytes& second);
// RFC 5869 with SHA-256. An empty salt equals a salt of 32 zero bytes.
Bytes hkdfSha256(const Bytes& ikm, const Bytes& salt, const Bytes& info, std::size_t length);
// PKCS #5 v2 (RFC 8018) with HMAC-SHA256. Throws incorrectParameterSize for a
// length of zero or an iteration count of zero.
Bytes pbkdf2Sha256(const Bytes& password, const Bytes& salt, std::uint32_t iterations, std::size_t length);

// ---- X25519 ---------------------------------------------------------------

class X25519PublicKey {
 public:
  // Throws incorrectKeySize unless raw is 32 bytes.
  static X25519PublicKey fromRaw(const Bytes& raw);
  const Bytes& raw() const { return raw_; }
  friend bool operator==(const X25519PublicKey&, const X25519PublicKey&) = default;

 private:
  Bytes raw_;
};

// X25519(raw, 9), the public key of a raw private key, without a key object:
// for a private key kept in storage its owner wipes. Throws incorrectKeySize
// unless raw is 32 bytes.
Bytes x25519PublicKeyOf(const Bytes& privateRaw);

class X25519PrivateKey {
 public:
  static X25519PrivateKey generate();
  // Throws incorrectKeySize unless raw is 32 bytes.
  static X25519PrivateKey fromRaw(const Bytes& raw);
  // A pair this device made and kept: the public key is taken as given
  // instead of being derived again. An agreement uses only the private key,
  // so a public key that does not belong to it changes only what publicKey()
  // reports. Throws incorrectKeySize unless both are 32 bytes.
  static X25519PrivateKey fromKeyPair(const Bytes& raw, const Bytes& publicRaw);
  const Bytes& raw() const { return raw_; }
  // Derived on first use and then kept (copies share it): a fixed-base
  // multiplication, nearly as dear as an agreement, which a key that only
  // agrees never needs.
  const X25519PublicKey& publicKey() const;
  // X25519(this, peer). Throws invalidKey when the result would be all zero
  // (a peer point of small order).
  Bytes sharedSecret(const X25519PublicKey& peer) const;

 private:
  Bytes raw_;
  struct Public;
  std::shared_ptr<Public> public_;
};

// ---- Ed25519 --------------------------------------------------------------

// A private key's expanded form (its public key, derived from the seed, which
// costs about as much as a signature) is made once, when the key is made, and
// shared by copies. Keys may be used from several threads at once.
class Ed25519PublicKey {
 public:
  static Ed25519PublicKey fromRaw(const Bytes& raw);
  const Bytes& raw() const { return raw_; }
  // False for a bad signature, a signature of the wrong length or with a
  // scalar out of range, a public key that is not a valid point, and a public
  // key or signature point of small order (under such a key one signature can
  // verify for every message).
  bool isValidSignature(const Bytes& signature, const Bytes& message) const;
  friend bool operator==(const Ed25519PublicKey& a, const Ed25519PublicKey& b) { return a.raw_ == b.raw_; }

 private:
  friend class Ed25519PrivateKey;
  Bytes raw_;
};

class Ed25519PrivateKey {
 public:
  static Ed25519PrivateKey generate();
  // The raw form is the 32-byte seed.
  static Ed25519PrivateKey fromRaw(const Bytes& seed);
  const Bytes& raw() const { return seed_; }
  const Ed25519PublicKey& publicKey() const { return publicKey_; }
  Bytes sign(const Bytes& message) const;

 private:
  Bytes seed_;
  Ed25519PublicKey publicKey_;
  // seed || public key, the form a signature is made with; wiped when the
  // last copy goes.
  struct Expanded;
  std::shared_ptr<const Expanded> expanded_;
};

// ---- AES-256-GCM ----------------------------------------------------------

struct SealedBox {
  Bytes nonce;       // 12 bytes
  Bytes ciphertext;  // as long as the plaintext
  Bytes tag;         // 16 bytes

  // nonce || ciphertext || tag
  Bytes combined() const;
  // ciphertext || tag
  Bytes ciphertextAndTag() const;
  // Splits a combined box; throws incorrectParameterSize when shorter than 28.
  static SealedBox fromCombined(const Bytes& combined);
};

// Encrypts with a 32-byte key. Without a nonce, a random one is drawn. A nonce
// must be exactly 12 bytes (incorrectParameterSize otherwise); a key of another
// length throws incorrectKeySize.
SealedBox aesGcmSeal(const Bytes& key, const Bytes& plaintext, const Bytes& aad = {},
                     const std::optional<Bytes>& nonce = std::nullopt);

// Opens; throws authenticationFailure when the tag does not match.
Bytes aesGcmOpen(const Bytes& key, const SealedBox& box, const Bytes& aad = {});

// The same cipher for forms that carry the ciphertext and its tag in one
// buffer, without splitting or joining copies: sealing writes `prefix`, the
// ciphertext and the tag; opening reads ciphertext || tag (`length` bytes,
// incorrectParameterSize when shorter than the tag).
Bytes aesGcmSealJoined(const Bytes& key, const Bytes& plaintext, const Bytes& aad, const Bytes& nonce,
                       const Bytes& prefix = {});
Bytes aesGcmOpenJoined(const Bytes& key, const Bytes& nonce, const std::uint8_t* ciphertextAndTag, std::size_t length,
                       const Bytes& aad = {});

// AES-GCM under one long-lived key for many values (the local store's rows):
// the key is prepared once, each value only sets its nonce. A 32-byte key
// gives AES-256-GCM; a 16- or 24-byte key, as an older or foreign store may
// hold, gives AES-128- or AES-192-GCM. Values go
// in the combined form nonce || ciphertext || tag, exactly as aesGcmSeal(...)
// .combined() and aesGcmOpen(SealedBox::fromCombined(...)) read and write
// them, with the same errors. One object must not be used from two threads at
// once.
class AesGcmKey {
 public:
  // Throws incorrectKeySize unless the key is 16, 24 or 32 bytes.
  explicit AesGcmKey(const Bytes& key);
  ~AesGcmKey();
  AesGcmKey(const AesGcmKey&) = delete;
  AesGcmKey& operator=(const AesGcmKey&) = delete;

  // The nonce must be 12 bytes (incorrectParameterSize otherwise).
  Bytes sealCombined(std::span<const std::uint8_t> plaintext, const Bytes& nonce);
  // incorrectParameterSize when shorter than nonce and tag,
  // authenticationFailure when the tag does not match.
  Bytes openCombined(std::span<const std::uint8_t> combined);

 private:
  struct Contexts;
  std::unique_ptr<Contexts> contexts_;
};

// AES-256-GCM over a long value that arrives in pieces (a large file read a
// slice at a time): the pieces together give exactly the ciphertext and tag of
// aesGcmSeal over the whole value, without ever holding it whole. Pieces may
// be of any length, output may overwrite input. One object per value, on one
// thread at a time.
class AesGcmSealStream {
 public:
  // Throws incorrectKeySize or, for a nonce other than 12 bytes,
  // incorrectParameterSize.
  AesGcmSealStream(const Bytes& key, const Bytes& nonce);
  ~AesGcmSealStream();
  AesGcmSealStream(const AesGcmSealStream&) = delete;
  AesGcmSealStream& operator=(const AesGcmSealStream&) = delete;

  // Writes plaintext.size() bytes of ciphertext to `out`.
  void update(std::span<const std::uint8_t> plaintext, std::uint8_t* out);
  // The 16-byte tag; nothing may be added afterwards.
  void finish(std::uint8_t* tag);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The opening side. Plaintext comes out before the tag is checked: a caller
// must treat everything it got as unauthenticated until finish() returns, and
// throw it away when finish() throws authenticationFailure.
class AesGcmOpenStream {
 public:
  AesGcmOpenStream(const Bytes& key, const Bytes& nonce);
  ~AesGcmOpenStream();
  AesGcmOpenStream(const AesGcmOpenStream&) = delete;
  AesGcmOpenStream& operator=(const AesGcmOpenStream&) = delete;

  void update(std::span<const std::uint8_t> ciphertext, std::uint8_t* out);
  // Throws incorrectParameterSize unless the tag is 16 bytes, and
  // authenticationFailure when it does not match.
  void finish(std::span<const std::uint8_t> tag);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// ---- AES-128-GCM for media frames ------------------------------------------

// One 16-byte key for many small values (the frames of a call): the key
// schedule is made once and every value sets only its nonce. Writes into the
// caller's buffers so a frame costs no allocation here. One object must not be
// used from two threads at once.
class Aes128GcmKey {
 public:
  static constexpr std::size_t kSize = 16;
  // Throws incorrectKeySize unless the key is 16 bytes.
  explicit Aes128GcmKey(const Bytes& key);
  ~Aes128GcmKey();
  Aes128GcmKey(const Aes128GcmKey&) = delete;
  Aes128GcmKey& operator=(const Aes128GcmKey&) = delete;

  // Writes the ciphertext (as long as the plaintext) and then the 16-byte tag
  // to `out`, which must hold plaintext.size() + 16 bytes. The nonce must be
  // 12 bytes (incorrectParameterSize otherwise).
  void seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
            std::span<const std::uint8_t> plaintext, std::uint8_t* out);
  // Reads ciphertext || tag and writes the plaintext (16 bytes shorter) to
  // `out`. False, with `out` zeroed, when the tag does not match or the input
  // is shorter than a tag or the nonce is not 12 bytes: a forged or damaged
  // frame is an everyday input here, not an error.
  bool open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
            std::span<const std::uint8_t> ciphertextAndTag, std::uint8_t* out);

 private:
  struct Contexts;
  std::unique_ptr<Contexts> contexts_;
};

}  // namespace plimo::crypto
