// The user's directory: contacts, incoming and outgoing requests, blocks, the
// names and avatars learnt from the server's lists, and the verified marks of
// people and groups. Request and block changes show at once and reach the
// server in the background; the next refresh shows the server's view.
//
// User ids are compared lower-cased: every set here holds lower-cased ids and
// the operations take them already lower-cased.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"

#include <QCollator>
#include <QCoro/QCoroTask>

#include <algorithm>

namespace plimo {

namespace {

constexpr std::string_view kPeerPrefix = "peer:";
constexpr std::string_view kGroupPrefix = "group:";

bool hasPeer(const std::vector<RosterEntryDTO>& entries, const std::string& lowerID) {
  return std::any_of(entries.begin(), entries.end(),
                     [&lowerID](const RosterEntryDTO& e) { return lowercased(e.peer_user_id) == lowerID; });
}

}  // namespace

// ---- identifiers ---------------------------------------------------------------------------

std::optional<std::string> AppState::peerID(const std::optional<ChatThread>& thread) {
  if (!thread || !thread->id.rawValue().starts_with(kPeerPrefix)) return std::nullopt;
  return lowercased(thread->id.rawValue().substr(kPeerPrefix.size()));
}

std::optional<std::string> AppState::groupID(const std::optional<ChatThread>& thread) {
  if (!thread || !thread->id.rawValue().starts_with(kGroupPrefix)) return std::nullopt;
  return thread->id.rawValue().substr(kGroupPrefix.size());
}

// ---- refresh -------------------------------------------------------------------------------

QCoro::Task<> AppState::refreshDirectory() {
  const std::shared_ptr<APIClient> api = api_;
  if (!api) co_return;
  QPointer<AppState> self(this);

  // The five loads run side by side; nothing is applied before all are done.
  auto rosterLoad = orNone(api->roster());
  auto requestsLoad = orNone(api->contactRequests());
  auto outgoingLoad = orNone(api->outgoingRequests());
  auto blockedLoad = orNone(api->blockedUsers());
  auto groupsLoad = orNone(api->myGroups());
  const auto roster = co_await std::move(rosterLoad);
  const auto requests = co_await std::move(requestsLoad);
  const auto outgoing = co_await std::move(outgoingLoad);
  const auto blocked = co_await std::move(blockedLoad);
  const auto groups = co_await std::move(groupsLoad);
  if (!self) co_return;

  const auto lowerIDs = [](const std::vector<RosterEntryDTO>& entries) {
    std::set<std::string> ids;
    for (const RosterEntryDTO& e : entries) ids.insert(lowercased(e.peer_user_id));
    return ids;
  };
  if (roster) {
    setContactIDs(lowerIDs(*roster));
    std::vector<RosterEntryDTO> sorted = *roster;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(sorted.begin(), sorted.end(), [&collator](const RosterEntryDTO& a, const RosterEntryDTO& b) {
      return collator.compare(QString::fromStdString(a.display_name.value_or("")),
                              QString::fromStdString(b.display_name.value_or(""))) < 0;
    });
    setContacts(std::move(sorted));
  }
  if (requests) setRequests(*requests);
  if (outgoing) setOutgoingIDs(lowerIDs(*outgoing));
  if (blocked) setBlockedIDs(lowerIDs(*blocked));
  setRosterLoaded(roster.has_value());

  // Names, avatars and verified marks; a later list decides for a person.
  std::map<std::string, std::string> names = knownNames_;
  std::map<std::string, bool> flags;
  for (const auto* list : {&roster, &requests, &outgoing, &blocked}) {
    if (!*list) continue;
    for (const RosterEntryDTO& entry : **list) {
      const std::string id = lowercased(entry.peer_user_id);
      if (entry.display_name && !entry.display_name->empty()) names[id] = *entry.display_name;
      env_.avatars->registerHash("peer:" + id, entry.avatar_hash);
      if (entry.is_verified) flags["peer:" + id] = *entry.is_verified;
      else flags.erase("peer:" + id);
    }
  }
  if (groups) {
    for (const GroupSummaryDTO& group : *groups) {
      const std::string key = lowercased("group:" + group.group_id);
      env_.avatars->registerHash(key, group.avatar_hash);
      if (group.is_verified) flags["group:" + group.group_id] = *group.is_verified;
      else flags.erase("group:" + group.group_id);
    }
  }
  setKnownNames(std::move(names));
  noteVerified(flags);

  // Chats take the names now known for them.
  std::vector<ChatThread> changed;
  const std::size_t count = threads_->rows().size();
  for (std::size_t i = 0; i < count; ++i) {
    ChatThread row = threads_->at(i);
    const std::string& id = row.id.rawValue();
    std::optional<std::string> name;
    if (id.starts_with(kPeerPrefix)) {
      const std::string peer = lowercased(id.substr(kPeerPrefix.size()));
      if (const auto alias = contactAliases_.find(peer); alias != contactAliases_.end()) name = alias->second;
      else if (const auto known = knownNames_.find(peer); known != knownNames_.end()) name = known->second;
    } else if (id.starts_with(kGroupPrefix) && groups) {
      const std::string group = lowercased(id.substr(kGroupPrefix.size()));
      for (const GroupSummaryDTO& g : *groups) {
        if (lowercased(g.group_id) != group) continue;
        name = g.name;
        break;
      }
    }
    if (!name || *name == row.title) continue;
    row.title = *name;
    threads_->update(i, row);
    changed.push_back(row);
  }
  if (!changed.empty()) {
    emit threadsChanged();
    cacheThreads(changed);
  }
}

// ---- the chat list and its rows ------------------------------------------------------------

std::vector<const ChatThread*> AppState::listedThreadRows() const {
  std::vector<const ChatThread*> listed;
  const std::vector<ChatThread>& channelThreads = channels_->channelThreads();
  listed.reserve(threads_->rows().size() + channelThreads.size());
  for (const ChatThread& row : threads_->rows())
    if (!isRequest(row)) listed.push_back(&row);
  if (channelThreads.empty()) return listed;
  for (const ChatThread& channel : channelThreads) listed.push_back(&channel);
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
  listIfMissing(std::move(row));
  showChat(thread);
}

std::string AppState::contactName(const RosterEntryDTO& entry) const {
  if (const auto name = displayName(UserID(lowercased(entry.peer_user_id)))) return *name;
  if (entry.display_name) return *entry.display_name;
  if (entry.handle) return "@" + *entry.handle;
  return "Без имени";
}

std::optional<std::string> AppState::handle(const ChatThread& thread) const {
  if (thread.handle && !thread.handle->empty()) return thread.handle;
  const auto peer = peerID(thread);
  if (!peer) return std::nullopt;
  for (const auto* list : {&contacts_, &requests_})
    for (const RosterEntryDTO& entry : *list)
      if (lowercased(entry.peer_user_id) == *peer) return entry.handle;
  return std::nullopt;
}

void AppState::dropThread(const ThreadID& thread) {
  bool removed = false;
  while (const auto row = threads_->indexOf(thread)) {
    threads_->remove(*row);
    removed = true;
  }
  if (removed) emit threadsChanged();
  withStore([thread](LocalStore& store) { store.deleteThread(thread); });
  newestStored_.erase(thread);
  if (navigation_->selectedThreadID() == thread) navigation_->setSelectedThreadID(std::nullopt);
}

bool AppState::isRequest(const ChatThread& thread) const {
  const auto peer = peerID(thread);
  return peer && hasPeer(requests_, *peer);
}

bool AppState::isOutgoingRequest(const ChatThread& thread) const {
  const auto peer = peerID(thread);
  return peer && outgoingIDs_.count(*peer) != 0;
}

bool AppState::isBlocked(const ChatThread& thread) const {
  const auto peer = peerID(thread);
  return peer && blockedIDs_.count(*peer) != 0;
}

bool AppState::isVerified(const ChatThread& thread) const {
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
  return verified_.count(lowercased(thread.id.rawValue())) != 0;
}

// ---- verified marks ------------------------------------------------------------------------

void AppState::noteVerified(const std::map<std::string, bool>& flags) {
  std::set<std::string> updated = verified_;
  for (const auto& [key, isVerified] : flags) {
    if (isVerified) updated.insert(lowercased(key));
    else updated.erase(lowercased(key));
  }
  if (updated == verified_) return;
  Json stored = Json::array();
  for (const std::string& key : updated) stored.push_back(key);
  env_.defaults->setString(QStringLiteral("plimo.verified"), QString::fromStdString(json::dump(stored)));
  publish(verified_, std::move(updated), &AppState::verifiedChanged);
}

QCoro::Task<> AppState::refreshPeerVerified(ChatThread thread) {
  const auto peer = peerID(thread);
  const std::shared_ptr<APIClient> api = api_;
  if (!peer || !api) co_return;
  QPointer<AppState> self(this);
  try {
    const UserProfileDTO profile = co_await api->userProfile(*peer);
    if (self && profile.is_verified) noteVerified({{"peer:" + *peer, *profile.is_verified}});
  } catch (const std::exception&) {
  }
}

// ---- requests and blocks -------------------------------------------------------------------

namespace {

// Tells the server in the background; a failure is dropped, the next refresh
// shows the server's view.
void tellServer(AppState* state, const std::shared_ptr<APIClient>& api,
                std::function<QCoro::Task<>(APIClient&)> call) {
  spawn(state, [api, call = std::move(call)](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    try {
      co_await call(*api);
    } catch (const std::exception&) {
    }
  });
}

}  // namespace

void AppState::acceptRequest(const std::string& userID) {
  std::vector<RosterEntryDTO> remaining = requests_;
  std::erase_if(remaining, [&userID](const RosterEntryDTO& e) { return lowercased(e.peer_user_id) == userID; });
  setRequests(std::move(remaining));
  std::set<std::string> ids = contactIDs_;
  ids.insert(userID);
  setContactIDs(std::move(ids));
  tellServer(this, api_, [userID](APIClient& api) { return api.acceptRequest(userID); });
  // What the user read while it was a request may be seen now.
  const ThreadID thread("peer:" + userID);
  if (heldReadMarks_.erase(thread.rawValue()) != 0) sendReadMark(thread);
}

void AppState::declineRequest(const std::string& userID) {
  std::vector<RosterEntryDTO> remaining = requests_;
  std::vector<RosterEntryDTO> declined;
  for (const RosterEntryDTO& e : requests_)
    if (lowercased(e.peer_user_id) == userID) declined.push_back(e);
  std::erase_if(remaining, [&userID](const RosterEntryDTO& e) { return lowercased(e.peer_user_id) == userID; });
  setRequests(std::move(remaining));
  heldReadMarks_.erase("peer:" + userID);
  dropThreadOnceAgreed(
      ThreadID("peer:" + userID), [userID](APIClient& api) { return api.declineRequest(userID); },
      "Не удалось удалить запрос", [this, userID, declined] {
        std::vector<RosterEntryDTO> back = requests_;
        for (const RosterEntryDTO& entry : declined)
          if (!hasPeer(back, userID)) back.push_back(entry);
        setRequests(std::move(back));
      });
}

void AppState::cancelOutgoingRequest(const std::string& userID) {
  std::set<std::string> ids = outgoingIDs_;
  const bool wasOutgoing = ids.erase(userID) != 0;
  setOutgoingIDs(std::move(ids));
  dropThreadOnceAgreed(
      ThreadID("peer:" + userID), [userID](APIClient& api) { return api.cancelOutgoingRequest(userID); },
      "Не удалось отменить запрос", [this, userID, wasOutgoing] {
        if (!wasOutgoing) return;
        std::set<std::string> back = outgoingIDs_;
        back.insert(userID);
        setOutgoingIDs(std::move(back));
      });
}

void AppState::dropThreadOnceAgreed(const ThreadID& thread, std::function<QCoro::Task<>(APIClient&)> call,
                                    std::string failureTitle, std::function<void()> undo) {
  const std::shared_ptr<APIClient> api = api_;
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
  if (navigation_->selectedThreadID() == thread) navigation_->setSelectedThreadID(std::nullopt);

  spawn(this, [this, api, thread, hidden, call = std::move(call), failureTitle = std::move(failureTitle),
               undo = std::move(undo)](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    std::optional<std::string> failure;
    try {
      co_await call(*api);
    } catch (const std::exception& error) {
      failure = describe(error);
    }
    // A later sign-out or account switch has made this answer moot.
    if (!self || api_ != api) co_return;
    if (!failure) {
      dropThread(thread);
      co_return;
    }
    undo();
    if (hidden && !threads_->indexOf(thread)) {
      threads_->insert(std::min(hidden->first, threads_->rows().size()), hidden->second);
      emit threadsChanged();
    }
    navigation_->showToast(Toast{.title = failureTitle, .subtitle = failure, .problem = true});
  });
}

void AppState::block(const std::string& userID) {
  std::set<std::string> ids = blockedIDs_;
  ids.insert(userID);
  setBlockedIDs(std::move(ids));
  std::vector<RosterEntryDTO> remaining = requests_;
  std::erase_if(remaining, [&userID](const RosterEntryDTO& e) { return lowercased(e.peer_user_id) == userID; });
  setRequests(std::move(remaining));
  tellServer(this, api_, [userID](APIClient& api) { return api.block(userID); });
}

void AppState::unblock(const std::string& userID) {
  std::set<std::string> ids = blockedIDs_;
  ids.erase(userID);
  setBlockedIDs(std::move(ids));
  tellServer(this, api_, [userID](APIClient& api) { return api.unblock(userID); });
}

}  // namespace plimo
