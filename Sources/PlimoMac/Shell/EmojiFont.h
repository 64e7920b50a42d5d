#pragma once

// The colour emoji font. Every text falls back to it for emoji (see
// ColourEmoji.h); it is named where emoji alone are laid out or drawn
// (reactions, emoji drawn large, the emoji runs of message text, emoji
// pictures), so that their size and line box are the emoji's own.

namespace plimo {

inline constexpr char kColorEmojiFamily[] = "Noto Color Emoji";

}  // namespace plimo
