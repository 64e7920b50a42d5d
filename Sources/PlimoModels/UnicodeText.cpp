/*
 * Trims, checks, repairs, converts, lower-cases, normalizes and segments UTF-8 text, either
 * decoding it in place with ICU macros or going through a UTF-16 UnicodeString. Segmentation runs
 * through forEachGrapheme, which borrows one break iterator per thread. graphemes and
 * graphemeCount repair ill-formed text before handing it over, while forEachCharacter passes its
 * text on as it is. Lengths are held as int32_t, the index type of those macros, so a text must
 * stay below 2 GiB.
 */
#include "PlimoModels/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace plimo {

bool isInTrimSet(char32_t c, TrimSet set) {
  switch (set) {
    case TrimSet::spacesAndTabs:
      return c == U' ' || c == U'\t';
    case TrimSet::whitespaces:
      // Tab is a control character, not a space separator, so the category test alone would miss
      // it. U+00A0 is a separator and counts.
      return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
    case TrimSet::whitespacesAndNewlines: {
      // These line and tab controls have no separator category either, so they are listed by
      // value.
      if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
      const auto type = u_charType(static_cast<UChar32>(c));
      return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
    }
  }
  return false;
}

std::string trimmed(std::string_view text, TrimSet set) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // An ill-formed sequence decodes as a negative value and ends the trimming, so damaged bytes
    // are kept. begin moves only after a match.
    if (c < 0 || !isInTrimSet(static_cast<char32_t>(c), set)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    // Stepping back is bounded by begin, so the two scans cannot cross: " a\t" gives begin 1, end
    // 2 and the result "a", and a text of spaces alone gives an empty string.
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !isInTrimSet(static_cast<char32_t>(c), set)) break;
    end = prev;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool isValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::u32string codePoints(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  std::u32string out;
  // Each step consumes at least one byte, so the byte count is an upper bound for the code points.
  out.reserve(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

void appendCodePoint(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t n = 0;
  UBool error = false;
  // Surrogates and values above U+10FFFF set the error flag; U+FFFD is then written in their
  // place, so the output stays well-formed.
  U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
  if (error) {
    out.append("\xEF\xBF\xBD");
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string fromCodePoints(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) appendCodePoint(out, c);
  return out;
}

std::string repairUtf8(std::string_view bytes) {
  // U8_NEXT_OR_FFFD yields one U+FFFD per maximal subpart of an ill-formed
  // sequence, the practice Unicode recommends and the platform follows.
  return fromCodePoints(codePoints(bytes));
}

std::u16string toUtf16(std::string_view text) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The length is passed explicitly because the buffer need not end in a null, and nulls inside
  // the text must survive.
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<std::size_t>(u.length()));
}

std::string fromUtf16(std::u16string_view text) {
  icu::UnicodeString u(text.data(), static_cast<int32_t>(text.size()));
  std::string out;
  // Unpaired surrogates have no UTF-8 form and come out as U+FFFD.
  u.toUTF8String(out);
  return out;
}

namespace {

// Break iterators are costly to create; one per thread is cloned once.
icu::BreakIterator& characterIterator() {
  // An iterator holds its current text and position, so threads cannot share one. For the same
  // reason a visit callback must not start another segmentation on its own thread: that would
  // point the running iterator at a different text.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) throw std::runtime_error("ICU character break iterator unavailable");
    return it;
  }();
  return *iterator;
}

template <class Visit>
void forEachGrapheme(std::string_view text, Visit visit) {
  if (text.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  icu::BreakIterator& it = characterIterator();
  it.setText(ut, status);
  if (U_SUCCESS(status)) {
    int32_t start = it.first();
    // Boundaries over a UTF-8 UText are byte offsets: a two-byte letter followed by "a" yields the
    // ranges 0-2 and 2-3.
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
      if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) break;
    }
  }
  // Detach the iterator from the text before closing it.
  it.setText(icu::UnicodeString());
  utext_close(ut);
}

}  // namespace

std::vector<std::string> graphemes(std::string_view text) {
  std::vector<std::string> out;
  // The offsets refer to this copy, which repair may have made longer or shorter than the input,
  // so the pieces are cut from it.
  const std::string valid = isValidUtf8(text) ? std::string(text) : repairUtf8(text);
  forEachGrapheme(valid, [&](std::size_t b, std::size_t e) {
    out.emplace_back(valid.substr(b, e - b));
    return true;
  });
  return out;
}

std::size_t graphemeCount(std::string_view text) {
  std::size_t n = 0;
  // Well-formed text is counted in place; a copy is made only when it needs repair.
  if (isValidUtf8(text)) {
    forEachGrapheme(text, [&](std::size_t, std::size_t) { return ++n, true; });
  } else {
    const std::string valid = repairUtf8(text);
    forEachGrapheme(valid, [&](std::size_t, std::size_t) { return ++n, true; });
  }
  return n;
}

void forEachCharacter(std::string_view text, const std::function<bool(std::size_t begin, std::size_t end)>& visit) {
  forEachGrapheme(text, visit);
}

std::string lowercased(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps "I" to "i" whatever the system language is. Full mapping can change the
  // length, as U+0130 becomes "i" and a combining dot.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it is not deleted here.
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalizer unavailable");
  // ASCII text is always in NFC, and most texts here (ids, times) are ASCII.
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(text);
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The validity test is needed because u already holds U+FFFD for ill-formed parts and could pass
  // as normalized while the original bytes are still broken.
  if (isValidUtf8(text) && normalizer->isNormalized(u, status) && U_SUCCESS(status)) return std::string(text);
  // A failure status left by the check would make normalize do nothing. Composition turns "e" plus
  // U+0301, three bytes, into the two bytes of U+00E9.
  status = U_ZERO_ERROR;
  const icu::UnicodeString normal = normalizer->normalize(u, status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalization failed");
  std::string out;
  normal.toUTF8String(out);
  return out;
}

}  // namespace plimo
