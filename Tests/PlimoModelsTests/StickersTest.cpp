/*
 * Checks the text form of stickers, the pack emoji that carry a sticker id in tag characters, and
 * the enlarged size of emoji-only messages. StickerMessage::build and parse are tested as a pair:
 * what build writes for an origin must be read back for that origin and refused for others. The
 * pack emoji tests compare PackEmoji::encode with customEmoji, a second construction of the same
 * code points, and then read ids back with stickerID and plain. BigEmoji rows reuse those encoded
 * emoji, as they must count as one character there as well.
 */
#include "PlimoModels/Stickers.h"

#include "PlimoModels/UnicodeText.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace plimo;

namespace plimo {
// It has to live in namespace plimo, beside StickerRef, because GoogleTest finds PrintTo by
// argument-dependent lookup. A missing pack prints as "none", so the empty optional is not
// dereferenced.
void PrintTo(const StickerRef& r, std::ostream* os) {
  *os << "StickerRef(" << r.stickerID << ", " << (r.packID ? *r.packID : "none") << ", " << r.isEmoji << ")";
}
}  // namespace plimo

namespace {

const std::string kOrigin = "https://api.plimo.test";
// Both ids are in lower case, the form build writes, and both contain letters, so upper() really
// changes them.
const std::string kSticker = "0b5c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3";
const std::string kPack = "aa11bb22-cc33-4d44-8e55-ff6677889900";
// The shortest link that parse accepts: no pack and no query.
const std::string kAddress = kOrigin + "/v1/stickers/files/" + kSticker;

std::string upper(std::string s) {
  // The cast to unsigned char is required, as std::toupper is undefined for negative values other
  // than EOF, which a plain char may hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Wraps appendCodePoint, which appends to an existing string, so that one code point can be used
// inside an expression.
std::string cp(char32_t c) {
  std::string out;
  appendCodePoint(out, c);
  return out;
}

// The base emoji, one tag character per id character, the terminator.
std::string customEmoji(const std::string& base, std::string_view idWithoutDashes) {
  std::string text = base;
  // A tag character is the ASCII code plus 0xE0000: '0' becomes U+E0030 and 'a' becomes U+E0061.
  // The ids passed here must be ASCII, or the sum would leave the tag range.
  for (char c : idWithoutDashes) text += cp(0xE0000 + static_cast<char32_t>(c));
  return text + cp(0xE007F);
}

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
// Its five tags spell "gbeng". It has the build of a pack emoji with too few tags for an id, which
// makes it the counterexample in several tests.
const std::string kFlagEngland = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";

}  // namespace

TEST(StickerMessage, BuildWritesEmojiLineAndLowerCaseIds) {
  // The space and line break around the emoji are trimmed, both ids come out in lower case, and a
  // false last flag is written as k=s.
  EXPECT_EQ(StickerMessage::build(upper(kSticker), std::string(" \U0001F600 \n"), upper(kPack), false, kOrigin),
            "\U0001F600\n" + kAddress + "?p=" + kPack + "&k=s");
  // No emoji, an empty one and one of blanks all give U+1F5BC, so the first line is not left
  // empty.
  for (const auto& blank : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>(" \n\t")}) {
    EXPECT_EQ(StickerMessage::build(kSticker, blank, kPack, true, kOrigin),
              "\U0001F5BC\n" + kAddress + "?p=" + kPack + "&k=e");
  }
  const auto text = StickerMessage::build(upper(kSticker), std::string("\U0001F600"), upper(kPack), true, kOrigin);
  // The round trip starts from upper-case ids and ends with lower-case ones, since build has
  // already normalised them.
  EXPECT_EQ(StickerMessage::parse(text, kOrigin), (StickerRef{kSticker, kPack, true}));
}

TEST(StickerMessage, ParseAcceptsOnlyTheExactForm) {
  const std::string withPack = kAddress + "?p=" + kPack;
  // The link may stand alone or after one line, which may be empty and may hold 24 code points but
  // not 25. Blanks around the whole message are trimmed. A pack without k reads as a sticker pack,
  // yet k without a pack, an unknown k or a further parameter is refused. Upper-case ids are
  // refused rather than folded.
  const std::pair<std::string, std::optional<StickerRef>> cases[] = {
      {"\U0001F600\n" + withPack + "&k=s", StickerRef{kSticker, kPack, false}},
      {"\U0001F600\n" + withPack + "&k=e", StickerRef{kSticker, kPack, true}},
      {"\U0001F600\n" + withPack, StickerRef{kSticker, kPack, false}},
      {kAddress, StickerRef{kSticker, std::nullopt, false}},
      {"\n" + kAddress, StickerRef{kSticker, std::nullopt, false}},
      {"  \n\U0001F600\n" + kAddress + "\n \n", StickerRef{kSticker, std::nullopt, false}},
      {repeated("я", 24) + "\n" + kAddress, StickerRef{kSticker, std::nullopt, false}},  // 24 code points, 48 bytes
      {repeated("я", 25) + "\n" + kAddress, std::nullopt},
      {"a\nb\n" + kAddress, std::nullopt},
      {kAddress + "&k=e", std::nullopt},  // pack type without pack
      {withPack + "&k=x", std::nullopt},
      {withPack + "&k=e&x=1", std::nullopt},
      {withPack + "#f", std::nullopt},
      {withPack + "&k=e\nmore", std::nullopt},
      {kOrigin + "/v1/stickers/files/" + upper(kSticker), std::nullopt},
      {kAddress + "?p=" + upper(kPack), std::nullopt},
      {"https://API.plimo.test/v1/stickers/files/" + kSticker, std::nullopt},
      {"https://evil.test/v1/stickers/files/" + kSticker, std::nullopt},
      {"http://api.plimo.test/v1/stickers/files/" + kSticker, std::nullopt},
      {"text before " + kAddress, std::nullopt},
      {"no sticker", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(StickerMessage::parse(text, kOrigin), expected) << text;
  // The origin is compared as the caller gives it: a capital letter in it, or a slash at its end,
  // makes an otherwise good link fail.
  EXPECT_EQ(StickerMessage::parse(kAddress, "https://Api.plimo.test"), std::nullopt);
  EXPECT_EQ(StickerMessage::parse(kAddress, kOrigin + "/"), std::nullopt);
}

// A development server is plain http on a port of its own: its links count
// for it alone, with the port, and never for the production origin.
TEST(StickerMessage, ALocalServersLinksCountForThatServerOnly) {
  const std::string local = "http://127.0.0.1:41234";
  const std::string text = StickerMessage::build(kSticker, std::string("\U0001F63A"), kPack, false, local);
  EXPECT_EQ(text, "\U0001F63A\n" + local + "/v1/stickers/files/" + kSticker + "?p=" + kPack + "&k=s");
  EXPECT_EQ(StickerMessage::parse(text, local), (StickerRef{kSticker, kPack, false}));
  // The first three differ from the local origin in one part, namely no port, another port and
  // another scheme, which shows that each part is compared.
  for (const std::string& other : {std::string("http://127.0.0.1"), std::string("http://127.0.0.1:41235"),
                                  std::string("https://127.0.0.1:41234"), kOrigin})
    EXPECT_EQ(StickerMessage::parse(text, other), std::nullopt) << other;
  // The port is digits only, at most five.
  for (const std::string& port : {std::string(":"), std::string(":123456"), std::string(":8o")})
    EXPECT_EQ(StickerMessage::parse("http://127.0.0.1" + port + "/v1/stickers/files/" + kSticker,
                                    "http://127.0.0.1" + port),
              std::nullopt)
        << port;
}

TEST(StickerMessage, ParseCountsBytesBeforeTrimming) {
  const std::string text = "\U0001F600\n" + kAddress;
  // Needed before the subtraction below: both sizes are unsigned, so a longer text would wrap
  // around and ask for an enormous string. The text is 82 bytes long.
  ASSERT_LT(text.size(), 255u);
  const std::string at255 = text + std::string(255 - text.size(), ' ');
  // At exactly 255 bytes the message is still read, and its trailing spaces are trimmed as usual.
  EXPECT_TRUE(StickerMessage::parse(at255, kOrigin));
  EXPECT_FALSE(StickerMessage::parse(at255 + " ", kOrigin));
  // 200 + 82 = 282 bytes is too long, even though trimming would leave just the 82.
  EXPECT_FALSE(StickerMessage::parse(std::string(200, '\n') + text, kOrigin));
}

TEST(StickerMessage, IsPreview) {
  EXPECT_TRUE(StickerMessage::isPreview("Sticker"));
  EXPECT_TRUE(StickerMessage::isPreview("Стикер"));
  EXPECT_TRUE(StickerMessage::isPreview(StickerMessage::preview));
  // The file path anywhere in the text is enough, whatever surrounds it. The plain words must
  // match exactly: another letter case or a trailing space fails.
  EXPECT_TRUE(StickerMessage::isPreview("any /v1/stickers/files/ text"));
  EXPECT_FALSE(StickerMessage::isPreview("sticker"));
  EXPECT_FALSE(StickerMessage::isPreview("Стикер "));
  EXPECT_FALSE(StickerMessage::isPreview(""));
}

TEST(StickerRef, Side) {
  // The expected side is 96 with isEmoji set and no pack, and 168 with isEmoji clear and a pack.
  EXPECT_EQ((StickerRef{kSticker, std::nullopt, true}).side(), 96);
  EXPECT_EQ((StickerRef{kSticker, kPack, false}).side(), 168);
}

// The id loses its dashes and upper case on the way in, and stickerID puts the dashes back. In the
// last check U+30000 plus 0xE0000 is 0x110000, one past the last code point, so that character is
// skipped and "ab" remains.
TEST(PackEmoji, EncodeHidesTheIdInOneCharacter) {
  const std::string hex = "0b5c1d2e3f404a5b8c6d7e8f90a1b2c3";
  const std::string encoded = PackEmoji::encode(upper(kSticker), std::string("\U0001F600"));
  EXPECT_EQ(encoded, customEmoji("\U0001F600", hex));
  // Tag characters extend the character before them, so base, 32 tags and terminator count as one.
  EXPECT_EQ(graphemeCount(encoded), 1u);
  EXPECT_EQ(PackEmoji::stickerID(encoded), kSticker);
  EXPECT_TRUE(PackEmoji::has(encoded));

  // Only the first character of the fallback, with its skin tone.
  EXPECT_EQ(PackEmoji::encode(kSticker, std::string("\U0001F600\U0001F603")), customEmoji("\U0001F600", hex));
  // Leading blanks are skipped first, then one whole character is taken: the thumb keeps its skin
  // tone and the second thumb is left out.
  EXPECT_EQ(PackEmoji::encode(kSticker, std::string(" \n\U0001F44D\U0001F3FD\U0001F44D")),
            customEmoji("\U0001F44D\U0001F3FD", hex));
  // The family is one character of five code points, so taking just the first code point would
  // break it.
  EXPECT_EQ(PackEmoji::encode(kSticker, std::string(kFamily + "x")), customEmoji(kFamily, hex));
  // Without a usable fallback the base is U+1F642, since the tags need a visible character to
  // attach to.
  for (const auto& blank : {std::optional<std::string>(), std::optional<std::string>(" \n")}) {
    EXPECT_EQ(PackEmoji::encode(kSticker, blank), customEmoji("\U0001F642", hex));
  }
  // Code points whose tag would lie beyond U+10FFFF are left out.
  EXPECT_EQ(PackEmoji::encode("a\U00030000b", std::nullopt), customEmoji("\U0001F642", "ab"));
}

TEST(PackEmoji, StickerIDNeedsThirtyTwoHexTags) {
  const std::string hex = "0b5c1d2e3f404a5b8c6d7e8f90a1b2c3";
  // A valid one has a base, exactly 32 tags for lower-case hex digits, and the terminator at the
  // very end. The skin tone row shows that the base may be several code points, so the tags cannot
  // be found at a fixed distance from the start.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {customEmoji("\U0001F642", hex), kSticker},
      {customEmoji("\U0001F44D\U0001F3FD", hex), kSticker},
      {customEmoji("", hex), std::nullopt},                     // 33 code points: no base
      {customEmoji("\U0001F642", hex.substr(1)), std::nullopt},  // 31 digits
      {customEmoji("\U0001F642", "g" + hex.substr(1)), std::nullopt},
      {customEmoji("\U0001F642", "A" + hex.substr(1)), std::nullopt},
      {customEmoji("\U0001F642", hex) + "x", std::nullopt},
      {PackEmoji::encode("hello", std::nullopt), std::nullopt},
      {kFlagEngland, std::nullopt},
      {"\U0001F642", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [character, expected] : cases) EXPECT_EQ(PackEmoji::stickerID(character), expected);
}

TEST(PackEmoji, PlainShowsTheBaseEmoji) {
  const std::string hex = "0b5c1d2e3f404a5b8c6d7e8f90a1b2c3";
  const std::string a = customEmoji("\U0001F600", hex);
  const std::string b = customEmoji("\U0001F44D\U0001F3FD", "ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(PackEmoji::plain("hi " + a + " there" + b + "!"), "hi \U0001F600 there\U0001F44D\U0001F3FD!");
  EXPECT_EQ(PackEmoji::plain("plain text"), "plain text");
  // has() answers true for tag characters of another kind too, so it does not prove that there is
  // an id. plain() leaves the flag whole, as stripping its tags would turn it into a black flag.
  EXPECT_TRUE(PackEmoji::has(kFlagEngland));
  EXPECT_EQ(PackEmoji::plain("go " + kFlagEngland), "go " + kFlagEngland);
  const std::string notAnId = PackEmoji::encode("hello", std::string("\U0001F600"));
  // Each character is judged by itself: the one without a valid id keeps its tags while its
  // neighbour is reduced to its base.
  EXPECT_EQ(PackEmoji::plain(notAnId + a), notAnId + "\U0001F600");
  EXPECT_FALSE(PackEmoji::has("abc"));
  EXPECT_FALSE(PackEmoji::has(""));
}

TEST(BigEmoji, SizesEmojiOnlyTexts) {
  const std::string custom = PackEmoji::encode(kSticker, std::string("\U0001F600"));
  const std::string smile = "\U0001F600";
  // One, two and three emoji give 72, 56 and 46, and a fourth gives no size. Blanks around the
  // text are ignored, but a space between emoji disqualifies it. Symbols that default to text
  // style, such as U+00A9 and U+2764, need U+FE0F or a skin tone to count. Counting goes by
  // character, so two flags made of four code points give 56.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {smile, 72},
      {smile + "\U0001F603", 56},
      {smile + "\U0001F603\U0001F604", 46},
      {smile + "\U0001F603\U0001F604\U0001F601", std::nullopt},
      {smile + " \U0001F603", std::nullopt},
      {"  " + smile + "\n ", 72},
      {"1", std::nullopt},
      {"1\uFE0F\u20E3", 72},
      {"#\uFE0F\u20E3", 72},
      {"\u00A9", std::nullopt},
      {"\u00A9\uFE0F", 72},
      {"\u2764", std::nullopt},
      {"\u2764\uFE0F", 72},
      {"\u261D\U0001F3FD", 72},  // text-default emoji with a skin tone
      {kFamily, 72},
      {kFamily + kFamily + kFamily, 46},
      {"\U0001F1F7\U0001F1FA\U0001F1E9\U0001F1EA", 56},  // two flags
      {kFlagEngland, 72},
      {custom, 72},
      {custom + smile, 56},
      {custom + custom + custom, 46},
      {smile + "a", std::nullopt},
      {"a", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(BigEmoji::size(text), expected) << text;
}

TEST(BigEmoji, RefusesTextsOf512BytesOrMore) {
  // One character each: a smiling face carrying tag characters.
  const std::string at511 = "\U0001F642\uFE0F" + repeated("\U000E0061", 125) + "\U000E007F";
  // 4 bytes for the face, 126 × 4 for the tags and 4 for the terminator make 512. The other text
  // swaps one tag for the three-byte U+FE0F, which makes 511.
  const std::string at512 = "\U0001F642" + repeated("\U000E0061", 126) + "\U000E007F";
  ASSERT_EQ(at511.size(), 511u);
  ASSERT_EQ(at512.size(), 512u);
  EXPECT_EQ(BigEmoji::size(at511), 72);
  EXPECT_EQ(BigEmoji::size(at512), std::nullopt);
  // 513 bytes with the spaces, yet accepted. This is the opposite order to StickerMessage::parse,
  // which measures before trimming.
  EXPECT_EQ(BigEmoji::size(" " + at511 + " "), 72);  // measured after trimming
}

TEST(BigEmoji, IsEmojiByPropertiesOfTheCodePoints) {
  // A keycap mark makes the digit an emoji even without U+FE0F, while U+FE0F after a plain letter
  // does not. A tag terminator is enough for the text-style U+2601. U+1F5BC, the placeholder build
  // writes, is no emoji by itself, as it defaults to text style.
  const std::pair<std::string, bool> cases[] = {
      {"\U0001F600", true},   {"\U0001F1F7\U0001F1FA", true}, {"1", false},         {"1\u20E3", true},
      {"a\uFE0F", false},     {"\u00A9\uFE0F", true},          {"\u00A9", false},    {"\u2601\U000E007F", true},
      {"\u261D\U0001F3FB", true}, {"\u200D", false},           {"", false},          {"\U0001F5BC", false},
  };
  for (const auto& [character, expected] : cases) EXPECT_EQ(BigEmoji::isEmoji(character), expected) << character;
}
