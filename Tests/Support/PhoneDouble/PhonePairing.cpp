/*
 * Builds and seals the account grant in steps that share no state: pairingGrant makes the JSON,
 * grantBytes serialises it, answerPairingOffer encrypts those bytes under a key agreed with the
 * offer, and deliverPairingAnswer posts the envelope to the test server. The caller carries the
 * pairing id and envelope text between the last two. The plaintext is sealed unexamined, so a test
 * can also send a malformed grant.
 */
#include "PhoneDouble/PhonePairing.h"

#include "Harness/StrictBase64.h"
#include "PlimoCrypto/Labels.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"

#include <stdexcept>

namespace plimo::test {

using Json = nlohmann::json;

PhonePairingAnswer answerPairingOffer(const std::string& offerText, const Bytes& grantPlaintext,
                                      const PhonePairingOptions& options) {
  // Bad JSON or a missing field throws the JSON library's own exception, not the runtime_error
  // used below.
  const Json offer = Json::parse(offerText);
  if (offer.at("v").get<int>() != 2) throw std::runtime_error("phone: unknown offer version");
  const auto macPublic = base64DecodeStrict(offer.at("macEphemeralPubB64").get<std::string>());
  // The argument of value_or is evaluated first, so the offer needs its own nonceB64 even when the
  // options replace it.
  const auto nonce = base64DecodeStrict(options.nonceB64.value_or(offer.at("nonceB64").get<std::string>()));
  if (!macPublic || !nonce) throw std::runtime_error("phone: offer keys are not base64");

  const auto phoneKey = crypto::X25519PrivateKey::generate();
  // With toAnotherKey the matching private key is dropped at once, so the offer's owner derives a
  // different secret and cannot open the envelope.
  const auto target = options.toAnotherKey ? crypto::X25519PrivateKey::generate().publicKey()
                                           : crypto::X25519PublicKey::fromRaw(*macPublic);
  const Bytes shared = phoneKey.sharedSecret(target);
  const Bytes key = crypto::hkdfSha256(shared, *nonce, toBytes(labels::kPairingTransport), 32);
  const Bytes sealed = crypto::aesGcmSeal(key, grantPlaintext).combined();

  // The phone's public key travels unsealed because the receiver needs it to derive the same
  // shared secret.
  const Json envelope{{"phoneEphemeralPubB64", base64Encode(phoneKey.publicKey().raw())},
                      {"sealedB64", base64Encode(sealed)}};
  return {offer.at("pairingId").get<std::string>(), envelope.dump()};
}

PhoneAccountKeys PhoneAccountKeys::generate() {
  return {crypto::randomBytes(32), crypto::randomBytes(32), crypto::randomBytes(32)};
}

Json pairingGrant(const TestDevice& companion, const std::string& displayName, const PhoneAccountKeys& keys,
                  bool withOptionalKeys) {
  Json grant{{"v", 2},
             {"deviceToken", companion.token},
             {"sessionID", companion.deviceId},
             {"userID", companion.userId},
             {"selfDisplayName", displayName},
             {"backupKeyB64", base64Encode(keys.backupKey)}};
  if (withOptionalKeys) {
    grant["playlistWrapKeyB64"] = base64Encode(keys.playlistWrapKey);
    grant["sealedPrefsKeyB64"] = base64Encode(keys.sealedPrefsKey);
  }
  return grant;
}

Json pairingGrant(const TestDevice& companion, const std::string& displayName, bool withOptionalKeys) {
  // Each call draws new account keys, so two grants made this way share none.
  return pairingGrant(companion, displayName, PhoneAccountKeys::generate(), withOptionalKeys);
}

Bytes grantBytes(const Json& grant) { return toBytes(grant.dump()); }

void deliverPairingAnswer(TestServer& server, const std::string& pairingId, const std::string& text) {
  server.hook("POST", QStringLiteral("/test/pairing"), Json{{"pairing_id", pairingId}, {"sealed_b64", text}});
}

}  // namespace plimo::test
