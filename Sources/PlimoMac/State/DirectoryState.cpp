// The user's directory: contacts, incoming and outgoing requests and blocks,
// loaded from the server's lists together with the names, avatars and
// verified marks of the people and groups in them. Request and block changes
// show at once and reach the server in the background; the next refresh
// shows the server's view.
//
// User ids are compared lower-cased: every set here holds lower-cased ids and
// the operations take them already lower-cased.

#include "PlimoMac/State/DirectoryState.h"

#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"
#include "PlimoModels/UnicodeText.h"

#include <QCollator>
#include <QCoro/QCoroTask>

#include <algorithm>

namespace plimo {

namespace {

// Only the entry's id is lowercased here; a lowerID with capitals would match nothing.
bool hasPeer(const std::vector<RosterEntryDTO>& entries, const std::string& lowerID) {
  return std::any_of(entries.begin(), entries.end(),
                     [&lowerID](const RosterEntryDTO& e) { return lowercased(e.peer_user_id) == lowerID; });
}

}  // namespace

// The application state is the QObject parent and so deletes this slice.
DirectoryState::DirectoryState(AppState& app) : QObject(&app), app_(app) {}

// ---- published properties --------------------------------------------------------------------

void DirectoryState::setContactIDs(std::set<std::string> value) {
  // Each setter names the signal that belongs to its field. The refresh and the request operations
  // below hand in a whole new value instead of altering the field in place, so no change of theirs
  // goes by without passing here.
  publish(contactIDs_, std::move(value), &DirectoryState::contactIDsChanged);
}
void DirectoryState::setContacts(std::vector<RosterEntryDTO> value) {
  publish(contacts_, std::move(value), &DirectoryState::contactsChanged);
}
void DirectoryState::setRequests(std::vector<RosterEntryDTO> value) {
  publish(requests_, std::move(value), &DirectoryState::requestsChanged);
}
void DirectoryState::setOutgoingIDs(std::set<std::string> value) {
  publish(outgoingIDs_, std::move(value), &DirectoryState::outgoingIDsChanged);
}
void DirectoryState::setBlockedIDs(std::set<std::string> value) {
  publish(blockedIDs_, std::move(value), &DirectoryState::blockedIDsChanged);
}
void DirectoryState::setRosterLoaded(bool value) {
  publish(rosterLoaded_, value, &DirectoryState::rosterLoadedChanged);
}
void DirectoryState::setReportTarget(std::optional<ReportTarget> value) {
  publish(reportTarget_, std::move(value), &DirectoryState::reportTargetChanged);
}
void DirectoryState::setBlockConfirm(std::optional<ReportTarget> value) {
  publish(blockConfirm_, std::move(value), &DirectoryState::blockConfirmChanged);
}
void DirectoryState::setGroupMembers(std::map<std::string, std::vector<GroupMemberDTO>> value) {
  publish(groupMembers_, std::move(value), &DirectoryState::groupMembersChanged);
}
void DirectoryState::setGroupDetails(std::map<std::string, GroupDetailsDTO> value) {
  publish(groupDetails_, std::move(value), &DirectoryState::groupDetailsChanged);
}
void DirectoryState::setJoinRequests(std::map<std::string, std::vector<JoinRequestDTO>> value) {
  publish(joinRequests_, std::move(value), &DirectoryState::joinRequestsChanged);
}
void DirectoryState::setGroupReports(std::map<std::string, std::vector<GroupReportDTO>> value) {
  publish(groupReports_, std::move(value), &DirectoryState::groupReportsChanged);
}
void DirectoryState::setLeaveConfirm(std::optional<ChatThread> value) {
  publish(leaveConfirm_, std::move(value), &DirectoryState::leaveConfirmChanged);
}

// ---- refresh -------------------------------------------------------------------------------

QCoro::Task<> DirectoryState::refreshDirectory() {
  // The local pointer keeps the client alive while the loads are awaited, even if the application
  // state lets go of it meanwhile.
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return;
  // The slice may be destroyed during the awaits below; this is checked once after the last of
  // them, before any member is touched.
  QPointer<DirectoryState> self(this);

  // The five loads run side by side; nothing is applied before all are done.
  auto rosterLoad = orNone(api->roster());
  // QCoro tasks start running when they are called, so all five requests are under way before the
  // first co_await. The wait is that of the slowest load, not the sum of them.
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

  // The set folds ids that differ only in case into one: "AB1" and "ab1" both become "ab1".
  const auto lowerIDs = [](const std::vector<RosterEntryDTO>& entries) {
    std::set<std::string> ids;
    for (const RosterEntryDTO& e : entries) ids.insert(lowercased(e.peer_user_id));
    return ids;
  };
  // Each list is applied on its own: one that came back as none leaves its property as it was, and
  // the others still take effect.
  if (roster) {
    setContactIDs(lowerIDs(*roster));
    std::vector<RosterEntryDTO> sorted = *roster;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Contacts without a name compare as empty text and so come before the named ones. The stable
    // sort keeps the server's order among equal names, so they do not swap places between
    // refreshes.
    std::stable_sort(sorted.begin(), sorted.end(), [&collator](const RosterEntryDTO& a, const RosterEntryDTO& b) {
      return collator.compare(QString::fromStdString(a.display_name.value_or("")),
                              QString::fromStdString(b.display_name.value_or(""))) < 0;
    });
    setContacts(std::move(sorted));
  }
  if (requests) setRequests(*requests);
  if (outgoing) setOutgoingIDs(lowerIDs(*outgoing));
  if (blocked) setBlockedIDs(lowerIDs(*blocked));
  // This tells of the latest attempt: a failed roster load turns it false although the contacts of
  // an earlier load are still there.
  setRosterLoaded(roster.has_value());

  // Names, avatars and verified marks; a later list decides for a person.
  std::map<std::string, std::string> names = app_.names()->knownNames();
  std::map<std::string, bool> flags;
  // The order of the lists matters, as the same person may be in several. With "Ann" in the roster
  // and "Anna" among the blocked, "Anna" stays; an empty name never replaces an earlier one.
  for (const auto* list : {&roster, &requests, &outgoing, &blocked}) {
    if (!*list) continue;
    for (const RosterEntryDTO& entry : **list) {
      const std::string id = lowercased(entry.peer_user_id);
      if (entry.display_name && !entry.display_name->empty()) names[id] = *entry.display_name;
      app_.environment().avatars->registerHash("peer:" + id, entry.avatar_hash);
      // An entry without a mark takes back the one an earlier list gave: true in the roster and
      // none among the blocked leaves no flag for that person.
      if (entry.is_verified) flags["peer:" + id] = *entry.is_verified;
      else flags.erase("peer:" + id);
    }
  }
  if (groups) {
    for (const GroupSummaryDTO& group : *groups) {
      const std::string key = lowercased("group:" + group.group_id);
      app_.environment().avatars->registerHash(key, group.avatar_hash);
      if (group.is_verified) flags["group:" + group.group_id] = *group.is_verified;
      else flags.erase("group:" + group.group_id);
    }
  }
  app_.names()->setKnownNames(std::move(names));
  app_.names()->noteVerified(flags);

  // Chats take the names now known for them.
  std::vector<ChatThread> changed;
  // This part must follow setKnownNames, because the titles are looked up in the merged names and
  // not in the lists just loaded.
  ChatListModel& threads = *app_.chatList()->threadsModel();
  const auto& aliases = app_.names()->contactAliases();
  const auto& knownNames = app_.names()->knownNames();
  // Updates replace rows one for one, so the count taken here holds for the whole loop.
  const std::size_t count = threads.rows().size();
  for (std::size_t i = 0; i < count; ++i) {
    ChatThread row = threads.at(i);
    std::optional<std::string> name;
    if (const auto peer = chatIDs::peerID(row)) {
      // The user's own alias wins over the name the server gave: with alias "Mum" and known name
      // "Anna" the row is titled "Mum". With neither, the title stays.
      if (const auto alias = aliases.find(*peer); alias != aliases.end()) name = alias->second;
      else if (const auto known = knownNames.find(*peer); known != knownNames.end()) name = known->second;
    } else if (const auto groupID = chatIDs::groupID(row); groupID && groups) {
      // Group ids are compared without regard to case, and the first match decides. When the
      // groups did not load, this branch is skipped and group rows keep their titles.
      const std::string group = lowercased(*groupID);
      for (const GroupSummaryDTO& g : *groups) {
        if (lowercased(g.group_id) != group) continue;
        name = g.name;
        break;
      }
    }
    // Rows that already carry the right title are left alone, so a refresh with no new names
    // causes no row changes and no cache writes.
    if (!name || *name == row.title) continue;
    row.title = *name;
    threads.update(i, row);
    changed.push_back(row);
  }
  // The model reports each row as it is updated; whoever changes its rows also owes the list one
  // threadsChanged, sent here once for all of them. Only the renamed rows go to the cache.
  if (!changed.empty()) {
    emit app_.chatList()->threadsChanged();
    app_.chatList()->cacheThreads(changed);
  }
}

// ---- the chat list and its rows ------------------------------------------------------------

std::string DirectoryState::contactName(const RosterEntryDTO& entry) const {
  // The lookup takes the lowercased id, the form in which the refresh files names. The entry's own
  // name serves only when that lookup has none, then the handle: "ann" is shown as "@ann".
  if (const auto name = app_.names()->displayName(UserID(lowercased(entry.peer_user_id)))) return *name;
  if (entry.display_name) return *entry.display_name;
  if (entry.handle) return "@" + *entry.handle;
  return "Без имени";
}

std::optional<std::string> DirectoryState::handle(const ChatThread& thread) const {
  // An empty handle counts as missing and falls through to the lists.
  if (thread.handle && !thread.handle->empty()) return thread.handle;
  const auto peer = chatIDs::peerID(thread);
  if (!peer) return std::nullopt;
  // Contacts are searched before requests, and the first entry for the person ends the search even
  // if it has no handle.
  for (const auto* list : {&contacts_, &requests_})
    for (const RosterEntryDTO& entry : *list)
      if (lowercased(entry.peer_user_id) == *peer) return entry.handle;
  return std::nullopt;
}

// The sidebar's list asks this for its chat rows and leaves out those that answer true, so taking
// a person out of requests_ is what makes their chat appear there. Groups and other chats have no
// peer and are never requests.
bool DirectoryState::isRequest(const ChatThread& thread) const {
  const auto peer = chatIDs::peerID(thread);
  return peer && hasPeer(requests_, *peer);
}

bool DirectoryState::isOutgoingRequest(const ChatThread& thread) const {
  const auto peer = chatIDs::peerID(thread);
  return peer && outgoingIDs_.count(*peer) != 0;
}

bool DirectoryState::isBlocked(const ChatThread& thread) const {
  const auto peer = chatIDs::peerID(thread);
  return peer && blockedIDs_.count(*peer) != 0;
}

// ---- requests and blocks -------------------------------------------------------------------

namespace {

// Tells the server in the background; a failure is dropped, the next refresh
// shows the server's view.
void tellServer(QObject* context, const std::shared_ptr<APIClient>& api,
                std::function<QCoro::Task<>(APIClient&)> call) {
  // The job holds its own reference to the client, so the call can finish after the application
  // state has dropped it. With no client the job ends at once, and the change made on screen
  // stands.
  spawn(context, [api, call = std::move(call)](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    try {
      co_await call(*api);
    } catch (const std::exception&) {
    }
  });
}

}  // namespace

// The id is taken by value: it may come from an entry of requests_, which setRequests replaces
// while the id is still needed.
void DirectoryState::acceptRequest(std::string userID) {
  std::vector<RosterEntryDTO> remaining = requests_;
  std::erase_if(remaining, [&userID](const RosterEntryDTO& e) { return lowercased(e.peer_user_id) == userID; });
  setRequests(std::move(remaining));
  std::set<std::string> ids = contactIDs_;
  ids.insert(userID);
  setContactIDs(std::move(ids));
  tellServer(this, app_.api(), [userID](APIClient& api) { return api.acceptRequest(userID); });
  // What the user read while it was a request may be seen now.
  const ThreadID thread("peer:" + userID);
  // The erase both tests for a held mark and removes it, so it is sent at most once; accepting a
  // second time sends nothing.
  if (heldReadMarks_.erase(thread.rawValue()) != 0) app_.outbox()->sendReadMark(thread);
}

void DirectoryState::declineRequest(std::string userID) {
  std::vector<RosterEntryDTO> remaining = requests_;
  // The removed entries are kept whole, because the undo needs their names and avatars again and
  // not just the id.
  std::vector<RosterEntryDTO> declined;
  for (const RosterEntryDTO& e : requests_)
    if (lowercased(e.peer_user_id) == userID) declined.push_back(e);
  std::erase_if(remaining, [&userID](const RosterEntryDTO& e) { return lowercased(e.peer_user_id) == userID; });
  setRequests(std::move(remaining));
  heldReadMarks_.erase("peer:" + userID);
  // The chat's row leaves the list now, while its stored history waits for the server's answer.
  // With no client the chat is dropped straight away and the undo never runs.
  app_.chatList()->dropThreadOnceAgreed(
      ThreadID("peer:" + userID), [userID](APIClient& api) { return api.declineRequest(userID); },
      "Не удалось удалить запрос", [this, userID, declined] {
        // The undo builds on requests_ as it is when the refusal arrives, since a refresh may have
        // replaced it during the wait. The check runs against the growing copy, so a person whom
        // the refresh already brought back, or who had two entries, is listed once. Restored
        // entries go to the end.
        std::vector<RosterEntryDTO> back = requests_;
        for (const RosterEntryDTO& entry : declined)
          if (!hasPeer(back, userID)) back.push_back(entry);
        setRequests(std::move(back));
      });
}

void DirectoryState::cancelOutgoingRequest(std::string userID) {
  std::set<std::string> ids = outgoingIDs_;
  // Remembers whether the id was really there, so that a refused cancel does not add a request
  // that never was in the set.
  const bool wasOutgoing = ids.erase(userID) != 0;
  setOutgoingIDs(std::move(ids));
  app_.chatList()->dropThreadOnceAgreed(
      ThreadID("peer:" + userID), [userID](APIClient& api) { return api.cancelOutgoingRequest(userID); },
      "Не удалось отменить запрос", [this, userID, wasOutgoing] {
        if (!wasOutgoing) return;
        // Read afresh for the same reason as in declineRequest: changes made during the wait must
        // survive the undo.
        std::set<std::string> back = outgoingIDs_;
        back.insert(userID);
        setOutgoingIDs(std::move(back));
      });
}

void DirectoryState::block(std::string userID) {
  std::set<std::string> ids = blockedIDs_;
  ids.insert(userID);
  setBlockedIDs(std::move(ids));
  // Blocking also settles a pending request from that person. The contacts are left alone, so a
  // blocked contact stays among them until a refresh says otherwise.
  std::vector<RosterEntryDTO> remaining = requests_;
  std::erase_if(remaining, [&userID](const RosterEntryDTO& e) { return lowercased(e.peer_user_id) == userID; });
  setRequests(std::move(remaining));
  tellServer(this, app_.api(), [userID](APIClient& api) { return api.block(userID); });
}

// Only the blocked set changes here; a request that block removed is not put back.
void DirectoryState::unblock(std::string userID) {
  std::set<std::string> ids = blockedIDs_;
  ids.erase(userID);
  setBlockedIDs(std::move(ids));
  tellServer(this, app_.api(), [userID](APIClient& api) { return api.unblock(userID); });
}

}  // namespace plimo
