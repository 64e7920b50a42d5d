#include "PlimoMac/Sidebar/ChatListRules.h"

#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoStore/Keychain.h"
#include "PlimoTransport/Async.h"

#include <algorithm>

namespace plimo::chatlist {

namespace {

constexpr std::string_view kPeer = "peer:";
constexpr std::string_view kGroup = "group:";
constexpr std::string_view kChannel = "channel:";

std::optional<std::string> after(const ThreadID& thread, std::string_view prefix) {
  const std::string& raw = thread.rawValue();
  if (!raw.starts_with(prefix)) return std::nullopt;
  return raw.substr(prefix.size());
}

std::optional<std::string> iconFor(MessageKind kind) {
  switch (kind) {
    case MessageKind::voice: return "mic";
    case MessageKind::image: return "photo";
    case MessageKind::file: return "doc";
    case MessageKind::videoCircle: return "video.circle";
    case MessageKind::audioTrack: return "music.note";
    case MessageKind::playlistCard: return "music.note.list";
    default: return std::nullopt;
  }
}

std::string firstWord(const std::string& name) { return name.substr(0, name.find(' ')); }

}  // namespace

std::optional<std::string> groupID(const ThreadID& thread) { return after(thread, kGroup); }

std::optional<std::string> peerID(const ThreadID& thread) {
  const auto id = after(thread, kPeer);
  return id ? std::optional(lowercased(*id)) : std::nullopt;
}

bool isRequest(const AppState& state, const ChatThread& thread) {
  const auto peer = peerID(thread.id);
  if (!peer) return false;
  return std::any_of(state.requests().begin(), state.requests().end(),
                     [&](const RosterEntryDTO& entry) { return lowercased(entry.peer_user_id) == *peer; });
}

std::vector<ChatThread> listedThreads(const AppState& state) {
  std::vector<ChatThread> listed;
  for (const ChatThread& thread : state.threadRows())
    if (!isRequest(state, thread)) listed.push_back(thread);
  const auto& channels = state.channelThreads();
  if (channels.empty()) return listed;
  listed.insert(listed.end(), channels.begin(), channels.end());
  std::stable_sort(listed.begin(), listed.end(), [](const ChatThread& a, const ChatThread& b) {
    return a.lastActivity.timeIntervalSinceReferenceDate() > b.lastActivity.timeIntervalSinceReferenceDate();
  });
  return listed;
}

RowPreview rowPreview(const AppState& state, const ChatThread& thread) {
  const auto& messages = state.messages(thread.id);
  if (messages.empty()) return RowPreview{.text = thread.lastMessagePreview.value_or("")};
  const ChatMessage& last = messages.back();
  RowPreview preview;
  preview.icon = iconFor(last.kind);
  preview.text = AppState::preview(last);
  const bool timed = last.kind == MessageKind::voice || last.kind == MessageKind::videoCircle;
  if (timed && last.media && last.media->durationMs && *last.media->durationMs > 0)
    preview.text += " · " + Format::duration(*last.media->durationMs).toStdString();
  if (thread.kind == ThreadKind::group) {
    if (last.isMine)
      preview.author = "Вы";
    else if (const auto name = state.displayName(last.senderID))
      preview.author = firstWord(*name);
  }
  if (last.isMine) preview.tick = last.state;
  return preview;
}

bool isVerified(const AppState& state, const ChatThread& thread) {
  if (thread.kind == ThreadKind::channel) {
    const std::string id = lowercased(after(thread.id, kChannel).value_or(""));
    if (const auto details = state.channelDetails().find(id); details != state.channelDetails().end())
      return details->second.is_verified.value_or(false);
    if (const auto info = state.channelInfo().find(id); info != state.channelInfo().end())
      return info->second.is_verified.value_or(false);
    return false;
  }
  return state.verified().count(lowercased(thread.id.rawValue())) != 0;
}

std::optional<bool> storyRing(const AppState& state, const ChatThread& thread) {
  const auto peer = peerID(thread.id);
  if (!peer) return std::nullopt;
  const auto items = state.storyItems().find(*peer);
  if (items == state.storyItems().end() || items->second.empty()) return std::nullopt;
  return std::any_of(items->second.begin(), items->second.end(), [](const StoryItem& item) { return !item.viewed; });
}

bool hasAnyStories(const AppState& state) {
  return std::any_of(state.storyItems().begin(), state.storyItems().end(),
                     [](const auto& entry) { return !entry.second.empty(); });
}

ChatFolder::ChatKind folderKind(const AppState& state, const ChatThread& thread) {
  if (thread.kind == ThreadKind::notes || thread.id.isNotes()) return ChatFolder::ChatKind::notes;
  if (thread.kind == ThreadKind::group) return ChatFolder::ChatKind::group;
  if (thread.kind == ThreadKind::channel) return ChatFolder::ChatKind::channel;
  const auto peer = peerID(thread.id);
  if (!state.rosterLoaded() || !peer) return ChatFolder::ChatKind::contact;
  return state.contactIDs().count(*peer) ? ChatFolder::ChatKind::contact : ChatFolder::ChatKind::nonContact;
}

std::optional<ChatFolder> selectedFolder(const AppState& state) {
  const auto& selected = state.selectedFolderID();
  if (!selected) return std::nullopt;
  for (const ChatFolder& folder : state.folders())
    if (folder.id == *selected) return folder;
  return std::nullopt;
}

bool folderTakes(const AppState& state, const ChatFolder& folder, const ChatThread& thread) {
  return folder.matches(thread.id.rawValue(), folderKind(state, thread), thread.isMuted, thread.unreadCount);
}

std::vector<ChatThread> threadsInSelectedFolder(const AppState& state, const std::vector<ChatThread>& threads) {
  const auto folder = selectedFolder(state);
  if (!folder) return threads;
  std::vector<ChatThread> pinned;
  for (const std::string& id : folder->pinned) {
    const auto found = std::find_if(threads.begin(), threads.end(),
                                    [&](const ChatThread& thread) { return thread.id.rawValue() == id; });
    const bool already = std::any_of(pinned.begin(), pinned.end(),
                                     [&](const ChatThread& thread) { return thread.id.rawValue() == id; });
    if (found != threads.end() && !already && folderTakes(state, *folder, *found)) pinned.push_back(*found);
  }
  std::vector<ChatThread> result = pinned;
  for (const ChatThread& thread : threads) {
    const bool isPinned = std::any_of(pinned.begin(), pinned.end(),
                                      [&](const ChatThread& p) { return p.id == thread.id; });
    if (!isPinned && folderTakes(state, *folder, thread)) result.push_back(thread);
  }
  return result;
}

std::int64_t folderUnread(const AppState& state, const ChatFolder* folder) {
  std::int64_t count = 0;
  for (const ChatThread& thread : listedThreads(state)) {
    if (thread.unreadCount < 1 || thread.isMuted) continue;
    if (folder && !folder->matches(thread.id.rawValue(), folderKind(state, thread), false, thread.unreadCount))
      continue;
    ++count;
  }
  return count;
}

void saveFolders(AppState& state, std::vector<ChatFolder> folders) {
  const Clock& clock = state.environment().clock ? *state.environment().clock : Clock::system();
  const std::int64_t updatedAt = clock.wallNow().toMSecsSinceEpoch();
  Json list = Json::array();
  for (const ChatFolder& folder : folders) list.push_back(folder.json());
  Json record = Json::object();
  record["updatedAt"] = updatedAt;
  record["folders"] = std::move(list);
  state.setFoldersUpdatedAt(updatedAt);
  if (UserDefaults* defaults = state.environment().defaults)
    defaults->setString(QString::fromUtf8(kFoldersKey), QString::fromStdString(json::dump(record)));
  const auto& selected = state.selectedFolderID();
  const bool selectionGone =
      selected && std::none_of(folders.begin(), folders.end(), [&](const ChatFolder& f) { return f.id == *selected; });
  state.setFolders(std::move(folders));
  if (selectionGone) state.setSelectedFolderID(std::nullopt);
  // The push reports its own failure; the caller never waits for it.
  spawn(&state, [&state](CancelToken) -> QCoro::Task<> { co_await state.syncFolders(); });
}

void toggleChat(AppState& state, const ChatThread& thread, const std::string& folderID) {
  std::vector<ChatFolder> folders = state.folders();
  const auto folder = std::find_if(folders.begin(), folders.end(), [&](const ChatFolder& f) { return f.id == folderID; });
  if (folder == folders.end()) return;
  const std::string& id = thread.id.rawValue();
  const auto kind = folderKind(state, thread);
  *folder = folder->matches(id, kind, thread.isMuted, thread.unreadCount)
                ? folder->without(id, kind, thread.isMuted, thread.unreadCount)
                : folder->with(id);
  saveFolders(state, std::move(folders));
}

void togglePinInSelectedFolder(AppState& state, const ChatThread& thread) {
  const auto& selected = state.selectedFolderID();
  if (!selected) return;
  std::vector<ChatFolder> folders = state.folders();
  const auto folder = std::find_if(folders.begin(), folders.end(), [&](const ChatFolder& f) { return f.id == *selected; });
  if (folder == folders.end()) return;
  *folder = folder->togglingPin(thread.id.rawValue());
  saveFolders(state, std::move(folders));
}

bool foldersSynced(const AppState& state) {
  return state.environment().secrets.getData(Keychain::Account::sealedPrefsKey).has_value();
}

}  // namespace plimo::chatlist
