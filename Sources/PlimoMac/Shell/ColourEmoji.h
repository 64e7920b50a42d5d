#pragma once

// Every emoji the window shows is drawn in colour, in any text, by the font
// configuration rather than by each view.
//
// Qt draws a character in the first font of a text that has a glyph for it,
// whatever its emoji presentation. The desktop's text font (DejaVu Sans on
// most Linux desktops) has plain outlines of many emoji (❤, ☹, ☺, ✌, ☀, 😂,
// 😀, ...), so those came out as black line drawings beside the colour ones
// it lacks (👍, 🔥). Qt reads which characters a font has from the font file
// itself, so no font configuration rule can take them away; a copy of each
// of its faces can. useColourEmoji() keeps copies of the text font's faces
// without the emoji in `folder` and has the font configuration use them in
// place of the originals, with the colour emoji font as the first fallback
// after the text font: emoji fall through to the colour font, everything
// else is drawn by the same glyphs, hinting and metrics as before. Digits,
// '#', '*', ©, ®, ™, arrows and the other symbols of running text that
// Unicode also lists as emoji stay with the text font; the pictographs (the
// default-emoji characters, and the emoji of the Miscellaneous Symbols and
// Dingbats blocks and of the supplementary planes) go to the colour font.
//
// An emoji sequence (🏳️‍🌈, ❤️‍🔥, 👨‍👩‍👧‍👦) is one picture of the colour font only
// when all its characters reach that font together. So the text font's
// copies also leave out the characters that exist only to build sequences
// (the emoji variation selector U+FE0F, the keycap, skin tones, tags), and
// the colour font is replaced by a copy that maps U+FE0F (drawn as nothing),
// which it leaves unmapped: otherwise the selector goes to whichever other
// font has it and cuts the sequence there. A keycap (1️⃣) and ©️ still start
// with a character of the text font and stay apart in plain text.
//
// Call it before the application object is made: Qt reads the font
// configuration once. When the colour emoji font is missing or a copy
// cannot be made, the configuration stays as it was. The copies are made
// once and kept while their original stays unchanged.

#include <QString>

namespace plimo {

void useColourEmoji(const QString& folder);

// The application's folder for the copies: AppFolders::appCaches()/fonts.
QString colourEmojiFolder();

}  // namespace plimo
