// The chat list's membership: which chats it lists (the chats with the
// channels, less the contact requests), the ids of a chat's peer or group,
// opening a contact's chat, dropping a chat, and the last-message line of a
// row.

#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoTransport/Async.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <algorithm>
#include <set>

namespace plimo {

// ---- identifiers ---------------------------------------------------------------------------

std::optional<std::string> chatIDs::peerID(const std::optional<ChatThread>& thread) {
  if (!thread || !thread->id.rawValue().starts_with(ThreadID::kPeerPrefix)) return std::nullopt;
  return lowercased(thread->id.rawValue().substr(ThreadID::kPeerPrefix.size()));
}

std::optional<std::string> chatIDs::groupID(const std::optional<ChatThread>& thread) {
  if (!thread || !thread->id.rawValue().starts_with(ThreadID::kGroupPrefix)) return std::nullopt;
  return thread->id.rawValue().substr(ThreadID::kGroupPrefix.size());
}

// ---- the chat list ------------------------------------------------------------------------

std::vector<const ChatThread*> ChatListState::listedThreadRows() const {
  std::vector<const ChatThread*> listed;
  const std::vector<ChatThread>& channelThreads = app_.channels()->channelThreads();
  listed.reserve(threads_->rows().size() + channelThreads.size());
  // Each chat once: the views key their rows by the chat's id. A channel is
  // listed by the channels slice's row alone; a chat row under a channel's
  // id (the merge makes one for any message it is handed, and a store may
  // keep one) is no chat to show.
  std::set<ThreadID> seen;
  for (const ChatThread& row : threads_->rows())
    if (!ChannelsState::channelOf(row.id) && !app_.directory()->isRequest(row) && seen.insert(row.id).second)
      listed.push_back(&row);
  if (channelThreads.empty()) return listed;
  for (const ChatThread& channel : channelThreads)
    if (seen.insert(channel.id).second) listed.push_back(&channel);
  std::stable_sort(listed.begin(), listed.end(),
                   [](const ChatThread* a, const ChatThread* b) { return a->lastActivity > b->lastActivity; });
  return listed;
}

std::vector<ChatThread> ChatListState::listedThreads() const {
  std::vector<ChatThread> listed;
  for (const ChatThread* row : listedThreadRows()) listed.push_back(*row);
  return listed;
}

void ChatListState::openChat(const RosterEntryDTO& entry) {
  const ThreadID thread("peer:" + lowercased(entry.peer_user_id));
  ChatThread row;
  row.id = thread;
  row.kind = ThreadKind::peer;
  row.title = entry.display_name.value_or("Контакт");
  row.avatarHash = entry.avatar_hash;
  listIfMissing(std::move(row));
  showChat(thread);
}

void ChatListState::dropThread(ThreadID thread) {
  bool removed = false;
  while (const auto row = threads_->indexOf(thread)) {
    threads_->remove(*row);
    removed = true;
  }
  if (removed) emit threadsChanged();
  app_.withStore([thread](LocalStore& store) { store.deleteThread(thread); });
  app_.messageState()->forgetNewest(thread);
  if (app_.navigation()->selectedThreadID() == thread) app_.navigation()->setSelectedThreadID(std::nullopt);
}

void ChatListState::dropThreadOnceAgreed(ThreadID thread, std::function<QCoro::Task<>(APIClient&)> call,
                                         std::string failureTitle, std::function<void()> undo) {
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) {
    dropThread(thread);
    return;
  }

  // The chat leaves the screen at once, but its history is deleted only once
  // the server has agreed: a refusal brings it back whole, in its place.
  std::optional<std::pair<std::size_t, ChatThread>> hidden;
  if (const auto row = threads_->indexOf(thread)) {
    hidden.emplace(*row, threads_->at(*row));
    threads_->remove(*row);
    emit threadsChanged();
  }
  if (app_.navigation()->selectedThreadID() == thread) app_.navigation()->setSelectedThreadID(std::nullopt);

  spawn(this, [this, api, thread, hidden, call = std::move(call), failureTitle = std::move(failureTitle),
               undo = std::move(undo)](CancelToken) -> QCoro::Task<> {
    QPointer<ChatListState> self(this);
    std::optional<std::string> failure;
    try {
      co_await call(*api);
    } catch (const std::exception& error) {
      failure = texts::describe(error);
    }
    // A later sign-out or account switch has made this answer moot.
    if (!self || app_.api() != api) co_return;
    if (!failure) {
      dropThread(thread);
      co_return;
    }
    undo();
    if (hidden && !threads_->indexOf(thread)) {
      threads_->insert(std::min(hidden->first, threads_->rows().size()), hidden->second);
      emit threadsChanged();
    }
    app_.navigation()->showToast(Toast{.title = failureTitle, .subtitle = failure, .problem = true});
  });
}

// ---- the last-message line of a chat row ---------------------------------------------------

namespace {

std::optional<std::string> iconFor(MessageKind kind) {
  switch (kind) {
    case MessageKind::voice: return "mic";
    case MessageKind::image: return "photo";
    case MessageKind::file: return "doc";
    case MessageKind::videoCircle: return "video.circle";
    case MessageKind::audioTrack: return "music.note";
    case MessageKind::playlistCard: return "music.note.list";
    case MessageKind::text:
    case MessageKind::system: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> firstWord(const std::string& name) {
  std::size_t start = 0;
  while (start < name.size()) {
    const std::size_t end = name.find(' ', start);
    const std::string piece = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) return piece;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

RowPreview ChatListState::rowPreview(const ChatThread& thread) const {
  const ChatMessage* newest = app_.messageState()->lastMessage(thread.id);
  // A preview stored by an older version may be any length.
  if (!newest) return RowPreview{.text = shown::text(thread.lastMessagePreview.value_or(""), shown::kPreview).text};
  const ChatMessage& last = *newest;
  RowPreview row{.icon = iconFor(last.kind), .text = texts::preview(last)};
  const bool timed = last.kind == MessageKind::voice || last.kind == MessageKind::videoCircle;
  if (timed && last.media && last.media->durationMs && *last.media->durationMs > 0)
    row.text += " · " + Format::duration(*last.media->durationMs).toStdString();
  if (thread.kind == ThreadKind::group) {
    if (last.isMine) row.author = "Вы";
    else if (const auto name = app_.names()->displayName(last.senderID)) row.author = firstWord(shown::name(*name));
  }
  if (last.isMine) row.tick = last.state;
  return row;
}

}  // namespace plimo
