/*
 * Checks the strict JSON layer: typed reads, the parser and the writer, plus dates and decimal
 * integers that build on plain values. The typed-read tests turn a thrown JsonError into its kind
 * through jsonErrorKind and compare that. The parser and the writer are compared with nlohmann's
 * own on the same inputs, so there nlohmann's result is the expected value. Each test builds its
 * own documents and shares no state with the others.
 */
#include "JsonErrorKind.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/Dates.h"
#include "PlimoModels/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace plimo;

namespace {

// Equal values of the same JSON types throughout: nlohmann's own comparison
// takes 0, -0 and 0.0 for one value.
bool sameTypes(const Json& a, const Json& b) {
  // type() tells signed, unsigned and floating numbers apart, which is the difference that ==
  // hides. Comparing sizes first also lets the loops below check in one direction only.
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    // With equal sizes, finding each key of a in b proves that the key sets are the same.
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!b.contains(it.key()) || !sameTypes(*it, b.at(it.key()))) return false;
    }
  } else if (a.is_array()) {
    // The size check above keeps b[i] in range; nlohmann does not check the index of a const
    // array.
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameTypes(a[i], b[i])) return false;
    }
  }
  // Scalars get here on equal type alone. Their values are not compared, so a caller must also use
  // ==, as the parser test does.
  return true;
}

}  // namespace

TEST(StrictJson, TellsMissingFromNullFromWrongType) {
  // "big" is 2^64-1, which fits an unsigned 64-bit integer but not a signed one.
  const Json doc = json::parse(R"({"n": 5, "z": null, "s": "x", "f": 1.5, "b": true, "big": 18446744073709551615})");
  EXPECT_EQ(json::req<std::int64_t>(doc, "n"), 5);
  EXPECT_EQ(test::jsonErrorKind([&] { json::req<std::int64_t>(doc, "missing"); }), JsonError::Kind::keyNotFound);
  EXPECT_EQ(test::jsonErrorKind([&] { json::req<std::int64_t>(doc, "z"); }), JsonError::Kind::valueNotFound);
  EXPECT_EQ(test::jsonErrorKind([&] { json::req<std::int64_t>(doc, "s"); }), JsonError::Kind::typeMismatch);
  // A fraction is refused rather than cut to 1, and on the next line true is not read as 1.
  EXPECT_EQ(test::jsonErrorKind([&] { json::req<std::int64_t>(doc, "f"); }), JsonError::Kind::typeMismatch);
  EXPECT_EQ(test::jsonErrorKind([&] { json::req<std::int64_t>(doc, "b"); }), JsonError::Kind::typeMismatch);
  EXPECT_EQ(test::jsonErrorKind([&] { json::req<std::int64_t>(doc, "big"); }), JsonError::Kind::typeMismatch);
  EXPECT_EQ(test::jsonErrorKind([&] { json::req<bool>(doc, "n"); }), JsonError::Kind::typeMismatch);
  // 5 fits int8_t, so the expected error is the one for 300, which is above 127. The value has the
  // right JSON type but is out of range, hence dataCorrupted and not typeMismatch.
  EXPECT_EQ(test::jsonErrorKind([&] { json::req<std::int8_t>(doc, "n"); json::as<std::int8_t>(Json(300)); }),
            JsonError::Kind::dataCorrupted);
  EXPECT_EQ(test::jsonErrorKind([&] { json::as<std::uint32_t>(Json(-1)); }), JsonError::Kind::dataCorrupted);

  // opt treats a missing key and an explicit null alike, but a value of the wrong type still
  // throws.
  EXPECT_FALSE(json::opt<std::string>(doc, "missing").has_value());
  EXPECT_FALSE(json::opt<std::string>(doc, "z").has_value());
  EXPECT_EQ(test::jsonErrorKind([&] { json::opt<std::string>(doc, "n"); }), JsonError::Kind::typeMismatch);
  // An integer is accepted where a double is asked for, although a fraction is not accepted as an
  // integer.
  EXPECT_DOUBLE_EQ(json::req<double>(doc, "n"), 5.0);
  EXPECT_DOUBLE_EQ(json::req<double>(doc, "f"), 1.5);
  // Looking up a key in something that is not an object is a typeMismatch, not a keyNotFound.
  EXPECT_EQ(test::jsonErrorKind([&] { json::req<double>(json::parse("[]"), "x"); }), JsonError::Kind::typeMismatch);
}

TEST(StrictJson, ListFailsAsAWholeWhenOneElementFails) {
  // Only the third element of "a" is of the wrong type. The read must throw and not return the two
  // good elements.
  const Json doc = json::parse(R"({"a": [1, 2, "3"], "m": {"x": 1, "y": 2}})");
  EXPECT_THROW(json::req<std::vector<std::int64_t>>(doc, "a"), JsonError);
  const auto m = json::req<std::map<std::string, int>>(doc, "m");
  EXPECT_EQ(m.at("y"), 2);
}

TEST(StrictJson, MalformedAndDeepDocumentsAreRefused) {
  // The inputs include trailing text after a complete value and a high surrogate escape with no
  // low one after it.
  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} x", "\"\\ud800\""}) {
    EXPECT_EQ(test::jsonErrorKind([&] { json::parse(bad); }), JsonError::Kind::dataCorrupted) << bad;
  }
  // The brackets balance, so nesting depth alone is what gets this text refused.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(test::jsonErrorKind([&] { json::parse(deep); }), JsonError::Kind::dataCorrupted);
  // One level short of kMaxDepth must still parse.
  const std::string ok = std::string(json::kMaxDepth - 1, '[') + std::string(json::kMaxDepth - 1, ']');
  EXPECT_NO_THROW(json::parse(ok));
}

TEST(StrictJson, WritesSortedCompactAndReplacesInvalidUtf8) {
  // Keys go in as b, a, B and come out in byte order, where upper case precedes lower case: B, a,
  // b. The empty optional "c" leaves no key behind, and "/" is written without a backslash.
  Json o = Json::object();
  json::put(o, "b", 1);
  json::put(o, "a", std::string("x/y"));
  json::putOpt(o, "c", std::optional<int>{});
  json::putOpt(o, "B", std::optional<bool>{true});
  EXPECT_EQ(json::dump(o), R"({"B":true,"a":"x/y","b":1})");
  // The stray byte 0xFF becomes U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(json::dump(Json(std::string("a\xff"))), "\"a\xef\xbf\xbd\"");
  EXPECT_EQ(json::parse(R"("a\/b")").get<std::string>(), "a/b");
}

TEST(Dates, SecondsSince2001) {
  // 978307200 is the Unix time of the reference date, so 12.5 seconds later reads as 12.5.
  const Date d = Date::sinceUnixEpoch(978307200.0 + 12.5);
  EXPECT_DOUBLE_EQ(d.timeIntervalSinceReferenceDate(), 12.5);
  EXPECT_EQ(json::dump(d.toJson()), "12.5");
  EXPECT_EQ(json::as<Date>(Json(100)), Date::sinceReferenceDate(100));
  // 978307200500 ms is 978307200.5 s, half a second after the reference date; the next line goes
  // back the other way.
  EXPECT_EQ(Date::fromUnixMilliseconds(978307200500).timeIntervalSinceReferenceDate(), 0.5);
  EXPECT_EQ(Date::sinceReferenceDate(0.5).unixMilliseconds(), 978307200500);
  EXPECT_THROW(json::as<Date>(Json("2020-01-01")), JsonError);
  EXPECT_LT(Date::sinceReferenceDate(1), Date::sinceReferenceDate(2));
}

// json::parse takes a fast path for well-formed text; it must accept, refuse
// and read values exactly as nlohmann's own parser does.
TEST(StrictJson, FastPathAgreesWithTheReferenceParser) {
  // Holds texts to accept and texts to refuse. Limits of 64-bit integers, repeated and unsorted
  // keys, escapes, a byte order mark and broken UTF-8 are all places where two parsers may differ.
  const char* documents[] = {
      R"({"a":1,"b":-1,"c":0,"d":-0,"e":1.0,"f":1e2,"g":-1.5e-3,"h":true,"i":null,"j":"x","k":[],"l":{}})",
      R"({"max":9223372036854775807,"umax":18446744073709551615,"big":18446744073709551616,"neg":-9223372036854775808})",
      R"({"under":-9223372036854775809,"huge":1e400,"tiny":1e-400})",
      R"({"dup":1,"dup":2})",
      R"({"b":1,"a":{"z":0,"y":1},"c":2,"a":3,"b":[{"y":1,"x":2}]})",
      R"(["\u00e9\ud83d\ude00","\/","\b\f\n\r\t","é😀"])",
      "\xEF\xBB\xBF{\"bom\":1}",
      " \n\t[1 , 2]\r\n",
      "\"\\ud800\"",
      "\"\\udc00x\"",
      "\"a\xff\"",
      "\"\xc0\xaf\"",
      "{\"a\":1,}",
      "[1] [2]",
      "01",
      "1.",
      "\"\x01\"",
      "123",
      "\"text\"",
      "",
      // The integer -0 is signed for nlohmann, a plain 0 unsigned; "-0" in a
      // text or followed by a fraction or exponent is something else.
      "-0",
      R"([0,-0,-0.0,-0e1,"-0",{"z":-0,"s":"a\"-0"}])",
      R"({"date":"2026-01-02","n":0})",
  };
  for (const char* text : documents) {
    // Stays empty when nlohmann throws, so a refusal can be compared with the empty result of
    // tryParse.
    std::optional<Json> reference;
    try {
      reference = Json::parse(text);
    } catch (const Json::exception&) {
    }
    const auto ours = json::tryParse(text);
    // Has to be an ASSERT: the lines below dereference both optionals and rely on the two being
    // filled together.
    ASSERT_EQ(ours.has_value(), reference.has_value()) << text;
    if (!ours) continue;
    EXPECT_EQ(*ours, *reference) << text;
    // Needed besides ==, which would let a 0 stored as signed pass for an unsigned one.
    EXPECT_TRUE(sameTypes(*ours, *reference)) << text;
    EXPECT_EQ(ours->dump(), reference->dump()) << text;
  }
}

// json::dump copies most strings directly; its text must equal nlohmann's
// own writer (compact, invalid UTF-8 replaced) for every value.
TEST(StrictJson, WriterAgreesWithTheReferenceWriter) {
  // No indentation, non-ASCII characters left as they are, and invalid UTF-8 replaced instead of
  // throwing.
  const auto reference = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  const std::string strings[] = {
      "", "plain", "x/y", "quote\"", "back\\slash", "tab\tnew\nline\r", std::string("nul\0byte", 8), "\x1f\x7f",
      "Привет, мир", "emoji 😀 and é", "\xEF\xBB\xBF" "bom", "\xEF\xBF\xBEnonchar", "\xF4\x8F\xBF\xBFmax",
      // Not UTF-8: stray continuation, overlong forms, surrogates, beyond U+10FFFF, cut short, bytes never used.
      "a\xff", "\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80", "cut\xE2\x82", "cut\xF0\x9F\x98", "\xC2", "ok\xC2\xA0ok\xFE",
  };
  std::vector<Json> values;
  for (const auto& text : strings) {
    values.emplace_back(text);
    // The same text also goes in as an object key and as an array element, so keys are checked
    // along with values.
    values.push_back(Json::object({{text, text}, {"k", Json::array({text, 1})}}));
  }
  // The numbers include the 64-bit limits, -0.0 and NaN, which nlohmann writes as null.
  for (const Json& scalar : {Json(0), Json(-1), Json(INT64_MIN), Json(INT64_MAX), Json(UINT64_MAX), Json(1.0),
                             Json(-0.0), Json(1e300), Json(0.1), Json(std::nan("")), Json(true), Json(false),
                             Json(nullptr), Json::object(), Json::array(), Json::binary({1, 2, 3})})
    values.push_back(scalar);
  values.push_back(json::parse(R"({"b":[{"z":1,"a":[[],{}]}],"a":{"y":null,"x":-2.5e-7}})"));

  // Random strings over the bytes that matter: ASCII, specials, and the
  // lead and continuation bytes of every UTF-8 length.
  const unsigned char alphabet[] = {'a', '"', '\\', '\n', 0x00, 0x1f, 0x7f, 0x80, 0xbf, 0xc2, 0xdf, 0xe0, 0xed,
                                    0xef, 0xf0, 0xf4, 0xf5, 0xff, 0xa0, 0x90, 0x9f, 0x8f};
  // A fixed seed makes each run produce the same strings, so a failure can be repeated. The
  // unsigned arithmetic wraps by definition.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // The length, 0 to 8, is taken once before the body changes the seed. The first string has
    // 12345 % 9 = 6 bytes.
    for (int n = static_cast<int>(seed % 9); n > 0; --n) {
      seed = seed * 1664525 + 1013904223;
      // Uses the upper bits because the low bits of such a generator repeat after short periods.
      text += static_cast<char>(alphabet[(seed >> 16) % sizeof alphabet]);
    }
    // Advances the seed even when the length was 0. Without this step an empty string would leave
    // the seed unchanged, and the remaining strings would be empty too.
    seed = seed * 1664525 + 1013904223;
    values.emplace_back(text);
  }
  for (const Json& value : values) EXPECT_EQ(json::dump(value), reference(value)) << reference(value);

  // Written one after another into one buffer, shorter after longer, each
  // text stands alone.
  std::string reused = "left over from an earlier, longer document";
  // The buffer is deliberately not cleared between values: dumpInto has to replace the old
  // content, including the tail of a longer text.
  for (const Json& value : values) {
    json::dumpInto(value, reused);
    EXPECT_EQ(reused, reference(value)) << reference(value);
  }
}

TEST(Numbers, DecimalIntegersWithinSixtyFourBits) {
  // A sign and leading zeros are accepted; blanks, fractions, exponents and non-ASCII digits are
  // not. INT64_MIN must be read although its magnitude is one above INT64_MAX, and a value past
  // the limit gives nullopt instead of being clamped.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"0", 0}, {"42", 42}, {"+7", 7}, {"-7", -7}, {"007", 7},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1.0", std::nullopt}, {"1e3", std::nullopt},
      {"+-1", std::nullopt}, {"0x10", std::nullopt}, {"١", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseDecimalInteger(text), expected) << text;
}
