#pragma once

// The double ratchet of one-to-one messages: a root chain advanced by X25519
// agreements, sending and receiving chains advanced by HMAC-SHA256, and
// AES-256-GCM per message with the 40-byte header as associated data.

#include "PlimoCrypto/DoubleRatchetState.h"
#include "PlimoCrypto/Labels.h"
#include "PlimoModels/Bytes.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>

namespace plimo {

// The header of one ratchet message. It travels as three envelope fields and
// is bound to the ciphertext through its 40-byte encoding.
struct RatchetHeader {
  Bytes dhPub;          // the sender's current ratchet public key (32 bytes)
  std::int64_t pn = 0;  // length of the sender's previous sending chain
  std::int64_t mn = 0;  // number of this message in the sender's current chain

  // dhPub, then the low 32 bits of pn and of mn, each big-endian. Throws
  // RatchetError(headerBadLength) unless dhPub is 32 bytes, so a damaged key
  // can never produce a header of another length.
  Bytes encode() const;
};

struct RatchetMessage {
  RatchetHeader header;
  Bytes nonce;       // 12 bytes
  Bytes ciphertext;  // AES-256-GCM ciphertext followed by its 16-byte tag
};

class DoubleRatchet {
 public:
  DoubleRatchet() = delete;

  class RatchetError : public std::exception {
   public:
    enum class Kind {
      skipExceeded,
      sendBeforeChainEstablished,
      duplicateMessage,
      ciphertextShorterThanTag,
      headerBadLength,
      missingReceivingChain,
    };
    explicit RatchetError(Kind kind, std::int64_t count = 0) noexcept : kind_(kind), count_(count) {}
    Kind kind() const noexcept { return kind_; }
    // skipExceeded: the number that broke the limit (a gap too large to
    // represent is reported as the largest 64-bit integer).
    std::int64_t count() const noexcept { return count_; }
    const char* what() const noexcept override;

   private:
    Kind kind_;
    std::int64_t count_;
  };

  // Where fresh ratchet key pairs (32 random bytes as the private key) and
  // nonces come from. Tests inject fixed bytes to reproduce known answers.
  using RandomSource = std::function<Bytes(std::size_t)>;
  static const RandomSource& systemRandom();

  static constexpr std::int64_t maxSkip = 1000;
  static constexpr std::string_view rootHkdfInfo = labels::kRatchetRoot;

  // The opening side: a fresh ratchet key pair against the receiver's signed
  // prekey starts the sending chain. Throws the X25519 import error for a
  // malformed remote key.
  static DoubleRatchetState initAsInitiator(const Bytes& rootKey, const Bytes& remoteSpkPub,
                                            const RandomSource& random = systemRandom());
  // The receiving side, whose first ratchet key pair is its signed prekey. It
  // can only decrypt until its first message has arrived.
  static DoubleRatchetState initAsReceiver(const Bytes& rootKey, const Bytes& ourSpkPriv, const Bytes& ourSpkPub);

  // Encrypts one message and advances the sending chain. The chain step is
  // kept even when sealing fails, so a message key is never used twice.
  static RatchetMessage encrypt(DoubleRatchetState& state, const Bytes& plaintext,
                                const RandomSource& random = systemRandom());

  // Decrypts one message: from a stored skipped key, on the current receiving
  // chain, or after a DH ratchet step for a new remote key. The state changes
  // only when the message opens; any failure leaves it exactly as it was.
  // Primitive errors (key import, nonce size, authentication) pass unchanged.
  static Bytes decrypt(DoubleRatchetState& state, const RatchetMessage& message,
                       const RandomSource& random = systemRandom());

  // X25519 of a raw private and a raw public key (32 bytes each); an import
  // failure is the primitive's error.
  static Bytes dh(const Bytes& priv, const Bytes& pub);
};

}  // namespace plimo
