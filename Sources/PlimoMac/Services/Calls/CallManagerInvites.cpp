/*
 * Lists the group members who can be invited to the current call and sends the invitations. invite
 * marks the chosen people in reinvited_ at once, so they show as ringing before the server has
 * answered. inviteTask then seals the media key for them, sends the request and takes the marks
 * back if it fails.
 */
#include "PlimoMac/Services/Calls/CallManager.h"

#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo {

std::vector<CallManager::InviteCandidate> CallManager::inviteCandidates() const {
  if (!groupID_) return {};
  std::set<std::string> inRoom;
  for (const auto& tile : tiles_) {
    if (!tile.invite) inRoom.insert(tile.userID);
  }
  std::map<std::string, std::string> statuses;
  if (groupInfo_ && groupInfo_->invites) {
    // emplace keeps the first status if a user is listed twice.
    for (const auto& invite : *groupInfo_->invites) statuses.emplace(lowercased(invite.user_id), invite.status);
  }
  std::vector<GroupMemberDTO> members;
  if (CallAppState* state = app()) {
    const auto& lists = state->groupMembers();
    if (const auto it = lists.find(*groupID_); it != lists.end()) members = it->second;
  }

  std::vector<InviteCandidate> candidates;
  for (const auto& m : members) {
    const std::string id = lowercased(m.user_id);
    if (id == selfUserID_ || inRoom.count(id)) continue;
    InviteCandidate c;
    c.person = {id, m.display_name.value_or("Участник")};
    c.online = m.is_online == true;
    if (const auto it = statuses.find(id); it != statuses.end()) {
      if (it->second == "ringing") c.state = InviteState::ringing;
      else if (it->second == "no_answer" || it->second == "declined") c.state = InviteState::noAnswer;
    }
    // Overrides the server's record: a member who "declined" and is invited again counts as
    // ringing.
    if (reinvited_.count(id)) c.state = InviteState::ringing;
    candidates.push_back(std::move(c));
  }
  // Ringing ranks 0, no answer 1 and no state 2. The sort is stable, so members of equal rank keep
  // the order of the group's list.
  const auto rank = [](const InviteCandidate& c) {
    if (!c.state) return 2;
    return *c.state == InviteState::ringing ? 0 : 1;
  };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const InviteCandidate& a, const InviteCandidate& b) { return rank(a) < rank(b); });
  return candidates;
}

void CallManager::invite(const std::vector<std::string>& userIDs) {
  if (!callID_ || userIDs.empty()) return;
  // Kept lower-cased, as the server's record that takes them out again is.
  std::vector<std::string> ids;
  for (const auto& id : userIDs) ids.push_back(lowercased(id));
  reinvited_.insert(ids.begin(), ids.end());
  syncTiles();
  publish();
  spawn(this, [this, callID = *callID_, ids, key = currentKey_](CancelToken) {
    return inviteTask(callID, ids, key);
  });
}

QCoro::Task<> CallManager::inviteTask(std::string callID, std::vector<std::string> userIDs, std::optional<Bytes> key) {
  QPointer<CallManager> self(this);
  APIClient& api = api_;
  // A key is sealed only while its call is the current one.
  if (key && callID_ == callID) {
    // A failure here does not stop the invitation, since onKeyNeeded can still seal the key when
    // it is asked for.
    try {
      // Sealed before anyone is rung, so the copies are there when they join.
      co_await sealKey(*key, callID, userIDs);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
  }
  std::optional<std::string> failure;
  try {
    co_await api.inviteToGroupCall(callID, userIDs);
  } catch (const std::exception& e) {
    failure = message(e, "Не удалось отправить приглашение");
  }
  if (!self) co_return;
  if (failure) {
    for (const auto& id : userIDs) reinvited_.erase(id);
    syncTiles();
    showToast(*failure);
  }
  // Runs after success and failure alike, so the server's invite record is read again.
  if (groupID_) refreshGroupCall(*groupID_);
}

}  // namespace plimo
