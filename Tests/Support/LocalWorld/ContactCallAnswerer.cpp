/*
 * Plays one contact's end of a call, driven by repeated step() calls. Without a call, a step looks
 * for one that rings, accepts it, waits for the sealed media key and joins the room; with one, it
 * checks the reasons to leave. An outgoing call enters at call() and shares the same room code.
 * Room events arrive on other threads, are queued to the main thread and mostly just set flags
 * that the next step reads. callId_ marks a call in progress, so it is set before anything that
 * may need leave() to undo it.
 */
#include "LocalWorld/ContactCallAnswerer.h"

#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoTransport/Async.h"

#include <QCoreApplication>

#include <algorithm>

namespace plimo::test {

namespace {

using namespace std::chrono_literals;

// How long she waits for the call's key: the caller seals it right after
// placing the call, a group's members when asked.
constexpr auto kKeyPollInterval = 300ms;
// With the 300 ms pause, 40 attempts make about 12 s of waiting, plus the time the requests take.
constexpr int kKeyAttempts = 40;
// Six pauses come first, so the key is asked for after about 1.8 s.
constexpr int kKeyRequestAfter = 6;
// How long a call she placed rings before she gives up, as any caller does.
constexpr auto kNoAnswer = std::chrono::seconds(45);

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Appends, then trims from the front, so the newest samples stay: 47,900 held plus 480 new makes
// 48,380, and the oldest 380 go. total_ is never trimmed.
void HeardSound::add(const float* samples, std::size_t count) {
  std::lock_guard guard(mutex_);
  latest_.insert(latest_.end(), samples, samples + count);
  total_ += count;
  if (latest_.size() > 48000) latest_.erase(latest_.begin(), latest_.end() - 48000);
}

// Returns a copy made under the lock, since add() may change the buffer at any moment. It is
// shorter than 48,000 samples until that many have come.
std::vector<float> HeardSound::lastSecond() const {
  std::lock_guard guard(mutex_);
  return latest_;
}

std::size_t HeardSound::total() const {
  std::lock_guard guard(mutex_);
  return total_;
}

// A call that rings her, with what she needs to pick it up.
struct ContactCallAnswerer::Ringing {
  std::string callId;
  std::optional<std::string> groupId;
  std::string callerId;
  bool video = false;
  // Whose devices may have sealed the key to her.
  std::vector<std::string> keyHolders;
};

ContactCallAnswerer::ContactCallAnswerer(PhoneDouble& phone, std::string name, ContactCallMedia media)
    : phone_(phone), name_(std::move(name)), media_(std::move(media)) {}

// Queued room events run only while alive_ can be locked. It is the last member declared, so it is
// destroyed first, before room_, and an event queued during the room's teardown finds it gone.
ContactCallAnswerer::~ContactCallAnswerer() { *alive_ = false; }

QCoro::Task<> ContactCallAnswerer::takeCalls() { co_await phone_.api().registerCallCapabilities(); }

QCoro::Task<> ContactCallAnswerer::step() {
  if (callId_) {
    if (roomLost_) {
      co_await leave(true, "связь с медиасервером потеряна");
      co_return;
    }
    if (peerGone_) {
      co_await leave(true, "собеседник вышел");
      co_return;
    }
    const bool over = co_await callIsOver();
    if (over) {
      // A finished one-to-one call needs no further word to the server, but a group call may go on
      // without her, so there she must sign off. The argument is read before leave() clears
      // groupId_.
      co_await leave(inGroupCall(), "звонок завершён");
      co_return;
    }
    // placedAt_ stays set after an answer, so the elapsed time alone proves nothing: past 45 s the
    // server is asked whether the call still rings.
    if (placedAt_ && std::chrono::steady_clock::now() - *placedAt_ >= kNoAnswer) {
      const bool unanswered = co_await stillRinging();
      if (unanswered) co_await leave(true, "никто не ответил");
    }
    co_return;
  }
  std::optional<Ringing> ringing = co_await findRinging();
  if (ringing) co_await pickUp(std::move(*ringing));
}

QCoro::Task<std::optional<ContactCallAnswerer::Ringing>> ContactCallAnswerer::findRinging() {
  const std::string me = phone_.userId();
  const std::vector<CallHistoryDTO> rows = co_await phone_.api().callHistory(10);
  for (const auto& row : rows) {
    // Group rows are skipped here because the invites below cover them. seen_ keeps a call she
    // failed to answer from being tried again on every step.
    if (row.status != "ringing" || row.call_kind == "group" || row.caller_id == me || seen_.count(row.call_id))
      continue;
    co_return Ringing{row.call_id, std::nullopt, row.caller_id, row.call_type == "video", {row.caller_id}};
  }
  const std::vector<GroupCallInfoDTO> calls = co_await phone_.api().myActiveGroupCalls();
  for (const auto& call : calls) {
    if (seen_.count(call.call_id) || !call.invites) continue;
    for (const auto& invite : *call.invites) {
      if (invite.user_id != me || invite.status != "ringing") continue;
      Ringing ringing{call.call_id, call.group_id, invite.invited_by.value_or(call.starter_user_id.value_or("")),
                      call.call_type == "video", {}};
      if (call.participants)
        for (const auto& p : *call.participants) ringing.keyHolders.push_back(p.user_id);
      co_return ringing;
    }
  }
  co_return std::nullopt;
}

QCoro::Task<> ContactCallAnswerer::call(std::string userId, bool video) {
  if (callId_) co_return;
  const CallStartDTO start = co_await phone_.api().initiateCall(userId, video);
  seen_.insert(start.call_id);
  // Set before the key is sealed and the room joined, so that leave() can end the call on the
  // server if either fails. When initiateCall throws, none of this state has changed.
  callId_ = start.call_id;
  groupId_.reset();
  callerId_ = userId;
  placedAt_ = std::chrono::steady_clock::now();
  report(name_ + (video ? " звонит вам по видео." : " звонит вам."));
  // The key is sealed to every device of the user, as a caller does.
  const Bytes key = crypto::randomBytes(32);
  std::optional<std::string> failure;
  try {
    co_await phone_.sealCallKey(start.call_id, userId, key);
    if (!start.media) throw std::runtime_error("the call came without media credentials");
    co_await joinRoom(*start.media, key, video);
  } catch (const std::exception& e) {
    // A catch block cannot contain co_await, so the text is kept and leave() runs after it.
    failure = e.what();
  }
  if (failure) co_await leave(true, "не удалось позвонить: " + *failure);
}

QCoro::Task<bool> ContactCallAnswerer::stillRinging() {
  // Copied because callId_ may be reset while the request is suspended.
  const std::string callId = *callId_;
  for (const auto& row : co_await phone_.api().callHistory(10))
    if (row.call_id == callId) co_return row.status == "ringing";
  co_return false;
}

QCoro::Task<> ContactCallAnswerer::pickUp(Ringing ringing) {
  // Marked before the server is asked, so a refused accept is final for this call.
  seen_.insert(ringing.callId);
  report(name_ + (ringing.groupId ? " входит в групповой звонок." : " отвечает на звонок."));
  std::optional<CallMediaDTO> media;
  try {
    if (ringing.groupId) {
      const CallStartDTO start = co_await phone_.api().joinGroupCall(ringing.callId);
      media = start.media;
    } else {
      const CallStartDTO start = co_await phone_.api().acceptCall(ringing.callId);
      media = start.media;
    }
  } catch (const std::exception& e) {
    report(name_ + " не смогла ответить на звонок: " + e.what());
    co_return;
  }
  // From here a failure must go through leave(), which does nothing without callId_. callKey()
  // also reads callerId_.
  callId_ = ringing.callId;
  groupId_ = ringing.groupId;
  callerId_ = ringing.callerId;

  // callKey() replaces media with each fresh answer, so the room is joined with the credentials
  // that came last.
  const std::optional<Bytes> key = co_await callKey(ringing.callId, media, ringing.keyHolders);
  if (!key || !media) {
    co_await leave(true, "ключ звонка не пришёл");
    co_return;
  }
  std::optional<std::string> failure;
  try {
    co_await joinRoom(*media, *key, ringing.video);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    co_await leave(true, "не удалось войти в комнату звонка: " + *failure);
    co_return;
  }
  report(name_ + " в звонке: отправляет тестовый звук" + (ringing.video ? " и картинку." : "."));
}

// The first attempt tries the envelope that came with the accept or join, without a pause. Each
// later one sleeps, fetches the media again and tries the envelope it holds then. Returns nothing
// when the attempts run out.
QCoro::Task<std::optional<Bytes>> ContactCallAnswerer::callKey(std::string callId, std::optional<CallMediaDTO>& media,
                                                               std::vector<std::string> senders) {
  bool requested = false;
  for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
    if (media && media->e2ee_key_envelope) {
      // Anybody in the call may have sealed it; the envelope names no one.
      std::vector<std::string> holders = senders;
      // The caller is tried last when not already listed, which also covers a group call that came
      // with no participants.
      if (!contains(holders, callerId_)) holders.push_back(callerId_);
      for (const auto& sender : holders) {
        std::optional<Bytes> key = co_await phone_.openCallKey(callId, *media->e2ee_key_envelope, sender);
        if (key) co_return Bytes(*key);
      }
    }
    if (attempt >= kKeyRequestAfter && !requested) {
      // Set before the request, so the key is asked for once even if that request fails.
      requested = true;
      try {
        co_await phone_.api().requestCallKey(callId);
      } catch (const std::exception&) {
      }
    }
    co_await sleep(kKeyPollInterval);
    try {
      // A throw skips the assignment, so the earlier media and its envelope remain for the next
      // attempt.
      media = co_await phone_.api().callMediaToken(callId);
    } catch (const std::exception&) {
      // The call may have ended meanwhile; the next look tells.
    }
  }
  co_return std::nullopt;
}

// media and key are references held across suspensions, so the caller must keep them alive until
// this finishes. Throws on failure and leaves the cleanup to the caller.
QCoro::Task<> ContactCallAnswerer::joinRoom(const CallMediaDTO& media, const Bytes& key, bool video) {
  SignalledRoom::Options options;
  room::RoomMediaOptions roomMedia;
  roomMedia.audioSource = media_.audioSource;
  roomMedia.videoSourceOverride = media_.videoSource;
  // Her phone has no speaker here: what she hears is kept, never played.
  roomMedia.output.onAudio = [heard = heard_](const std::string&, const float* samples, std::size_t count) {
    // The callback shares ownership of the sound store and does not touch the answerer, so it may
    // run on the room's thread.
    heard->add(samples, count);
  };
  options.media = roomMedia;

  // Each room's events carry its number. Room 1 sends events with 1; once leave() or dropOut()
  // raises the counter to 2, those still queued no longer match.
  const std::uint64_t serial = ++roomSerial_;
  std::weak_ptr<bool> alive = alive_;
  room_ = std::make_unique<SignalledRoom>(
      [this, alive, serial](RoomEvent event) {
        // Rooms report from their own threads; the answerer lives on the
        // main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, serial, event] {
              // The lifetime test must come first, because roomSerial_ is read through this.
              if (alive.lock() && serial == roomSerial_) roomEvent(event);
            },
            Qt::QueuedConnection);
      },
      Clock::system(), options);
  // Cleared before connecting, so a loss reported while connecting is not wiped out.
  roomLost_ = false;
  peerGone_ = false;

  RoomSettings settings;
  // A key of 32 random bytes, as call() makes, becomes 43 characters here.
  settings.encryption.sharedKey = base64UrlEncodeUnpadded(key);
  SignalledRoom* room = room_.get();
  co_await room->connect(media.server_url, media.access_token, std::move(settings));
  co_await room->setMicrophoneEnabled(true);
  if (video) {
    const CameraCapture capture{CameraDevice{}, media_.width, media_.height, media_.framesPerSecond};
    co_await room->setCameraEnabled(true, capture);
  }
  // Reached only when every step above succeeded.
  publishing_ = true;
}

void ContactCallAnswerer::roomEvent(RoomEvent event) {
  if (!room_) return;
  switch (event) {
    case RoomEvent::disconnected:
      // Only noted here: leaving has to be awaited, which this plain function cannot do, so step()
      // does it.
      roomLost_ = true;
      return;
    case RoomEvent::participantDisconnected:
      // Alone in a one-to-one call: the caller has gone.
      if (!groupId_ && room_->snapshot().remoteParticipants.empty()) peerGone_ = true;
      return;
    case RoomEvent::trackSubscribed:
      if (!heardReported_) {
        heardReported_ = true;
        report(name_ + " получает поток собеседника.");
      }
      return;
    default:
      return;
  }
}

// A one-to-one call lives while its history row says active or ringing; a missing row counts as
// over. A group call is judged by who is still in it.
QCoro::Task<bool> ContactCallAnswerer::callIsOver() {
  const std::string callId = *callId_;
  if (!groupId_) {
    const std::vector<CallHistoryDTO> rows = co_await phone_.api().callHistory(10);
    for (const auto& row : rows)
      if (row.call_id == callId) co_return row.status != "active" && row.status != "ringing";
    co_return true;
  }
  const std::optional<GroupCallInfoDTO> live = co_await phone_.api().activeGroupCall(*groupId_);
  // The group may already have a newer call, so the id must match too.
  if (!live || live->call_id != callId) co_return true;
  // Without a participant list nobody can be shown to have left, so she stays.
  if (!live->participants) co_return false;
  std::vector<std::string> inCall;
  for (const auto& p : *live->participants) inCall.push_back(p.user_id);
  // Whoever rang her has left: she does not stay on her own.
  co_return !contains(inCall, callerId_) || !contains(inCall, phone_.userId());
}

QCoro::Task<> ContactCallAnswerer::dropOut() {
  if (!room_) co_return;
  // Raised before disconnecting, so the events of her own disconnect are not taken for a lost
  // room.
  ++roomSerial_;
  std::unique_ptr<SignalledRoom> room = std::move(room_);
  co_await room->disconnect();
  publishing_ = false;
  report(name_ + " пропала из комнаты звонка.");
  callId_.reset();
  groupId_.reset();
  placedAt_.reset();
}

QCoro::Task<> ContactCallAnswerer::hangUp() { co_await leave(true, "она завершила звонок"); }

// why may refer to a temporary string; it lives long enough because callers await this in the same
// expression.
QCoro::Task<> ContactCallAnswerer::leave(bool tellServer, const std::string& why) {
  if (!callId_) co_return;
  // The ids are copied and the state cleared before the first suspension, so a second leave()
  // meanwhile returns at once and the server still gets the right call.
  const std::string callId = *callId_;
  const std::optional<std::string> groupId = groupId_;
  callId_.reset();
  groupId_.reset();
  placedAt_.reset();
  publishing_ = false;
  heardReported_ = false;
  ++roomSerial_;
  if (std::unique_ptr<SignalledRoom> room = std::move(room_)) co_await room->disconnect();
  if (tellServer) {
    try {
      if (groupId) co_await phone_.api().leaveGroupCall(callId);
      else co_await phone_.api().endCall(callId);
    } catch (const std::exception&) {
      // Already over on the server.
    }
  }
  report(name_ + " вышла из звонка: " + why + ".");
}

}  // namespace plimo::test
