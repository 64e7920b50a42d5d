// The base64 readers: the lenient reader accepts everything the strict one
// does with the same bytes, trimming is its only difference from the
// untrimmed one, and whatever any of them reads survives every writer.

#include "FuzzSupport.h"
#include "Harness/StrictBase64.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/UnicodeText.h"

namespace {

using namespace plimo;

void checkWriters(const Bytes& bytes) {
  const std::string padded = base64Encode(bytes);
  const std::string unpadded = base64UrlEncodeUnpadded(bytes);
  FUZZ_CHECK(padded.size() == (bytes.size() + 2) / 3 * 4);
  FUZZ_CHECK(unpadded.size() == (bytes.size() * 4 + 2) / 3);
  FUZZ_CHECK(test::base64DecodeStrict(padded) == bytes);
  FUZZ_CHECK(base64Any(padded) == bytes);
  FUZZ_CHECK(base64Any(unpadded) == bytes);
  FUZZ_CHECK(base64AnyUntrimmed(unpadded) == bytes);
  FUZZ_CHECK(!test::base64DecodeStrict(unpadded) || unpadded.size() % 4 == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);

  const auto strict = test::base64DecodeStrict(text);
  const auto lenient = base64Any(text);
  const auto untrimmed = base64AnyUntrimmed(text);
  if (strict) {
    FUZZ_CHECK(lenient == strict);
    FUZZ_CHECK(untrimmed == strict);
  }
  if (untrimmed) FUZZ_CHECK(lenient == untrimmed);
  FUZZ_CHECK(lenient == base64AnyUntrimmed(trimmed(text, TrimSet::whitespacesAndNewlines)));
  if (lenient) checkWriters(*lenient);

  checkWriters(Bytes(data, data + size));
  return 0;
}
