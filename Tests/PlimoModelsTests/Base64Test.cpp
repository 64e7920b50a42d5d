/*
 * Checks the Base64 readers and writers against each other and against the harness's strict
 * decoder. A table fixes what base64Any accepts, refuses and trims, and round trips lead from both
 * encoders back to the source bytes. Generated texts then compare both lenient readers with a
 * definition built on the strict decoder, and a last test covers white space, which
 * base64AnyUntrimmed refuses.
 */
#include "PlimoModels/Base64.h"

#include "Harness/StrictBase64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using plimo::Bytes;
using plimo::base64Any;
using plimo::toBytes;

namespace {

struct LenientCase {
  const char* text;
  std::optional<std::string> bytes;  // nothing: the text is refused
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LenientCase.
void PrintTo(const LenientCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class LenientBase64 : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientBase64, DecodesOrRefuses) {
  const auto& c = GetParam();
  const auto result = base64Any(c.text);
  // An empty string here still holds a value: "" must decode to zero bytes, which is not a
  // refusal.
  if (!c.bytes) {
    EXPECT_FALSE(result.has_value()) << c.text;
  } else {
    // ASSERT leaves the test body on failure, so the next line never dereferences an empty
    // optional.
    ASSERT_TRUE(result.has_value()) << c.text;
    EXPECT_EQ(*result, toBytes(*c.bytes)) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LenientBase64,
    ::testing::Values(
        LenientCase{"YWJj", "abc"}, LenientCase{"YQ", "a"}, LenientCase{"YQ=", "a"}, LenientCase{"YQ==", "a"},
        LenientCase{"YWI", "ab"}, LenientCase{"  YWJj \n", "abc"}, LenientCase{"\u2003YWJj\u00a0", "abc"},
        LenientCase{"YW Jj", std::nullopt}, LenientCase{"Y", std::nullopt}, LenientCase{"YWJjZ", std::nullopt},
        LenientCase{"YQ===", std::nullopt}, LenientCase{"-_8", "\xfb\xff"}, LenientCase{"+/8=", "\xfb\xff"},
        LenientCase{"+_8", "\xfb\xff"}, LenientCase{"YW*j", std::nullopt}, LenientCase{"", ""},
        LenientCase{"   ", ""}, LenientCase{"Y=Jj", std::nullopt}, LenientCase{"YQ==YQ==", std::nullopt},
        // Non-zero bits after the last full byte are accepted, as most decoders do.
        LenientCase{"YR==", "a"}));

TEST(Base64, WritersRoundTripThroughTheLenientReader) {
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(plimo::base64Encode(toBytes(plain)), encoded);
    EXPECT_EQ(base64Any(encoded), toBytes(plain));
  }
  const Bytes all = [] {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
  }();
  // 37 leaves remainder 1 modulo 3, so the lengths 0, 37, 74 and on up to 222 pass through all
  // three padding cases.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const Bytes part(all.begin(), all.begin() + static_cast<long>(n));
    const std::string url = plimo::base64UrlEncodeUnpadded(part);
    EXPECT_EQ(url.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64Any(url), part);
    EXPECT_EQ(plimo::test::base64DecodeStrict(plimo::base64Encode(part)), part);
  }
}

// The lenient reader decodes in place; it must agree with its plain
// definition (map the URL-safe alphabet to the standard one, add the missing
// padding, read strictly) on every short text over the characters that matter.
TEST(Base64, LenientReaderAgreesWithItsDefinition) {
  const auto definition = [](std::string text) -> std::optional<Bytes> {
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    // One leftover character carries only 6 bits, too few for a byte. Otherwise "-_8" becomes
    // "+/8", gains one "=" and reads as FB FF.
    if (text.size() % 4 == 1) return std::nullopt;
    text.append((4 - text.size() % 4) % 4, '=');
    return plimo::test::base64DecodeStrict(text);
  };
  // No white space here, since the definition does not trim and base64Any does.
  const char alphabet[] = {'A', 'Q', 'z', '9', '+', '/', '-', '_', '=', '*', '\0', '\xff'};
  std::uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = static_cast<int>(seed % 11); n > 0; --n) {
      seed = seed * 1664525 + 1013904223;
      text += alphabet[(seed >> 16) % sizeof alphabet];
    }
    // Steps the seed even after an empty text; without this, a seed divisible by 11 would repeat
    // that text for the rest of the loop.
    seed = seed * 1664525 + 1013904223;
    EXPECT_EQ(base64Any(text), definition(text)) << text;
    EXPECT_EQ(plimo::base64AnyUntrimmed(text), definition(text)) << text;
  }
}

TEST(Base64, UntrimmedReaderRefusesWhiteSpace) {
  EXPECT_EQ(plimo::base64AnyUntrimmed("-_8"), toBytes("\xfb\xff"));
  EXPECT_FALSE(plimo::base64AnyUntrimmed(" YWJj").has_value());
  EXPECT_FALSE(plimo::base64AnyUntrimmed("YWJj\n").has_value());
}

}  // namespace
