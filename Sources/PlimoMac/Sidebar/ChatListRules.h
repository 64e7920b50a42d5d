#pragma once

// What the sidebar, the folder tabs and the folder editor read and change of
// the application state's chat list and folders: the listed chats, the row
// preview of a chat, the kinds folders see, the folder filter, the unread
// counts and the folder edits that store and sync the folder list.
//
// Free functions over AppState, so the views call one place and tests reach
// the rules with a plain state.

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/ChatFolder.h"
#include "PlimoModels/ChatModels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo::chatlist {

// The last message of a chat as its row shows it.
struct RowPreview {
  std::optional<std::string> icon;  // a system symbol name
  std::optional<std::string> author;
  std::string text;
  std::optional<DeliveryState> tick;
  friend bool operator==(const RowPreview&, const RowPreview&) = default;
};

// "group:<id>" gives the id; anything else none.
std::optional<std::string> groupID(const ThreadID& thread);
// "peer:<id>" gives the id lower-cased; anything else none.
std::optional<std::string> peerID(const ThreadID& thread);

// A one-to-one chat whose peer has a pending incoming message request.
bool isRequest(const AppState& state, const ChatThread& thread);

// The chats of the chat list: the threads without pending requests, then the
// channels; with channels present the whole list is ordered by last activity,
// newest first (stable).
std::vector<ChatThread> listedThreads(const AppState& state);

RowPreview rowPreview(const AppState& state, const ChatThread& thread);

// A channel's verified flag from its details, else from the channel list;
// for any other chat whether its id (lower-cased) is in the verified set.
bool isVerified(const AppState& state, const ChatThread& thread);

// None unless a one-to-one chat's peer has stories; true while one is unseen.
std::optional<bool> storyRing(const AppState& state, const ChatThread& thread);
bool hasAnyStories(const AppState& state);

// ---- folders ----

ChatFolder::ChatKind folderKind(const AppState& state, const ChatThread& thread);
// The selected folder, when one is selected and exists.
std::optional<ChatFolder> selectedFolder(const AppState& state);
// The chats the selected folder takes, its own pinned chats first in its
// order; the list unchanged without a (known) selected folder.
std::vector<ChatThread> threadsInSelectedFolder(const AppState& state, const std::vector<ChatThread>& threads);
// Listed chats with unread messages that are not muted (and that the folder
// takes, when one is given).
std::int64_t folderUnread(const AppState& state, const ChatFolder* folder);
bool folderTakes(const AppState& state, const ChatFolder& folder, const ChatThread& thread);

// Replaces the folder list, stamps its change time, writes it to the user
// defaults, drops a selection whose folder is gone, and starts the push to
// the user's other devices without waiting for it.
void saveFolders(AppState& state, std::vector<ChatFolder> folders);
// Takes the chat out of the folder when the folder takes it, else puts it in.
void toggleChat(AppState& state, const ChatThread& thread, const std::string& folderID);
// Pins or unpins the chat inside the selected folder.
void togglePinInSelectedFolder(AppState& state, const ChatThread& thread);
// Whether folders reach the user's phone: the synced-preferences key exists.
bool foldersSynced(const AppState& state);

// The user-defaults key of the local folder record.
inline constexpr const char* kFoldersKey = "plimo.chatFolders.v1";

}  // namespace plimo::chatlist
