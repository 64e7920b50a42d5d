/*
 * Pins down percent decoding and encoding, where both return an optional that is empty for
 * malformed escapes or bytes that are not UTF-8.
 */
#include "PlimoModels/PercentEncoding.h"

#include <gtest/gtest.h>

using plimo::percentDecode;

TEST(PercentEncoding, DecodesStrictly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"a%20b", "a b"},
      {"%2b%2B", "++"},
      {"%D0%B0", "а"},
      {"+", "+"},          // plus signs are the query reader's business
      {"%", std::nullopt},
      {"%2", std::nullopt},
      {"a%2", std::nullopt},
      {"%zz", std::nullopt},
      {"%G0", std::nullopt},
      {"%FF", std::nullopt},   // not UTF-8
      {"%D0", std::nullopt},   // truncated sequence
      {"%00", std::string(1, '\0')},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(percentDecode(text), expected) << text;
}

TEST(PercentEncoding, EncodesOutsideTheKeptSetWithUpperCaseHex) {
  constexpr plimo::AsciiSet keep{"abc-~"};
  EXPECT_EQ(plimo::percentEncode("abc-~", keep), "abc-~");
  // The two bytes of é are escaped one by one, giving %C3%A9.
  EXPECT_EQ(plimo::percentEncode("a c/é", keep), "a%20c%2F%C3%A9");
  // The explicit length keeps the leading NUL, at which a plain literal would end.
  EXPECT_EQ(plimo::percentEncode(std::string("\0\x7f", 2), keep), "%00%7F");
  EXPECT_EQ(plimo::percentEncode("", keep), "");
  EXPECT_EQ(plimo::percentEncode("a\xFF", keep), std::nullopt);  // not UTF-8: nothing to encode
  // Dereferencing is fine because the input is valid UTF-8.
  EXPECT_EQ(percentDecode(*plimo::percentEncode("ключ = +/?&", keep)), "ключ = +/?&");
}
