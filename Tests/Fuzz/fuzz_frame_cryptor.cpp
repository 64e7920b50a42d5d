// Media frames of a call, as the media server or any participant may send
// them. The byte after the mode names the codec; the rest is the frame.
//
// Sealed mode: the frame is encrypted under the fixed key; when its codec can
// carry it, it decrypts to exactly the input, and a decryptor of another key
// drops it.
// Raw mode: the frame goes to the decryptor as it is: it throws nothing, and
// what opens keeps the frame's clear header and is exactly a trailer, a tag
// and (for H.264) the escapes shorter. Payload escaping round trips and
// leaves no start code.

#include "FuzzSupport.h"
#include "PlimoCrypto/FrameCryptor.h"

namespace {

using namespace plimo;

constexpr FrameCodec kCodecs[] = {FrameCodec::opus, FrameCodec::vp8, FrameCodec::h264, FrameCodec::av1};

// Derived once per process: a key derivation is far dearer than a frame.
std::shared_ptr<FrameKeyRing> keysOf(const Bytes& material) {
  auto ring = std::make_shared<FrameKeyRing>();
  ring->setKey(material);
  return ring;
}

std::shared_ptr<FrameKeyRing> callKeys() {
  static const auto ring = keysOf(fuzz::frameKeyMaterial());
  return ring;
}

std::shared_ptr<FrameKeyRing> otherKeys() {
  static const auto ring = keysOf(toBytes("another call's key"));
  return ring;
}

std::optional<Bytes> decrypt(FrameDecryptor& decryptor, std::span<const std::uint8_t> frame) {
  try {
    return decryptor.decrypt(frame);
  } catch (...) {
    fuzz::undocumented("FrameDecryptor::decrypt");
  }
}

void checkEscaping(std::span<const std::uint8_t> data) {
  const Bytes escaped = escapeH264Payload(data);
  FUZZ_CHECK(unescapeH264Payload(escaped) == Bytes(data.begin(), data.end()));
  for (std::size_t i = 0; i + 2 < escaped.size(); ++i)
    FUZZ_CHECK(!(escaped[i] == 0 && escaped[i + 1] == 0 && escaped[i + 2] <= 2));
}

// A frame no key opens makes a ring derive its ratchet chain: 32 slow key
// derivations, once per key. Paid here, before the first input, so that the
// per-input time limit measures frame handling only.
void deriveRatchetChains() {
  Bytes unopenable(1 + kFrameTagSize + kFrameTrailerSize, 0x5A);
  unopenable[unopenable.size() - 2] = static_cast<std::uint8_t>(kFrameIvSize);
  unopenable[unopenable.size() - 1] = 0;
  for (const auto& ring : {callKeys(), otherKeys()}) {
    FrameDecryptor decryptor(ring, FrameCodec::opus);
    decrypt(decryptor, unopenable);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  deriveRatchetChains();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::splitMode(data, size);
  if (input.rest.empty()) return 0;
  const FrameCodec codec = kCodecs[input.rest[0] % 4];
  const std::span<const std::uint8_t> frame(input.rest.data() + 1, input.rest.size() - 1);
  FrameDecryptor decryptor(callKeys(), codec);

  if (input.mode == fuzz::Mode::sealed) {
    FrameEncryptor encryptor(callKeys(), codec, fuzz::frameIvPrefix());
    const auto encrypted = encryptor.encrypt(frame);
    FUZZ_CHECK(encrypted.has_value() == frameClearHeaderLength(codec, frame).has_value() || frame.empty());
    if (!encrypted) return 0;
    FUZZ_CHECK(decrypt(decryptor, *encrypted) == Bytes(frame.begin(), frame.end()));
    if (!frame.empty()) {
      FrameDecryptor stranger(otherKeys(), codec);
      FUZZ_CHECK(!decrypt(stranger, *encrypted));
    }
    return 0;
  }

  checkEscaping(frame);
  const auto opened = decrypt(decryptor, frame);
  if (!opened || frame.empty()) return 0;
  const std::size_t header = *frameClearHeaderLength(codec, frame);
  FUZZ_CHECK(std::equal(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(header), opened->begin()));
  const std::size_t sealedLength =
      codec == FrameCodec::h264 ? unescapeH264Payload(frame.subspan(header)).size() : frame.size() - header;
  FUZZ_CHECK(opened->size() == header + sealedLength - kFrameTagSize - kFrameTrailerSize);
  return 0;
}
