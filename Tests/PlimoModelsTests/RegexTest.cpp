/*
 * Exercises the Regex wrapper on UTF-8 text through its search, whole-match and find-all calls.
 * Patterns count code points, while spans are reported in bytes of the subject, and several tests
 * use Cyrillic or emoji to keep the two apart.
 */
#include "PlimoModels/Regex.h"

#include <gtest/gtest.h>

using plimo::Regex;
using plimo::RegexError;

TEST(Regex, CapturesReportGroupsThatTookNoPart) {
  // In "xxacd" the match starts at byte 2 and skips the optional b, so group 1 is absent rather
  // than empty, while groups 2 and 3 hold cd and d.
  const Regex re(R"(a(b)?(c(d))?)");
  const auto m = re.firstMatch("xxacd");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->groupCount(), 3u);
  EXPECT_EQ(m->group(0), "acd");
  EXPECT_FALSE(m->matched(1));
  EXPECT_EQ(m->group(1), std::nullopt);
  EXPECT_EQ(m->group(2), "cd");
  EXPECT_EQ(m->group(3), "d");
  EXPECT_EQ(m->span(0)->begin, 2u);
  EXPECT_EQ(m->span(0)->end, 5u);
  EXPECT_EQ(m->group(4), std::nullopt);  // no such group
}

TEST(Regex, CountsCodePointsAndReportsByteOffsets) {
  // Three Cyrillic letters are six bytes but three code points.
  const Regex upToThree(R"(^[^\n]{0,3}\n)");
  EXPECT_TRUE(upToThree.firstMatch("абв\nx"));
  EXPECT_FALSE(upToThree.firstMatch("абвг\nx"));
  EXPECT_TRUE(upToThree.firstMatch("🙂🙂🙂\n"));

  const Regex word(R"(k=([^&\s]+))");
  const auto m = word.firstMatch("ключ k=значение&x");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "значение");
  // The prefix is 5 code points but 9 bytes, so the expected offset is 9.
  EXPECT_EQ(m->span(0)->begin, std::string_view("ключ ").size());
}

TEST(Regex, WhiteSpaceClassIsUnicode) {
  const Regex re(R"(a\sb)");
  for (const char* text : {"a b", "a\tb", "a\nb", "a\u2003b", "a\u00a0b", "a\u3000b"}) {
    EXPECT_TRUE(re.firstMatch(text)) << text;
  }
  EXPECT_FALSE(re.firstMatch("a\u200bb"));  // zero-width space is a format character
  EXPECT_TRUE(Regex(R"(^\S+$)").matchesWhole("ab\u00e9"));
}

TEST(Regex, MatchingIsCaseSensitiveAndLeftmost) {
  const Regex re("plimo://([a-z]+)");
  EXPECT_FALSE(re.firstMatch("PLIMO://abc"));
  const auto m = re.firstMatch("x plimo://one plimo://two");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "one");
}

TEST(Regex, WholeMatchVersusSearch) {
  const Regex re("[a-z]{2}");
  EXPECT_TRUE(re.matchesWhole("ab"));
  EXPECT_FALSE(re.matchesWhole("abc"));
  EXPECT_TRUE(re.firstMatch("abc"));
  EXPECT_FALSE(re.matchesWhole(""));
}

TEST(Regex, FindsAllMatchesLeftToRight) {
  const Regex re(R"((\d+)|x)");
  const auto all = re.allMatches("a1 b22 x ё333");
  // ASSERT guards the indexing below.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].group(1), "1");
  EXPECT_EQ(all[1].group(1), "22");
  EXPECT_EQ(all[2].group(0), "x");
  EXPECT_FALSE(all[2].matched(1));
  EXPECT_EQ(all[3].group(1), "333");
  EXPECT_TRUE(re.allMatches("abc").empty());
  // Empty matches advance instead of looping forever.
  EXPECT_EQ(Regex("a*").allMatches("baab").size(), 4u);
}

TEST(Regex, IllFormedSubjectBytesReadAsReplacementCharacters) {
  const Regex re(R"(x(.)y)");
  const std::string text = "ax\xC3y ok";
  const auto m = re.firstMatch(text);
  ASSERT_TRUE(m);
  // The dot matches one replacement character, but the group returns the original byte.
  EXPECT_EQ(m->group(1), "\xC3");
  EXPECT_TRUE(Regex("\uFFFD").firstMatch("\xF0\x80"));
}

TEST(Regex, BadPatternThrows) {
  // A try block is used because the kind of the error is checked too.
  try {
    Regex bad("a(b");
    FAIL() << "compiled an unbalanced pattern";
  } catch (const RegexError& e) {
    EXPECT_EQ(e.kind(), RegexError::Kind::badPattern);
  }
  EXPECT_THROW(Regex("[z-a]"), RegexError);
}
