/*
 * Checks how two sides of a pairing reach one transport key. Each side combines its own X25519
 * private key with the other's public key, sent as base64 text, and a shared nonce, also text. The
 * tests cover agreement between both sides, the text forms accepted, which error type reports
 * which bad input, and exact text lengths. The last test replays stored fixture values, then uses
 * the derived key in TransportCipher to open a sealed grant and read its fields.
 */
#include "PlimoCrypto/PairingCrypto.h"

#include "CryptoFixtures.h"
#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/TransportCipher.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Pairing.h"

#include <gtest/gtest.h>

namespace plimo {
namespace {

using crypto::PrimitiveError;
using crypto::X25519PrivateKey;
using test::thrown;

TEST(PairingCrypto, CrossedKeyPairsAgreeOnTheKeyForTheSameNonce) {
  const PairingCrypto::Ephemeral mac;
  const PairingCrypto::Ephemeral phone;
  const std::string nonce = PairingCrypto::randomNonceB64(16);
  // Private and public halves are crossed between the two calls; X25519 then gives both sides the
  // same shared secret, leaving the nonce as the only input that can change the key.
  const Bytes macSide = PairingCrypto::deriveTransportKey(mac.privateKey, phone.publicKeyB64(), nonce);
  const Bytes phoneSide = PairingCrypto::deriveTransportKey(phone.privateKey, mac.publicKeyB64(), nonce);
  EXPECT_EQ(macSide.size(), 32u);
  EXPECT_EQ(macSide, phoneSide);

  const std::string otherNonce = PairingCrypto::randomNonceB64(16);
  EXPECT_NE(PairingCrypto::deriveTransportKey(phone.privateKey, mac.publicKeyB64(), otherNonce), macSide);
}

TEST(PairingCrypto, NonceMayBeUrlSafeAndUnpadded) {
  const PairingCrypto::Ephemeral mac;
  const PairingCrypto::Ephemeral phone;
  // 0xfb 0xff ... gives "+" and "/" in the standard alphabet.
  const Bytes nonce = {0xfb, 0xff, 0xbf, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0xfe, 0xff};
  // The first three bytes encode as "+/+/" here and as "-_-_" in the URL-safe form. Sixteen bytes
  // also need "==" padding, so the texts differ in length too: 24 characters against 22.
  const std::string standard = base64Encode(nonce);
  const std::string urlSafe = base64UrlEncodeUnpadded(nonce);
  ASSERT_NE(standard, urlSafe);
  EXPECT_EQ(PairingCrypto::deriveTransportKey(mac.privateKey, phone.publicKeyB64(), standard),
            PairingCrypto::deriveTransportKey(mac.privateKey, phone.publicKeyB64(), urlSafe));
}

TEST(PairingCrypto, RefusesBadPeerKeysAndNonces) {
  const PairingCrypto::Ephemeral mac;
  const std::string goodKey = PairingCrypto::Ephemeral().publicKeyB64();
  const std::string nonce = PairingCrypto::randomNonceB64(16);
  // Lengths 31 and 33 sit on either side of the required 32 bytes, so a check that only set a
  // minimum or a maximum would let one row through.
  const struct {
    std::string peer;
    std::string nonce;
    CryptoError::Kind kind;
  } cases[] = {
      {base64Encode(Bytes(31, 9)), nonce, CryptoError::Kind::badKeyLength},
      {base64Encode(Bytes(33, 9)), nonce, CryptoError::Kind::badKeyLength},
      {"not*base64!", nonce, CryptoError::Kind::badBase64},
      {goodKey, "no nonce?", CryptoError::Kind::badBase64},
      // Both texts are decoded before the key length is looked at.
      {base64Encode(Bytes(31, 9)), "no nonce?", CryptoError::Kind::badBase64},
  };
  for (const auto& c : cases) {
    const auto e = thrown<CryptoError>([&] { PairingCrypto::deriveTransportKey(mac.privateKey, c.peer, c.nonce); });
    ASSERT_TRUE(e) << c.peer << " / " << c.nonce;
    EXPECT_EQ(e->kind(), c.kind) << c.peer << " / " << c.nonce;
  }
}

TEST(PairingCrypto, LowOrderPeerKeyFailsInTheAgreement) {
  const PairingCrypto::Ephemeral mac;
  // The peer key has the right length and "AAAA" is valid base64, so neither text check stops the
  // call. The refusal therefore arrives as PrimitiveError, not as the CryptoError used for
  // malformed input.
  const auto e = thrown<PrimitiveError>([&] {
    PairingCrypto::deriveTransportKey(mac.privateKey, base64Encode(Bytes(32, 0)), "AAAA");
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::invalidKey);
}

TEST(PairingCrypto, TextForms) {
  const std::string pub = PairingCrypto::Ephemeral().publicKeyB64();
  // 32 bytes make ten full groups (40 characters) plus two bytes left over, which become three
  // characters and one "=". That puts "=" at index 43 and a real character at index 42.
  EXPECT_EQ(pub.size(), 44u);
  EXPECT_EQ(pub.back(), '=');
  EXPECT_NE(pub[42], '=');
  EXPECT_EQ(PairingCrypto::randomNonceB64(0), "");
  EXPECT_EQ(PairingCrypto::randomNonceB64(16).size(), 24u);
  EXPECT_NE(PairingCrypto::randomNonceB64(16), PairingCrypto::randomNonceB64(16));
  EXPECT_EQ(toString(PairingCrypto::hkdfInfo()).size(), 28u);
}

// Written by an independent implementation (gen_blob_fixtures.py): the phone's
// side of a pairing.
TEST(PairingCrypto, AgreesWithTheIndependentFixture) {
  const test::CryptoFixture f("pairing_transport.hex");
  // A fixed private key replaces the usual fresh one, since only then can the result be compared
  // with a stored key.
  const auto mac = PairingCrypto::Ephemeral(X25519PrivateKey::fromRaw(f.bytes("mac_private")));
  const Bytes key = PairingCrypto::deriveTransportKey(mac.privateKey, f.text("phone_public_b64"), f.text("nonce_b64"));
  EXPECT_EQ(hexLower(key), hexLower(f.bytes("transport_key")));

  // The cipher gets the key derived above rather than the stored one, so derivation and opening
  // are proved as one chain.
  const TransportCipher cipher(key);
  EXPECT_EQ(cipher.open(f.bytes("sealed")), f.bytes("grant_json"));
  const auto grant = cipher.openJSON<LinkGrant>(f.bytes("sealed"));
  EXPECT_EQ(grant.v, 2);
  EXPECT_EQ(grant.deviceToken, "tok/1+2");
  EXPECT_EQ(grant.sessionID, "s-42");
  EXPECT_EQ(grant.userID, "u-1");
  // A name outside ASCII shows that the text survives decryption and JSON parsing unchanged.
  EXPECT_EQ(grant.selfDisplayName, "Аня");
  EXPECT_EQ(base64Any(grant.backupKeyB64)->size(), 32u);
  EXPECT_TRUE(grant.playlistWrapKeyB64);
  EXPECT_FALSE(grant.sealedPrefsKeyB64);
}

}  // namespace
}  // namespace plimo
