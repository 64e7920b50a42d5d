// The pairing transport: the phone's answer in the pairing slot and the
// account grant sealed inside it.
//
// Sealed mode: the input is sealed under the fixed transport key and nonce
// and opened as the grant; opening throws only JsonError or PrimitiveError,
// and a grant that opens seals and opens again to the same grant.
// Raw mode: the input is the slot's text, read as the pairing service reads
// it: the envelope, the transport key from the phone's public key and the
// offer's nonce, the sealed grant. Each step throws only what it documents,
// and a grant opens only from a plaintext the generator sealed.

#include "FuzzSupport.h"
#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/PairingCrypto.h"
#include "PlimoCrypto/TransportCipher.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Pairing.h"

namespace {

using namespace plimo;

std::optional<LinkGrant> openGrant(const TransportCipher& cipher, const Bytes& sealed) {
  try {
    return cipher.openJSON<LinkGrant>(sealed);
  } catch (const JsonError&) {
  } catch (const crypto::PrimitiveError&) {
  } catch (...) {
    fuzz::undocumented("TransportCipher::openJSON");
  }
  return std::nullopt;
}

void sealed(const Bytes& plaintext) {
  const TransportCipher cipher(fuzz::transportKey());
  const Bytes box = crypto::aesGcmSeal(cipher.key(), plaintext, {}, fuzz::fixedNonce()).combined();
  FUZZ_CHECK(cipher.open(box) == plaintext);
  if (const auto grant = openGrant(cipher, box)) FUZZ_CHECK(openGrant(cipher, cipher.sealJSON(*grant)) == grant);
}

void raw(const Bytes& slotText) {
  std::optional<PairingEnvelope> envelope;
  try {
    envelope = json::as<PairingEnvelope>(json::parse(toString(slotText)));
  } catch (const JsonError&) {
    return;
  } catch (...) {
    fuzz::undocumented("reading a PairingEnvelope");
  }
  Bytes key;
  try {
    key = PairingCrypto::deriveTransportKey(crypto::X25519PrivateKey::fromRaw(fuzz::pairingMacPrivate()),
                                            envelope->phoneEphemeralPubB64, fuzz::pairingNonceB64());
  } catch (const CryptoError&) {
    return;
  } catch (const crypto::PrimitiveError&) {
    return;
  } catch (...) {
    fuzz::undocumented("PairingCrypto::deriveTransportKey");
  }
  FUZZ_CHECK(key.size() == 32);
  const auto sealedGrant = base64Any(envelope->sealedB64);
  if (!sealedGrant) return;
  const TransportCipher cipher(key);
  if (openGrant(cipher, *sealedGrant)) FUZZ_CHECK(fuzz::isSealedSeedPlaintext(cipher.open(*sealedGrant)));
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
