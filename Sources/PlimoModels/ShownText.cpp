#include "PlimoModels/ShownText.h"

#include "PlimoModels/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace plimo::shown {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

enum class Kind { text, name };

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0; }

// One character of the source as it is drawn.
struct Character {
  std::string text;  // empty when nothing of it is drawn
  std::size_t units = 0;
  bool lineBreak = false;
  bool space = false;  // a place where a cut reads well
};

Character clean(std::string_view source, Kind kind) {
  Character out;
  const auto* s = reinterpret_cast<const uint8_t*>(source.data());
  const auto length = static_cast<int32_t>(source.size());
  std::size_t kept = 0;
  std::size_t marks = 0;
  bool first = true;
  for (int32_t i = 0; i < length && kept < kCodePointsPerCharacter;) {
    UChar32 read;
    U8_NEXT_OR_FFFD(s, i, length, read);
    const auto c = static_cast<char32_t>(read);
    if (first) {
      out.lineBreak = isLineBreak(c);
      out.space = out.lineBreak || isInTrimSet(c, TrimSet::whitespaces);
      first = false;
    }
    if (kind == Kind::text ? isDirectionalFormatting(c) : isDirectionalControl(c)) continue;
    if (isMark(c) && marks++ >= kMarksPerCharacter) continue;
    appendCodePoint(out.text, c);
    out.units += c > 0xFFFF ? 2 : 1;
    ++kept;
  }
  if (kind == Kind::name && out.lineBreak && !out.text.empty()) {
    out.text = " ";
    out.units = 1;
    out.lineBreak = false;
  }
  return out;
}

// Reads the characters of `text` as drawn, in order, until `take` returns
// false. Characters with nothing left to draw are skipped.
template <class Take>
void read(std::string_view text, Kind kind, Take take) {
  const std::string repaired = isValidUtf8(text) ? std::string() : repairUtf8(text);
  const std::string_view valid = repaired.empty() ? text : std::string_view(repaired);
  forEachCharacter(valid, [&](std::size_t begin, std::size_t end) {
    Character c = clean(valid.substr(begin, end - begin), kind);
    return c.text.empty() || take(std::move(c));
  });
}

// Text gathered up to a bound, remembering the last good place to cut.
class Gathered {
 public:
  explicit Gathered(Bound bound) : bound_(bound) {}

  bool fits(const Character& c) const {
    return characters_ + 1 <= bound_.characters && units_ + c.units <= bound_.utf16Units &&
           lines_ + (c.lineBreak ? 1 : 0) < bound_.lines;
  }
  void add(const Character& c) {
    text_ += c.text;
    ++characters_;
    units_ += c.units;
    if (c.lineBreak) ++lines_;
    if (c.space) {
      breakBytes_ = text_.size();
      breakCharacters_ = characters_;
    }
  }
  bool empty() const { return characters_ == 0; }
  // Splits off what comes after the last good place to cut, when that place
  // is in the last fifth; otherwise nothing.
  std::string splitAtBreak() {
    if (breakCharacters_ == 0 || breakCharacters_ * 5 < characters_ * 4) return {};
    std::string rest = text_.substr(breakBytes_);
    text_.resize(breakBytes_);
    return rest;
  }
  std::string take() { return std::move(text_); }

 private:
  Bound bound_;
  std::string text_;
  std::size_t characters_ = 0;
  std::size_t units_ = 0;
  std::size_t lines_ = 0;
  std::size_t breakBytes_ = 0;
  std::size_t breakCharacters_ = 0;
};

}  // namespace

bool isDirectionalFormatting(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool isDirectionalControl(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_BIDI_CONTROL); }

Cut text(std::string_view text, Bound bound) {
  Gathered gathered(bound);
  bool cut = false;
  bool atBreak = false;
  read(text, Kind::text, [&](Character c) {
    if (!gathered.fits(c)) {
      atBreak = c.space;
      return !(cut = true);
    }
    gathered.add(c);
    return true;
  });
  if (!cut) return {gathered.take(), false};
  // A cut just before a space or line break reads well as it is.
  if (!atBreak) gathered.splitAtBreak();
  return {trimmed(gathered.take(), TrimSet::whitespacesAndNewlines) + std::string(kEllipsis), true};
}

std::string name(std::string_view name) {
  Gathered gathered(Bound{kNameCharacters, kNameCharacters * 4, 1});
  bool cut = false;
  read(name, Kind::name, [&](Character c) {
    if (!gathered.fits(c)) return !(cut = true);
    gathered.add(c);
    return true;
  });
  return cut ? gathered.take() + std::string(kEllipsis) : gathered.take();
}

std::string isolated(std::string_view text) {
  bool rightToLeft = false;
  for (const char32_t c : codePoints(text)) {
    const UCharDirection direction = u_charDirection(static_cast<UChar32>(c));
    rightToLeft = rightToLeft || direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
                  direction == U_ARABIC_NUMBER;
  }
  return rightToLeft ? "\u2068" + std::string(text) + "\u2069" : std::string(text);
}

std::vector<std::string> pieces(std::string_view text, Bound bound) {
  std::vector<std::string> out;
  // The characters of the piece under way, so that what follows its last
  // good place to cut can open the next one.
  std::vector<Character> piece;
  Gathered counted(bound);
  const auto emit = [&](bool whole) {
    // Pieces are laid out one under the other, so an end at a line break is
    // invisible: one in the second half is taken before a space in the last
    // fifth.
    std::size_t lineAfter = 0;
    std::size_t spaceAfter = 0;
    for (std::size_t i = 0; i < piece.size() && !whole; ++i) {
      if (piece[i].lineBreak) lineAfter = i + 1;
      if (piece[i].space) spaceAfter = i + 1;
    }
    std::size_t end = piece.size();
    if (lineAfter > 0 && lineAfter * 2 >= piece.size()) end = lineAfter;
    else if (spaceAfter > 0 && spaceAfter * 5 >= piece.size() * 4) end = spaceAfter;
    // A line break that ends a piece is the boundary itself: the next piece
    // starts on a line of its own.
    const std::size_t drawn = end > 0 && piece[end - 1].lineBreak ? end - 1 : end;
    std::string joined;
    for (std::size_t i = 0; i < drawn; ++i) joined += piece[i].text;
    if (!joined.empty()) out.push_back(std::move(joined));
    piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(end));
    counted = Gathered(bound);
    for (const Character& c : piece) counted.add(c);
  };
  read(text, Kind::text, [&](Character c) {
    if (!piece.empty() && !counted.fits(c)) {
      if (c.lineBreak) {
        emit(true);
        return true;
      }
      emit(false);
      while (!piece.empty() && !counted.fits(c)) emit(true);
    }
    counted.add(c);
    piece.push_back(std::move(c));
    return true;
  });
  if (!piece.empty()) emit(true);
  return out;
}

}  // namespace plimo::shown
