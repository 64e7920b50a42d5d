/*
 * Runs ICU regular expressions over UTF-8 text. The constructor compiles the pattern; each
 * matching call then opens the text, builds a matcher of its own and copies what it finds into
 * RegexMatch values that outlive both. ICU reports failures through a status code, which is turned
 * into a RegexError before a result is returned.
 */
#include "PlimoModels/Regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace plimo {

RegexError::RegexError(Kind kind, std::string detail) : kind_(kind) {
  message_ = (kind == Kind::badPattern ? "regular expression does not compile: " : "regular expression failed: ") +
             std::move(detail);
}

// Copies each group's text, so a match stays valid after the subject is gone. The spans must lie
// within the subject and include group 0, because groupCount subtracts one.
RegexMatch::RegexMatch(std::string_view subject, std::vector<std::optional<Span>> spans) : spans_(std::move(spans)) {
  texts_.reserve(spans_.size());
  for (const auto& s : spans_) {
    if (s) {
      texts_.emplace_back(std::string(subject.substr(s->begin, s->end - s->begin)));
    } else {
      texts_.emplace_back(std::nullopt);
    }
  }
}

std::optional<std::string> RegexMatch::group(std::size_t group) const {
  return group < texts_.size() ? texts_[group] : std::nullopt;
}

Regex::Regex(std::string_view pattern) {
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  pattern_.reset(icu::RegexPattern::compile(source, 0, parseError, status));
  if (U_FAILURE(status) || !pattern_) {
    pattern_.reset();
    throw RegexError(RegexError::Kind::badPattern, std::string(pattern) + " (" + u_errorName(status) + ")");
  }
}

// Defaulted here because deleting the pattern needs its complete type, which the header only
// declares. A moved-from Regex holds no pattern and may only be destroyed or assigned to.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {

void check(UErrorCode status) {
  if (U_FAILURE(status)) throw RegexError(RegexError::Kind::matchFailed, u_errorName(status));
}

// Runs `use` with a matcher over the UTF-8 text. Over a UTF-8 UText the
// matcher reports native indices, which are byte offsets into the text;
// ill-formed bytes read as U+FFFD.
template <class Use>
auto withMatcher(const icu::RegexPattern& pattern, std::string_view text, Use use) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  check(status);
  // Declared before the matcher so that it is destroyed after it, also when a later step throws:
  // the matcher reads through the UText.
  struct Closer {
    UText* ut;
    ~Closer() { utext_close(ut); }
  } closer{ut};
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
  check(status);
  matcher->reset(ut);
  return use(*matcher);
}

RegexMatch currentMatch(icu::RegexMatcher& m, std::string_view text) {
  std::vector<std::optional<RegexMatch::Span>> spans;
  const int32_t groups = m.groupCount();
  spans.reserve(static_cast<std::size_t>(groups) + 1);
  // ICU's groupCount leaves out group 0, hence the inclusive bound.
  for (int32_t g = 0; g <= groups; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    const int64_t begin = m.start64(g, status);
    const int64_t end = m.end64(g, status);
    check(status);
    // ICU gives -1 as the start of a group that took no part in the match.
    if (begin < 0) {
      spans.emplace_back(std::nullopt);
    } else {
      spans.emplace_back(RegexMatch::Span{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
    }
  }
  return RegexMatch(text, std::move(spans));
}

}  // namespace

bool Regex::matchesWhole(std::string_view text) const {
  return withMatcher(*pattern_, text, [](icu::RegexMatcher& m) {
    UErrorCode status = U_ZERO_ERROR;
    const bool whole = m.matches(status);
    check(status);
    return whole;
  });
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
  return withMatcher(*pattern_, text, [&](icu::RegexMatcher& m) -> std::optional<RegexMatch> {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m.find(0, status);
    check(status);
    if (!found) return std::nullopt;
    return currentMatch(m, text);
  });
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
  return withMatcher(*pattern_, text, [&](icu::RegexMatcher& m) {
    std::vector<RegexMatch> out;
    // One status serves the whole loop. A failing find returns false just like running out of
    // matches, so only the check afterwards tells the two apart.
    UErrorCode status = U_ZERO_ERROR;
    while (m.find(status)) out.push_back(currentMatch(m, text));
    check(status);
    return out;
  });
}

}  // namespace plimo
