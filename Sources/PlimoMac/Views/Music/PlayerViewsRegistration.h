#pragma once

namespace plimo {

// Registers the view logic of the player views and the music sheets with
// QML under `module`, with the sheet presenter as the singleton MusicSheets.
void registerPlayerViewTypes(const char* module);

}  // namespace plimo
