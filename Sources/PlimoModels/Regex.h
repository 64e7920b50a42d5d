#pragma once

// Regular expressions with ICU syntax over UTF-8 text. Classes such as [^\n]
// and quantifiers count code points, and \s is ICU's white space
// ([\t\n\f\r\p{Z}]). Matching is case-sensitive; positions are byte offsets
// into the UTF-8 subject.

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace plimo {

class RegexError : public std::exception {
 public:
  enum class Kind { badPattern, matchFailed };

  RegexError(Kind kind, std::string detail);
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Kind kind_;
  std::string message_;
};

// One match: group 0 is the whole match; a group that took no part in the
// match has no value.
class RegexMatch {
 public:
  struct Span {
    std::size_t begin;  // byte offsets into the subject
    std::size_t end;
  };

  RegexMatch(std::string_view subject, std::vector<std::optional<Span>> spans);

  std::size_t groupCount() const noexcept { return spans_.size() - 1; }
  bool matched(std::size_t group) const { return group < spans_.size() && spans_[group].has_value(); }
  std::optional<Span> span(std::size_t group) const { return group < spans_.size() ? spans_[group] : std::nullopt; }
  // The text of the group; nothing when the group took no part in the match.
  std::optional<std::string> group(std::size_t group) const;

 private:
  std::vector<std::optional<std::string>> texts_;
  std::vector<std::optional<Span>> spans_;
};

// A compiled pattern. Compiling is the costly part: build a pattern once and
// share it; matching is const and safe from any thread.
class Regex {
 public:
  // Throws RegexError(badPattern) when the pattern does not compile.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // True when the whole text matches.
  bool matchesWhole(std::string_view text) const;
  // The leftmost match anywhere in the text.
  std::optional<RegexMatch> firstMatch(std::string_view text) const;
  // Every non-overlapping match, left to right.
  std::vector<RegexMatch> allMatches(std::string_view text) const;

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace plimo
