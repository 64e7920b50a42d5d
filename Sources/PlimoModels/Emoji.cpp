/*
 * Answers emoji questions about one code point through ICU's binary properties.
 */
#include "PlimoModels/Emoji.h"

#include <unicode/uchar.h>

namespace plimo {

// Also true for the digits 0-9, which carry this property in Unicode.
bool hasEmojiProperty(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI); }

bool hasEmojiPresentationProperty(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

bool hasEmojiModifierProperty(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER);
}

}  // namespace plimo
