#pragma once

// Titles, artists and names in the music views come from other people (a
// shared playlist, a track card, a voice message's sender): they are drawn
// by the rules every name of the window follows (shown::name), so a track
// cannot pose as another by a directional override, nor draw accents
// stacked far over its line, in the player, the strip, the lists, the cards
// or the desktop's now-playing display.

#include <QString>

#include <string_view>

namespace plimo {

QString shownName(std::string_view name);

}  // namespace plimo
