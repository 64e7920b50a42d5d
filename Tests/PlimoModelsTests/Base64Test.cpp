#include "PlimoModels/Base64.h"

#include <gtest/gtest.h>

#include <optional>

using plimo::Bytes;
using plimo::base64Any;
using plimo::toBytes;

namespace {

struct LenientCase {
  const char* text;
  std::optional<std::string> bytes;  // nothing: the text is refused
};

void PrintTo(const LenientCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class LenientBase64 : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientBase64, DecodesOrRefuses) {
  const auto& c = GetParam();
  const auto result = base64Any(c.text);
  if (!c.bytes) {
    EXPECT_FALSE(result.has_value()) << c.text;
  } else {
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
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const Bytes part(all.begin(), all.begin() + static_cast<long>(n));
    const std::string url = plimo::base64UrlEncodeUnpadded(part);
    EXPECT_EQ(url.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64Any(url), part);
    EXPECT_EQ(plimo::base64DecodeStrict(plimo::base64Encode(part)), part);
  }
}

TEST(Base64, UntrimmedReaderRefusesWhiteSpace) {
  EXPECT_EQ(plimo::base64AnyUntrimmed("-_8"), toBytes("\xfb\xff"));
  EXPECT_FALSE(plimo::base64AnyUntrimmed(" YWJj").has_value());
  EXPECT_FALSE(plimo::base64AnyUntrimmed("YWJj\n").has_value());
}

}  // namespace
