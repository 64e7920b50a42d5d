// The chat list's membership: which chats it lists (the chats with the
// channels, less the contact requests), the ids of a chat's peer or group,
// opening a contact's chat, dropping a chat, and the verified marks the rows
// of people and groups show.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoTransport/Async.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"

#include <QCoro/QCoroTask>

#include <algorithm>

namespace plimo {

// ---- identifiers ---------------------------------------------------------------------------

std::optional<std::string> AppState::peerID(const std::optional<ChatThread>& thread) {
  // An absent thread, or one whose id lacks the peer prefix, has no peer. The id comes back in
  // lower case, the form openChat builds its thread ids in.
  if (!thread || !thread->id.rawValue().starts_with(ThreadID::kPeerPrefix)) return std::nullopt;
  return lowercased(thread->id.rawValue().substr(ThreadID::kPeerPrefix.size()));
}

// Unlike a peer's id, a group's id keeps its letter case.
std::optional<std::string> AppState::groupID(const std::optional<ChatThread>& thread) {
  if (!thread || !thread->id.rawValue().starts_with(ThreadID::kGroupPrefix)) return std::nullopt;
  return thread->id.rawValue().substr(ThreadID::kGroupPrefix.size());
}

// ---- the chat list ------------------------------------------------------------------------

std::vector<const ChatThread*> AppState::listedThreadRows() const {
  // The result points into the chat model's rows and the channel list, so it must not be kept
  // across a change to either of them; listedThreads returns copies for that.
  std::vector<const ChatThread*> listed;
  const std::vector<ChatThread>& channelThreads = channels_->channelThreads();
  listed.reserve(chatList_->threadsModel()->rows().size() + channelThreads.size());
  for (const ChatThread& row : chatList_->threadsModel()->rows())
    if (!directory_->isRequest(row)) listed.push_back(&row);
  // With no channels the rows keep the model's own order and are not sorted here.
  if (channelThreads.empty()) return listed;
  for (const ChatThread& channel : channelThreads) listed.push_back(&channel);
  // Newest activity comes first. The sort is stable, so on equal times chats stay ahead of
  // channels and keep their order among themselves.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const ChatThread* a, const ChatThread* b) { return a->lastActivity > b->lastActivity; });
  return listed;
}

std::vector<ChatThread> AppState::listedThreads() const {
  std::vector<ChatThread> listed;
  for (const ChatThread* row : listedThreadRows()) listed.push_back(*row);
  return listed;
}

void AppState::openChat(const RosterEntryDTO& entry) {
  const ThreadID thread("peer:" + lowercased(entry.peer_user_id));
  ChatThread row;
  row.id = thread;
  row.kind = ThreadKind::peer;
  row.title = entry.display_name.value_or("Контакт");
  row.avatarHash = entry.avatar_hash;
  // The row holds just what the roster entry tells: id, kind, title and avatar. It is handed over
  // before the chat is shown, so that the selection has a row to refer to.
  chatList_->listIfMissing(std::move(row));
  chatList_->showChat(thread);
}

// The loop removes every row with this id, and the change is announced once at the end. The steps
// after it run even when no row was found: dropThreadOnceAgreed has already taken the row away by
// the time it calls this, and still relies on the stored history being deleted.
void AppState::dropThread(const ThreadID& thread) {
  bool removed = false;
  while (const auto row = chatList_->threadsModel()->indexOf(thread)) {
    chatList_->threadsModel()->remove(*row);
    removed = true;
  }
  if (removed) emit chatList_->threadsChanged();
  withStore([thread](LocalStore& store) { store.deleteThread(thread); });
  messageState_->forgetNewest(thread);
  if (navigation_->selectedThreadID() == thread) navigation_->setSelectedThreadID(std::nullopt);
}

void AppState::dropThreadOnceAgreed(const ThreadID& thread, std::function<QCoro::Task<>(APIClient&)> call,
                                    std::string failureTitle, std::function<void()> undo) {
  // This copy is held by the task as well: it keeps the client alive during the call and later
  // shows whether the session still uses the same one. Without a client there is nobody to ask, so
  // the chat is dropped at once and neither call nor undo runs.
  const std::shared_ptr<APIClient> api = api_;
  if (!api) {
    dropThread(thread);
    return;
  }

  // The chat leaves the screen at once, but its history is deleted only once
  // the server has agreed: a refusal brings it back whole, in its place.
  std::optional<std::pair<std::size_t, ChatThread>> hidden;
  // The index is saved with a copy of the row, so that a refusal can put it back where it stood.
  if (const auto row = chatList_->threadsModel()->indexOf(thread)) {
    hidden.emplace(*row, chatList_->threadsModel()->at(*row));
    chatList_->threadsModel()->remove(*row);
    emit chatList_->threadsChanged();
  }
  if (navigation_->selectedThreadID() == thread) navigation_->setSelectedThreadID(std::nullopt);

  spawn(this, [this, api, thread, hidden, call = std::move(call), failureTitle = std::move(failureTitle),
               undo = std::move(undo)](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    // An empty value means that the server agreed; otherwise it holds the text for the toast's
    // subtitle.
    std::optional<std::string> failure;
    try {
      co_await call(*api);
    } catch (const std::exception& error) {
      failure = texts::describe(error);
    }
    // A later sign-out or account switch has made this answer moot.
    if (!self || api_ != api) co_return;
    if (!failure) {
      dropThread(thread);
      co_return;
    }
    undo();
    // The chat may have come back by another way during the wait, and inserting it again would
    // list it twice. The list may also have shrunk: a row hidden at index 7 goes to the end, index
    // 5, if five rows are left.
    if (hidden && !chatList_->threadsModel()->indexOf(thread)) {
      chatList_->threadsModel()->insert(std::min(hidden->first, chatList_->threadsModel()->rows().size()), hidden->second);
      emit chatList_->threadsChanged();
    }
    navigation_->showToast(Toast{.title = failureTitle, .subtitle = failure, .problem = true});
  });
}

// ---- verified marks ------------------------------------------------------------------------

bool AppState::isVerified(const ChatThread& thread) const {
  // For a channel the loaded details decide first, then the shorter info. A record without the
  // flag is passed over rather than read as unverified, and a channel found in neither shows no
  // mark.
  if (const auto channel = ChannelsState::channelID(thread)) {
    const auto& channelDetails = channels_->channelDetails();
    if (const auto details = channelDetails.find(*channel);
        details != channelDetails.end() && details->second.is_verified)
      return *details->second.is_verified;
    const auto& channelInfo = channels_->channelInfo();
    if (const auto info = channelInfo.find(*channel); info != channelInfo.end() && info->second.is_verified)
      return *info->second.is_verified;
    return false;
  }
  // People and groups are looked up by the whole thread id, prefix included, in lower case as
  // noteVerified stores it.
  return verified_.count(lowercased(thread.id.rawValue())) != 0;
}

void AppState::noteVerified(const std::map<std::string, bool>& flags) {
  // The flags are merged into a copy: true adds a key, false removes it, and keys not mentioned
  // stay as they are.
  std::set<std::string> updated = verified_;
  for (const auto& [key, isVerified] : flags) {
    if (isVerified) updated.insert(lowercased(key));
    else updated.erase(lowercased(key));
  }
  // Flags that change nothing cause neither a write to the defaults nor a signal.
  if (updated == verified_) return;
  Json stored = Json::array();
  for (const std::string& key : updated) stored.push_back(key);
  env_.defaults->setString(QStringLiteral("plimo.verified"), QString::fromStdString(json::dump(stored)));
  publish(verified_, std::move(updated), &AppState::verifiedChanged);
}

// The thread is taken by value because the coroutine can outlive the caller's object while it
// waits for the profile.
QCoro::Task<> AppState::refreshPeerVerified(ChatThread thread) {
  const auto peer = peerID(thread);
  const std::shared_ptr<APIClient> api = api_;
  if (!peer || !api) co_return;
  QPointer<AppState> self(this);
  try {
    const UserProfileDTO profile = co_await api->userProfile(*peer);
    // A profile without the flag leaves the known mark alone, and so does a failed request.
    if (self && profile.is_verified) noteVerified({{"peer:" + *peer, *profile.is_verified}});
  } catch (const std::exception&) {
  }
}

}  // namespace plimo
