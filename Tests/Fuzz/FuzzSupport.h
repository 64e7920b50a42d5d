#pragma once

// What the fuzz targets and the seed generator (make_corpus) share: the
// report of a broken property, the openers' mode byte, and the fixed keys,
// nonces, random sources and peers both sides use, so that a seed sealed by
// the generator opens in its target on every run.

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/SealedBlob.h"
#include "PlimoModels/Bytes.h"
#include "PlimoModels/Json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::fuzz {

// Ends the run at once (libFuzzer keeps the input) when a property fails.
[[noreturn]] void fail(const char* what, const char* file, int line);

#define FUZZ_CHECK(condition) ((condition) ? void(0) : ::plimo::fuzz::fail(#condition, __FILE__, __LINE__))

// Called from `catch (...)` after the documented error types were caught:
// names the exception that escaped `where`, then ends the run.
[[noreturn]] void undocumented(const char* where);

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The openers read their first byte as the mode: an even byte seals the rest
// with the fixed key and nonce first, so the fuzzer works on the plaintext
// behind the authentication check; an odd byte hands the rest to the opener
// as it is. An empty input is raw and empty.
enum class Mode { sealed, raw };
struct ModeInput {
  Mode mode = Mode::raw;
  Bytes rest;
};
ModeInput splitMode(const std::uint8_t* data, std::size_t size);
// A seed file of the given mode.
Bytes withMode(Mode mode, const Bytes& rest);

// `count` bytes named by `label`, the same on every run and machine.
Bytes fixedBytes(std::string_view label, std::size_t count);
// A random source whose n-th call returns the same bytes on every run.
DoubleRatchet::RandomSource fixedRandom(std::string_view label);

// The one nonce the targets seal with.
Bytes fixedNonce();

// Keys of the openers (32 bytes each).
Bytes groupKey();
Bytes backupKey();
Bytes transportKey();
Bytes prefsKey();

// JSON equality that also tells the number types apart (0 from -0 from 0.0,
// unsigned from signed) and compares floating values bit for bit.
bool identical(const Json& a, const Json& b);

// ---- the plaintext behind the openers ----------------------------------------

// A message payload decodes without fail, encodes to bytes that are never
// empty, and decode→encode→decode is stable after one pass.
void checkPayload(const Bytes& plaintext);

// ---- backups --------------------------------------------------------------

inline constexpr std::string_view kBackupUser = "Fuzz-User";
Bytes backupGeneration();
// version || generation || nonce || ciphertext || tag, as the phone writes it.
Bytes sealBackupManifest(const Bytes& plaintext);
// nonce || ciphertext || tag of chunk `index` of `count`.
Bytes sealBackupChunk(const Bytes& plaintext, std::int64_t index, std::int64_t count);

// ---- sealed blobs -----------------------------------------------------------

struct BlobParties {
  std::string label;
  std::string context;
  SealedBlob::Device sender;    // deviceId and identityKeyPub
  Bytes senderIdentitySeed;
  SealedBlob::Device recipient;  // the device that opens
  Bytes recipientPrekeyPrivate;
  Bytes ephemeralPrivate;
};
const BlobParties& blobParties();
std::string sealBlob(const Bytes& plaintext);

// ---- pairing ------------------------------------------------------------------

// The computer's ephemeral private key and the offer's nonce text, and the
// phone's ephemeral private key, for the pairing transport.
Bytes pairingMacPrivate();
Bytes pairingPhonePrivate();
std::string pairingNonceB64();

// ---- one-to-one ratchet -------------------------------------------------------

// A fixed conversation: alice opens a session to bob and sends a0..a3; bob
// reads a0 and answers b0; alice reads b0 and sends a4 on a new chain.
struct Conversation {
  DoubleRatchetState aliceStart;
  DoubleRatchetState bobStart;
  std::vector<RatchetMessage> fromAlice;  // a0..a4
  std::vector<Bytes> plaintexts;          // of a0..a4
  // Bob's stored states along the way: at the start, after a0, after a0 and
  // a2 (a1's key kept), after answering b0.
  std::vector<DoubleRatchetState> bobStates;
};
const Conversation& conversation();

// ---- media frames -------------------------------------------------------------

// The call key text both sides derive their frame key from, and the IV prefix
// of the generator's frames. The frame input's first byte after the mode
// names its codec (byte % 4: opus, vp8, h264, av1).
Bytes frameKeyMaterial();
std::array<std::uint8_t, 8> frameIvPrefix();

// ---- raw seeds ------------------------------------------------------------------

// Every plaintext the generator seals into a raw seed. A raw input can open
// only to one of these: anything else would be a forgery.
const std::vector<Bytes>& sealedSeedPlaintexts();
bool isSealedSeedPlaintext(const Bytes& plaintext);

}  // namespace plimo::fuzz
