/*
 * Takes a group call from the user's choice to a connected room, and out of it again by leaving or
 * ending it for all. The synchronous entry points check that no other call is in the way, set the
 * visible state through begin and spawn a coroutine that carries the attempt number. After its
 * waits the coroutine tests that the manager still exists and then that the attempt is still
 * current, so a replaced call cannot write into its successor. joinTask obtains the media key from
 * waitForKey, while startTask makes the key and seals it for the members. Errors are collected
 * first and reported through failGroup after cleanup.
 */
#include "PlimoMac/Services/Calls/CallManager.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoModels/Uuid.h"
#include "PlimoTransport/APIError.h"

namespace plimo {

namespace {

constexpr int kKeyRequestAfter = 6;

// Different conflicts share status 409, so a word in the reply's text tells them apart. The search
// is case-sensitive: a text with "call is full" matches "full" but not "already has an active".
bool isConflict(const std::exception& error, const char* word) {
  const auto* e = dynamic_cast<const APIError*>(&error);
  return e && e->kind() == APIError::Kind::badStatus && e->status() == 409 &&
         e->text().find(word) != std::string::npos;
}

}  // namespace

// A call ID marks a request to join that call; without one, a new call is to be started. The
// random ID makes two requests for the same group distinct.
GroupCallRequest CallManager::request(const std::string& groupID, const std::string& name, bool video,
                                      std::optional<std::string> callID) {
  return GroupCallRequest{Uuid::random().uppercased(), groupID, name, video, std::move(callID), {}};
}

void CallManager::openGroupCall(const std::string& groupID, const std::string& name, bool video) {
  if (CallAppState* state = app()) {
    const auto& live = state->groupCalls().live;
    if (const auto it = live.find(groupID); it != live.end()) {
      const LiveGroupCall call = it->second;
      enterLiveCall(call, name, video);
      return;
    }
  }
  // Tested after the board lookup, because enterLiveCall must still be able to bring back the call
  // the user is already in.
  if (inCall()) return;
  startSheet_ = request(groupID, name, video, std::nullopt);
  publish();
}

// Unlike openGroupCall, this does not offer to start a call: with no live call on the board
// nothing happens. The video choice is taken from the live call, not from the caller.
void CallManager::enterGroupCall(const std::string& groupID, const std::string& name) {
  if (inGroupCall() && groupID_ == groupID) {
    minimized_ = false;
    publish();
    return;
  }
  CallAppState* state = app();
  if (!state) return;
  const auto& live = state->groupCalls().live;
  if (const auto it = live.find(groupID); it != live.end()) {
    const LiveGroupCall call = it->second;
    enterLiveCall(call, name, call.video);
  }
}

// Returning to the call the user is in comes before the inCall test, which would otherwise swallow
// it. Video stops at a prejoin request first; an audio call is joined at once, unmuted.
void CallManager::enterLiveCall(const LiveGroupCall& live, const std::string& name, bool video) {
  if (inGroupCall() && callID_ == live.callID) {
    minimized_ = false;
    publish();
    return;
  }
  if (inCall()) return;
  if (video) {
    prejoin_ = request(live.groupID, name, true, live.callID);
    publish();
    return;
  }
  joinGroupCall(live.callID, live.groupID, name, false, false);
}

void CallManager::joinGroupCall(const std::string& callID, const std::string& groupID, const std::string& name,
                                bool video, bool muted) {
  if (inCall()) return;
  begin(name, video, true, Phase::connecting());
  callID_ = callID;
  groupID_ = groupID;
  // What the board knows is shown while connecting; joinTask later replaces it with the server's
  // values where the reply has them.
  if (CallAppState* state = app()) {
    const auto& live = state->groupCalls().live;
    if (const auto it = live.find(groupID); it != live.end()) {
      startedAt_ = it->second.startedAt;
      starterID_ = it->second.starterID;
    }
  }
  publish();
  spawn(this, [this, callID, groupID, muted, attempt = attempt_](CancelToken) {
    return joinTask(callID, groupID, muted, attempt);
  });
}

// The strings are taken by value because the coroutine runs on after joinGroupCall has returned,
// when references to its arguments would dangle.
QCoro::Task<> CallManager::joinTask(std::string callID, std::string groupID, bool muted, std::uint64_t attempt) {
  QPointer<CallManager> self(this);
  APIClient& api = api_;
  bool joined = false;
  std::exception_ptr failure;
  try {
    co_await registerCapabilitiesOnce();
    // The pointer turns null when the manager is destroyed, so it has to be tested before
    // checkCurrent or any other member is used.
    if (!self) co_return;
    checkCurrent(attempt);
    const CallStartDTO reply = co_await api.joinGroupCall(callID);
    // Set ahead of the checks, so that a call replaced during the request still reaches the
    // abandon step below.
    joined = true;
    if (!self) co_return;
    checkCurrent(attempt);
    if (reply.starter_user_id) starterID_ = lowercased(*reply.starter_user_id);
    if (const auto started = SyncEngine::parseISO(reply.started_at)) startedAt_ = started;
    publish();
    // Fills the list that memberIDs reads next. A failure in here is swallowed, and memberIDs then
    // asks the server itself.
    co_await loadMembers(groupID);
    if (!self) co_return;
    checkCurrent(attempt);
    const std::vector<std::string> senders = co_await memberIDs(groupID);
    if (!self) co_return;
    checkCurrent(attempt);
    KeyAndMedia found = co_await waitForKey(callID, reply.media, senders, kKeyRequestAfter, attempt);
    if (!self) co_return;
    checkCurrent(attempt);
    // Kept because onKeyNeeded and inviteTask seal this key for other people later in the call.
    currentKey_ = found.key;
    co_await connect(found.media, found.key, muted, attempt);
    if (!self) co_return;
    checkCurrent(attempt);
    joinedCalls_.insert(callID);
    refreshGroupCall(groupID);
    co_return;
  } catch (const Superseded&) {
  } catch (const std::exception&) {
    // Superseded has a handler of its own that leaves failure empty: a replaced call shows no
    // error, yet the attempt test below still abandons the join.
    failure = std::current_exception();
  }
  if (!self) co_return;
  // This device would stay counted in a call it is not in.
  if (joined && (failure || attempt_ != attempt)) abandon(callID, true, false);
  if (!failure || attempt_ != attempt) co_return;
  // The call may have ended while this device did not hear of it: the board
  // asks the server, so the chat stops offering a call that is over.
  refreshGroupCall(groupID);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    failGroup(e);
  }
}

void CallManager::startGroupCall(const std::string& groupID, const std::string& name, bool video,
                                 const std::string& ring, const std::vector<std::string>& invitees) {
  // An ended call whose closing state is still shown does not block a new one.
  if (phase_.kind != Phase::Case::idle && phase_.kind != Phase::Case::ended) return;
  begin(name, video, true, Phase::connecting());
  groupID_ = groupID;
  starterID_ = selfUserID_;
  publish();
  spawn(this, [this, groupID, name, video, ring, invitees, attempt = attempt_](CancelToken) {
    return startTask(groupID, name, video, ring, invitees, attempt);
  });
}

// The order is fixed by the key: it is sealed under the call ID, so the server has to create the
// call first, and the copies are uploaded before connecting so that people who join can find them.
QCoro::Task<> CallManager::startTask(std::string groupID, std::string name, bool video, std::string ring,
                                     std::vector<std::string> invitees, std::uint64_t attempt) {
  QPointer<CallManager> self(this);
  APIClient& api = api_;
  std::optional<std::string> callID;
  std::exception_ptr failure;
  try {
    co_await registerCapabilitiesOnce();
    if (!self) co_return;
    checkCurrent(attempt);
    co_await loadMembers(groupID);
    if (!self) co_return;
    checkCurrent(attempt);
    const CallStartDTO reply = co_await api.startGroupCall(groupID, video, ring, invitees);
    // Stored before the checks, so the cleanup can still end a call that the server created while
    // this attempt was being replaced.
    callID = reply.call_id;
    if (!self) co_return;
    checkCurrent(attempt);
    callID_ = reply.call_id;
    startedAt_ = SyncEngine::parseISO(reply.started_at);
    publish();
    const Bytes key = newKey();
    const std::vector<std::string> recipients = co_await memberIDs(groupID);
    if (!self) co_return;
    checkCurrent(attempt);
    co_await sealKey(key, reply.call_id, recipients);
    if (!self) co_return;
    checkCurrent(attempt);
    // Thrown rather than returned, so that the call just created goes through the cleanup below.
    if (!reply.media) throw CallError(CallError::Kind::noMedia);
    co_await connect(*reply.media, key, false, attempt);
    if (!self) co_return;
    checkCurrent(attempt);
    refreshGroupCall(groupID);
    co_return;
  } catch (const Superseded&) {
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // A call started for nobody to see is ended rather than left ringing.
  if (callID && (failure || callID_ != callID)) abandon(*callID, true, true);
  if (!failure || attempt_ != attempt) co_return;

  // The flag carries the decision out of the handler, because co_await is not allowed inside a
  // catch block and joining the running call needs a request.
  bool runningCall = false;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    runningCall = isConflict(e, "already has an active");
    if (!runningCall) failGroup(e);
  }
  if (!runningCall) co_return;
  // The group already has a call: this device joins it instead.
  reset();
  std::optional<GroupCallInfoDTO> running;
  try {
    running = co_await api.activeGroupCall(groupID);
  } catch (const std::exception&) {
    co_return;
  }
  if (!self || !running) co_return;
  // This depends on the reset above, as joinGroupCall returns at once while a call is current. The
  // same test drops the join if another call began during the request.
  joinGroupCall(running->call_id, groupID, name, video, false);
}

// A full call is left at once with a toast; other errors go through finish, which is given the
// text.
void CallManager::failGroup(const std::exception& error) {
  const std::string text = message(error, kConnectFailed);
  if (isConflict(error, "full")) {
    disconnectLater(std::exchange(room_, nullptr));
    reset();
    showToast(text);
    return;
  }
  finish(text);
}

// Asks for a group's members once: a list already present is kept as it is. A failed request
// leaves the list absent, so a later call tries again, and callers cannot take a normal return as
// proof that the list is there.
QCoro::Task<> CallManager::loadMembers(std::string groupID) {
  QPointer<CallManager> self(this);
  APIClient& api = api_;
  if (CallAppState* state = app(); state && state->groupMembers().count(groupID)) co_return;
  std::vector<GroupMemberDTO> members;
  try {
    members = co_await api.groupMembers(groupID);
  } catch (const std::exception&) {
    co_return;
  }
  if (!self) co_return;
  // Looked up afresh, since a pointer taken before the wait may no longer hold.
  CallAppState* state = app();
  if (!state) co_return;
  auto lists = state->groupMembers();
  lists[groupID] = members;
  state->setGroupMembers(std::move(lists));
  auto names = state->knownNames();
  for (const auto& m : members) {
    // Names and avatars are keyed by the lower-cased ID, while the stored list keeps the server's
    // spelling. Comparisons against the list therefore lower-case its IDs first.
    const std::string id = lowercased(m.user_id);
    state->registerAvatar("peer:" + id, m.avatar_hash);
    if (m.display_name) names[id] = *m.display_name;
  }
  state->setKnownNames(std::move(names));
}

// Uses the loaded list if there is one and otherwise asks the server, whose error reaches the
// caller. This user is not filtered out, which lets sealKey serve their other devices too.
QCoro::Task<std::vector<std::string>> CallManager::memberIDs(std::string groupID) {
  if (CallAppState* state = app()) {
    const auto& lists = state->groupMembers();
    if (const auto it = lists.find(groupID); it != lists.end()) {
      std::vector<std::string> ids;
      for (const auto& m : it->second) ids.push_back(m.user_id);
      co_return ids;
    }
  }
  APIClient& api = api_;
  const GroupMembersDTO reply = co_await api.groupMembersForCall(groupID);
  std::vector<std::string> ids;
  for (const auto& m : reply.members) ids.push_back(m.user_id);
  co_return ids;
}

void CallManager::acceptGroupRing(bool video) {
  // Copied out first, because both paths call reset before they use these values. A ring must be
  // current, as callID_ is dereferenced untested.
  const std::string callID = *callID_;
  const std::string groupID = groupID_.value_or("");
  const std::string name = title_;
  if (video || isVideo_) {
    reset();
    prejoin_ = request(groupID, name, true, callID);
    publish();
    return;
  }
  reset();
  joinGroupCall(callID, groupID, name, false, false);
}

// Decides from local data without a request: the starter may end the call, then the role in the
// member list counts, then the one in the group details. A role found nowhere gives false.
bool CallManager::canEndForAll() const {
  if (!groupID_) return false;
  if (starterID_ == selfUserID_) return true;
  CallAppState* state = app();
  if (!state) return false;
  std::optional<std::string> role;
  const auto& lists = state->groupMembers();
  if (const auto it = lists.find(*groupID_); it != lists.end()) {
    for (const auto& m : it->second) {
      if (lowercased(m.user_id) == selfUserID_) {
        role = m.role;
        break;
      }
    }
  }
  if (!role) {
    const auto& details = state->groupDetails();
    if (const auto it = details.find(*groupID_); it != details.end()) role = it->second.role;
  }
  return role == "owner" || role == "admin";
}

void CallManager::requestLeave() {
  if (isGroup_ && canEndForAll() && phase_.kind == Phase::Case::active) {
    leaveConfirm_ = true;
    publish();
    return;
  }
  hangUp();
}

void CallManager::endForAll() {
  leaveConfirm_ = false;
  if (!callID_) {
    reset();
    return;
  }
  // The work holds the client and the room itself and is not tied to the
  // manager, as for hanging up.
  spawn(nullptr, [api = apiOwner_, room = std::exchange(room_, nullptr), callID = *callID_, groupID = groupID_,
                  self = QPointer<CallManager>(this)](CancelToken) -> QCoro::Task<> {
    if (room) co_await room->disconnect();
    try {
      co_await api->endCall(callID);
    } catch (const std::exception&) {
    }
    // The server tells every other device of the group that the call ended,
    // but not the one that ended it: the board learns it from the server,
    // which holds the call ended once the request is through (or still
    // running when it failed).
    if (!self || !groupID) co_return;
    self->refreshGroupCall(*groupID);
    self->refreshHistory();
  });
  // Does not wait for the task: the room was moved out of room_ when the task was made, so the
  // call closes on screen right away.
  finish("Звонок завершён");
}

Completion CallManager::leaveGroup(const std::string& groupID) {
  // A sheet would start or join a call of a group the user is no longer in.
  const auto ofGroup = [&](const std::optional<GroupCallRequest>& r) { return r && r->groupID == groupID; };
  if (ofGroup(startSheet_) || ofGroup(prejoin_)) {
    if (ofGroup(startSheet_)) startSheet_.reset();
    if (ofGroup(prejoin_)) prejoin_.reset();
    publish();
  }
  // An empty Completion means that no call of this group was current.
  if (!isGroup_ || groupID_ != groupID || !inCall()) return {};
  if (phase_.kind == Phase::Case::incoming) return decline();
  return hangUp();
}

}  // namespace plimo
