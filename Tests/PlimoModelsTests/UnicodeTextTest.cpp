/*
 * Checks the splitting of text into user-perceived characters and the composition to NFC. One test
 * reads the Unicode break data from the system and compares every row with graphemes and
 * graphemeCount, and is skipped where that file is absent. The others use small fixed tables, so
 * the main cases are covered without the file.
 */
#include "PlimoModels/UnicodeText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace plimo;

namespace {

using Clusters = std::vector<std::string>;

// One line of GraphemeBreakTest.txt: "÷ 0020 × 0308 ÷ 0020 ÷ # comment",
// where ÷ marks a break and × a non-break between code points.
bool readBreakTestLine(std::string line, std::string& text, Clusters& expected) {
  const auto hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
  // Both outputs are reset first, so a line without code points leaves them empty and not with
  // older content.
  text.clear();
  expected.clear();
  std::istringstream fields(line);
  std::string field;
  std::string current;
  bool any = false;
  while (fields >> field) {
    if (field == "\u00F7") {  // ÷
      // The leading ÷ arrives before any code point, so an empty cluster is not stored. The
      // closing ÷ stores the last one. "÷ 0020 × 0308 ÷ 0020 ÷" thus gives two clusters, of two
      // code points and one.
      if (!current.empty()) expected.push_back(current);
      current.clear();
    } else if (field == "\u00D7") {  // ×
    } else {
      std::string cp;
      // A field that does not begin with a hex number makes std::stoul throw, which fails the test
      // instead of passing over the row.
      appendCodePoint(cp, static_cast<char32_t>(std::stoul(field, nullptr, 16)));
      current += cp;
      text += cp;
      any = true;
    }
  }
  // False for blank lines and lines with just a comment, which the caller skips.
  return any;
}

}  // namespace

TEST(Graphemes, ConformToUnicodeGraphemeBreakTest) {
  const char* path = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";
  std::ifstream in(path);
  // The data comes from a system package, so its absence skips the test and does not fail it.
  if (!in) GTEST_SKIP() << path << " is absent (Debian package unicode-data)";

  std::string line;
  int lineNumber = 0;
  int checked = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string text;
    Clusters expected;
    if (!readBreakTestLine(line, text, expected)) continue;
    ++checked;
    EXPECT_EQ(graphemes(text), expected) << "line " << lineNumber << ": " << line;
    // The count is compared separately because graphemeCount is its own entry point and must agree
    // with the splitting.
    EXPECT_EQ(graphemeCount(text), expected.size()) << "line " << lineNumber;
  }
  // Without this the test would pass on an empty file, or on one whose rows were no longer
  // recognised.
  EXPECT_GT(checked, 500);
}

TEST(Graphemes, CharactersAsMessagesUseThem) {
  struct Case {
    const char* text;
    Clusters clusters;
  };
  // Flags pair up from the left, so four regional indicators are two characters. Joiners, skin
  // tones, tags and combining marks stay with what precedes them.
  const Case cases[] = {
      {"", {}},
      {"ab", {"a", "b"}},
      {"\r\n", {"\r\n"}},
      {"1\uFE0F\u20E3x", {"1\uFE0F\u20E3", "x"}},                               // keycap
      {"\U0001F1F7\U0001F1FA\U0001F1E9\U0001F1EA", {"\U0001F1F7\U0001F1FA", "\U0001F1E9\U0001F1EA"}},  // two flags
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", {"\U0001F468\u200D\U0001F469\u200D\U0001F467"}},  // ZWJ family
      {"\U0001F44D\U0001F3FD!", {"\U0001F44D\U0001F3FD", "!"}},                    // skin tone
      {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",  // subdivision flag
       {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"}},
      {"e\u0301\u0327", {"e\u0301\u0327"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(graphemes(c.text), c.clusters) << c.text;
    EXPECT_EQ(graphemeCount(c.text), c.clusters.size()) << c.text;
  }
}

TEST(Graphemes, IllFormedBytesBecomeReplacementCharacters) {
  // The literal is split because b would otherwise be read as part of the hex escape.
  EXPECT_EQ(graphemes("a\xFF" "b"), (Clusters{"a", "\uFFFD", "b"}));
  // After F0 the next byte must lie between 90 and BF, so F0 and 80 do not belong together and are
  // replaced one by one.
  EXPECT_EQ(graphemeCount("\xF0\x80\x41"), 3u);  // two maximal subparts, then "A"
}

TEST(Nfc, ComposesCanonicallyEquivalentTexts) {
  EXPECT_EQ(nfc("cafe\u0301"), "caf\u00E9");
  EXPECT_EQ(nfc("caf\u00E9"), "caf\u00E9");
  // The cedilla sorts before the acute in canonical order, so both spellings reach the same
  // sequence before composing.
  EXPECT_EQ(nfc("e\u0327\u0301"), nfc("e\u0301\u0327"));  // marks of different classes reorder
  EXPECT_EQ(nfc("\u212B"), "\u00C5");                      // the Angstrom sign is the letter Å
  EXPECT_EQ(nfc("plain ascii"), "plain ascii");
  EXPECT_EQ(nfc(""), "");
  // Ill-formed bytes are replaced here as they are in graphemes.
  EXPECT_EQ(nfc("a\xFF"), "a\uFFFD");
}
