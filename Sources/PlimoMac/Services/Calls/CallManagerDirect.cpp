/*
 * Runs one-to-one calls from either end, plus the ringing, declining and hanging up that group
 * calls share. An outgoing call goes from call to placeCall: start it on the server, seal a key
 * for the peer, connect, then wait for an answer under a timeout. An incoming one goes from accept
 * to answerCall, which polls for the key before connecting. Both tasks carry the attempt number
 * they began with, so a replaced call does not change its successor. Server notices about leaving
 * run detached from the manager.
 */
#include "PlimoMac/Services/Calls/CallManager.h"

#include "PlimoModels/UnicodeText.h"

namespace plimo {

using namespace std::chrono_literals;

namespace {

constexpr auto kNoAnswerTimeout = 45s;
constexpr auto kLongestRing = 45s;
constexpr auto kRingInterval = 2s;
constexpr auto kKeyPollInterval = 300ms;
// With 300 ms between polls, 40 attempts mean at least 12 seconds of waiting, plus request time.
constexpr int kKeyAttempts = 40;

// Tells the server that this device leaves the call: a group call is left,
// a one-to-one call ended. A failure is ignored: the call ends here anyway.
QCoro::Task<> tellLeft(std::shared_ptr<APIClient> api, std::string callID, bool group) {
  try {
    if (group) co_await api->leaveGroupCall(callID);
    else co_await api->endCall(callID);
  } catch (const std::exception&) {
  }
}

}  // namespace

void CallManager::call(const std::string& peerUserID, const std::string& name, bool video) {
  if (phase_.kind != Phase::Case::idle && phase_.kind != Phase::Case::ended) return;
  begin(name, video, false, Phase::outgoing());
  peerUserID_ = peerUserID;
  // attempt_ is read after begin, so the task carries the number in force for this call.
  spawn(this, [this, peerUserID, video, attempt = attempt_](CancelToken) {
    return placeCall(peerUserID, video, attempt);
  });
}

// Arguments are taken by value because the coroutine can outlive the caller's strings. After each
// wait it checks that the manager still exists, then that the attempt is current, before touching
// members.
QCoro::Task<> CallManager::placeCall(std::string peerUserID, bool video, std::uint64_t attempt) {
  QPointer<CallManager> self(this);
  APIClient& api = api_;
  std::optional<std::string> callID;
  // Set once callID_ holds the id. From then on hangUp can see the call and tell the server, so
  // being superseded needs no clean-up here; before that, only this function knows the id.
  bool published = false;
  std::optional<std::string> failure;
  try {
    co_await registerCapabilitiesOnce();
    if (!self) co_return;
    checkCurrent(attempt);
    const CallStartDTO start = co_await api.initiateCall(peerUserID, video);
    callID = start.call_id;
    if (!self) co_return;
    checkCurrent(attempt);
    callID_ = start.call_id;
    published = true;
    const Bytes key = newKey();
    std::vector<std::string> recipients{peerUserID};
    co_await sealKey(key, start.call_id, std::move(recipients));
    if (!self) co_return;
    checkCurrent(attempt);
    if (!start.media) throw CallError(CallError::Kind::noMedia);
    co_await connect(*start.media, key, false, attempt);
    if (!self) co_return;
    checkCurrent(attempt);
    startRingTimeout();
    co_return;
  } catch (const Superseded&) {
  } catch (const std::exception& e) {
    failure = message(e, kConnectFailed);
  }
  if (!self) co_return;
  // A call the server placed but nobody shows any more would ring on at the
  // peer: it is ended.
  if (callID && (!published || failure)) abandon(*callID, false, true);
  // A failure of a replaced attempt must not show on the newer call.
  if (failure && attempt_ == attempt) finish(*failure);
}

// Shares ringTask_ with the incoming ring, so starting either one cancels the other.
void CallManager::startRingTimeout() {
  if (ringTask_) ringTask_->cancel();
  Clock* clock = services_.clock;
  ringTask_ = spawn(this, [this, clock](CancelToken token) -> QCoro::Task<> {
    QPointer<CallManager> self(this);
    const bool elapsed = co_await sleep(kNoAnswerTimeout, token, *clock);
    if (!self || !elapsed || token.isCancelled()) co_return;
    if (phase_.kind != Phase::Case::outgoing) co_return;
    // hangUp finishes with its own closing text, so the no-answer phase is set after it and
    // published again; in the other order the general text would win.
    hangUp();
    phase_ = Phase::ended("Нет ответа");
    publish();
  });
}

void CallManager::accept(bool video) {
  if (phase_.kind != Phase::Case::incoming || !callID_) return;
  if (ringTask_) ringTask_->cancel();
  ringTask_.reset();
  if (isGroup_) {
    acceptGroupRing(video);
    return;
  }
  isVideo_ = video;
  phase_ = Phase::connecting();
  publish();
  spawn(this, [this, callID = *callID_, peer = peerUserID_, attempt = attempt_](CancelToken) {
    return answerCall(callID, peer, attempt);
  });
}

QCoro::Task<> CallManager::answerCall(std::string callID, std::optional<std::string> peerUserID,
                                      std::uint64_t attempt) {
  QPointer<CallManager> self(this);
  APIClient& api = api_;
  // Decides the clean-up: a failure before acceptCall succeeds only finishes the call here, a
  // later one also tells the server.
  bool accepted = false;
  std::optional<std::string> failure;
  try {
    co_await registerCapabilitiesOnce();
    if (!self) co_return;
    checkCurrent(attempt);
    const CallStartDTO start = co_await api.acceptCall(callID);
    accepted = true;
    if (!self) co_return;
    checkCurrent(attempt);
    std::vector<std::string> senders;
    if (peerUserID) senders.push_back(*peerUserID);
    // The nullopt means the key is only polled for, not asked for through requestCallKey.
    KeyAndMedia found = co_await waitForKey(callID, start.media, senders, std::nullopt, attempt);
    if (!self) co_return;
    checkCurrent(attempt);
    currentKey_ = found.key;
    co_await connect(found.media, found.key, false, attempt);
    co_return;
  } catch (const Superseded&) {
    // Whoever let the call go told the server.
    co_return;
  } catch (const std::exception& e) {
    failure = message(e, kConnectFailed);
  }
  if (!self || attempt_ != attempt) co_return;
  // The caller would wait for this device forever.
  if (accepted) abandon(callID, false, false);
  // failure is set here, because the paths without an exception have all returned.
  finish(*failure);
}

// Polls until an envelope opens, starting with the media already at hand, so a key that came with
// it costs no sleep. requestAfter is the number of finished polls before requestCallKey goes out:
// 3 asks on the fourth pass, after about 900 ms of sleep. Throws noKey when the attempts run out,
// and Superseded when the call was replaced or the manager is gone.
QCoro::Task<CallManager::KeyAndMedia> CallManager::waitForKey(std::string callID, std::optional<CallMediaDTO> media,
                                                              std::vector<std::string> senders,
                                                              std::optional<int> requestAfter, std::uint64_t attempt) {
  QPointer<CallManager> self(this);
  APIClient& api = api_;
  Clock* clock = services_.clock;
  const auto stillCurrent = [&] {
    if (!self || attempt_ != attempt) throw Superseded{};
  };
  bool requested = false;
  for (int counter = 0;;) {
    if (media && media->e2ee_key_envelope) {
      std::optional<Bytes> key;
      try {
        key = co_await openKey(*media->e2ee_key_envelope, callID, senders);
      } catch (const std::exception&) {
        // An envelope that does not open counts as none.
      }
      stillCurrent();
      if (key) co_return KeyAndMedia{std::move(*key), std::move(*media)};
    }
    if (requestAfter && counter >= *requestAfter && !requested) {
      // Set before the wait, so a failed request is not repeated.
      requested = true;
      try {
        co_await api.requestCallKey(callID);
      } catch (const std::exception&) {
      }
      stillCurrent();
    }
    // The sleep gets an empty token, so the stillCurrent check after it is what stops the loop of
    // a replaced call.
    co_await sleep(kKeyPollInterval, {}, *clock);
    stillCurrent();
    try {
      media = co_await api.callMediaToken(callID);
    } catch (const std::exception&) {
      // Dropping the old media keeps the next pass from trying the same envelope again.
      media.reset();
    }
    stillCurrent();
    if (++counter >= kKeyAttempts) throw CallError(CallError::Kind::noKey);
  }
}

// Returns an empty Completion when nothing is ringing, otherwise one marked done once the server
// request has finished or failed. The id and group flag are copied into the task before reset
// runs.
Completion CallManager::decline() {
  if (phase_.kind != Phase::Case::incoming || !callID_) return {};
  if (ringTask_) ringTask_->cancel();
  ringTask_.reset();
  // Unguarded: the work holds all it uses, and the server hears of it also
  // when the manager goes right after.
  const Completion told = Completion::make();
  spawn(nullptr, [api = apiOwner_, callID = *callID_, group = isGroup_, told](CancelToken) -> QCoro::Task<> {
    try {
      if (group) co_await api->declineGroupCall(callID);
      else co_await api->rejectCall(callID);
    } catch (const std::exception&) {
    }
    told.markDone();
  });
  reset();
  return told;
}

// Stops the ring on this device only; unlike decline, it sends nothing to the server.
void CallManager::dismissRing() {
  if (phase_.kind != Phase::Case::incoming) return;
  if (ringTask_) ringTask_->cancel();
  ringTask_.reset();
  reset();
}

Completion CallManager::hangUp() {
  if (!callID_) {
    reset();
    return {};
  }
  // Moved out so that room_ is already null when finish runs. The task disconnects the room first
  // and tells the server second.
  std::shared_ptr<CallRoom> room = std::exchange(room_, nullptr);
  // The work holds the client and the room itself and is not tied to the
  // manager: sign-out hangs up and drops the manager in one step, and the
  // room must still be left and the server told.
  const Completion told = Completion::make();
  spawn(nullptr, [api = apiOwner_, room, callID = *callID_, group = isGroup_, told](CancelToken) -> QCoro::Task<> {
    if (room) co_await room->disconnect();
    co_await tellLeft(api, callID, group);
    told.markDone();
  });
  finish("Звонок завершён");
  return told;
}

void CallManager::sendEnd(const std::string& callID, bool group) {
  // Unguarded, as for hanging up.
  spawn(nullptr, [api = apiOwner_, callID, group](CancelToken) -> QCoro::Task<> {
    co_await tellLeft(api, callID, group);
  });
}

void CallManager::abandon(const std::string& callID, bool group, bool started) {
  // A group call this device started is ended for everyone it rang; one it
  // joined is only left.
  sendEnd(callID, group && !started);
}

void CallManager::startRinging() {
  if (ringTask_) ringTask_->cancel();
  if (!isGroup_) services_.desktop->notify(title_, isVideo_ ? "Входящий видеозвонок" : "Входящий звонок");
  ringTask_ = spawn(this, [this](CancelToken token) { return ringLoop(token); });
}

// Plays at 0, 2, 4 and at most 44 seconds, since the limit is tested before each sound. On every
// second tick, roughly each 4 seconds, a one-to-one ring asks the server whether it is over; group
// rings skip that question.
QCoro::Task<> CallManager::ringLoop(CancelToken token) {
  QPointer<CallManager> self(this);
  Clock* clock = services_.clock;
  CallDesktop* desktop = services_.desktop;
  const auto start = clock->monotonicNow();
  int ticks = 0;
  while (!token.isCancelled() && clock->monotonicNow() - start < kLongestRing) {
    desktop->playRingSound();
    co_await sleep(kRingInterval, token, *clock);
    ++ticks;
    if (!self) co_return;
    if (ticks % 2 == 0 && !isGroup_) {
      const bool over = co_await ringIsOver();
      if (!self) co_return;
      if (over) {
        if (!token.isCancelled() && phase_.kind == Phase::Case::incoming) reset();
        co_return;
      }
    }
  }
  // Token and phase are checked again because accept may have run during the sleep, and a reset
  // would then wipe out the call just answered.
  if (self && !token.isCancelled() && phase_.kind == Phase::Case::incoming) reset();
}

// Looks for this call among recent history rows, ignoring letter case in ids. A failed request or
// a missing row counts as not over, so a network error does not silence the ring.
QCoro::Task<bool> CallManager::ringIsOver() {
  if (!callID_) co_return false;
  const std::string callID = lowercased(*callID_);
  APIClient& api = api_;
  std::vector<CallHistoryDTO> rows;
  try {
    rows = co_await api.callHistory(10);
  } catch (const std::exception&) {
    co_return false;
  }
  for (const auto& row : rows) {
    if (lowercased(row.call_id) != callID) continue;
    // One sign is enough: a row still marked ringing but with an answer time counts as over.
    co_return row.status != "ringing" || row.answered_at.has_value() || row.ended_at.has_value();
  }
  co_return false;
}

}  // namespace plimo
