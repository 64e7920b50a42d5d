/*
 * Checks three independent helpers: choosing an audio file extension from leading bytes, turning a
 * string into two gradient hues, and splitting a file name into artist and title. Each test walks
 * a table of inputs and expected results. The byte tables are put together with the local bytes
 * and operator+ helpers, and PrintTo makes a failed file name comparison readable.
 */
#include "PlimoModels/MusicHelpers.h"

#include <gtest/gtest.h>

using namespace plimo;

namespace {

// Takes ints so that values such as 0xFF can be listed without a cast; each is cut to its low 8
// bits.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The left operand is taken by value and extended, so the caller's own data stays unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

namespace plimo::TrackFileName {
// Has to be in the namespace of Parsed, because GoogleTest finds PrintTo by argument-dependent
// lookup.
void PrintTo(const Parsed& p, std::ostream* os) {
  *os << "title \"" << p.title << "\" artist " << (p.artist ? "\"" + *p.artist + "\"" : "none");
}
}  // namespace plimo::TrackFileName

TEST(AudioContainer, SniffsTheFirstTwelveBytes) {
  struct Case {
    const char* name;
    Bytes data;
    const char* extension;
  };
  // mp3 is both a recognised result and the fallback, so "sync beats ftyp" is the row that proves
  // the frame sync is looked at, and before "ftyp". "ftyp" counts only at offset 4, so 8 bytes are
  // enough. WAV needs "WAVE" at offset 8, so 11 bytes are too few.
  const Case cases[] = {
      {"ID3", toBytes("ID3") + bytes({4, 0, 0}), "mp3"},
      {"ID3 alone", toBytes("ID3"), "mp3"},
      {"frame sync", bytes({0xFF, 0xFB, 0x90}), "mp3"},
      {"frame sync E0", bytes({0xFF, 0xE0}), "mp3"},
      {"no sync", bytes({0xFF, 0x00}), "mp3"},
      {"one FF", bytes({0xFF}), "mp3"},
      {"mp4", bytes({0, 0, 0, 0x20}) + toBytes("ftypM4A "), "m4a"},
      {"ftyp only just fits", bytes({0, 0, 0, 0}) + toBytes("ftyp"), "m4a"},
      {"video brand", bytes({0, 0, 0, 0x18}) + toBytes("ftypisom"), "m4a"},
      {"ftyp at 0", toBytes("ftypM4A "), "mp3"},
      {"sync beats ftyp", bytes({0xFF, 0xF1, 0, 0}) + toBytes("ftyp"), "mp3"},
      {"ogg", toBytes("OggS") + bytes({0, 2}), "ogg"},
      {"flac", toBytes("fLaC"), "flac"},
      {"wav", toBytes("RIFF") + bytes({1, 2, 3, 4}) + toBytes("WAVEfmt "), "wav"},
      {"avi", toBytes("RIFF") + bytes({1, 2, 3, 4}) + toBytes("AVI "), "mp3"},
      {"RIFF 11 bytes", toBytes("RIFF") + bytes({1, 2, 3, 4}) + toBytes("WAV"), "mp3"},
      {"empty", {}, "mp3"},
      {"text", toBytes("hello world, this is text"), "mp3"},
      // Only the first 12 bytes count.
      {"late magic", Bytes(12, 0) + toBytes("OggS"), "mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioContainer::fileExtension(c.data), c.extension) << c.name;
}

TEST(CoverGradient, HuesFromUtf16Units) {
  struct Case {
    std::string seed;
    double first;
    double second;
  };
  // The first hue is a hash, h = h * 31 + unit, modulo 360; the second is 38 further, also modulo
  // 360. For "ab": 97 * 31 + 98 = 3105, which leaves 225, then 263. For "Mix" the first is 332,
  // and 332 + 38 wraps to 10.
  const Case cases[] = {
      {"", 0, 38},
      {"a", 97, 135},
      {"ab", 225, 263},
      {"Mix", 332, 10},
      // "é" is one UTF-16 unit (233), not its two UTF-8 bytes.
      {"\u00e9", 233, 271},
      // U+1F600 is the surrogate pair D83D DE00: (55357 * 31 + 56832) % 360.
      {"\U0001F600", 1772899 % 360, (1772899 % 360 + 38) % 360},
  };
  for (const auto& c : cases) {
    const auto [first, second] = CoverGradient::hues(c.seed);
    EXPECT_EQ(first, c.first) << c.seed;
    EXPECT_EQ(second, c.second) << c.seed;
  }
  // Long seeds would overflow an unreduced 64-bit hash, and 0xFF bytes are not valid UTF-8. Even
  // so, the hues must stay within 0 to 359 and repeat for the same seed.
  for (const std::string& seed : {std::string(24, 'z'), std::string(1000, '\xff'), std::string("pl-1234567890")}) {
    const auto [first, second] = CoverGradient::hues(seed);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 359);
    EXPECT_GE(second, 0);
    EXPECT_LE(second, 359);
    EXPECT_EQ(CoverGradient::hues(seed), CoverGradient::hues(seed));
  }
}

TEST(TrackFileName, SplitsArtistAndTitle) {
  struct Case {
    const char* fileName;
    const char* title;
    std::optional<std::string> artist;
  };
  // Only the last extension is dropped, and a name that merely starts with a dot keeps it.
  // Underscores count as blanks, and a separator needs a plain space on both sides. "A - .mp3"
  // becomes "A - ", is trimmed to "A -" and then holds no separator, so all of it is the title. A
  // name with nothing left gets the placeholder title.
  const Case cases[] = {
      {"A - B.mp3", "B", "A"},
      {"A_-_B.mp3", "B", "A"},
      {"A \u2013 B.m4a", "B", "A"},
      {"A \u2014 B", "B", "A"},
      {"a - b - c.flac", "b - c", "a"},
      {"A - B.final.mp3", "B.final", "A"},
      {"A-B.mp3", "A-B", std::nullopt},
      {"A - .mp3", "A -", std::nullopt},
      {".mp3", ".mp3", std::nullopt},
      {"___.mp3", "Без названия", std::nullopt},
      {"", "Без названия", std::nullopt},
      {"track01.mp3", "track01", std::nullopt},
      {"a.b.c", "a.b", std::nullopt},
      {"  Кино  -  Группа крови .mp3", "Группа крови", "Кино"},
      // An empty side falls through to the next separator.
      {" - X \u2013 Y", "Y", "- X"},
      // A later occurrence of the same separator is never tried.
      {"x - - y", "- y", "x"},
      {" - A - B", "B", "- A"},  // trimmed first, so the leading blank is gone
      {"\u00a0Artist\u2003-\u2003Title\t.ogg", "Artist\u2003-\u2003Title", std::nullopt},
      {"A\n - B", "B", "A\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrackFileName::parse(c.fileName), (TrackFileName::Parsed{c.title, c.artist})) << c.fileName;
  }
}
