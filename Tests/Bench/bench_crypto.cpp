// Benchmarks of the cryptography module; main comes from benchmark_main. This
// file holds the one-to-one message path (payload, ratchet, envelope); the
// files of bench_crypto/ beside it hold the other ciphers.

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/EncryptedEnvelope.h"
#include "PlimoCrypto/MessagePayload.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/X3DHSession.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <stdexcept>

namespace {

using namespace plimo;
using crypto::X25519PrivateKey;

// Processor time of the whole process minus that of the calling thread.
double offThreadCpuSeconds() {
  const auto seconds = [](clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  return seconds(CLOCK_PROCESS_CPUTIME_ID) - seconds(CLOCK_THREAD_CPUTIME_ID);
}

// A text message whose payload JSON is about 1 KB.
MessagePayload kilobyteText() { return MessagePayload::text(std::string(960, 'x')); }

Bytes sealForDevice(DoubleRatchetState& state, const MessagePayload& payload) {
  const RatchetMessage m = DoubleRatchet::encrypt(state, payload.encode());
  return EncryptedEnvelope::makeData(m.nonce, m.ciphertext, m.header.dhPub, m.header.pn, m.header.mn).encode();
}

MessagePayload openFromDevice(DoubleRatchetState& state, const Bytes& envelope) {
  const EncryptedEnvelope env = EncryptedEnvelope::decode(envelope);
  if (!env.hasRatchetHeader()) throw std::runtime_error("no ratchet header");
  return MessagePayload::decode(
      DoubleRatchet::decrypt(state, {{*env.dhPub, *env.pn, *env.mn}, env.nonce, env.ciphertext}));
}

// Two devices whose session is established in both directions.
struct Session {
  X25519PrivateKey aliceSpk = X25519PrivateKey::generate();
  X25519PrivateKey bobSpk = X25519PrivateKey::generate();
  DoubleRatchetState alice;
  DoubleRatchetState bob;

  Session() {
    const auto ek = X25519PrivateKey::generate();
    const Bytes root =
        X3DHSession::deriveAsInitiator(aliceSpk.raw(), ek.raw(), bobSpk.publicKey().raw(), std::nullopt);
    alice = DoubleRatchet::initAsInitiator(root, bobSpk.publicKey().raw());
    bob = DoubleRatchet::initAsReceiver(root, bobSpk.raw(), bobSpk.publicKey().raw());
    openFromDevice(bob, sealForDevice(alice, MessagePayload::sessionSetup()));
    openFromDevice(alice, sealForDevice(bob, MessagePayload::sessionSetup()));
    // Bob now has Alice's current chain: what follows needs no DH step.
    openFromDevice(bob, sealForDevice(alice, MessagePayload::sessionSetup()));
  }
};

Bytes sealBytes(DoubleRatchetState& state, const Bytes& plaintext) {
  const RatchetMessage m = DoubleRatchet::encrypt(state, plaintext);
  return EncryptedEnvelope::makeData(m.nonce, m.ciphertext, m.header.dhPub, m.header.pn, m.header.mn).encode();
}

Bytes openBytes(DoubleRatchetState& state, const Bytes& envelope) {
  const EncryptedEnvelope env = EncryptedEnvelope::decode(envelope);
  return DoubleRatchet::decrypt(state, {{*env.dhPub, *env.pn, *env.mn}, env.nonce, env.ciphertext});
}

// The target figure: a 1 KB text message (its payload bytes made once) out
// and in on an existing chain, ratchet and envelope JSON included.
void BM_RoundTrip1KB(benchmark::State& bench) {
  Session s;
  const Bytes plaintext = kilobyteText().encode();
  for (auto _ : bench) benchmark::DoNotOptimize(openBytes(s.bob, sealBytes(s.alice, plaintext)));
}
BENCHMARK(BM_RoundTrip1KB);

// The same with the payload JSON written and read in the loop.
void BM_RoundTrip1KBWithPayloadJson(benchmark::State& bench) {
  Session s;
  const MessagePayload payload = kilobyteText();
  for (auto _ : bench) benchmark::DoNotOptimize(openFromDevice(s.bob, sealForDevice(s.alice, payload)));
}
BENCHMARK(BM_RoundTrip1KBWithPayloadJson);

// Conversation patterns: each iteration is one 1 KB message (payload JSON,
// ratchet, envelope) sealed by one side and opened by the other; the sender
// changes every `turn` messages. The one-way chain above never changes
// sender; with turns of 1 every message is a reply and its receipt takes a
// DH ratchet step; with turns of 10 one message in ten does.
// "offThreadCpu" is the processor time other threads spent per message (the
// ratchet's key pairs are made ahead on a worker), which the CPU column,
// the measuring thread's own, leaves out.
void BM_Conversation1KB(benchmark::State& bench) {
  const auto turn = static_cast<std::int64_t>(bench.range(0));
  Session s;
  const MessagePayload payload = kilobyteText();
  std::int64_t sent = 0;
  const double offThreadBefore = offThreadCpuSeconds();
  for (auto _ : bench) {
    const bool fromAlice = (sent++ / turn) % 2 == 0;
    DoubleRatchetState& sender = fromAlice ? s.alice : s.bob;
    DoubleRatchetState& receiver = fromAlice ? s.bob : s.alice;
    benchmark::DoNotOptimize(openFromDevice(receiver, sealForDevice(sender, payload)));
  }
  bench.counters["offThreadCpu"] =
      benchmark::Counter(offThreadCpuSeconds() - offThreadBefore, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Conversation1KB)->ArgName("turn")->Arg(1)->Arg(10);

void BM_Encrypt1KB(benchmark::State& bench) {
  Session s;
  const Bytes plaintext = kilobyteText().encode();
  for (auto _ : bench) benchmark::DoNotOptimize(sealBytes(s.alice, plaintext));
}
BENCHMARK(BM_Encrypt1KB);

// Each iteration opens the same message from a copy of the receiver's state
// (a few small vectors; the copy is part of the figure).
void BM_Decrypt1KB(benchmark::State& bench) {
  Session s;
  const Bytes envelope = sealBytes(s.alice, kilobyteText().encode());
  for (auto _ : bench) {
    DoubleRatchetState bob = s.bob;
    benchmark::DoNotOptimize(openBytes(bob, envelope));
  }
}
BENCHMARK(BM_Decrypt1KB);

// The ratchet alone, without any JSON.
void BM_RatchetOnlyRoundTrip1KB(benchmark::State& bench) {
  Session s;
  const Bytes plaintext(1024, 'x');
  for (auto _ : bench) benchmark::DoNotOptimize(DoubleRatchet::decrypt(s.bob, DoubleRatchet::encrypt(s.alice, plaintext)));
}
BENCHMARK(BM_RatchetOnlyRoundTrip1KB);

// The first message to a device without a session: ephemeral key, agreement,
// ratchet start, encryption and the opening envelope.
void BM_FirstMessageSend(benchmark::State& bench) {
  Session s;
  const MessagePayload payload = kilobyteText();
  for (auto _ : bench) {
    const auto ek = X25519PrivateKey::generate();
    const Bytes root =
        X3DHSession::deriveAsInitiator(s.aliceSpk.raw(), ek.raw(), s.bobSpk.publicKey().raw(), std::nullopt);
    DoubleRatchetState state = DoubleRatchet::initAsInitiator(root, s.bobSpk.publicKey().raw());
    const RatchetMessage m = DoubleRatchet::encrypt(state, payload.encode());
    benchmark::DoNotOptimize(EncryptedEnvelope::makeInit(ek.publicKey().raw(), 7, std::nullopt, m.nonce, m.ciphertext,
                                                         m.header.dhPub, m.header.pn, m.header.mn,
                                                         s.aliceSpk.publicKey().raw())
                                 .encode());
  }
}
BENCHMARK(BM_FirstMessageSend);

// Its receipt: agreement from the envelope, ratchet start and the first DH step.
void BM_FirstMessageReceive(benchmark::State& bench) {
  Session s;
  const auto ek = X25519PrivateKey::generate();
  const Bytes root = X3DHSession::deriveAsInitiator(s.aliceSpk.raw(), ek.raw(), s.bobSpk.publicKey().raw(), std::nullopt);
  DoubleRatchetState alice = DoubleRatchet::initAsInitiator(root, s.bobSpk.publicKey().raw());
  const RatchetMessage m = DoubleRatchet::encrypt(alice, kilobyteText().encode());
  const Bytes envelope = EncryptedEnvelope::makeInit(ek.publicKey().raw(), 7, std::nullopt, m.nonce, m.ciphertext,
                                                     m.header.dhPub, m.header.pn, m.header.mn,
                                                     s.aliceSpk.publicKey().raw())
                             .encode();
  for (auto _ : bench) {
    const EncryptedEnvelope env = EncryptedEnvelope::decode(envelope);
    const Bytes receiverRoot =
        X3DHSession::deriveAsReceiver(s.bobSpk.raw(), std::nullopt, *env.senderSpkPub, *env.ekPub);
    DoubleRatchetState bob = DoubleRatchet::initAsReceiver(receiverRoot, s.bobSpk.raw(), s.bobSpk.publicKey().raw());
    benchmark::DoNotOptimize(MessagePayload::decode(
        DoubleRatchet::decrypt(bob, {{*env.dhPub, *env.pn, *env.mn}, env.nonce, env.ciphertext})));
  }
}
BENCHMARK(BM_FirstMessageReceive);

}  // namespace
