#pragma once

// Checks of texts clients send: base64 forms and free text limits.

#include <QRegularExpression>
#include <QString>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include <optional>
#include <string>

namespace testserver {

// Standard base64 with "=" padding and nothing else (no line breaks, no
// URL-safe letters); the empty text included.
inline bool isPaddedBase64(const std::string& text) {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"));
  return pattern.match(QString::fromStdString(text)).hasMatch();
}

// User-perceived characters (extended grapheme clusters). ICU's rules, as a
// real server would count them: Qt 6.4's boundary finder splits a flag that
// follows a joined emoji sequence.
inline qsizetype characterCount(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return -1;
  const icu::UnicodeString u(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
  it->setText(u);
  qsizetype count = 0;
  it->first();
  while (it->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

// A free text as a client must send it: trimmed of white space and line
// breaks, then cut to at most `limit` characters, and left out when empty. A
// cut may end in white space, so only a text shorter than the limit must end
// trimmed. The reason when the text breaks these rules.
inline std::optional<std::string> freeTextProblem(const std::string& utf8, qsizetype limit) {
  const QString text = QString::fromStdString(utf8);
  if (text.isEmpty()) return "empty text is left out, not sent";
  const qsizetype characters = characterCount(text);
  if (characters < 0 || characters > limit) return "text longer than " + std::to_string(limit) + " characters";
  if (text.front().isSpace()) return "text is sent trimmed";
  if (characters < limit && text.back().isSpace()) return "text is sent trimmed";
  return std::nullopt;
}

}  // namespace testserver
