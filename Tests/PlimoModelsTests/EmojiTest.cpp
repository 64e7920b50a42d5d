/*
 * Checks three emoji properties of single code points, first on a short table of telling
 * characters and then against the system's emoji-data.txt. The second test expands the file into
 * one bitmask per code point and compares the whole Unicode range with the functions. A difference
 * can also mean that the file and the library follow different Unicode versions.
 */
#include "PlimoModels/Emoji.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>
#include <string>

using namespace plimo;

TEST(Emoji, PropertiesOfTypicalCodePoints) {
  struct Case {
    char32_t c;
    bool emoji, presentation, modifier;
  };
  // Being an emoji does not imply emoji presentation: digits and U+2764 have the first without the
  // second. The skin tones have all three properties, while the joiner, U+FE0F and the cancel tag
  // have none.
  const Case cases[] = {
      {U'1', true, false, false},        // digits take part in keycaps
      {U'#', true, false, false},
      {U'a', false, false, false},
      {0x00A9, true, false, false},      // copyright: text presentation by default
      {0x2764, true, false, false},      // heavy black heart
      {0x1F642, true, true, false},      // slightly smiling face
      {0x1F5BC, true, false, false},     // frame with picture
      {0x1F3FB, true, true, true},       // skin tone light
      {0x1F3FF, true, true, true},
      {0x200D, false, false, false},     // zero-width joiner
      {0xFE0F, false, false, false},
      {0xE007F, false, false, false},    // cancel tag
      {0x1F1E6, true, true, false},      // regional indicator A
      {0x1FAE8, true, true, false},      // shaking face, new in Unicode 15
  };
  for (const auto& c : cases) {
    // The cast prints the code point as a number, since char32_t cannot be streamed to a narrow
    // stream in C++20.
    EXPECT_EQ(hasEmojiProperty(c.c), c.emoji) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(hasEmojiPresentationProperty(c.c), c.presentation) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(hasEmojiModifierProperty(c.c), c.modifier) << std::hex << static_cast<uint32_t>(c.c);
  }
}

// Checks the ICU data against the system's emoji-data.txt for the three
// properties the emoji rules read.
TEST(Emoji, AgreesWithUnicodeEmojiData) {
  const char* path = "/usr/share/unicode/emoji/emoji-data.txt";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << path << " is absent (Debian package unicode-data)";

  // One bit per property for every code point.
  enum : std::uint8_t { kEmoji = 1, kPresentation = 2, kModifier = 4 };
  const std::map<std::string, std::uint8_t> bits = {
      {"Emoji", kEmoji}, {"Emoji_Presentation", kPresentation}, {"Emoji_Modifier", kModifier}};
  // One slot for each code point from 0 to 0x10FFFF.
  std::vector<std::uint8_t> expected(0x110000, 0);
  std::string line;
  while (std::getline(in, line)) {
    // Comments go first, because one could contain a semicolon. Blank and comment-only lines then
    // have none and are skipped.
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const auto semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::string range = line.substr(0, semi);
    std::string property;
    std::istringstream(line.substr(semi + 1)) >> property;
    const auto dots = range.find("..");
    const char32_t first = static_cast<char32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
    // A line names one code point or an inclusive range such as 1F600..1F64F. stoul stops at the
    // padding before the semicolon.
    const char32_t last = dots == std::string::npos ? first : static_cast<char32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
    const auto bit = bits.find(property);
    // The file lists further properties that are not compared here.
    if (bit == bits.end()) continue;
    for (char32_t c = first; c <= last; ++c) expected[c] |= bit->second;
  }
  // Catches a file that opened but yielded no data, before it floods the output with mismatches.
  ASSERT_NE(expected[0x1F600], 0);

  int mismatches = 0;
  // Stops after 20 mismatches to keep the output readable.
  for (char32_t c = 0; c <= 0x10FFFF && mismatches < 20; ++c) {
    const bool e = expected[c] & kEmoji;
    const bool p = expected[c] & kPresentation;
    const bool m = expected[c] & kModifier;
    if (hasEmojiProperty(c) != e || hasEmojiPresentationProperty(c) != p || hasEmojiModifierProperty(c) != m) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
    }
  }
  EXPECT_EQ(mismatches, 0);
}
