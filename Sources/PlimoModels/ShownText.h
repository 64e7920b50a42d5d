#pragma once

// How text that other people wrote is drawn: message texts, previews and the
// names of people, chats and files. One set of rules for every view, so that
// no view can be made to lie or to stall by what a peer sends:
//
// - Direction: explicit directional formatting characters (the embeddings,
//   overrides and isolates U+202A..U+202E, U+2066..U+2069) are dropped from
//   texts, so "invoice<RLO>gpj.exe" cannot be drawn as "invoiceexe.jpg".
//   Names lose the directional marks (U+200E, U+200F, U+061C) as well: a
//   name has no use for them, and with them a file name could still swap
//   the order of its parts. Where a name or a text that holds right-to-left
//   writing is set into a sentence of ours, it goes between FSI and PDI, so
//   it cannot reorder what surrounds it.
// - Stacking: each character (extended grapheme cluster) keeps at most
//   kMarksPerCharacter nonspacing or enclosing marks and kCodePointsPerCharacter
//   code points in all. Real writing needs a few marks per letter; thousands
//   stacked on one letter draw far outside its line. Custom pack emoji (a base,
//   32 tag characters and a terminator) stay whole.
// - Length: what is drawn at once has a bound in characters, UTF-16 units
//   and lines; a longer text is cut at a character boundary (at a space or
//   line break near the end where there is one) and marked with "…".
//
// The work done is bounded by what is drawn: a text is read only as far as
// its shown part reaches.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::shown {

inline constexpr std::size_t kMarksPerCharacter = 8;
inline constexpr std::size_t kCodePointsPerCharacter = 40;

// The most of a text drawn at once.
struct Bound {
  std::size_t characters = 0;
  std::size_t utf16Units = 0;
  std::size_t lines = 0;
};

// A message text in a bubble before it is opened in full. Every ordinary
// message shows whole; only a text whose bubble would stall the window as it
// first comes into view is folded. Laying a bubble out and drawing its first
// frame stayed near 20 to 50 ms up to 5,000 characters of prose and first
// passed 100 ms between 6,000 and 8,000; short lines passed it at about 700
// lines (bench_long_text with the fold lifted, software drawing on a shared
// 8-core machine), and both grow with the text from there. The UTF-16 bound
// keeps texts of many code units per character (stacked marks, tagged
// emoji) to the same cost.
inline constexpr Bound kBubble{6000, 24000, 700};
// One piece of a text opened in full (each piece is laid out on its own).
inline constexpr Bound kPiece{1000, 4000, 40};
// A one-line preview (the chat list, notifications, quotes).
inline constexpr Bound kPreview{200, 800, 200};
// The names of people, chats and files.
inline constexpr std::size_t kNameCharacters = 512;

struct Cut {
  std::string text;
  bool cut = false;  // the text went on past what is shown
};

// A message text as drawn: directional formatting dropped, marks capped, at
// most `bound`; a cut text ends in "…".
Cut text(std::string_view text, Bound bound);

// A name (of a person, a chat or a file) as drawn: every directional control
// dropped, marks capped, at most kNameCharacters characters on one line
// (line breaks become spaces).
std::string name(std::string_view name);

// `text` between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, for
// setting a name or text into a sentence, when it holds a right-to-left
// letter or an Arabic digit; a text without any cannot reorder what is
// around it and stays as it is (some desktops draw the isolates as boxes).
// `text` must hold no isolates of its own (the two functions above drop
// them).
std::string isolated(std::string_view text);

// The whole of a text as drawn, in pieces each within `bound`, so a view can
// lay out only the pieces in sight, one under the other. A piece ends at a
// line break in its second half where there is one (the break itself is the
// boundary and is left out), else after a space in its last fifth.
std::vector<std::string> pieces(std::string_view text, Bound bound);

// True for the directional formatting characters dropped from texts.
bool isDirectionalFormatting(char32_t c);
// True for every directional control dropped from names (marks included).
bool isDirectionalControl(char32_t c);

}  // namespace plimo::shown
