#pragma once

// Emoji properties of single code points, from ICU's Unicode data.

namespace plimo {

bool hasEmojiProperty(char32_t c);              // Emoji
bool hasEmojiPresentationProperty(char32_t c);  // Emoji_Presentation
bool hasEmojiModifierProperty(char32_t c);      // Emoji_Modifier (the skin tones)

}  // namespace plimo
