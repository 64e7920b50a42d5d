/*
 * Keeps the shared group call board in step with the server: which groups have a call running,
 * which calls have ended, and the past calls of each group. Refreshes run as spawned tasks that
 * fetch first and then hand over to apply for a running call or endLive for one that is over. Both
 * write through updateBoard, as does the history refresh, so board changes here follow one path of
 * copy, edit and store. A failed fetch leaves the board as it was, and results are dropped when
 * the manager has gone during the wait.
 */
#include "PlimoMac/Services/Calls/CallManager.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo {

namespace {

constexpr std::int64_t kHistoryRows = 50;

// These statuses count as missed whatever the answer time says; for others refreshHistory looks at
// whether the call was answered.
bool isMissedStatus(const std::string& status) {
  return status == "missed" || status == "no_answer" || status == "declined" || status == "rejected";
}

}  // namespace

// Edits a copy and stores it whole, so setGroupCalls receives one finished value. Without an app
// state, change is not called at all.
void CallManager::updateBoard(const std::function<void(GroupCallBoard&)>& change) {
  CallAppState* state = app();
  if (!state) return;
  GroupCallBoard board = state->groupCalls();
  change(board);
  state->setGroupCalls(std::move(board));
}

void CallManager::refreshAllGroupCalls() {
  spawn(this, [this](CancelToken) -> QCoro::Task<> {
    QPointer<CallManager> self(this);
    APIClient& api = api_;
    std::vector<GroupCallInfoDTO> calls;
    try {
      calls = co_await api.myActiveGroupCalls();
    } catch (const std::exception&) {
      co_return;
    }
    // The manager can be destroyed while the request is pending; the QPointer then reads null and
    // no member may be touched.
    if (!self) co_return;
    std::set<std::string> active;
    for (const auto& call : calls) active.insert(call.group_id);
    // Ids are collected first because endLive replaces the board this loop walks. With groups A
    // and B on the board and only B reported, gone holds A: A is ended, then B is applied.
    std::vector<std::string> gone;
    if (CallAppState* state = app()) {
      for (const auto& [groupID, live] : state->groupCalls().live) {
        if (!active.count(groupID)) gone.push_back(groupID);
      }
    }
    for (const auto& groupID : gone) endLive(groupID);
    for (const auto& call : calls) apply(call);
  });
  refreshHistory();
}

void CallManager::refreshGroupCall(const std::string& groupID) {
  spawn(this, [this, groupID](CancelToken) -> QCoro::Task<> {
    QPointer<CallManager> self(this);
    APIClient& api = api_;
    std::optional<GroupCallInfoDTO> info;
    try {
      info = co_await api.activeGroupCall(groupID);
    } catch (const std::exception&) {
      co_return;
    }
    if (!self) co_return;
    // An empty reply means the group has no call any more. A failed request has already returned
    // above, so an outage does not end a live entry.
    if (info) apply(*info);
    else endLive(groupID);
  });
}

void CallManager::apply(const GroupCallInfoDTO& info) {
  const std::string& groupID = info.group_id;
  CallAppState* state = app();
  LiveGroupCall live;
  // An entry with the same call id is extended, so fields the server omits this time keep their
  // earlier values. Another id starts from a blank entry, so nothing carries over from the group's
  // previous call.
  bool sameCall = false;
  if (state) {
    const auto& board = state->groupCalls().live;
    if (const auto it = board.find(groupID); it != board.end() && it->second.callID == info.call_id) {
      live = it->second;
      sameCall = true;
    }
  }
  if (!sameCall) {
    live = LiveGroupCall{};
    live.callID = info.call_id;
    live.groupID = info.group_id;
  }
  live.video = info.call_type == "video";
  if (info.starter_user_id) live.starterID = lowercased(*info.starter_user_id);
  if (info.starter_display_name) live.starterName = info.starter_display_name;
  if (const auto started = SyncEngine::parseISO(info.started_at)) live.startedAt = started;
  // The explicit count wins over the list: participant_count 5 with three people listed gives 5,
  // and without it 3. With neither, the count stays as it was.
  if (info.participant_count) live.count = *info.participant_count;
  else if (info.participants) live.count = static_cast<std::int64_t>(info.participants->size());
  // A supplied list replaces the people in full; without one those already known stay.
  if (info.participants) {
    live.people.clear();
    for (const auto& p : *info.participants) {
      const std::string id = lowercased(p.user_id);
      if (state) state->registerAvatar("peer:" + id, p.avatar_hash);
      std::string name = p.display_name ? *p.display_name : memberName(id, groupID).value_or("Участник");
      live.people.push_back({id, std::move(name)});
    }
  }
  // Going live removes the group's ended entry, so the group does not sit in both maps; endLive
  // makes the reverse move.
  if (state) {
    updateBoard([&](GroupCallBoard& board) { board.live[groupID] = live; });
    updateBoard([&](GroupCallBoard& board) { board.ended.erase(groupID); });
  }

  // The rest concerns only the call this manager holds, and only when a participant list came
  // along. Anyone listed as invited or present leaves reinvited_ before syncTiles and publish run.
  if (callID_ != info.call_id || !info.participants) return;
  groupInfo_ = info;
  std::set<std::string> listed;
  if (info.invites) {
    for (const auto& i : *info.invites) listed.insert(lowercased(i.user_id));
  }
  for (const auto& p : *info.participants) listed.insert(lowercased(p.user_id));
  for (const auto& id : listed) reinvited_.erase(id);
  syncTiles();
  publish();
}

void CallManager::endLive(const std::string& groupID) {
  CallAppState* state = app();
  if (!state) return;
  const auto& live = state->groupCalls().live;
  const auto it = live.find(groupID);
  if (it == live.end()) return;
  // Copied, so the ended entry does not depend on an iterator into a board that is about to be
  // replaced.
  const LiveGroupCall call = it->second;
  const Date now = this->now();
  updateBoard([&](GroupCallBoard& board) {
    board.live.erase(groupID);
    EndedGroupCall ended;
    ended.callID = call.callID;
    ended.starterID = call.starterID;
    ended.starterName = call.starterName;
    ended.video = call.video;
    if (call.startedAt) ended.duration = now.timeIntervalSince(*call.startedAt);
    board.ended[groupID] = std::move(ended);
  });
}

void CallManager::refreshHistory() {
  spawn(this, [this](CancelToken) -> QCoro::Task<> {
    QPointer<CallManager> self(this);
    APIClient& api = api_;
    std::vector<CallHistoryDTO> rows;
    try {
      rows = co_await api.callHistory(kHistoryRows);
    } catch (const std::exception&) {
      co_return;
    }
    if (!self) co_return;
    std::map<std::string, std::vector<GroupCallRecord>> history;
    for (const auto& row : rows) {
      if (row.call_kind != "group" || !row.group_id) continue;
      const auto created = SyncEngine::parseISO(row.created_at);
      if (!created) continue;
      const auto answered = SyncEngine::parseISO(row.answered_at);
      const auto ended = SyncEngine::parseISO(row.ended_at);
      const std::string caller = lowercased(row.caller_id);
      // The first match decides: own calls and those in joinedCalls_ are not missed, even with a
      // status such as declined. A status outside the missed list counts as missed only without an
      // answer time.
      bool missed;
      if (caller == selfUserID_) missed = false;
      else if (joinedCalls_.count(row.call_id)) missed = false;
      else if (isMissedStatus(row.status)) missed = true;
      else missed = !answered;
      GroupCallRecord record;
      record.id = row.call_id;
      record.callerID = caller;
      record.video = row.call_type == "video";
      record.createdAt = *created;
      // Counts from the answer if there was one: created 10:00:00, answered 10:00:10 and ended
      // 10:01:10 gives 60 seconds; unanswered, the same call gives 70.
      if (ended) record.duration = ended->timeIntervalSince(answered ? *answered : *created);
      record.missed = missed;
      history[*row.group_id].push_back(std::move(record));
    }
    if (!app()) co_return;
    for (auto& [groupID, records] : history) {
      // Oldest first; the stable sort keeps the fetched order for equal times.
      std::stable_sort(records.begin(), records.end(),
                       [](const GroupCallRecord& a, const GroupCallRecord& b) { return a.createdAt < b.createdAt; });
    }
    // Replaces the whole history, so a group absent from the fetched rows ends up without records.
    updateBoard([&](GroupCallBoard& board) { board.history = std::move(history); });
  });
}

}  // namespace plimo
