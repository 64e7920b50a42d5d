/*
 * Checks how shown::text, shown::name, shown::isolated and shown::pieces prepare message texts and
 * names for display. Most tests run a table of inputs and expected strings through one of these
 * calls, and the row's description or text is printed on failure. A shown::Bound gives characters,
 * UTF-16 units and lines, in that order, and whichever is reached first ends the text. Cleaning
 * comes before counting, so dropped controls use up none of the bound. The piece tests compare
 * their joined result with shown::text under a bound too large to cut.
 */
#include "PlimoModels/ShownText.h"

#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plimo;

namespace {

// A count of zero or less gives an empty string, since the loop body never runs.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// These are std::string objects, not literals, so that a table row can join them to a literal with
// +.
const std::string kRLO = "\u202E";
const std::string kAcute = "\u0301";
const std::string kZWJ = "\u200D";

}  // namespace

TEST(ShownText, MessageTexts) {
  // The encoded id is 32 tag characters between the cat and a terminator, 34 code points in one
  // character. That stays under the 40 a single character may keep, so the row with it expects no
  // change.
  const std::string pack = PackEmoji::encode("0f8d58c2-0c4e-4f8b-9d4b-3a2a1f6e7c01", "🐱");
  const std::string family = "👨\u200D👩\u200D👧\u200D👦";
  struct Case {
    const char* what;
    std::string text;
    shown::Bound bound;
    std::string shown;
    bool cut;
  };
  // The rows with this bound are far below it, so whatever changes in them comes from cleaning and
  // not from cutting.
  const shown::Bound wide = shown::kBubble;
  // With ten characters allowed, "0123456789abc" keeps ten and gains the ellipsis on top. In
  // "aaaaaaaa bbbbbb" the space at index 8 is close enough to the end to cut there, while the one
  // at index 2 in "aa bbbbbbbbbbbb" is not. Each 😀 takes two UTF-16 units, so a bound of five
  // holds two of them. The literal "a\xFF" "b" is split because b is a hex digit and would
  // otherwise join the escape.
  const std::vector<Case> cases = {
      {"plain text stays", "Привет, как дела?", wide, "Привет, как дела?", false},
      {"empty", "", wide, "", false},
      {"an override cannot reverse a file name", "invoice" + kRLO + "gpj.exe", wide, "invoicegpj.exe", false},
      {"embeddings and isolates go too", "a\u202Bb\u202Cc\u2067d\u2069e\u2068f\u2066g", wide, "abcdefg", false},
      {"directional marks stay in texts", "шалом \u200Fשלום\u200E.", wide, "шалом \u200Fשלום\u200E.", false},
      {"a stack of accents keeps eight", "e" + repeat(kAcute, 30) + "x", wide, "e" + repeat(kAcute, 8) + "x", false},
      {"real diacritics stay", "Vi\u1EC7t e\u0323\u0302 \u05E9\u05C1\u05B8\u0591", wide,
       "Vi\u1EC7t e\u0323\u0302 \u05E9\u05C1\u05B8\u0591", false},
      {"a pack emoji stays whole", "до " + pack + " после", wide, "до " + pack + " после", false},
      {"a family emoji stays whole", family, wide, family, false},
      {"a storm of joiners keeps 40 code points", "a" + repeat(kZWJ, 5000) + "b", wide, "a" + repeat(kZWJ, 39) + "b",
       false},
      {"ill-formed bytes read as U+FFFD", "a\xFF" "b", wide, "a\uFFFD" "b", false},
      {"characters of dropped controls only do not count", kRLO + kRLO + "abc", {3, 100, 100}, "abc", false},
      {"cut at the character bound", "0123456789abc", {10, 100, 100}, "0123456789…", true},
      {"exactly at the bound is whole", "0123456789", {10, 100, 100}, "0123456789", false},
      {"cut back to a space near the end", "aaaaaaaa bbbbbb", {10, 100, 100}, "aaaaaaaa…", true},
      {"a space far back is not used", "aa bbbbbbbbbbbb", {10, 100, 100}, "aa bbbbbbb…", true},
      {"cut just before a space as it is", "aaaaaaaaaa bb", {10, 100, 100}, "aaaaaaaaaa…", true},
      {"cut at the line bound", "1\n2\n3\n4", {100, 100, 3}, "1\n2\n3…", true},
      {"cut at the UTF-16 bound", "😀😀😀", {100, 5, 100}, "😀😀…", true},
      {"a storm of zero-width spaces is cut like letters", repeat("\u200B", 50), {10, 100, 100},
       repeat("\u200B", 10) + "…", true},
  };
  for (const Case& c : cases) {
    const shown::Cut got = shown::text(c.text, c.bound);
    EXPECT_EQ(got.text, c.shown) << c.what;
    // The flag is checked apart from the text because cleaning may shorten a text without cutting
    // it: the storm of joiners loses 4,961 code points and still reports false.
    EXPECT_EQ(got.cut, c.cut) << c.what;
  }
}

// Ordinary messages, long letters and lists included, show whole; only a
// text whose bubble would stall the window is cut.
TEST(ShownText, ALongTextIsCutToTheBubbleBound) {
  std::string letter;  // about 4,900 characters in 80 paragraphs
  // A paragraph is 8 × 6 + 12 = 60 characters, so 80 of them with 79 breaks make 4,879.
  for (int i = 0; i < 80; ++i) letter += (i ? "\n" : "") + repeat("слово ", 8) + "предложение.";
  std::string list;  // 400 lines, about 3,200 characters
  // The std::string wrapper is needed because the conditional and a bare literal are both
  // pointers, which + cannot join. The total is 400 × 7 + 399 = 3,199 characters.
  for (int i = 0; i < 400; ++i) list += (i ? "\n" : "") + std::string("- пункт");
  // The last two texts sit exactly on the limits: 6,000 letters, and 699 breaks, which make 700
  // lines. On failure the character count is printed instead of the long text.
  for (const std::string& whole : {letter, list, repeat("я", 6000), repeat("\n", 699)})
    EXPECT_FALSE(shown::text(whole, shown::kBubble).cut) << graphemeCount(whole);
  // One letter, and below one line break, more than the largest texts that stayed whole above.
  EXPECT_TRUE(shown::text(repeat("я", 6001), shown::kBubble).cut);
  EXPECT_TRUE(shown::text(repeat("\n", 700), shown::kBubble).cut);

  const std::string text = repeat("слово ", 20000);  // 120,000 characters
  const shown::Cut got = shown::text(text, shown::kBubble);
  EXPECT_TRUE(got.cut);
  // The extra one is the ellipsis, which is added after the bound has been applied.
  EXPECT_LE(graphemeCount(got.text), shown::kBubble.characters + 1);
  // Cutting back to a space may give up some characters, but not more than a fifth of the bound.
  EXPECT_GT(graphemeCount(got.text), shown::kBubble.characters * 4 / 5);
  // The text ends on a whole word, and the space where it was cut is dropped before the ellipsis.
  EXPECT_TRUE(got.text.ends_with("слово…"));

  // Fifty accents on every letter: each keeps eight, so a character takes
  // nine UTF-16 units and the unit bound ends the text first.
  const shown::Cut storm = shown::text(repeat("a" + repeat(kAcute, 50), 20000), shown::kBubble);
  EXPECT_TRUE(storm.cut);
  // The division rounds down because a character that does not fit whole is left out, and the one
  // added is the ellipsis.
  EXPECT_EQ(graphemeCount(storm.text), shown::kBubble.utf16Units / 9 + 1);
}

TEST(ShownText, Names) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  // Names are stricter than texts: the directional marks U+200F, U+200E and U+061C go as well, and
  // "\r\n" turns into one space, not two. No bound is passed, so the last row relies on
  // kNameCharacters being below 600.
  const std::vector<Case> cases = {
      {"plain name", "Анна Петрова", "Анна Петрова"},
      {"an override cannot reverse a file name", "invoice" + kRLO + "gpj.exe", "invoicegpj.exe"},
      {"a name takes no marks either", "photo\u200F.\u061Cexe\u200E", "photo.exe"},
      {"isolates inside a name go", "a\u2068b\u2069c\u2067d", "abcd"},
      {"line breaks become spaces", "Имя\nФамилия\r\nОтчество", "Имя Фамилия Отчество"},
      {"accents are capped as in texts", "Zalgo" + repeat(kAcute, 20), "Zalgo" + repeat(kAcute, 8)},
      {"a long name is cut", repeat("я", 600), repeat("я", shown::kNameCharacters) + "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown::name(c.name), c.shown) << c.what;
}

TEST(ShownText, RightToLeftTextIsIsolatedFromItsSurroundings) {
  struct Case {
    std::string text;
    std::string isolated;
  };
  // The wrapper is U+2068 in front and U+2069 behind, added when the text holds a right-to-left
  // letter, digit or mark. Other texts come back unchanged.
  const std::vector<Case> cases = {
      {"Анна", "Анна"},  // left-to-right only: nothing to reorder
      {"Bob 42", "Bob 42"},
      {"עמית", "\u2068עמית\u2069"},
      {"Ali \u0663", "\u2068Ali \u0663\u2069"},  // an Arabic-Indic digit
      {"Анна \u200F!", "\u2068Анна \u200F!\u2069"},  // a right-to-left mark
      // What goes between the isolates holds none of its own, so it cannot
      // close them early.
      {shown::name("x\u2069" + kRLO + "שy"), "\u2068xשy\u2069"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown::isolated(c.text), c.isolated) << c.text;
}

TEST(ShownText, PiecesCoverTheWholeTextWithinTheirBound) {
  std::string text;
  // Every seventh entry ends in a line break and the others in a space, so the splitter meets both
  // kinds of boundary.
  for (int i = 0; i < 3000; ++i) text += "строка " + std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
  // The tail checks that pieces are cleaned like texts: of 40 accents eight stay, and the override
  // goes.
  text += "e" + repeat(kAcute, 40) + kRLO;
  const auto pieces = shown::pieces(text, shown::kPiece);
  // An assertion that stops the test, since pieces.back() below needs at least one piece.
  ASSERT_GT(pieces.size(), 10u);

  std::string joined;
  // This bound is far above the text's length, so the call cleans without cutting and gives the
  // reference for the comparison.
  std::string whole = shown::text(text, {1000000, 4000000, 1000000}).text;
  for (const std::string& piece : pieces) {
    // No allowance for an ellipsis here, as pieces continue one another and carry none.
    EXPECT_LE(graphemeCount(piece), shown::kPiece.characters);
    // Counting starts at one because a piece without a break is still one line.
    std::size_t lines = 1;
    for (const char c : piece) lines += c == '\n' ? 1 : 0;
    EXPECT_LE(lines, shown::kPiece.lines);
    EXPECT_FALSE(piece.empty());
    joined += piece;
  }
  // A line break where one piece ends is the boundary between them.
  const auto withoutBreaks = [](std::string s) {
    std::erase(s, '\n');
    // Spaces are taken out on both sides too, so the comparison is about the remaining characters
    // and their order.
    std::erase(s, ' ');
    return s;
  };
  EXPECT_EQ(withoutBreaks(joined), withoutBreaks(whole));
  EXPECT_TRUE(pieces.back().ends_with("e" + repeat(kAcute, 8)));
}

TEST(ShownText, PiecesEndAtLineBreaksWhereTheyFit) {
  // The first six characters are "aaaa\nb", so the piece ends at the break, and the break itself
  // belongs to neither piece.
  EXPECT_EQ(shown::pieces("aaaa\nbbbb\ncccc", {6, 100, 100}), (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
  // A space, unlike a line break, stays at the end of the piece it closes.
  EXPECT_EQ(shown::pieces("aaaa bbbb cccc", {6, 100, 100}), (std::vector<std::string>{"aaaa ", "bbbb ", "cccc"}));
  // With neither break nor space to use, pieces are filled to the bound: 4, 4 and 2 characters.
  EXPECT_EQ(shown::pieces("abcdefghij", {4, 100, 100}), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  // A line break in the second half wins over a later space.
  EXPECT_EQ(shown::pieces("aaaaa\nbb cc", {10, 100, 100}), (std::vector<std::string>{"aaaaa", "bb cc"}));
  // Here the break is the second of ten characters, too early to use, so the space in tenth place
  // ends the piece and the break stays inside it.
  EXPECT_EQ(shown::pieces("a\nbbbbbbb cc", {10, 100, 100}), (std::vector<std::string>{"a\nbbbbbbb ", "cc"}));
  // An empty text gives no pieces at all, not one empty piece.
  EXPECT_EQ(shown::pieces("", shown::kPiece), std::vector<std::string>{});
}
