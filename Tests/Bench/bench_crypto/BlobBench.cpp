// Sealed blobs (one group key share each) and the attachment cipher.

#include "PlimoCrypto/BlobCipher.h"
#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/SealedBlob.h"
#include "PlimoModels/Base64.h"

#include <benchmark/benchmark.h>

#include <algorithm>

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

// One share of a group key sealed for many devices: the sender's key made
// once, the recipient's prekey checked before.
void BM_SealedBlobSealerShare(benchmark::State& state) {
  const Devices devices;
  const Bytes secret = GroupCipher::newKey();
  const SealedBlob::Sealer sealer(GroupCipher::shareLabel, "group:g1:3", "mac-1", devices.senderIdentity.raw());
  const SealedBlob::Device recipient = devices.recipient();
  for (auto _ : state) benchmark::DoNotOptimize(sealer.seal(recipient, secret, X25519PrivateKey::generate(), true));
}
BENCHMARK(BM_SealedBlobSealerShare);

// The parts of one share. The ephemeral key's public half is worked out on
// first use, inside the seal: it is most of the key's cost.
void BM_SharePartEphemeralKey(benchmark::State& state) {
  for (auto _ : state) {
    const auto key = X25519PrivateKey::generate();
    benchmark::DoNotOptimize(key.publicKey().raw().data());
  }
}
BENCHMARK(BM_SharePartEphemeralKey);

void BM_SharePartAgreement(benchmark::State& state) {
  const auto own = X25519PrivateKey::generate();
  const auto peer = X25519PrivateKey::generate().publicKey();
  for (auto _ : state) benchmark::DoNotOptimize(own.sharedSecret(peer));
}
BENCHMARK(BM_SharePartAgreement);

void BM_SharePartSignature(benchmark::State& state) {
  const auto key = Ed25519PrivateKey::generate();
  const Bytes text(300, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(key.sign(text));
}
BENCHMARK(BM_SharePartSignature);

void BM_SharePartPrekeyCheck(benchmark::State& state) {
  const Devices devices;
  const SealedBlob::Device recipient = devices.recipient();
  for (auto _ : state) benchmark::DoNotOptimize(SealedBlob::verifySignedPrekey(recipient));
}
BENCHMARK(BM_SharePartPrekeyCheck);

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
// The slice a large file passes through when it is sent or opened.
constexpr std::size_t kSlice = 1 << 20;

// The whole attachment in memory: the blob (or the plaintext) is a fresh
// allocation each time, so large sizes also pay the kernel's first touch of
// every page.
void BM_AttachmentEncrypt(benchmark::State& state) {
  const Bytes plain = crypto::randomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BlobCipher::encryptAttachment(plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AttachmentEncrypt)->Arg(kMiB)->Arg(16 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMicrosecond);

void BM_AttachmentDecrypt(benchmark::State& state) {
  const auto enc = BlobCipher::encryptAttachment(crypto::randomBytes(static_cast<std::size_t>(state.range(0))));
  const std::string key = base64Encode(enc.key);
  const std::string iv = base64Encode(enc.iv);
  for (auto _ : state) benchmark::DoNotOptimize(BlobCipher::decryptAttachment(enc.blob, key, iv));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AttachmentDecrypt)->Arg(kMiB)->Arg(16 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMicrosecond);

// Sliced through one reused buffer, as the send path does: each slice is
// copied in (standing for a read from the file) and sealed where it lies.
void BM_AttachmentEncryptSliced(benchmark::State& state) {
  const Bytes plain = crypto::randomBytes(static_cast<std::size_t>(state.range(0)));
  Bytes slice(kSlice + BlobCipher::kTagSize);
  for (auto _ : state) {
    BlobCipher::Sealer sealer;
    for (std::size_t done = 0; done < plain.size(); done += kSlice) {
      const std::size_t n = std::min(kSlice, plain.size() - done);
      std::copy_n(plain.data() + done, n, slice.data());
      sealer.update({slice.data(), n}, slice.data());
      benchmark::DoNotOptimize(slice.data());
    }
    sealer.finish(slice.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AttachmentEncryptSliced)->Arg(kMiB)->Arg(16 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMicrosecond);

void BM_AttachmentDecryptSliced(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const auto enc = BlobCipher::encryptAttachment(crypto::randomBytes(size));
  const std::string key = base64Encode(enc.key);
  const std::string iv = base64Encode(enc.iv);
  Bytes slice(kSlice);
  for (auto _ : state) {
    BlobCipher::Opener opener(key, iv);
    for (std::size_t done = 0; done < size; done += kSlice) {
      const std::size_t n = std::min(kSlice, size - done);
      opener.update({enc.blob.data() + done, n}, slice.data());
      benchmark::DoNotOptimize(slice.data());
    }
    opener.finish({enc.blob.data() + size, BlobCipher::kTagSize});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AttachmentDecryptSliced)->Arg(kMiB)->Arg(16 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMicrosecond);

}  // namespace
