#include "PlimoCrypto/FrameCryptor.h"

#include "PlimoCrypto/Labels.h"
#include "PlimoCrypto/Primitives.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace plimo {

namespace {

constexpr std::uint32_t kFrameKeyRounds = 100000;
constexpr std::size_t kVp8KeyFrameHeader = 10;
constexpr std::size_t kVp8DeltaFrameHeader = 3;
constexpr std::uint8_t kH264SliceNonIdr = 1;
constexpr std::uint8_t kH264SliceIdr = 5;

const Bytes& frameKeySalt() {
  static const Bytes salt = toBytes(labels::kFrameKeySalt);
  return salt;
}

// The index just past the first slice's NAL header byte plus one byte of its
// slice header; none without a slice. Start codes are 00 00 01 (a four-byte
// 00 00 00 01 ends the same way).
std::optional<std::size_t> h264ClearHeader(std::span<const std::uint8_t> frame) {
  const std::size_t size = frame.size();
  for (std::size_t i = 0; size >= 3 && i <= size - 3; ++i) {
    if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 1) continue;
    const std::size_t nal = i + 3;
    if (nal >= size) return std::nullopt;
    const std::uint8_t type = frame[nal] & 0x1F;
    if (type == kH264SliceNonIdr || type == kH264SliceIdr) {
      if (size - nal < 2) return std::nullopt;
      return nal + 2;
    }
    i = nal - 1;  // the loop steps onto the NAL header byte
  }
  return std::nullopt;
}

}  // namespace

Bytes deriveFrameKey(const Bytes& material) {
  return crypto::pbkdf2Sha256(material, frameKeySalt(), kFrameKeyRounds, crypto::Aes128GcmKey::kSize);
}

Bytes ratchetFrameKeyMaterial(const Bytes& material) {
  return crypto::pbkdf2Sha256(material, frameKeySalt(), kFrameKeyRounds, 32);
}

std::optional<std::size_t> frameClearHeaderLength(FrameCodec codec, std::span<const std::uint8_t> frame) {
  std::size_t length = 0;
  switch (codec) {
    case FrameCodec::opus:
      length = 1;
      break;
    case FrameCodec::vp8:
      if (frame.empty()) return std::nullopt;
      // Bit 0 of the first byte is clear on a key frame.
      length = (frame[0] & 0x01) == 0 ? kVp8KeyFrameHeader : kVp8DeltaFrameHeader;
      break;
    case FrameCodec::h264:
      return h264ClearHeader(frame);
    case FrameCodec::av1:
      length = 0;
      break;
  }
  if (frame.size() < length) return std::nullopt;
  return length;
}

namespace {

// Runs without a zero byte, most of a ciphertext, are copied whole.
const std::uint8_t* nextZero(const std::uint8_t* from, const std::uint8_t* end) {
  const void* found = std::memchr(from, 0, static_cast<std::size_t>(end - from));
  return found ? static_cast<const std::uint8_t*>(found) : end;
}

void appendEscaped(std::span<const std::uint8_t> data, Bytes& out) {
  const std::uint8_t* p = data.data();
  const std::uint8_t* const end = p + data.size();
  int zeros = 0;
  while (p < end) {
    if (zeros >= 2 && *p <= 0x03) {
      out.push_back(0x03);
      zeros = 0;
    }
    if (zeros == 0 && *p != 0) {
      const std::uint8_t* run = nextZero(p, end);
      out.insert(out.end(), p, run);
      p = run;
      continue;
    }
    zeros = *p == 0 ? zeros + 1 : 0;
    out.push_back(*p++);
  }
}

void assignUnescaped(std::span<const std::uint8_t> data, Bytes& out) {
  out.clear();
  out.reserve(data.size());
  const std::uint8_t* p = data.data();
  const std::uint8_t* const end = p + data.size();
  while (p < end) {
    if (*p != 0) {
      const std::uint8_t* run = nextZero(p, end);
      out.insert(out.end(), p, run);
      p = run;
    } else if (end - p >= 3 && p[1] == 0 && p[2] == 0x03) {
      out.push_back(0);
      out.push_back(0);
      p += 3;
    } else {
      out.push_back(*p++);
    }
  }
}

}  // namespace

Bytes escapeH264Payload(std::span<const std::uint8_t> data) {
  Bytes out;
  out.reserve(data.size() + data.size() / 64 + 4);
  appendEscaped(data, out);
  return out;
}

Bytes unescapeH264Payload(std::span<const std::uint8_t> data) {
  Bytes out;
  assignUnescaped(data, out);
  return out;
}

// ---- key ring ---------------------------------------------------------------

void FrameKeyRing::setKey(const Bytes& material, std::uint8_t index) {
  if (index >= kSize) throw std::out_of_range("frame key index");
  Slot slot;
  slot.material = material;
  slot.aesKey = deriveFrameKey(material);  // outside the lock: it takes a while
  std::lock_guard lock(mutex_);
  ++derivations_;
  slot.generation = nextGeneration_++;
  slots_[index] = std::move(slot);
  sendIndex_ = index;
}

std::uint8_t FrameKeyRing::sendIndex() const {
  std::lock_guard lock(mutex_);
  return sendIndex_;
}

std::optional<FrameKeyRing::Key> FrameKeyRing::key(std::uint8_t index) const {
  if (index >= kSize) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto& slot = slots_[index];
  if (!slot) return std::nullopt;
  return Key{slot->generation, slot->aesKey};
}

std::vector<Bytes> FrameKeyRing::ratchetChain(std::uint8_t index, std::uint64_t generation) {
  if (index >= kSize) return {};
  const auto keysOf = [](const Slot& slot) {
    std::vector<Bytes> keys;
    keys.reserve(slot.chain.size());
    for (const auto& step : slot.chain) keys.push_back(step.second);
    return keys;
  };
  Bytes material;
  {
    std::lock_guard lock(mutex_);
    const auto& slot = slots_[index];
    if (!slot || slot->generation != generation) return {};
    if (slot->chain.size() == kRatchetWindow) return keysOf(*slot);
    material = slot->material;
  }
  // Derived without the lock, which the tracks that still decrypt need for
  // every frame; two tracks failing at once may both derive, once each.
  std::vector<std::pair<Bytes, Bytes>> chain;
  chain.reserve(kRatchetWindow);
  for (std::size_t step = 0; step < kRatchetWindow; ++step) {
    material = ratchetFrameKeyMaterial(material);
    Bytes aesKey = deriveFrameKey(material);
    chain.emplace_back(material, std::move(aesKey));
  }
  std::lock_guard lock(mutex_);
  derivations_ += 2 * kRatchetWindow;
  auto& slot = slots_[index];
  if (!slot || slot->generation != generation) return {};
  if (slot->chain.size() != kRatchetWindow) slot->chain = std::move(chain);
  return keysOf(*slot);
}

void FrameKeyRing::adoptRatchet(std::uint8_t index, std::uint64_t generation, std::size_t steps) {
  if (index >= kSize || steps == 0) return;
  std::lock_guard lock(mutex_);
  auto& slot = slots_[index];
  if (!slot || slot->generation != generation || steps > slot->chain.size()) return;
  slot->material = slot->chain[steps - 1].first;
  slot->aesKey = slot->chain[steps - 1].second;
  slot->chain.clear();  // derived again past the new key when it fails
  slot->generation = nextGeneration_++;
}

std::size_t FrameKeyRing::derivations() const {
  std::lock_guard lock(mutex_);
  return derivations_;
}

// ---- per-track cipher contexts --------------------------------------------------

FrameKeyCache::FrameKeyCache() = default;
FrameKeyCache::~FrameKeyCache() = default;

crypto::Aes128GcmKey& FrameKeyCache::get(std::uint8_t index, const FrameKeyRing::Key& key) {
  Entry& entry = entries_[index];
  if (!entry.cipher || entry.generation != key.generation) {
    entry.cipher = std::make_unique<crypto::Aes128GcmKey>(key.aesKey);
    entry.generation = key.generation;
  }
  return *entry.cipher;
}

// ---- encryption --------------------------------------------------------------------

FrameEncryptor::FrameEncryptor(std::shared_ptr<FrameKeyRing> keys, FrameCodec codec,
                               std::optional<std::array<std::uint8_t, 8>> ivPrefix)
    : keys_(std::move(keys)), codec_(codec) {
  if (ivPrefix) {
    ivPrefix_ = *ivPrefix;
    fixedPrefix_ = true;
  } else {
    const Bytes random = crypto::randomBytes(ivPrefix_.size());
    std::copy(random.begin(), random.end(), ivPrefix_.begin());
  }
}

std::optional<Bytes> FrameEncryptor::encrypt(std::span<const std::uint8_t> frame) {
  if (frame.empty()) return Bytes{};
  const std::uint8_t index = keys_->sendIndex();
  const auto key = keys_->key(index);
  if (!key) return std::nullopt;
  const auto header = frameClearHeaderLength(codec_, frame);
  if (!header) return std::nullopt;

  // The IV is never used twice under one key: the key is shared by every
  // track of every participant, so each track has its own random prefix and
  // counts its frames after it; a new prefix when the count wraps.
  if (counter_ == 0xFFFFFFFFu && !fixedPrefix_) {
    const Bytes random = crypto::randomBytes(ivPrefix_.size());
    std::copy(random.begin(), random.end(), ivPrefix_.begin());
  }
  std::array<std::uint8_t, kFrameIvSize> iv{};
  std::copy(ivPrefix_.begin(), ivPrefix_.end(), iv.begin());
  const std::uint32_t count = counter_++;
  iv[8] = static_cast<std::uint8_t>(count >> 24);
  iv[9] = static_cast<std::uint8_t>(count >> 16);
  iv[10] = static_cast<std::uint8_t>(count >> 8);
  iv[11] = static_cast<std::uint8_t>(count);

  const auto clear = frame.first(*header);
  const auto body = frame.subspan(*header);
  // ciphertext || tag || IV || IV length || key index after the clear
  // header; for H.264 sealed into the track's scratch buffer first and then
  // escaped into the frame (the buffer is kept: a fresh one per frame costs
  // the allocator more than the cipher on large frames).
  const std::size_t sealedLength = body.size() + kFrameTagSize + kFrameTrailerSize;
  Bytes out;
  std::uint8_t* sealed = nullptr;
  if (codec_ == FrameCodec::h264) {
    scratch_.resize(sealedLength);
    sealed = scratch_.data();
  } else {
    out.resize(clear.size() + sealedLength);
    sealed = out.data() + clear.size();
  }
  ciphers_.get(index, *key).seal(iv, clear, body, sealed);
  std::copy(iv.begin(), iv.end(), sealed + body.size() + kFrameTagSize);
  sealed[sealedLength - 2] = static_cast<std::uint8_t>(kFrameIvSize);
  sealed[sealedLength - 1] = index;
  if (codec_ == FrameCodec::h264) {
    out.reserve(clear.size() + sealedLength + sealedLength / 64 + 4);
    out.assign(clear.begin(), clear.end());
    appendEscaped(scratch_, out);
  } else {
    std::copy(clear.begin(), clear.end(), out.begin());
  }
  return out;
}

// ---- decryption --------------------------------------------------------------------

FrameDecryptor::FrameDecryptor(std::shared_ptr<FrameKeyRing> keys, FrameCodec codec)
    : keys_(std::move(keys)), codec_(codec) {}

std::optional<Bytes> FrameDecryptor::decrypt(std::span<const std::uint8_t> frame) {
  if (frame.empty()) return Bytes{};
  const auto header = frameClearHeaderLength(codec_, frame);
  if (!header) return std::nullopt;
  const auto clear = frame.first(*header);

  std::span<const std::uint8_t> sealed = frame.subspan(*header);
  if (codec_ == FrameCodec::h264) {
    assignUnescaped(sealed, scratch_);
    sealed = scratch_;
  }
  // Every length is checked before it is subtracted from.
  if (sealed.size() < kFrameTagSize + kFrameTrailerSize) return std::nullopt;
  const std::uint8_t index = sealed[sealed.size() - 1];
  if (sealed[sealed.size() - 2] != kFrameIvSize) return std::nullopt;
  if (index >= FrameKeyRing::kSize) return std::nullopt;
  const auto key = keys_->key(index);
  if (!key) return std::nullopt;

  const auto ciphertext = sealed.first(sealed.size() - kFrameTrailerSize);
  const auto iv = sealed.subspan(ciphertext.size(), kFrameIvSize);
  Bytes out(clear.size() + ciphertext.size() - kFrameTagSize);
  std::copy(clear.begin(), clear.end(), out.begin());
  std::uint8_t* plain = out.data() + clear.size();

  if (ciphers_.get(index, *key).open(iv, clear, ciphertext, plain)) return out;

  // The sender may have ratcheted its key forward. The chain is derived once
  // per key, so a flood of frames under a wrong key costs cipher attempts
  // only.
  const std::vector<Bytes> chain = keys_->ratchetChain(index, key->generation);
  for (std::size_t step = 0; step < chain.size(); ++step) {
    crypto::Aes128GcmKey candidate(chain[step]);
    if (candidate.open(iv, clear, ciphertext, plain)) {
      keys_->adoptRatchet(index, key->generation, step + 1);
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace plimo
