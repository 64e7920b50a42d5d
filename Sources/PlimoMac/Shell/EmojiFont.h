#pragma once

// The colour emoji font, which every emoji the window shows is drawn in by
// name. Qt picks a character's font by glyph coverage alone, not by its
// emoji presentation: the text font (DejaVu Sans on most desktops) has plain
// outlines of many emoji (❤, 😂, 😀, ...) and would win, while the emoji it
// lacks (👍, 🔥) came out in colour.

namespace plimo {

inline constexpr char kColorEmojiFamily[] = "Noto Color Emoji";

}  // namespace plimo
