#pragma once

// Unicode text helpers over ICU. Texts are UTF-8 in std::string throughout the
// project; a "character" is an extended grapheme cluster, a "code point" a
// Unicode scalar value.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

enum class TrimSet {
  whitespacesAndNewlines,  // general category Z, U+0009..U+000D and U+0085
  whitespaces,             // space separators (Zs) and tab
  spacesAndTabs,           // exactly U+0020 and U+0009
};

bool isInTrimSet(char32_t c, TrimSet set);

// Removes leading and trailing code points of the set; nothing inside.
std::string trimmed(std::string_view text, TrimSet set);

// True when every byte sequence is well-formed UTF-8 (no surrogates, no
// overlong forms).
bool isValidUtf8(std::string_view text);

// Decodes UTF-8 replacing each maximal ill-formed subsequence by U+FFFD.
std::string repairUtf8(std::string_view bytes);

// Code points of well-formed UTF-8 (ill-formed parts read as U+FFFD).
std::u32string codePoints(std::string_view text);
std::string fromCodePoints(std::u32string_view cps);
void appendCodePoint(std::string& out, char32_t c);

std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// Extended grapheme clusters.
std::vector<std::string> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);
// Visits the characters of well-formed UTF-8 text in order, as byte ranges,
// until `visit` returns false; the text is read only as far as the visits
// go, so a long text costs what its visited start costs.
void forEachCharacter(std::string_view text, const std::function<bool(std::size_t begin, std::size_t end)>& visit);

// Locale-independent full lower-casing (ICU root locale).
std::string lowercased(std::string_view text);

// Canonical composition (NFC). Two texts are canonically equivalent exactly
// when their NFC forms are equal, and the byte order of NFC texts is the order
// of their code points. Ill-formed parts read as U+FFFD.
std::string nfc(std::string_view text);

}  // namespace plimo
