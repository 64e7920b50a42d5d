// The names of the decrypted music cache: only plain media ids name files.

#include "PlimoModels/MusicCacheNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plimo;

// Ids may have 1 to 128 characters; the accepted rows use lower-case letters, digits, "-" and "_".
// Separators, dots, blanks, upper case, an embedded NUL and Cyrillic are refused.
TEST(MusicCacheNames, OnlyPlainLowerCaseIdsNameFiles) {
  struct Case {
    std::string id;
    bool safe;
  };
  const std::vector<Case> cases{
      {"media-12", true},        {"a_b-c9", true},           {std::string(128, 'a'), true},
      {"", false},               {std::string(129, 'a'), false}, {"../x", false},
      {"a/b", false},            {"..", false},              {".hidden", false},
      {"Media", false},          {"a b", false},             {"a\nb", false},
      {std::string("a\0b", 3), false}, {"a\\b", false},      {"медиа", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The name makers must agree with isSafeMediaID: a refused id yields no name at all, not a
    // cleaned-up one.
    EXPECT_EQ(MusicCacheNames::isSafeMediaID(c.id), c.safe);
    EXPECT_EQ(MusicCacheNames::imageName(c.id).has_value(), c.safe);
    EXPECT_EQ(MusicCacheNames::artworkName(c.id).has_value(), c.safe);
    EXPECT_EQ(MusicCacheNames::noArtworkName(c.id).has_value(), c.safe);
    EXPECT_EQ(MusicCacheNames::audioName(c.id, "mp3").has_value(), c.safe);
  }
}

// Audio gets its extension from the leading bytes, with mp3 when they tell nothing, as for empty
// data. The other names have fixed extensions, so one id can have several files side by side.
TEST(MusicCacheNames, AudioIsNamedByItsContainer) {
  const Bytes flac{'f', 'L', 'a', 'C', 0, 0};
  EXPECT_EQ(MusicCacheNames::audioName("m1", flac), "m1.flac");
  EXPECT_EQ(MusicCacheNames::audioName("m1", Bytes{}), "m1.mp3");
  EXPECT_EQ(MusicCacheNames::imageName("m1"), "m1.img");
  EXPECT_EQ(MusicCacheNames::artworkName("m1"), "m1.art");
  EXPECT_EQ(MusicCacheNames::noArtworkName("m1"), "m1.none");
}
