#pragma once

// End-to-end encryption of a call's media frames, between the encoder and the
// packetiser on the sending side and between the depacketiser and the decoder
// on the receiving side, so the media server forwards frames it cannot read.
//
// Every participant of a call holds the same key material (the call's media
// key as unpadded base64url text, its UTF-8 bytes), so one key ring serves
// every track of every participant. The AES-128 frame key is derived from the
// material with PBKDF2-HMAC-SHA256 (100 000 rounds, 16 bytes). A peer may
// ratchet its key forward (material' = PBKDF2 of the material, 32 bytes);
// a receiver whose key fails tries the next keys of that chain.
//
// An encrypted frame is
//   clear header || AES-128-GCM(rest, AAD = clear header) || tag (16)
//   || IV (12) || IV length (0x0C) || key index
// The clear header keeps what the packetiser and the depacketiser must read:
// Opus the TOC byte; VP8 its 10-byte key-frame or 3-byte delta-frame header;
// H.264 every NAL unit up to two bytes into the first slice, and there the
// encrypted rest is escaped like NAL payload (an emulation-prevention 0x03
// after two zero bytes) so no start code can appear inside it. An empty frame
// (discontinuous transmission) passes through as it is.
//
// Everything a frame carries is untrusted: lengths are checked before any
// arithmetic, and a frame that is malformed, names a key index outside the
// ring or a key not set, or does not authenticate is dropped (no value), never
// an error. Frames a server marks as sent in the clear carry no valid trailer
// and are dropped too: they are unauthenticated and could put anything on a
// participant's tile.
//
// No key, derived key or key text is ever logged or put into an error text.

#include "PlimoModels/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace plimo::crypto {
class Aes128GcmKey;
}

namespace plimo {

// The codec of a track, which fixes its clear header.
enum class FrameCodec { opus, vp8, h264, av1 };

inline constexpr std::size_t kFrameIvSize = 12;
inline constexpr std::size_t kFrameTagSize = 16;
// IV, IV length byte and key index after the ciphertext.
inline constexpr std::size_t kFrameTrailerSize = kFrameIvSize + 2;

// The AES-128 key of a key material.
Bytes deriveFrameKey(const Bytes& material);
// The material one ratchet step ahead.
Bytes ratchetFrameKeyMaterial(const Bytes& material);

// How many leading bytes of `frame` stay in the clear; none when the frame
// cannot be encrypted at all (an H.264 frame without a slice, a frame shorter
// than its codec's header).
std::optional<std::size_t> frameClearHeaderLength(FrameCodec codec, std::span<const std::uint8_t> frame);

// NAL payload escaping: a 0x03 is inserted after every two zero bytes that
// are followed by a byte of 0x03 or less, and removed again on reading.
Bytes escapeH264Payload(std::span<const std::uint8_t> data);
Bytes unescapeH264Payload(std::span<const std::uint8_t> data);

// The keys of one call, shared by its encryptors and decryptors, which may run
// on different threads.
class FrameKeyRing {
 public:
  static constexpr std::size_t kSize = 16;
  // How many ratchet steps a receiver tries past a key that fails.
  static constexpr std::size_t kRatchetWindow = 16;

  // A derived key with the generation it was set in; a new generation on
  // every change of the slot.
  struct Key {
    std::uint64_t generation = 0;
    Bytes aesKey;
  };

  // Sets the material of slot `index` (below kSize) and sends with it from
  // now on. Derives its key here, which takes a noticeable moment.
  void setKey(const Bytes& material, std::uint8_t index = 0);

  std::uint8_t sendIndex() const;
  std::optional<Key> key(std::uint8_t index) const;

  // The keys 1, 2, ... kRatchetWindow ratchet steps past the key of `index`
  // as it was in `generation`; empty when the slot has changed since. Each
  // chain is derived once, on first need, and kept: frames under a wrong key
  // cost the same few cipher attempts each, not a key derivation each.
  std::vector<Bytes> ratchetChain(std::uint8_t index, std::uint64_t generation);
  // Moves the slot `steps` along its chain after a frame opened there; nothing
  // when the slot has changed since `generation`.
  void adoptRatchet(std::uint8_t index, std::uint64_t generation, std::size_t steps);

  // Key derivations done so far (each 100 000 rounds of HMAC).
  std::size_t derivations() const;

 private:
  struct Slot {
    std::uint64_t generation = 0;
    Bytes material;
    Bytes aesKey;
    // Material and key of each ratchet step ahead, derived on first need.
    std::vector<std::pair<Bytes, Bytes>> chain;
  };

  mutable std::mutex mutex_;
  std::array<std::optional<Slot>, kSize> slots_;
  std::uint8_t sendIndex_ = 0;
  std::uint64_t nextGeneration_ = 1;
  std::size_t derivations_ = 0;
};

// The cipher contexts of one track, one per key generation, kept so a frame
// only sets its IV. Each encryptor and decryptor owns one.
class FrameKeyCache {
 public:
  FrameKeyCache();
  ~FrameKeyCache();
  FrameKeyCache(const FrameKeyCache&) = delete;
  FrameKeyCache& operator=(const FrameKeyCache&) = delete;

  crypto::Aes128GcmKey& get(std::uint8_t index, const FrameKeyRing::Key& key);

 private:
  struct Entry {
    std::uint64_t generation = 0;
    std::unique_ptr<crypto::Aes128GcmKey> cipher;
  };
  std::array<Entry, FrameKeyRing::kSize> entries_;
};

// Encrypts the frames of one outgoing track. Not thread-safe; one per track.
class FrameEncryptor {
 public:
  // `ivPrefix` fixes the first 8 IV bytes (tests only); otherwise they are
  // random. The last 4 count the frames.
  FrameEncryptor(std::shared_ptr<FrameKeyRing> keys, FrameCodec codec,
                 std::optional<std::array<std::uint8_t, 8>> ivPrefix = std::nullopt);

  // The encrypted frame; an empty frame stays empty. None when no key is set
  // or the frame cannot be encrypted (it is then not sent).
  std::optional<Bytes> encrypt(std::span<const std::uint8_t> frame);

 private:
  std::shared_ptr<FrameKeyRing> keys_;
  FrameCodec codec_;
  std::array<std::uint8_t, 8> ivPrefix_{};
  bool fixedPrefix_ = false;
  std::uint32_t counter_ = 0;
  FrameKeyCache ciphers_;
  Bytes scratch_;  // H.264: the sealed part before escaping
};

// Decrypts the frames of one incoming track. Not thread-safe; one per track.
class FrameDecryptor {
 public:
  FrameDecryptor(std::shared_ptr<FrameKeyRing> keys, FrameCodec codec);

  // The decrypted frame; an empty frame stays empty. None when the frame is
  // to be dropped.
  std::optional<Bytes> decrypt(std::span<const std::uint8_t> frame);

 private:
  std::shared_ptr<FrameKeyRing> keys_;
  FrameCodec codec_;
  FrameKeyCache ciphers_;
  Bytes scratch_;  // H.264: the sealed part after unescaping
};

}  // namespace plimo
