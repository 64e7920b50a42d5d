// Known-answer tests of the primitives layer against published vectors:
// RFC 7748 (X25519), RFC 8032 (Ed25519), RFC 5869 (HKDF), RFC 4231 (HMAC),
// the GCM test cases 13-16 of McGrew and Viega (AES-256), FIPS 180-4.

#include "PlimoCrypto/Primitives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

using namespace plimo;
using namespace plimo::crypto;

namespace {

// Decodes a hex literal of a vector. Bad text records a failure and the test carries on with
// whatever was decoded, because ADD_FAILURE, unlike the ASSERT macros, may be used in a function
// that returns a value.
Bytes hex(std::string_view text) {
  Bytes out;
  if (!hexDecode(text, out)) ADD_FAILURE() << "bad hex in test: " << text;
  return out;
}

// Note the argument order: the byte comes first here, while the Bytes constructor takes the count
// first.
Bytes repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

// Consecutive byte values, with the upper bound left out: range(0xf0, 0xfa) gives the ten bytes f0
// to f9. The bounds are int so that a caller can pass 0x100 to include ff; a byte counter could
// not reach that bound and the loop would not end.
Bytes range(int from, int to) {
  Bytes out;
  for (int b = from; b < to; ++b) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// Runs f and returns the kind of the PrimitiveError it throws, so that a refusal can be compared
// in one EXPECT_EQ. Exceptions of other types are not caught here; they leave the test body and
// gtest reports them as a failure.
PrimitiveError::Kind kindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const PrimitiveError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no PrimitiveError thrown";
  // No test in this file expects this kind, so after a call that threw nothing the caller's
  // comparison fails too and names the kind it wanted.
  return PrimitiveError::Kind::underlyingFailure;
}

}  // namespace

// ---- X25519 (RFC 7748) ------------------------------------------------------

TEST(PrimitivesX25519, ScalarMultiplicationVectors) {
  // Inputs and result stay in hex so that they can be compared with the published text by eye.
  struct Case { const char* scalar; const char* u; const char* out; };
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      // The u-coordinate has its top bit set, which X25519 must ignore.
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& c : cases) {
    const auto key = X25519PrivateKey::fromRaw(hex(c.scalar));
    // Comparing the std::string of hexLower with a const char* compares the characters, and a
    // mismatch prints readable hex instead of a list of bytes.
    EXPECT_EQ(hexLower(key.sharedSecret(X25519PublicKey::fromRaw(hex(c.u)))), c.out);
  }
}

// Feeds each result back as the next scalar and the old scalar as the next u-coordinate, so an
// error in any round spoils the final value. A thousand chained rounds cover many more inputs than
// the fixed vectors can.
TEST(PrimitivesX25519, IteratedVector) {
  Bytes k = hex("0900000000000000000000000000000000000000000000000000000000000000");
  // Scalar and u-coordinate both start as the number 9 in little-endian form, which is the base
  // point.
  Bytes u = k;
  for (int i = 1; i <= 1000; ++i) {
    // The result needs its own variable because both k and u are inputs of this call and must stay
    // intact until it returns.
    Bytes next = X25519PrivateKey::fromRaw(k).sharedSecret(X25519PublicKey::fromRaw(u));
    // The old scalar has to move into u before k is overwritten on the next line; in the other
    // order u would receive the new result and the chain would leave the published one.
    u = std::move(k);
    k = std::move(next);
    // The value after one round tells a wrong single multiplication apart from an error that shows
    // up only later in the chain.
    if (i == 1) {
      EXPECT_EQ(hexLower(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(hexLower(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// Checks the derivation of both public keys as well as the agreement, and computes the secret from
// both sides, so a mix-up of private and public input on one side would show.
TEST(PrimitivesX25519, DiffieHellmanOfAliceAndBob) {
  const auto alice = X25519PrivateKey::fromRaw(hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
  const auto bob = X25519PrivateKey::fromRaw(hex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"));
  EXPECT_EQ(hexLower(alice.publicKey().raw()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(hexLower(bob.publicKey().raw()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(hexLower(alice.sharedSecret(bob.publicKey())), shared);
  EXPECT_EQ(hexLower(bob.sharedSecret(alice.publicKey())), shared);
}

TEST(PrimitivesX25519, RefusesWrongKeySizesAndLowOrderPoints) {
  // One byte less and one byte more than the 32 a key has: the size must match exactly, and longer
  // input is not cut down.
  EXPECT_EQ(kindOf([] { X25519PrivateKey::fromRaw(Bytes(31)); }), PrimitiveError::Kind::incorrectKeySize);
  EXPECT_EQ(kindOf([] { X25519PrivateKey::fromRaw(Bytes(33)); }), PrimitiveError::Kind::incorrectKeySize);
  EXPECT_EQ(kindOf([] { X25519PublicKey::fromRaw(Bytes(31)); }), PrimitiveError::Kind::incorrectKeySize);
  // Every point of small order, in its canonical and its other encodings (a
  // u-coordinate of p or more, the ignored top bit set): the agreement would
  // be all zeros whatever the private key.
  const char* smallOrder[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1
      "0000000000000000000000000000000000000000000000000000000000000080",
      "0100000000000000000000000000000000000000000000000000000000000080",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b880",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f11d7",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
  };
  // A random key is enough here: the refusal depends on the point alone, and the last check
  // compares two results of the same key.
  const auto key = X25519PrivateKey::generate();
  for (const char* point : smallOrder) {
    // Import and agreement run inside the same call, so the test accepts the refusal from either
    // step; it fixes the kind of the error, not the place it is thrown.
    EXPECT_EQ(kindOf([&] { key.sharedSecret(X25519PublicKey::fromRaw(hex(point))); }), PrimitiveError::Kind::invalidKey)
        << point;
  }
  // A u-coordinate of p or more that is not of small order is taken modulo
  // p: p + 9 is the base point 9.
  EXPECT_EQ(key.sharedSecret(X25519PublicKey::fromRaw(hex("f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"))),
            key.publicKey().raw());
}

TEST(PrimitivesX25519, PublicKeyIsDerivedOnceAndSharedByCopies) {
  // Keys made from raw bytes derive their public key when first asked; copies
  // made before that see the same key, and a pair given whole keeps its half.
  const Bytes alice = hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  const auto key = X25519PrivateKey::fromRaw(alice);
  // Copied before anyone has asked for the public key, which is the case that matters: a cache
  // held by value would still be empty here and would then be filled separately in each copy.
  const auto copy = key;
  const char* expected = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
  EXPECT_EQ(hexLower(copy.publicKey().raw()), expected);
  // Compares addresses, not contents. Two separate derivations would give equal bytes, so only the
  // same object proves that the copies share one result.
  EXPECT_EQ(&copy.publicKey(), &key.publicKey());
  // Thirty-two bytes of 7 are not the public key that belongs to this private key. Getting them
  // back shows that the given half is stored as it is, neither derived again nor checked against
  // the private half; its size is still checked.
  const auto pair = X25519PrivateKey::fromKeyPair(alice, Bytes(32, 7));
  EXPECT_EQ(pair.publicKey().raw(), Bytes(32, 7));
  EXPECT_EQ(kindOf([&] { X25519PrivateKey::fromKeyPair(alice, Bytes(31, 7)); }), PrimitiveError::Kind::incorrectKeySize);

  // Threads asking a fresh key at once all get the one derived key.
  const auto shared = X25519PrivateKey::fromRaw(alice);
  // The threads add to one counter, so it must be atomic. They use a new key because the one above
  // has already derived its public key and would leave nothing to race for.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] { wrong += hexLower(shared.publicKey().raw()) == expected ? 0 : 1; });
  // The lambdas hold references to locals of this test, so the threads must end before the counter
  // is read and before those locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Without published values for random keys, the test relies on a property: both sides must reach
// the same secret. Two equal 32-byte draws are too unlikely to disturb the first check.
TEST(PrimitivesX25519, GeneratedKeysAgree) {
  const auto a = X25519PrivateKey::generate();
  const auto b = X25519PrivateKey::generate();
  EXPECT_NE(a.raw(), b.raw());
  EXPECT_EQ(a.sharedSecret(b.publicKey()), b.sharedSecret(a.publicKey()));
}

// ---- Ed25519 (RFC 8032 section 7.1) -----------------------------------------

TEST(PrimitivesEd25519, SignsAndVerifiesTheRfcVectors) {
  // The seed is the 32-byte private key as the RFC prints it; the message is hex as well, so an
  // empty string stands for an empty message.
  struct Case { const char* seed; const char* pub; const char* message; const char* signature; };
  const Case cases[] = {
      {"9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4cc0bbe6d2fb48242cf0f6ae9e468999c0b87fd57e9eccb90b6ea340e32da108",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5a42b1e6cff00cb6cbe1ff0f18390338fae4f0723a630deeafe7afc8a040c84",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
      {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
       "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
  };
  // Each vector goes through three steps: derive the public key from the seed, sign, then verify.
  // The published values are used at each step, so an error in signing cannot be hidden by a
  // matching error in verification.
  for (const auto& c : cases) {
    const auto key = Ed25519PrivateKey::fromRaw(hex(c.seed));
    EXPECT_EQ(hexLower(key.publicKey().raw()), c.pub);
    // Signatures can be compared byte for byte because Ed25519 takes its nonce from the key and
    // the message, not from a random source.
    EXPECT_EQ(hexLower(key.sign(hex(c.message))), c.signature);
    // Verification uses a key imported from the published bytes rather than the one derived above,
    // which covers the public-key import too.
    const auto pub = Ed25519PublicKey::fromRaw(hex(c.pub));
    EXPECT_TRUE(pub.isValidSignature(hex(c.signature), hex(c.message)));
  }
}

TEST(PrimitivesEd25519, RejectsChangedSignaturesMessagesAndKeys) {
  const auto key = Ed25519PrivateKey::fromRaw(hex("4cc0bbe6d2fb48242cf0f6ae9e468999c0b87fd57e9eccb90b6ea340e32da108"));
  const Bytes message = hex("72");
  const Bytes signature = key.sign(message);
  const auto& pub = key.publicKey();
  // Steps of 7 visit bytes 0, 7, 14 and so on up to 63, ten positions in all: five in the first
  // half of the signature (R) and five in the second half (S), the last byte included.
  for (std::size_t i = 0; i < signature.size(); i += 7) {
    // A new copy in each round keeps the change to a single bit; without it the flips would pile
    // up.
    Bytes bad = signature;
    bad[i] ^= 0x01;
    EXPECT_FALSE(pub.isValidSignature(bad, message)) << "byte " << i;
  }
  EXPECT_FALSE(pub.isValidSignature(signature, hex("73")));
  // A signature of 63 bytes is answered with false, not with an exception, whereas keys of the
  // wrong size below throw. Callers can therefore treat a badly sized signature like any other
  // invalid one.
  EXPECT_FALSE(pub.isValidSignature(Bytes(signature.begin(), signature.end() - 1), message));
  // The signature is intact and the message is right, so the foreign key is the sole reason for
  // the refusal.
  EXPECT_FALSE(Ed25519PrivateKey::generate().publicKey().isValidSignature(signature, message));
  EXPECT_EQ(kindOf([] { Ed25519PublicKey::fromRaw(Bytes(31)); }), PrimitiveError::Kind::incorrectKeySize);
  EXPECT_EQ(kindOf([] { Ed25519PrivateKey::fromRaw(Bytes(33)); }), PrimitiveError::Kind::incorrectKeySize);
}

TEST(PrimitivesEd25519, RefusesKeysAndSignaturesOfSmallOrder) {
  // Under the identity point as public key, R = identity and S = 0 satisfy
  // the verification equation for every message: such a key must verify
  // nothing, or anyone could sign as it.
  const Bytes identity = hex("0100000000000000000000000000000000000000000000000000000000000000");
  Bytes anything = identity;
  // Appends 32 zero bytes. The first half of the signature is then the identity point as R and the
  // second half is S = 0.
  anything.resize(64, 0);
  for (const char* message : {"", "72", "af82"})
    EXPECT_FALSE(Ed25519PublicKey::fromRaw(identity).isValidSignature(anything, hex(message))) << message;

  // A signature whose scalar S is not reduced (S + L) is refused too, though
  // the equation holds for it.
  const auto key = Ed25519PrivateKey::fromRaw(hex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f"));
  // Signs the empty message, so this starts as a valid signature. The loop below changes its
  // second half only.
  Bytes signature = key.sign({});
  const Bytes order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");  // L, little-endian
  // Adds L to S byte by byte from the least significant end. With this key the first step is 0x5f
  // + 0xed = 0x14c: the byte becomes 4c and 1 is carried into the next. S is below L, so the sum
  // still fits in 32 bytes and no carry is left at the end.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // The control for the next line: the untouched signature verifies under the same key and
  // message, so the refusal can come only from the altered S.
  EXPECT_TRUE(key.publicKey().isValidSignature(key.sign({}), {}));
  EXPECT_FALSE(key.publicKey().isValidSignature(signature, {}));
}

TEST(PrimitivesEd25519, OneKeySignsAndVerifiesFromSeveralThreadsAtOnce) {
  // A key is made once and shared by the threads that seal one group key for
  // many devices; the pair verifies with the key object it signs with.
  const auto key = Ed25519PrivateKey::fromRaw(hex("c5a42b1e6cff00cb6cbe1ff0f18390338fae4f0723a630deeafe7afc8a040c84"));
  // The threads sign through the copy and verify through the original, so both objects are in use
  // at the same moment.
  const auto copy = key;
  const Bytes message = hex("af82");
  // Made before the threads start. Since signing is deterministic, each of the 400 signatures must
  // equal this one, and any disturbance between threads shows as a difference.
  const Bytes expected = key.sign(message);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        // A wrong signature and a failed verification count alike; the single comparison after the
        // join reports them.
        if (copy.sign(message) != expected || !key.publicKey().isValidSignature(expected, message)) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- HKDF-SHA256 (RFC 5869 appendix A) --------------------------------------

TEST(PrimitivesHkdf, RfcVectors) {
  // The arguments are input key, salt, info and length. 42 bytes need two 32-byte output blocks,
  // of which the second is cut to 10 bytes.
  EXPECT_EQ(hexLower(hkdfSha256(repeat(0x0b, 22), range(0x00, 0x0d), range(0xf0, 0xfa), 42)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // Longer inputs reach other paths: 82 bytes take three output blocks (32 + 32 + 18), and the
  // 80-byte salt is longer than the 64-byte block of SHA-256, so HMAC hashes it first.
  EXPECT_EQ(hexLower(hkdfSha256(range(0x00, 0x50), range(0x60, 0xb0), range(0xb0, 0x100), 82)),
            "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
            "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
            "cc30c58179ec3e87c14c01d5c1f3434f1d87");
  // Empty salt and empty info.
  EXPECT_EQ(hexLower(hkdfSha256(repeat(0x0b, 22), {}, {}, 42)),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

// A thread keeps its HKDF context between calls: nothing of one call (key,
// salt, info, length, or the zeros that replace its key and salt) may reach
// the next, whatever the order, empty values included.
TEST(PrimitivesHkdf, CallsInARowCarryNothingOver) {
  // The inputs are held as decoded bytes, so the repeated calls and the threads below share the
  // same read-only table.
  struct Case { Bytes ikm; Bytes salt; Bytes info; std::size_t length; const char* okm; };
  const Case cases[] = {
      {repeat(0x0b, 22), range(0x00, 0x0d), range(0xf0, 0xfa), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {repeat(0x0b, 22), {}, {}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
      {range(0x00, 0x50), range(0x60, 0xb0), range(0xb0, 0x100), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
       "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
       "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
  };
  const auto check = [](const Case& c) { EXPECT_EQ(hexLower(hkdfSha256(c.ikm, c.salt, c.info, c.length)), c.okm); };
  // Going forward and then backward puts the cases in the order 0 1 2 2 1 0. The case without salt
  // and info thus follows both a short and a long one, and a salt left behind would change its
  // output. The second round adds case 0 directly after itself.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) check(c);
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) check(*c);
  }
  // Each thread starts at another case (i + t), so at any time different inputs are likely to be
  // in work, and the step from the last case back to the first is covered as well.
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 40; ++i) check(cases[(i + t) % std::size(cases)]);
    });
  for (auto& thread : threads) thread.join();
}

TEST(PrimitivesHkdf, EmptySaltEqualsThirtyTwoZeroBytes) {
  // The session agreement and sealed blobs use a salt of 32 zero bytes.
  const Bytes ikm = range(1, 65);
  EXPECT_EQ(hkdfSha256(ikm, {}, toBytes("info"), 32), hkdfSha256(ikm, Bytes(32, 0), toBytes("info"), 32));
  // Guards the line above: if the salt were ignored altogether, the empty and the zero salt would
  // agree as well, but so would this one.
  EXPECT_NE(hkdfSha256(ikm, Bytes(32, 1), toBytes("info"), 32), hkdfSha256(ikm, Bytes(32, 0), toBytes("info"), 32));
  // A length of zero is refused instead of giving an empty key, which a caller could otherwise use
  // without noticing.
  EXPECT_EQ(kindOf([&] { hkdfSha256(ikm, {}, {}, 0); }), PrimitiveError::Kind::incorrectParameterSize);
  // HKDF numbers its output blocks with a single byte, so 255 blocks of 32 bytes, 8160 in all, are
  // the limit. This asks for 8161.
  EXPECT_EQ(kindOf([&] { hkdfSha256(ikm, {}, {}, 255 * 32 + 1); }), PrimitiveError::Kind::incorrectParameterSize);
}

// ---- HMAC-SHA256 (RFC 4231 section 4) ---------------------------------------

TEST(PrimitivesHmac, RfcVectors) {
  // The mac may be shorter than a full one, since the comparison below uses as many characters as
  // the table gives.
  struct Case { Bytes key; Bytes data; const char* mac; };
  const Case cases[] = {
      {repeat(0x0b, 20), toBytes("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {toBytes("Jefe"), toBytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {repeat(0xaa, 20), repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {range(0x01, 0x1a), repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      // Case 5 publishes only the first 128 bits.
      {repeat(0x0c, 20), toBytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {repeat(0xaa, 131), toBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {repeat(0xaa, 131),
       toBytes("This is a test using a larger than block-size key and a larger than block-size data. "
               "The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    const std::string mac = hexLower(hmacSha256(c.key, c.data));
    // Cuts our result to the length of the published text: 32 hex characters for the truncated
    // case and 64 for the others.
    EXPECT_EQ(mac.substr(0, std::string_view(c.mac).size()), c.mac);
    // The cut above would also hide a result that is too long, so the full length of 32 bytes is
    // checked on its own.
    EXPECT_EQ(mac.size(), 64u);
  }
}

// Both inputs being empty must give a normal result, not an error: HMAC pads a short key with
// zeros, so a key of no bytes is valid.
TEST(PrimitivesHmac, EmptyKeyAndData) {
  // HMAC-SHA256("", "") from the definition (key padded with zeros).
  EXPECT_EQ(hexLower(hmacSha256({}, {})), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// ---- AES-256-GCM (McGrew-Viega test cases 13 to 16) -------------------------

TEST(PrimitivesAesGcm, PublishedVectors) {
  const Bytes key15 = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const Bytes iv15 = hex("cafebabefacedbaddecaf888");
  const Bytes plain15 = hex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
  // Also serves the last case. GCM encrypts in counter mode, so the first 60 bytes of plaintext
  // give the first 60 bytes of this ciphertext. The tag differs because it also covers the
  // additional data and the lengths.
  const Bytes cipher15 = hex(
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
  struct Case { Bytes key, iv, plain, aad, cipher; const char* tag; };
  const Case cases[] = {
      {Bytes(32, 0), Bytes(12, 0), {}, {}, {}, "530f8afbc74536b9a963b4f1c4cb738b"},
      {Bytes(32, 0), Bytes(12, 0), Bytes(16, 0), {}, hex("cea7403d4d606b6e074ec5d3baf39d18"),
       "d0d1c8a799996bf0265b98b5d48ab919"},
      {key15, iv15, plain15, {}, cipher15, "b094dac5d93471bdec1a502270e3cc6c"},
      {key15, iv15, Bytes(plain15.begin(), plain15.begin() + 60), hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
       Bytes(cipher15.begin(), cipher15.begin() + 60), "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const auto& c : cases) {
    // The nonce is passed in to reproduce the vector; the next test leaves it out and gets one
    // chosen by the function.
    const SealedBox box = aesGcmSeal(c.key, c.plain, c.aad, c.iv);
    EXPECT_EQ(box.nonce, c.iv);
    EXPECT_EQ(hexLower(box.ciphertext), hexLower(c.cipher));
    EXPECT_EQ(hexLower(box.tag), c.tag);
    // Opening the box must return the plaintext, which for the first case is empty: an empty
    // result is a success there, and failure is reported by an exception.
    EXPECT_EQ(aesGcmOpen(c.key, box, c.aad), c.plain);
  }
}

TEST(PrimitivesAesGcm, RefusesTamperingAndWrongSizes) {
  const Bytes key = randomBytes(32);
  const Bytes aad = toBytes("header");
  const SealedBox box = aesGcmSeal(key, toBytes("secret message"), aad);
  EXPECT_EQ(box.nonce.size(), 12u);
  // Proves that the box opens before anything is changed, so the failures below come from the
  // changes.
  EXPECT_EQ(aesGcmOpen(key, box, aad), toBytes("secret message"));

  const auto auth = PrimitiveError::Kind::authenticationFailure;
  // Takes the bytes by value and returns the altered copy. The box, key and header stay intact,
  // and each check below changes exactly one input.
  auto flip = [](Bytes b, std::size_t i) { b[i] ^= 0x80; return b; };
  EXPECT_EQ(kindOf([&] { aesGcmOpen(key, {flip(box.nonce, 0), box.ciphertext, box.tag}, aad); }), auth);
  EXPECT_EQ(kindOf([&] { aesGcmOpen(key, {box.nonce, flip(box.ciphertext, 3), box.tag}, aad); }), auth);
  // Byte 15 is the last of the tag, so a comparison that stopped early would let this through.
  EXPECT_EQ(kindOf([&] { aesGcmOpen(key, {box.nonce, box.ciphertext, flip(box.tag, 15)}, aad); }), auth);
  EXPECT_EQ(kindOf([&] { aesGcmOpen(key, box, flip(aad, 0)); }), auth);
  // Leaving the additional data out must fail just as changing it does; otherwise a caller who
  // forgot to pass it would get plaintext whose header was not checked.
  EXPECT_EQ(kindOf([&] { aesGcmOpen(key, box, {}); }), auth);
  // Changes the last of the 32 key bytes, which shows that the end of the key counts too.
  EXPECT_EQ(kindOf([&] { aesGcmOpen(flip(key, 31), box, aad); }), auth);

  // Exactly 12-byte nonces and 16-byte tags; 32-byte keys.
  const auto size = PrimitiveError::Kind::incorrectParameterSize;
  EXPECT_EQ(kindOf([&] { aesGcmSeal(key, {}, {}, Bytes(11)); }), size);
  // GCM itself allows nonces of other lengths, but this layer refuses them, so a longer nonce is
  // an error just like a shorter one.
  EXPECT_EQ(kindOf([&] { aesGcmSeal(key, {}, {}, Bytes(16)); }), size);
  EXPECT_EQ(kindOf([&] { aesGcmOpen(key, {Bytes(13), box.ciphertext, box.tag}); }), size);
  // A tag that is one byte short is a size error, not an authentication failure: the two kinds
  // keep a wrong call apart from altered data.
  EXPECT_EQ(kindOf([&] { aesGcmOpen(key, {box.nonce, box.ciphertext, Bytes(15)}); }), size);
  // Sixteen bytes would be a valid AES-128 key, but the one-shot functions accept 32 bytes only.
  // AesGcmKey, tested further down, also takes the shorter AES sizes.
  EXPECT_EQ(kindOf([&] { aesGcmSeal(Bytes(16), {}); }), PrimitiveError::Kind::incorrectKeySize);
  EXPECT_EQ(kindOf([&] { aesGcmOpen(Bytes(33), box); }), PrimitiveError::Kind::incorrectKeySize);
}

TEST(PrimitivesAesGcm, CombinedFormSplitsAtTheRightPlaces) {
  const Bytes key = randomBytes(32);
  const SealedBox box = aesGcmSeal(key, toBytes("abc"));
  const Bytes combined = box.combined();
  // Stops the test on a wrong size, because the split below cuts by position and would only
  // produce misleading follow-up errors.
  ASSERT_EQ(combined.size(), 12u + 3u + 16u);
  const SealedBox back = SealedBox::fromCombined(combined);
  EXPECT_EQ(back.nonce, box.nonce);
  EXPECT_EQ(back.ciphertext, box.ciphertext);
  EXPECT_EQ(back.tag, box.tag);
  EXPECT_EQ(box.ciphertextAndTag().size(), 19u);
  // 28 bytes are a nonce of 12 and a tag of 16 with nothing between them, the shortest valid form.
  // Splitting needs no key and checks no tag, so even these zero bytes are accepted here.
  EXPECT_EQ(SealedBox::fromCombined(Bytes(28)).ciphertext.size(), 0u);
  EXPECT_EQ(kindOf([] { SealedBox::fromCombined(Bytes(27)); }), PrimitiveError::Kind::incorrectParameterSize);
}

// A key prepared once must read and write exactly the combined form of the
// one-shot functions, value after value, also after a value that failed.
TEST(PrimitivesAesGcm, PreparedKeyMatchesTheOneShotFunctions) {
  const Bytes key15 = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  // This one object serves all the calls of the test; state left over from an earlier value would
  // make a later comparison fail.
  AesGcmKey prepared(key15);
  // Test case 15, and values of other lengths under fresh nonces.
  const Bytes sealed15 = prepared.sealCombined(
      hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
          "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255"),
      hex("cafebabefacedbaddecaf888"));
  // The tag is the last 16 bytes of the combined form.
  EXPECT_EQ(hexLower(Bytes(sealed15.end() - 16, sealed15.end())), "b094dac5d93471bdec1a502270e3cc6c");
  // The lengths lie around the 16-byte AES block: nothing, one byte, just below, exactly one
  // block, just above, and a value of 25 blocks.
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 400u}) {
    const Bytes plain = randomBytes(length);
    const Bytes nonce = randomBytes(12);
    const Bytes sealed = prepared.sealCombined(plain, nonce);
    EXPECT_EQ(sealed, aesGcmSeal(key15, plain, {}, nonce).combined());
    EXPECT_EQ(prepared.openCombined(sealed), plain);
    Bytes damaged = sealed;
    // The middle byte falls in different parts: with an empty plaintext the value has 28 bytes and
    // byte 14 belongs to the tag, while with 400 bytes byte 214 belongs to the ciphertext. Both
    // must be noticed.
    damaged[damaged.size() / 2] ^= 1;
    EXPECT_EQ(kindOf([&] { prepared.openCombined(damaged); }), PrimitiveError::Kind::authenticationFailure);
    EXPECT_EQ(aesGcmOpen(key15, SealedBox::fromCombined(sealed)), plain);
  }
  // Sealed before the loop and opened after it, so the key has handled several other values and
  // failed openings in between.
  EXPECT_EQ(prepared.openCombined(sealed15).size(), 64u);
  EXPECT_EQ(kindOf([&] { prepared.openCombined(Bytes(27)); }), PrimitiveError::Kind::incorrectParameterSize);
  // Long enough to be split, so it passes the size check and fails at the tag; one byte less,
  // above, does not get that far.
  EXPECT_EQ(kindOf([&] { prepared.openCombined(Bytes(28)); }), PrimitiveError::Kind::authenticationFailure);
  EXPECT_EQ(kindOf([&] { prepared.sealCombined(Bytes(3), Bytes(11)); }), PrimitiveError::Kind::incorrectParameterSize);
}

// The key's size picks the cipher: AES-128, -192 and -256 (the published GCM
// test vectors 3, 9 and 15); any other size is refused.
TEST(PrimitivesAesGcm, PreparedKeyTakesEachAesKeySize) {
  const Bytes plain = hex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
  // Nonce and plaintext are the same for the three keys, so the tags differ through the key alone.
  const Bytes nonce = hex("cafebabefacedbaddecaf888");
  const std::pair<const char*, const char*> cases[] = {
      {"feffe9928665731c6d6a8f9467308308", "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c", "9924a7c8587336bfb118024db8674a14"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& [key, tag] : cases) {
    // Adds the key to the message of any failure in this round, since the checks themselves do not
    // say which size they ran with.
    SCOPED_TRACE(key);
    AesGcmKey prepared(hex(key));
    const Bytes sealed = prepared.sealCombined(plain, nonce);
    EXPECT_EQ(hexLower(Bytes(sealed.end() - 16, sealed.end())), tag);
    EXPECT_EQ(prepared.openCombined(sealed), plain);
  }
  // The sizes next to 16 and just below and above 32, an empty key, and twice the largest size.
  for (const std::size_t size : {0u, 15u, 17u, 31u, 33u, 64u})
    EXPECT_EQ(kindOf([size] { AesGcmKey(Bytes(size)); }), PrimitiveError::Kind::incorrectKeySize) << size;
}

// ---- SHA-256, random, comparison --------------------------------------------

TEST(PrimitivesMisc, Sha256AndHelpers) {
  // The empty message has a digest of its own and is not an error.
  EXPECT_EQ(hexLower(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexLower(sha256(toBytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Asking for no bytes gives an empty result, so callers need no special case for a length of
  // zero.
  EXPECT_TRUE(randomBytes(0).empty());
  EXPECT_EQ(randomBytes(12).size(), 12u);
  EXPECT_NE(randomBytes(32), randomBytes(32));

  EXPECT_TRUE(constantTimeEquals({}, {}));
  EXPECT_TRUE(constantTimeEquals(toBytes("abc"), toBytes("abc")));
  EXPECT_FALSE(constantTimeEquals(toBytes("abc"), toBytes("abd")));
  // Different lengths give false even though the shorter value is a prefix of the longer one.
  EXPECT_FALSE(constantTimeEquals(toBytes("abc"), toBytes("ab")));

  Bytes secret = toBytes("key");
  secureZero(secret);
  // The contents are overwritten but the length stays: the result is three zero bytes, not an
  // empty value.
  EXPECT_EQ(secret, Bytes(3, 0));
}
