/*
 * Turns server messages into changes of the call's state. handle picks the branch by message type,
 * and messages about a call in progress are compared with callID_ first, so a late one about
 * another call leaves the current call alone. Group messages also keep the board of live calls up
 * to date, including calls this device is not in. Whether a new call rings depends on the age of
 * its message and on no call being current. handleGroupEvent is a separate entry that turns
 * invitations into service lines on the board.
 */
#include "PlimoMac/Services/Calls/CallManager.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoModels/Uuid.h"

namespace plimo {

namespace {

// A field of the wrong JSON type counts as absent.
std::optional<std::string> text(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> boolean(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The pointer leads into object and is valid only while that lives unchanged. A JSON null is
// returned as a value, not as nullptr.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The entries of a list in their places: an entry of another type is none,
// so the entries after it keep the positions that pair them with another
// list's.
std::vector<std::optional<std::string>> textsInPlace(const Json* list) {
  std::vector<std::optional<std::string>> out;
  if (!list || !list->is_array()) return out;
  for (const auto& item : *list) {
    out.push_back(item.is_string() ? std::optional(item.get<std::string>()) : std::nullopt);
  }
  return out;
}

// The first word of a text split at spaces; the text itself without one.
std::string firstWord(const std::string& text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return text;
  const std::size_t end = text.find(' ', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

constexpr double kFreshSeconds = 45;

}  // namespace

// ts is in milliseconds. With the clock at 100 s, a ts of 60000 is 40 s old and fresh, while 55000
// is exactly 45 s old and is not. A missing ts counts as fresh, and so does one ahead of the
// clock, whose age is negative.
bool CallManager::isFresh(std::optional<double> ts) const {
  if (!ts) return true;
  const double nowSeconds = static_cast<double>(services_.clock->wallNow().toMSecsSinceEpoch()) / 1000.0;
  return nowSeconds - *ts / 1000.0 < kFreshSeconds;
}

bool CallManager::matches(const Json& payload) const { return text(payload, "call_id") == callID_; }

void CallManager::handle(const std::string& type, const Json& payload, std::optional<double> ts) {
  if (type == "incoming_call") {
    onIncomingCall(payload, ts);
  } else if (type == "call_accepted") {
    // The phase test keeps a repeated message from setting an active call back to connecting.
    if (!matches(payload) || phase_.kind != Phase::Case::outgoing) return;
    phase_ = Phase::connecting();
    if (ringTask_) ringTask_->cancel();
    publish();
  } else if (type == "call_taken") {
    // A device that has itself answered is past the incoming phase and so ignores this.
    if (!matches(payload) || phase_.kind != Phase::Case::incoming) return;
    if (ringTask_) ringTask_->cancel();
    ringTask_.reset();
    reset();
  } else if (type == "call_rejected") {
    if (matches(payload)) finish("Звонок отклонён");
  } else if (type == "call_ended") {
    if (!matches(payload)) return;
    // Taken out of room_ before finish: roomEvent ignores events while room_ is empty, so the
    // room's own disconnect is not reported as a lost connection.
    disconnectLater(std::exchange(room_, nullptr));
    finish("Звонок завершён");
  } else if (type == "group_call_started") {
    onGroupCallStarted(payload, ts);
  } else if (type == "group_call_ended") {
    onGroupCallEnded(payload);
  } else if (type == "group_call_e2ee_needed") {
    onKeyNeeded(payload);
  }
}

void CallManager::onIncomingCall(const Json& payload, std::optional<double> ts) {
  const auto callID = text(payload, "call_id");
  if (!callID) return;
  if (isFresh(ts) && !inCall()) {
    callID_ = callID;
    peerUserID_ = text(payload, "caller_id");
    begin(text(payload, "caller_display_name").value_or("Звонок"), text(payload, "call_type") == "video", false,
          Phase::incoming());
    startRinging();
    return;
  }
  // A repeat of the current call's own message is not refused, and a stale call that arrives while
  // idle is dropped without a reply.
  if (inCall() && callID_ != callID) {
    // Busy: the new call is refused, the current one goes on.
    // Unguarded, as for hanging up.
    spawn(nullptr, [api = apiOwner_, id = *callID](CancelToken) -> QCoro::Task<> {
      try {
        co_await api->rejectCall(id);
      } catch (const std::exception&) {
      }
    });
  }
}

void CallManager::onGroupCallStarted(const Json& payload, std::optional<double> ts) {
  const auto callID = text(payload, "call_id");
  const auto groupID = text(payload, "group_id");
  if (!callID || !groupID) return;
  const bool video = text(payload, "call_type") == "video";
  const auto starter = text(payload, "starter_user_id");
  const auto starterName = text(payload, "starter_display_name");

  updateBoard([&](GroupCallBoard& board) {
    LiveGroupCall live;
    if (const auto it = board.live.find(*groupID); it != board.live.end() && it->second.callID == *callID) {
      // A repeated message about the same call keeps the entry's count and people. A different
      // call ID replaces the entry with a new one that counts one participant.
      live = it->second;
    } else {
      live.callID = *callID;
      live.groupID = *groupID;
      live.video = video;
      live.count = 1;
    }
    live.starterID = starter ? std::optional(lowercased(*starter)) : std::nullopt;
    live.starterName = starterName;
    // An unreadable or absent time leaves the known one in place, whereas the starter above is
    // overwritten even by nothing.
    if (const auto started = SyncEngine::parseISO(text(payload, "started_at"))) live.startedAt = started;
    board.live[*groupID] = std::move(live);
    board.ended.erase(*groupID);
  });
  refreshGroupCall(*groupID);

  // Comes after the board update, so a call that does not ring here is still offered in the group.
  // An absent "ring" counts as no.
  if (boolean(payload, "ring") != true || !isFresh(ts) || inCall()) return;
  std::optional<std::string> inviter;
  if (const auto invitedBy = text(payload, "invited_by")) inviter = memberName(lowercased(*invitedBy), *groupID);
  if (!inviter) inviter = starterName;
  begin(text(payload, "group_name").value_or("Групповой звонок"), video, true, Phase::incoming());
  callID_ = callID;
  groupID_ = groupID;
  // Provisional until loadRingInfo has its answers; a count of 0 makes ringBody leave out the
  // number of participants.
  ring_ = RingInfo{inviter.value_or("Участник"), {}, 0};
  publish();
  startRinging();
  spawn(this, [this, id = *callID, group = *groupID](CancelToken) { return loadRingInfo(id, group); });
}

void CallManager::onGroupCallEnded(const Json& payload) {
  if (const auto groupID = text(payload, "group_id")) endLive(*groupID);
  refreshHistory();
  // The board and the history change for any group's call; only the current call goes on to be
  // closed.
  if (!matches(payload)) return;
  disconnectLater(std::exchange(room_, nullptr));
  finish("Звонок завершён");
}

void CallManager::onKeyNeeded(const Json& payload) {
  const auto callID = text(payload, "call_id");
  const auto requester = text(payload, "requester_user_id");
  // callID is tested besides matches, because two empty optionals compare equal there.
  if (!matches(payload) || !callID || !requester || !currentKey_) return;
  spawn(this, [this, key = *currentKey_, callID = *callID, requester = lowercased(*requester), groupID = groupID_,
               peer = peerUserID_, attempt = attempt_](CancelToken) -> QCoro::Task<> {
    QPointer<CallManager> self(this);
    // The key goes only to people of this call, whatever the server asks.
    const bool allowed = co_await mayReceiveKey(requester, groupID, peer);
    // Membership may have taken a request to settle. If another attempt has begun since, the key
    // copied above belongs to an earlier call and is not sent.
    if (!self || !allowed || attempt_ != attempt) co_return;
    try {
      std::vector<std::string> recipients{requester};
      co_await sealKey(key, callID, std::move(recipients));
    } catch (const std::exception&) {
    }
  });
}

// In a direct call the key may go to this user, for another device of theirs, or to the peer. In a
// group call the requester must be in the member list, and a list that cannot be fetched means no.
// requester has to arrive lower-cased, as the IDs it is compared with are.
QCoro::Task<bool> CallManager::mayReceiveKey(std::string requester, std::optional<std::string> groupID,
                                             std::optional<std::string> peerUserID) {
  if (!groupID) co_return requester == selfUserID_ || (peerUserID && lowercased(*peerUserID) == requester);
  std::vector<std::string> members;
  try {
    members = co_await memberIDs(*groupID);
  } catch (const std::exception&) {
    co_return false;
  }
  co_return std::any_of(members.begin(), members.end(),
                        [&](const std::string& id) { return lowercased(id) == requester; });
}

void CallManager::handleGroupEvent(const Json& payload) {
  const auto groupID = text(payload, "group_id");
  const Json* event = member(payload, "event");
  if (!groupID || !event || !event->is_object() || text(*event, "kind") != "call_invited") return;
  const Json* data = member(*event, "data");
  // Declared out here because data may point to it until the function ends.
  const Json noData = Json::object();
  if (!data || !data->is_object()) data = &noData;
  // The names pair with the ids by position.
  std::vector<std::optional<std::string>> invited = textsInPlace(member(*data, "user_ids"));
  const std::vector<std::optional<std::string>> names = textsInPlace(member(*data, "names"));
  for (auto& id : invited) {
    if (id) id = lowercased(*id);
  }

  std::string actor = "Участник";
  if (const auto actorID = text(*event, "actor_id")) {
    const std::string id = lowercased(*actorID);
    actor = id == selfUserID_ ? "Вы" : memberName(id, *groupID).value_or("Участник");
  }
  CallServiceLine line;
  line.id = Uuid::random().uppercased();
  line.actor = firstWord(actor);
  // Skipped entries still use up their index. With the ids "a", 5, "b" and the names "Ann", "X",
  // "Bob", the number is passed over and "b" still gets "Bob" from position 2.
  for (std::size_t i = 0; i < invited.size(); ++i) {
    if (!invited[i]) continue;
    const std::string& id = *invited[i];
    if (id == selfUserID_) {
      // This user is flagged rather than listed by name.
      line.includesMe = true;
      continue;
    }
    // A name that is not text counts as an empty one.
    const std::string given = i < names.size() ? names[i].value_or("") : "";
    // The name sent with the event comes first, then the known member name, then a general word;
    // firstWord shortens whichever is used.
    std::string name = !given.empty() ? given : memberName(id, *groupID).value_or("участник");
    line.names.push_back(firstWord(name));
  }
  updateBoard([&](GroupCallBoard& board) { board.lines[*groupID].push_back(std::move(line)); });
}

}  // namespace plimo
