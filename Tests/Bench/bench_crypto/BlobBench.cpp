// Sealed blobs (one group key share each) and the attachment cipher.

#include "PlimoCrypto/BlobCipher.h"
#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/SealedBlob.h"
#include "PlimoModels/Base64.h"

#include <benchmark/benchmark.h>

namespace {

using namespace plimo;
using crypto::Ed25519PrivateKey;
using crypto::X25519PrivateKey;

struct Devices {
  Ed25519PrivateKey senderIdentity = Ed25519PrivateKey::generate();
  Ed25519PrivateKey recipientIdentity = Ed25519PrivateKey::generate();
  X25519PrivateKey recipientPrekey = X25519PrivateKey::generate();

  SealedBlob::Device sender() const { return {"mac-1", senderIdentity.publicKey().raw(), {}, {}, 0}; }
  SealedBlob::Device recipient() const {
    const Bytes spk = recipientPrekey.publicKey().raw();
    return {"d7", recipientIdentity.publicKey().raw(), spk, recipientIdentity.sign(spk), 12};
  }
  std::string seal(const Bytes& secret) const {
    return SealedBlob::seal(GroupCipher::shareLabel, "group:g1:3", recipient(), secret, "mac-1", senderIdentity.raw(),
                            X25519PrivateKey::generate());
  }
};

void BM_SealedBlobSeal(benchmark::State& state) {
  const Devices devices;
  const Bytes secret = GroupCipher::newKey();
  for (auto _ : state) benchmark::DoNotOptimize(devices.seal(secret));
}
BENCHMARK(BM_SealedBlobSeal);

void BM_SealedBlobOpen(benchmark::State& state) {
  const Devices devices;
  const std::string envelope = devices.seal(GroupCipher::newKey());
  const std::vector<SealedBlob::Device> senders{devices.sender()};
  const SealedBlob::PrekeyLookup lookup = [&](std::int64_t) -> std::optional<Bytes> {
    return devices.recipientPrekey.raw();
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(SealedBlob::open(GroupCipher::shareLabel, "group:g1:3", envelope, senders, "d7", lookup));
}
BENCHMARK(BM_SealedBlobOpen);

constexpr std::int64_t kMiB = 1 << 20;

void BM_AttachmentEncrypt(benchmark::State& state) {
  const Bytes plain = crypto::randomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BlobCipher::encryptAttachment(plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AttachmentEncrypt)->Arg(kMiB)->Arg(16 * kMiB)->Unit(benchmark::kMicrosecond);

void BM_AttachmentDecrypt(benchmark::State& state) {
  const auto enc = BlobCipher::encryptAttachment(crypto::randomBytes(static_cast<std::size_t>(state.range(0))));
  const std::string key = base64Encode(enc.key);
  const std::string iv = base64Encode(enc.iv);
  for (auto _ : state) benchmark::DoNotOptimize(BlobCipher::decryptAttachment(enc.blob, key, iv));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AttachmentDecrypt)->Arg(kMiB)->Arg(16 * kMiB)->Unit(benchmark::kMicrosecond);

}  // namespace
