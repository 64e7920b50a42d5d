/*
 * Checks that a preferences object survives sealing and opening under a 32-byte key, and pins down
 * which error each kind of bad input gives. Bad sizes and failed authentication show up as
 * PrimitiveError, while text that decrypts but cannot be used is a JsonError, except that a JSON
 * list is reported as a size error. Plaintexts that seal cannot produce go through sealRaw, which
 * leaves the encryption valid so that only the content is at fault.
 */
#include "PlimoCrypto/SealedPrefs.h"

#include "CryptoFixtures.h"
#include "PlimoCrypto/Primitives.h"

#include <gtest/gtest.h>

#include <cmath>

namespace plimo {
namespace {

using crypto::PrimitiveError;
using test::thrown;

// The nested list, the fraction, the non-ASCII name and the null member all have to survive the
// round trip; dropping x because it is null would already break the comparison.
SealedPrefs::Preferences samplePrefs() {
  return Json::parse(R"({"version":3,"updatedAt":1.5,"folders":[{"id":"f1","name":"Работа","pinned":true}],"x":null})")
      .get<SealedPrefs::Preferences>();
}

// Seals an arbitrary plaintext the way SealedPrefs does, for shapes that seal()
// itself cannot produce.
SealedPrefs::Sealed sealRaw(const std::string& plaintext, const Bytes& key) {
  const auto box = crypto::aesGcmSeal(key, toBytes(plaintext));
  return {box.nonce, box.ciphertextAndTag()};
}

TEST(SealedPrefs, RoundTripAndFreshNonces) {
  const Bytes key = crypto::randomBytes(32);
  const auto a = SealedPrefs::seal(samplePrefs(), key);
  const auto b = SealedPrefs::seal(samplePrefs(), key);
  EXPECT_EQ(a.nonce.size(), 12u);
  EXPECT_EQ(SealedPrefs::open(a.nonce, a.ciphertext, key), samplePrefs());
  // The key and plaintext are the same both times, and AES-GCM loses its protection when a nonce
  // repeats under one key.
  EXPECT_NE(a.nonce, b.nonce);
  EXPECT_NE(a.ciphertext, b.ciphertext);

  const auto empty = SealedPrefs::seal({}, key);
  EXPECT_EQ(empty.ciphertext.size(), 18u);  // "{}" and the tag
  EXPECT_TRUE(SealedPrefs::open(empty.nonce, empty.ciphertext, key).empty());
}

TEST(SealedPrefs, OpenFailures) {
  const Bytes key = crypto::randomBytes(32);
  const auto sealed = SealedPrefs::seal(samplePrefs(), key);
  const auto list = sealRaw("[1,2]", key);
  Bytes flipped = sealed.ciphertext;
  flipped[3] ^= 0x10;
  // A ciphertext holds at least the 16-byte tag, so 15 bytes fail on size, while 16 bytes pass
  // that check and fail authentication instead.
  const struct {
    const char* what;
    Bytes nonce, ciphertext, key;
    PrimitiveError::Kind kind;
  } cases[] = {
      // The length check comes before anything else, even a wrong nonce.
      {"15-byte ciphertext", Bytes(5), Bytes(15), key, PrimitiveError::Kind::incorrectParameterSize},
      {"11-byte nonce", Bytes(11), sealed.ciphertext, key, PrimitiveError::Kind::incorrectParameterSize},
      {"another key", sealed.nonce, sealed.ciphertext, crypto::randomBytes(32), PrimitiveError::Kind::authenticationFailure},
      {"changed byte", sealed.nonce, flipped, key, PrimitiveError::Kind::authenticationFailure},
      {"tag only", sealed.nonce, Bytes(16), key, PrimitiveError::Kind::authenticationFailure},
      {"a JSON list", list.nonce, list.ciphertext, key, PrimitiveError::Kind::incorrectParameterSize},
  };
  for (const auto& c : cases) {
    const auto e = thrown<PrimitiveError>([&] { SealedPrefs::open(c.nonce, c.ciphertext, c.key); });
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->kind(), c.kind) << c.what;
  }
}

TEST(SealedPrefs, PlaintextThatIsNotAnObjectOrListIsAJsonError) {
  const Bytes key = crypto::randomBytes(32);
  // The string and the number are valid JSON and the cut-off object is not, yet they must report
  // the same kind.
  for (const char* text : {"\"just text\"", "42", "{\"a\":", ""}) {
    const auto sealed = sealRaw(text, key);
    const auto e = thrown<JsonError>([&] { SealedPrefs::open(sealed.nonce, sealed.ciphertext, key); });
    ASSERT_TRUE(e) << text;
    EXPECT_EQ(e->kind(), JsonError::Kind::dataCorrupted) << text;
  }
}

TEST(SealedPrefs, NonFiniteNumbersAreRefusedNotWrittenAsNull) {
  const Bytes key = crypto::randomBytes(32);
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SealedPrefs::Preferences prefs = samplePrefs();
    // JSON has no form for NaN or infinity. The value sits inside a folder entry, so a check of
    // the top-level members alone would miss it.
    prefs["folders"][0]["weight"] = bad;
    const auto e = thrown<JsonError>([&] { SealedPrefs::seal(prefs, key); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), JsonError::Kind::dataCorrupted);
  }
}

}  // namespace
}  // namespace plimo
