/*
 * Answers folder questions from the application state passed in, keeping nothing between calls.
 */
#include "PlimoMac/Sidebar/ChatListRules.h"

namespace plimo::chatlist {

std::optional<ChatFolder> selectedFolder(const AppState& state) {
  const auto& selected = state.selectedFolderID();
  if (!selected) return std::nullopt;
  for (const ChatFolder& folder : state.folders())
    if (folder.id == *selected) return folder;
  // A selected ID that matches no folder gives the same empty result as no selection.
  return std::nullopt;
}

bool folderTakes(const AppState& state, const ChatFolder& folder, const ChatThread& thread) {
  return folder.matches(thread.id.rawValue(), state.folderKind(thread), thread.isMuted, thread.unreadCount);
}

}  // namespace plimo::chatlist
