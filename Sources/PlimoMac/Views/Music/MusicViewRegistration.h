#pragma once

// The QML types of the music library views: covers, the library and
// playlist screens, track rows, the chat cards and the chat audio strip.

namespace plimo {

void registerMusicViewTypes(const char* module);

}  // namespace plimo
