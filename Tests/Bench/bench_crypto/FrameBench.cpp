// Media frame encryption per frame: an Opus frame of 1,200 bytes (the upper
// end of a 20 ms frame), VP8 frames of 10 KB and 100 KB, and an H.264 frame
// whose encrypted part is escaped. Bytes per second are reported, so video
// throughput reads directly.

#include "PlimoCrypto/FrameCryptor.h"

#include <benchmark/benchmark.h>

namespace {

using namespace plimo;

std::shared_ptr<FrameKeyRing> benchKeys() {
  static const auto keys = [] {
    auto ring = std::make_shared<FrameKeyRing>();
    ring->setKey(toBytes("q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA"));
    return ring;
  }();
  return keys;
}

Bytes benchFrame(FrameCodec codec, std::size_t size) {
  Bytes frame(size);
  for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::uint8_t>(i * 31 + 7);
  switch (codec) {
    case FrameCodec::opus: frame[0] = 0x78; break;
    case FrameCodec::vp8: frame[0] = 0x50; break;  // a key frame
    case FrameCodec::h264: {
      const std::uint8_t head[] = {0, 0, 0, 1, 0x65, 0x88};
      std::copy(std::begin(head), std::end(head), frame.begin());
      break;
    }
    case FrameCodec::av1: break;
  }
  return frame;
}

void BM_FrameEncrypt(benchmark::State& state, FrameCodec codec) {
  const Bytes frame = benchFrame(codec, static_cast<std::size_t>(state.range(0)));
  FrameEncryptor encryptor(benchKeys(), codec);
  for (auto _ : state) benchmark::DoNotOptimize(encryptor.encrypt(frame));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_FrameDecrypt(benchmark::State& state, FrameCodec codec) {
  const Bytes frame = benchFrame(codec, static_cast<std::size_t>(state.range(0)));
  FrameEncryptor encryptor(benchKeys(), codec);
  const Bytes encrypted = *encryptor.encrypt(frame);
  FrameDecryptor decryptor(benchKeys(), codec);
  for (auto _ : state) benchmark::DoNotOptimize(decryptor.decrypt(encrypted));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// A frame under a key nobody in the call holds, once the ratchet chain is
// derived: what a flood of such frames costs each.
void BM_FrameWrongKey(benchmark::State& state) {
  auto stranger = std::make_shared<FrameKeyRing>();
  stranger->setKey(toBytes("not the call's key"));
  FrameEncryptor encryptor(stranger, FrameCodec::opus);
  const Bytes encrypted = *encryptor.encrypt(benchFrame(FrameCodec::opus, 1200));
  FrameDecryptor decryptor(benchKeys(), FrameCodec::opus);
  decryptor.decrypt(encrypted);  // derives the chain once
  for (auto _ : state) benchmark::DoNotOptimize(decryptor.decrypt(encrypted));
}

BENCHMARK_CAPTURE(BM_FrameEncrypt, opus, FrameCodec::opus)->Arg(1200);
BENCHMARK_CAPTURE(BM_FrameDecrypt, opus, FrameCodec::opus)->Arg(1200);
BENCHMARK_CAPTURE(BM_FrameEncrypt, vp8, FrameCodec::vp8)->Arg(10'000)->Arg(100'000);
BENCHMARK_CAPTURE(BM_FrameDecrypt, vp8, FrameCodec::vp8)->Arg(10'000)->Arg(100'000);
BENCHMARK_CAPTURE(BM_FrameEncrypt, h264, FrameCodec::h264)->Arg(100'000);
BENCHMARK_CAPTURE(BM_FrameDecrypt, h264, FrameCodec::h264)->Arg(100'000);
BENCHMARK(BM_FrameWrongKey);

}  // namespace
