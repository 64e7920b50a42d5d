/*
 * Completes an incoming group ring with details that its message lacks. loadRingInfo loads the
 * members, asks for the group's active call, fills ring_ with the people, count and inviter, and
 * then posts the notification worded by ringBody. The call may be answered or replaced during the
 * waits, so its ID and phase are compared again before ring_ is touched.
 */
#include "PlimoMac/Services/Calls/CallManager.h"

#include "PlimoModels/UnicodeText.h"

namespace plimo {

namespace {

// Russian counting word for a number of participants.
std::string participantsWord(std::int64_t n) {
  // The last two digits matter as well as the last: 21 gives "участник" and 22 "участника", but 11
  // and 12 both give "участников".
  const std::int64_t mod10 = n % 10;
  const std::int64_t mod100 = n % 100;
  if (mod10 == 1 && mod100 != 11) return "участник";
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return "участника";
  return "участников";
}

}  // namespace

std::string CallManager::ringBody(const std::optional<RingInfo>& ring) {
  std::string inviter;
  if (ring) {
    const std::string& text = ring->inviter;
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
      inviter = text;
    } else {
      const std::size_t end = text.find(' ', start);
      inviter = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
  }
  std::string body = inviter + " зовёт вас в звонок";
  if (ring && ring->count >= 1)
    body += " · уже " + std::to_string(ring->count) + " " + participantsWord(ring->count);
  return body;
}

QCoro::Task<> CallManager::loadRingInfo(std::string callID, std::string groupID) {
  QPointer<CallManager> self(this);
  APIClient& api = api_;
  co_await loadMembers(groupID);
  if (!self) co_return;
  std::optional<GroupCallInfoDTO> info;
  try {
    info = co_await api.activeGroupCall(groupID);
  } catch (const std::exception&) {
    co_return;
  }
  if (!self || !info || info->call_id != callID) co_return;
  apply(*info);
  // The fetched state is applied even when the ring is already over; what follows concerns the
  // ring alone.
  if (phase_.kind != Phase::Case::incoming || callID_ != callID) co_return;
  if (ring_) {
    std::vector<CallPerson> people;
    if (CallAppState* state = app()) {
      const auto& live = state->groupCalls().live;
      if (const auto it = live.find(groupID); it != live.end()) people = it->second.people;
    }
    ring_->people = std::move(people);
    // The server's count wins; without one, the people on the board are counted.
    ring_->count = info->participant_count.value_or(static_cast<std::int64_t>(ring_->people.size()));
  }
  if (info->invites) {
    for (const auto& invite : *info->invites) {
      if (lowercased(invite.user_id) != selfUserID_) continue;
      if (invite.invited_by) {
        // If no name is known, the inviter from the ring message stays.
        if (auto name = memberName(lowercased(*invite.invited_by), groupID); name && ring_) ring_->inviter = *name;
      }
      break;
    }
  }
  publish();
  services_.desktop->notify(title_, ringBody(ring_));
}

}  // namespace plimo
