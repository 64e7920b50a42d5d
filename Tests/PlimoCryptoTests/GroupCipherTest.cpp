/*
 * Exercises a cipher that seals bytes under a 32-byte shared key into a one-line JSON envelope and
 * opens them again. Fixture envelopes fix the exact bytes, and further tests cover the layout,
 * what opening tolerates and how it refuses. Refusals come in two layers: a wrong key length or an
 * unreadable envelope is the cipher's own Failure, while wrong sizes and failed authentication
 * surface as PrimitiveError. Reading the epoch is separate from opening, needs no key, and falls
 * back to 1 when no usable number is found.
 */
#include "PlimoCrypto/GroupCipher.h"

#include "CryptoFixtures.h"
#include "Harness/StrictBase64.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace plimo {
namespace {

using crypto::PrimitiveError;
using test::thrown;
using GroupFailure = GroupCipher::Failure::Kind;

const Bytes kPlain = toBytes(R"({"body":"hi","cid":"c1","kind":"text","v":2})");

// The nonce is fixed so that the start of the envelope can be predicted. The tests that need fresh
// nonces call seal without one.
std::string envelopeText(const Bytes& plaintext, const Bytes& key, std::int64_t epoch) {
  return toString(GroupCipher::seal(plaintext, key, epoch, Bytes(12, 0xab)));
}

void expectFailure(const std::function<void()>& f, GroupFailure kind, const std::string& what = {}) {
  const auto e = thrown<GroupCipher::Failure>(f);
  // Leaves this helper but not the calling test, so the remaining rows still run. The label in
  // what tells which of them failed.
  ASSERT_TRUE(e) << what;
  EXPECT_EQ(e->kind(), kind) << what;
}

// Written by an independent implementation (gen_blob_fixtures.py): opened here,
// and reproduced byte for byte from the same key and nonce.
TEST(GroupCipherFixture, OpensAndIsReproducedByteForByte) {
  const test::CryptoFixture f("group_envelope.hex");
  const Bytes& key = f.bytes("key");
  const Bytes& envelope = f.bytes("envelope");
  EXPECT_EQ(GroupCipher::epoch(envelope), f.integer("epoch"));
  EXPECT_EQ(GroupCipher::open(envelope, key), f.bytes("plaintext"));
  EXPECT_EQ(GroupCipher::seal(f.bytes("plaintext"), key, f.integer("epoch"), f.bytes("nonce")), envelope);

  // Epoch 1 has a fixture of its own because its envelope has another shape: the "e" member is
  // left out.
  const Bytes& epoch1 = f.bytes("envelope_epoch1");
  EXPECT_EQ(GroupCipher::epoch(epoch1), 1);
  EXPECT_EQ(GroupCipher::open(epoch1, key), f.bytes("plaintext"));
  EXPECT_EQ(GroupCipher::seal(f.bytes("plaintext"), key, 1, f.bytes("nonce_epoch1")), epoch1);
}

TEST(GroupCipher, EnvelopeLayout) {
  const Bytes key = GroupCipher::newKey();
  const std::string nonce = base64Encode(Bytes(12, 0xab));
  // Each of these is written without "e", so "alg" follows "v" directly. Epochs 0 and -5 therefore
  // do not survive sealing: they read back as 1.
  for (const std::int64_t epoch : {1, 0, -5}) {
    const std::string text = envelopeText(kPlain, key, epoch);
    // rfind with position 0 tries the start of the text and nowhere else, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("{\"v\":1,\"alg\":\"aes-256-gcm\",\"nonce\":\"" + nonce + "\",\"mac\":\"", 0), 0u) << text;
    EXPECT_EQ(GroupCipher::epoch(toBytes(text)), 1);
  }
  const std::string text = envelopeText(kPlain, key, 2);
  // The members keep a fixed order that is not alphabetical, with "e" between "v" and "alg".
  EXPECT_EQ(text.rfind("{\"v\":1,\"e\":2,\"alg\":\"aes-256-gcm\",\"nonce\":\"", 0), 0u) << text;
  EXPECT_EQ(GroupCipher::epoch(toBytes(text)), 2);

  const Json j = json::parse(text);
  EXPECT_EQ(j.size(), 6u);
  const std::string mac = j["mac"];
  // The tag is 16 bytes: five groups of three and one byte over, which makes 22 base64 characters
  // and "==".
  EXPECT_EQ(mac.size(), 24u);
  EXPECT_EQ(mac.substr(22), "==");
  EXPECT_EQ(j["nonce"], nonce);
  // The ciphertext is as long as the plaintext, so the tag sits in "mac" alone and is not appended
  // here as well.
  EXPECT_EQ(test::base64DecodeStrict(j["ciphertext"].get<std::string>())->size(), kPlain.size());
  EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST(GroupCipher, RoundTripAndFreshNonces) {
  const Bytes key = GroupCipher::newKey();
  const Bytes a = GroupCipher::seal(kPlain, key, 4);
  // The same text, key and epoch must still give another envelope, since the nonce is drawn anew
  // when the caller passes none.
  EXPECT_NE(GroupCipher::seal(kPlain, key, 4), a);
  EXPECT_EQ(GroupCipher::open(a, key), kPlain);
  EXPECT_EQ(GroupCipher::open(GroupCipher::seal({}, key, 1), key), Bytes{});
}

TEST(GroupCipher, OpenIsLenientAboutFormAndOrder) {
  const Bytes key = GroupCipher::newKey();
  const Json j = json::parse(envelopeText(kPlain, key, 3));
  const auto urlSafe = [](const Json& value) { return base64UrlEncodeUnpadded(*base64Any(value.get<std::string>())); };
  // Neither variant has "e", though the envelope was sealed with epoch 3, and the second names
  // another algorithm. Both open, so opening depends on the version, nonce, mac and ciphertext.
  const Json variants[] = {
      {{"ciphertext", urlSafe(j["ciphertext"])}, {"mac", urlSafe(j["mac"])}, {"nonce", urlSafe(j["nonce"])}, {"v", 1}},
      {{"ciphertext", j["ciphertext"]}, {"mac", j["mac"]}, {"nonce", j["nonce"]}, {"v", 1}, {"alg", "rot13"},
       {"extra", {1, 2}}},
  };
  for (const auto& v : variants) EXPECT_EQ(GroupCipher::open(toBytes(v.dump()), key), kPlain) << v.dump();
}

TEST(GroupCipher, OpenRefusals) {
  const Bytes key = GroupCipher::newKey();
  const Json valid = json::parse(envelopeText(kPlain, key, 3));

  // Both the key and the envelope are bad here. The expected error is badKey, so the key length
  // has to be checked before the text is parsed.
  expectFailure([&] { GroupCipher::open(toBytes("not even json"), Bytes(31)); }, GroupFailure::badKey, "31-byte key first");
  expectFailure([&] { GroupCipher::seal(kPlain, Bytes(33), 1); }, GroupFailure::badKey, "seal with 33 bytes");
  // A nonce of the wrong size is not checked by the cipher itself; the primitive below refuses it
  // with its own error type.
  const auto refusedNonce = thrown<PrimitiveError>([&] { GroupCipher::seal(kPlain, key, 1, Bytes(16)); });
  ASSERT_TRUE(refusedNonce);
  EXPECT_EQ(refusedNonce->kind(), PrimitiveError::Kind::incorrectParameterSize);

  // The version has to be the integer 1: the text "1" and the number 1.0 are refused. A changed
  // "v" is found before decryption, so these rows give invalidEnvelope and not an authentication
  // failure.
  const struct {
    const char* what;
    std::function<void(Json&)> change;
  } rows[] = {
      {"version 2", [](Json& j) { j["v"] = 2; }},
      {"version as text", [](Json& j) { j["v"] = "1"; }},
      {"version 1.0", [](Json& j) { j["v"] = 1.0; }},
      {"no version", [](Json& j) { j.erase("v"); }},
      {"no ciphertext", [](Json& j) { j.erase("ciphertext"); }},
      {"nonce not a string", [](Json& j) { j["nonce"] = 5; }},
      {"mac not base64", [](Json& j) { j["mac"] = "ma*c"; }},
      {"a list", [](Json& j) { j = Json::array({1}); }},
  };
  for (const auto& row : rows) {
    // Each row spoils a new copy, so the changes do not add up.
    Json j = valid;
    row.change(j);
    expectFailure([&] { GroupCipher::open(toBytes(j.dump()), key); }, GroupFailure::invalidEnvelope, row.what);
  }
  expectFailure([&] { GroupCipher::open(toBytes("{\"v\":1,"), key); }, GroupFailure::invalidEnvelope, "not JSON");
  expectFailure([&] { GroupCipher::open({}, key); }, GroupFailure::invalidEnvelope, "no bytes");

  // Readable envelopes with wrong sizes or bytes fail in the primitive.
  Json shortNonce = valid;
  shortNonce["nonce"] = base64Encode(Bytes(8));
  auto e = thrown<PrimitiveError>([&] { GroupCipher::open(toBytes(shortNonce.dump()), key); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::incorrectParameterSize);
  e = thrown<PrimitiveError>([&] { GroupCipher::open(toBytes(valid.dump()), GroupCipher::newKey()); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure);
}

// The decoded bytes are changed and encoded again. A flip in the base64 text could hit unused bits
// and change nothing, whereas here each of the 12 + 16 + 44 = 72 attempts alters a real value.
TEST(GroupCipher, EveryChangedByteOfTheSealedValuesFailsAuthentication) {
  const Bytes key = GroupCipher::newKey();
  const Json valid = json::parse(envelopeText(kPlain, key, 3));
  for (const char* member : {"nonce", "mac", "ciphertext"}) {
    const Bytes bytes = *base64Any(valid[member].get<std::string>());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      Bytes changed = bytes;
      changed[i] ^= 0x20;
      Json j = valid;
      j[member] = base64Encode(changed);
      const auto e = thrown<PrimitiveError>([&] { GroupCipher::open(toBytes(j.dump()), key); });
      ASSERT_TRUE(e) << member << " byte " << i;
      EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure) << member << " byte " << i;
    }
  }
}

TEST(GroupCipher, EpochOf) {
  // Fractions are cut towards zero, 3.7 to 3 and -2.9 to -2, while text, true and null count as
  // missing. The row with "v":9 yields 7, so the version plays no part in reading the epoch.
  const struct {
    const char* text;
    std::int64_t epoch;
  } rows[] = {
      {"not json", 1},
      {"[3]", 1},
      {R"({"v":1})", 1},
      {R"({"e":"5"})", 1},
      {R"({"e":true})", 1},
      {R"({"e":null})", 1},
      {R"({"e":3.7})", 3},
      {R"({"e":-2.9})", -2},
      {R"({"e":0})", 0},
      {R"({"e":7,"v":9})", 7},
      {R"({"e":9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
      {R"({"e":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
      // Numbers no 64-bit epoch can hold read like a missing "e".
      {R"({"e":18446744073709551615})", 1},
      {R"({"e":1e300})", 1},
      {R"({"e":-1e19})", 1},
  };
  for (const auto& row : rows) EXPECT_EQ(GroupCipher::epoch(toBytes(row.text)), row.epoch) << row.text;
}

TEST(GroupCipher, KeyTextAndShareContext) {
  Bytes key(32);
  // The cast wraps modulo 256: the bytes start 251, 24, 53. The first six bits of 251 are 111110,
  // or 62, which is "+" in the standard alphabet and "-" in the URL-safe one, so the check below
  // can tell them apart.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xfb + i * 29);
  const std::string text = GroupCipher::encodeKey(key);
  // 32 bytes need 43 characters and one "=" of padding, which is left off.
  EXPECT_EQ(text.size(), 43u);
  EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(GroupCipher::decodeKey(text), key);
  EXPECT_EQ(GroupCipher::decodeKey(base64Encode(key)), key);
  // Valid base64 is not enough: the decoded key must be exactly 32 bytes, so 16 and 33 give no
  // key. Spaces, at the end or inside, are refused as well.
  EXPECT_FALSE(GroupCipher::decodeKey(GroupCipher::encodeKey(Bytes(16, 1))));
  EXPECT_FALSE(GroupCipher::decodeKey(GroupCipher::encodeKey(Bytes(33, 1))));
  EXPECT_FALSE(GroupCipher::decodeKey(text + " "));
  EXPECT_FALSE(GroupCipher::decodeKey(text.substr(0, 20) + " " + text.substr(20)));

  EXPECT_EQ(GroupCipher::shareContext("g", 10), "group:g:10");
  EXPECT_EQ(GroupCipher::shareContext("g1", 3), "group:g1:3");
  EXPECT_EQ(GroupCipher::shareLabel.size(), 27u);
}

}  // namespace
}  // namespace plimo
