// The one-to-one message as it arrives: the envelope JSON, the ratchet message
// inside it and the payload behind the authentication check.
//
// Sealed mode: alice seals the input as the next message of the fixed session
// (fixed keys and nonce); the envelope travels as base64 text, decodes, opens
// for bob to exactly the input, and the payload decodes stably.
// Raw mode: the input is the envelope. Decoding throws only JsonError or
// EnvelopeError and is stable after one encode; opening it against each of
// bob's stored states throws only RatchetError or PrimitiveError, leaves the
// state exactly as it was when it fails, and opens only to a plaintext alice
// really sent.

#include "FuzzSupport.h"
#include "PlimoCrypto/EncryptedEnvelope.h"
#include "PlimoModels/Base64.h"

namespace {

using namespace plimo;

std::optional<EncryptedEnvelope> decoded(const Bytes& bytes) {
  try {
    return EncryptedEnvelope::decode(bytes);
  } catch (const JsonError&) {
  } catch (const EncryptedEnvelope::EnvelopeError&) {
  } catch (...) {
    fuzz::undocumented("EncryptedEnvelope::decode");
  }
  return std::nullopt;
}

void checkStable(const EncryptedEnvelope& envelope) {
  const Bytes once = envelope.encode();
  const auto again = decoded(once);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->encode() == once);
  FUZZ_CHECK(again->version == envelope.version && again->kind == envelope.kind);
  FUZZ_CHECK(again->hasRatchetHeader() == envelope.hasRatchetHeader());
}

// Bob opens the envelope on his state; nothing when it does not open.
std::optional<Bytes> open(const EncryptedEnvelope& envelope, DoubleRatchetState& bob) {
  if (!envelope.hasRatchetHeader()) return std::nullopt;
  const RatchetMessage message{RatchetHeader{*envelope.dhPub, *envelope.pn, *envelope.mn}, envelope.nonce,
                               envelope.ciphertext};
  const std::string before = json::dump(bob.toJSON());
  try {
    return DoubleRatchet::decrypt(bob, message, fuzz::fixedRandom("bob"));
  } catch (const DoubleRatchet::RatchetError&) {
  } catch (const crypto::PrimitiveError&) {
  } catch (...) {
    fuzz::undocumented("DoubleRatchet::decrypt");
  }
  FUZZ_CHECK(json::dump(bob.toJSON()) == before);
  return std::nullopt;
}

void sealed(const Bytes& plaintext) {
  const auto& talk = fuzz::conversation();
  DoubleRatchetState alice = talk.aliceStart;
  const RatchetMessage m = DoubleRatchet::encrypt(alice, plaintext, fuzz::fixedRandom("envelope"));
  // Odd lengths travel as the envelope that opens a session.
  const EncryptedEnvelope envelope =
      plaintext.size() % 2 == 0
          ? EncryptedEnvelope::makeData(m.nonce, m.ciphertext, m.header.dhPub, m.header.pn, m.header.mn)
          : EncryptedEnvelope::makeInit(fuzz::fixedBytes("ek", 32), 7, 11, m.nonce, m.ciphertext, m.header.dhPub,
                                        m.header.pn, m.header.mn, fuzz::fixedBytes("ssp", 32));
  const auto received = decoded(*base64Any(base64Encode(envelope.encode())));
  FUZZ_CHECK(received.has_value());
  FUZZ_CHECK(received->kind == envelope.kind && received->senderSpkPub == envelope.senderSpkPub);
  checkStable(*received);

  DoubleRatchetState bob = talk.bobStart;
  const auto opened = open(*received, bob);
  FUZZ_CHECK(opened == plaintext);
  fuzz::checkPayload(*opened);
}

void raw(const Bytes& bytes) {
  const auto envelope = decoded(bytes);
  if (!envelope) return;
  checkStable(*envelope);
  for (DoubleRatchetState bob : fuzz::conversation().bobStates) {
    if (const auto opened = open(*envelope, bob)) {
      FUZZ_CHECK(fuzz::isSealedSeedPlaintext(*opened));
      fuzz::checkPayload(*opened);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::splitMode(data, size);
  if (input.mode == fuzz::Mode::sealed)
    sealed(input.rest);
  else
    raw(input.rest);
  return 0;
}
