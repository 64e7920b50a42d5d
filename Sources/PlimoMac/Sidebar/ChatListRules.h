#pragma once

// What the sidebar and the folder tabs ask of the folders beyond the
// application state's own operations: the selected folder itself, and
// whether a folder takes a chat. The chat list, the row values and the
// folder edits are the state's (AppState).

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/ChatFolder.h"
#include "PlimoModels/ChatModels.h"

#include <optional>

namespace plimo::chatlist {

// The selected folder, when one is selected and exists.
std::optional<ChatFolder> selectedFolder(const AppState& state);
// Whether the folder's rules take the chat, with the kind the state gives it.
bool folderTakes(const AppState& state, const ChatFolder& folder, const ChatThread& thread);

}  // namespace plimo::chatlist
