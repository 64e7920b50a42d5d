/*
 * Checks that both ends of a key agreement derive the same 32-byte root key, the initiator from
 * its private keys and the receiver's public ones, the receiver from the mirror image. The
 * derivation is held against stored fixture values, then one side against the other with fresh
 * keys, and the roots are fed into DoubleRatchet to show what a mismatch does. Key derivation
 * throws on keys of the wrong length, whereas the separate signature check answers malformed input
 * with false.
 */
#include "PlimoCrypto/X3DHSession.h"

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "RatchetTestSupport.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::ratchet_test;
using crypto::PrimitiveError;

namespace {

// Raw bytes and not key objects, because the X3DHSession functions take their keys as Bytes.
struct Pair {
  Bytes priv, pub;
};
Pair newPair() {
  const auto key = crypto::X25519PrivateKey::generate();
  return {key.raw(), key.publicKey().raw()};
}

}  // namespace

TEST(X3DHSession, MatchesTheIndependentImplementation) {
  // Comparing with stored values catches a mistake made the same way on both sides, which a test
  // of mutual agreement would let through.
  const auto f = sessionFixture();
  EXPECT_EQ(X3DHSession::deriveAsInitiator(f.bytes("alice_spk_priv"), f.bytes("alice_ek_priv"), f.bytes("bob_spk_pub"), std::nullopt),
            f.bytes("root_key"));
  EXPECT_EQ(X3DHSession::deriveAsReceiver(f.bytes("bob_spk_priv"), std::nullopt, f.bytes("alice_spk_pub"), f.bytes("alice_ek_pub")),
            f.bytes("root_key"));
  EXPECT_EQ(X3DHSession::deriveAsInitiator(f.bytes("alice_spk_priv"), f.bytes("alice_ek_priv"), f.bytes("bob_spk_pub"), f.bytes("bob_opk_pub")),
            f.bytes("root_key_with_opk"));
  EXPECT_EQ(X3DHSession::deriveAsReceiver(f.bytes("bob_spk_priv"), f.bytes("bob_opk_priv"), f.bytes("alice_spk_pub"), f.bytes("alice_ek_pub")),
            f.bytes("root_key_with_opk"));
}

TEST(X3DHSession, BothSidesAgreeOnlyWithTheSameOneTimePrekeyChoice) {
  const Pair aliceSpk = newPair(), aliceEk = newPair(), bobSpk = newPair(), bobOpk = newPair();
  const Bytes plain = X3DHSession::deriveAsInitiator(aliceSpk.priv, aliceEk.priv, bobSpk.pub, std::nullopt);
  // The same keys as for plain, so the one-time prekey is the only thing that can make the two
  // roots differ.
  const Bytes withOpk = X3DHSession::deriveAsInitiator(aliceSpk.priv, aliceEk.priv, bobSpk.pub, bobOpk.pub);
  EXPECT_EQ(plain.size(), 32u);
  EXPECT_EQ(plain, X3DHSession::deriveAsReceiver(bobSpk.priv, std::nullopt, aliceSpk.pub, aliceEk.pub));
  EXPECT_EQ(withOpk, X3DHSession::deriveAsReceiver(bobSpk.priv, bobOpk.priv, aliceSpk.pub, aliceEk.pub));
  EXPECT_NE(plain, withOpk);

  // Only one side with a one-time prekey: the first ratchet message does not open.
  const Bytes receiverRoot = X3DHSession::deriveAsReceiver(bobSpk.priv, bobOpk.priv, aliceSpk.pub, aliceEk.pub);
  // Alice starts from the root without the one-time prekey and Bob from the one with it. Setting
  // up the two states does not reveal the difference; it surfaces when Bob's decrypt fails
  // authentication.
  DoubleRatchetState alice = DoubleRatchet::initAsInitiator(plain, bobSpk.pub);
  DoubleRatchetState bob = DoubleRatchet::initAsReceiver(receiverRoot, bobSpk.priv, bobSpk.pub);
  const RatchetMessage first = DoubleRatchet::encrypt(alice, toBytes("hello"));
  const auto error = thrown<PrimitiveError>([&] { DoubleRatchet::decrypt(bob, first); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), PrimitiveError::Kind::authenticationFailure);
}

TEST(X3DHSession, AgreementsAreMixedInTheirOrder) {
  const Bytes dh1(32, 0x11), dh2(32, 0x22);
  EXPECT_NE(X3DHSession::kdfMix(dh1, dh2, {}), X3DHSession::kdfMix(dh2, dh1, {}));
  // The third agreement is optional, and leaving it out must give a different key from passing 32
  // bytes for it.
  EXPECT_NE(X3DHSession::kdfMix(dh1, dh2, {}), X3DHSession::kdfMix(dh1, dh2, Bytes(32, 0)));
  // HKDF output depends on both info and salt, so the two ends must use identical values. Changing
  // either one changes the derived root keys and breaks the match with the fixture.
  EXPECT_EQ(X3DHSession::hkdfInfo.size(), 13u);
  EXPECT_EQ(X3DHSession::hkdfSalt, Bytes(32, 0));
}

TEST(X3DHSession, MalformedKeysFailWithThePrimitiveKeySizeError) {
  const Pair a = newPair(), b = newPair();
  // One byte too short, one too long, and empty. An empty one-time prekey is still a value and not
  // std::nullopt, so it has to fail and must not be taken for an absent one.
  for (const std::size_t size : {31u, 33u, 0u}) {
    const Bytes bad(size, 0x42);
    // Each call has a single bad argument among well-formed keys, so the error can come from
    // nothing else. The lambdas hold references to bad and the pairs, and must run within this
    // iteration.
    const std::function<void()> calls[] = {
        [&] { X3DHSession::deriveAsInitiator(a.priv, a.priv, bad, std::nullopt); },
        [&] { X3DHSession::deriveAsInitiator(bad, a.priv, b.pub, std::nullopt); },
        [&] { X3DHSession::deriveAsInitiator(a.priv, a.priv, b.pub, bad); },
        [&] { X3DHSession::deriveAsReceiver(b.priv, std::nullopt, bad, a.pub); },
        [&] { X3DHSession::deriveAsReceiver(b.priv, std::nullopt, a.pub, bad); },
        [&] { X3DHSession::deriveAsReceiver(b.priv, bad, a.pub, a.pub); },
    };
    for (const auto& call : calls) {
      const auto error = thrown<PrimitiveError>(call);
      ASSERT_TRUE(error) << "size " << size;
      EXPECT_EQ(error->kind(), PrimitiveError::Kind::incorrectKeySize) << "size " << size;
    }
  }
}

TEST(X3DHSession, VerifiesTheSignatureOverTheRawPrekeyOnly) {
  const auto f = sessionFixture();
  const Bytes& identity = f.bytes("bob_identity_pub");
  const Bytes& spk = f.bytes("bob_spk_pub");
  const Bytes& signature = f.bytes("bob_spk_signature");
  EXPECT_TRUE(X3DHSession::verifySignedPrekey(identity, spk, signature));

  // Takes its input by value, so the fixture's bytes stay intact for the checks that follow.
  auto flipped = [](Bytes b, std::size_t i) { b[i] ^= 0x01; return b; };
  EXPECT_FALSE(X3DHSession::verifySignedPrekey(flipped(identity, 5), spk, signature));
  EXPECT_FALSE(X3DHSession::verifySignedPrekey(identity, flipped(spk, 31), signature));
  EXPECT_FALSE(X3DHSession::verifySignedPrekey(identity, spk, flipped(signature, 0)));
  // An Ed25519 signature is 64 bytes, so indexes 0 and 63 touch its first and last byte, one in
  // each half.
  EXPECT_FALSE(X3DHSession::verifySignedPrekey(identity, spk, flipped(signature, 63)));
  // A key that is one byte short, or an empty key or signature, gives false and does not throw, so
  // callers see the same answer as for a signature that does not match.
  EXPECT_FALSE(X3DHSession::verifySignedPrekey(Bytes(identity.begin(), identity.end() - 1), spk, signature));
  EXPECT_FALSE(X3DHSession::verifySignedPrekey({}, spk, signature));
  EXPECT_FALSE(X3DHSession::verifySignedPrekey(identity, spk, {}));

  // A signature over the base64 text of the prekey is not a signature over the key.
  const auto signer = crypto::Ed25519PrivateKey::generate();
  // A new signer is made here because this case needs a private key to sign with. The last check
  // is the control: the same signer over the raw key verifies, so the refusal before it is due to
  // the signed text alone.
  const Bytes overText = signer.sign(toBytes(base64Encode(spk)));
  EXPECT_FALSE(X3DHSession::verifySignedPrekey(signer.publicKey().raw(), spk, overText));
  EXPECT_TRUE(X3DHSession::verifySignedPrekey(signer.publicKey().raw(), spk, signer.sign(spk)));
}
