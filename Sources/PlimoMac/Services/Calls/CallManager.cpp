/*
 * Holds the state of the current call and moves it through its life: begin clears the previous
 * call's screen state and enters a first phase, finish shows an ending text for 1.5 seconds, and
 * reset goes back to idle. These three advance the attempt counter, by which waiting tasks learn
 * that their call is over. State is written before changed() is emitted, so listeners read the
 * finished step. Timed work uses the injected clock and checks after its wait that the manager
 * still exists.
 */
#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/MediaDevices.h"

#include "PlimoMac/Services/Calls/CallText.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include "PlimoModels/UnicodeText.h"

namespace plimo {

using namespace std::chrono_literals;

CallServices CallServices::standard() {
  CallServices services;
  services.clock = &Clock::system();
  services.rooms = &mediaRoomFactory();
  services.desktop = &DesktopCallPlatform::shared();
  services.devices = [] { return &MediaDevices::shared(); };
  return services;
}

// The API reference is bound to the object apiOwner_ holds, so apiOwner_ must stay declared before
// api_. The cast gives null when `app` does not implement CallAppState, and app() then returns
// null. `services.desktop` must be set, since it is used at once.
CallManager::CallManager(std::shared_ptr<APIClient> api, std::string selfUserID, QObject* app,
                         CallServices services)
    : apiOwner_(std::move(api)),
      api_(*apiOwner_),
      selfUserID_(lowercased(selfUserID)),
      appObject_(app),
      app_(dynamic_cast<CallAppState*>(app)),
      services_(std::move(services)) {
  // Each return to the application brings the call board up to date.
  services_.desktop->onBecameActive(this, [self = QPointer<CallManager>(this)] {
    if (self) self->refreshAllGroupCalls();
  });
}

CallManager::~CallManager() = default;

// app_ is a plain pointer that nobody clears; the QPointer beside it becomes null when the object
// is destroyed and so decides whether app_ may still be used.
CallAppState* CallManager::app() const { return appObject_ ? app_ : nullptr; }

Date CallManager::now() const {
  return Date::fromUnixMilliseconds(services_.clock->wallNow().toMSecsSinceEpoch());
}

// The ended phase does not count, so this is already false while the ending text is on screen.
bool CallManager::inCall() const {
  using C = Phase::Case;
  const auto k = phase_.kind;
  return k == C::incoming || k == C::outgoing || k == C::connecting || k == C::active;
}

// A group ring that is still incoming counts for inCall but not here.
bool CallManager::inGroupCall() const {
  return isGroup_ && (phase_.kind == Phase::Case::connecting || phase_.kind == Phase::Case::active);
}

void CallManager::setMinimized(bool value) {
  minimized_ = value;
  publish();
}
void CallManager::setShowInvite(bool value) {
  showInvite_ = value;
  publish();
}
void CallManager::setForceGrid(bool value) {
  forceGrid_ = value;
  publish();
}
void CallManager::setStartSheet(std::optional<GroupCallRequest> value) {
  startSheet_ = std::move(value);
  publish();
}
void CallManager::setPrejoin(std::optional<GroupCallRequest> value) {
  prejoin_ = std::move(value);
  publish();
}

void CallManager::setLeaveConfirm(bool value) {
  leaveConfirm_ = value;
  publish();
}

// Leaves callID_, peerUserID_, groupID_, room_ and currentKey_ untouched, so a caller sets or
// clears these itself.
void CallManager::begin(const std::string& title, bool video, bool group, Phase phase) {
  // A task started as attempt 4 finds 5 here, and its next checkCurrent(4) throws Superseded.
  ++attempt_;
  title_ = title;
  isVideo_ = video;
  isGroup_ = group;
  phase_ = std::move(phase);
  tiles_.clear();
  localVideo_.reset();
  startedAt_.reset();
  // A mute from the previous call does not carry over.
  micOn_ = true;
  // The camera comes on with the room connection, also for a video call.
  cameraOn_ = false;
  microphoneMissing_ = false;
  cameraMissing_ = false;
  speakersMissing_ = false;
  minimized_ = false;
  showInvite_ = false;
  pinnedUserID_.reset();
  forceGrid_ = false;
  leaveConfirm_ = false;
  groupInfo_.reset();
  ring_.reset();
  lastSpeakerID_.reset();
  reinvited_.clear();
  starterID_.reset();
  services_.desktop->bringToFront();
  publish();
}

// The title, the call type, the microphone, camera and missing-device flags, the pin and the grid
// choice keep their last values; begin sets them again.
void CallManager::reset() {
  ++attempt_;
  phase_ = Phase::idle();
  callID_.reset();
  peerUserID_.reset();
  groupID_.reset();
  starterID_.reset();
  currentKey_.reset();
  // A room let go is left as well: a dropped room must never keep sending
  // the microphone or the camera.
  if (room_) disconnectLater(std::exchange(room_, nullptr));
  tiles_.clear();
  localVideo_.reset();
  startedAt_.reset();
  minimized_ = false;
  leaveConfirm_ = false;
  showInvite_ = false;
  groupInfo_.reset();
  ring_.reset();
  reinvited_.clear();
  publish();
}

// The call, peer and group ids, the ring and the group details stay until reset runs after the
// delay.
void CallManager::finish(const std::string& text) {
  ++attempt_;
  if (ringTask_) ringTask_->cancel();
  ringTask_.reset();
  // room_ is already empty when disconnectLater is entered, so the room being left is no longer
  // the current one.
  if (room_) disconnectLater(std::exchange(room_, nullptr));
  tiles_.clear();
  localVideo_.reset();
  currentKey_.reset();
  minimized_ = false;
  leaveConfirm_ = false;
  showInvite_ = false;
  phase_ = Phase::ended(text);
  publish();
  Clock* clock = services_.clock;
  spawn(this, [this, clock](CancelToken) -> QCoro::Task<> {
    QPointer<CallManager> self(this);
    co_await sleep(1500ms, {}, *clock);
    // The manager may be gone after the wait, so `self` is tested before any member is read. The
    // phase test spares a call begun within the 1.5 seconds, which reset would otherwise drop.
    if (self && phase_.kind == Phase::Case::ended) reset();
  });
}

void CallManager::showToast(const std::string& text) {
  toast_ = text;
  // Without this the earlier timer would clear the new text too soon: a second notice shown 2
  // seconds after the first stays until 5.5 seconds.
  if (toastTask_) toastTask_->cancel();
  Clock* clock = services_.clock;
  toastTask_ = spawn(this, [this, clock](CancelToken token) -> QCoro::Task<> {
    QPointer<CallManager> self(this);
    const bool elapsed = co_await sleep(3500ms, token, *clock);
    if (!self || !elapsed || token.isCancelled()) co_return;
    toast_.reset();
    publish();
  });
  publish();
}

// `userID` must already be lower-cased: only the member list's ids are lower-cased for the
// comparison, and the known names are searched with the key as given.
std::optional<std::string> CallManager::memberName(const std::string& userID,
                                                   const std::optional<std::string>& groupID) const {
  CallAppState* state = app();
  if (!state) return std::nullopt;
  const std::optional<std::string> group = groupID ? groupID : groupID_;
  if (group) {
    const auto& lists = state->groupMembers();
    if (const auto it = lists.find(*group); it != lists.end()) {
      for (const auto& member : it->second) {
        if (lowercased(member.user_id) != userID) continue;
        if (member.display_name) return member.display_name;
        // A listed member without a display name ends the search of the list, and the known names
        // are tried next.
        break;
      }
    }
  }
  const auto& names = state->knownNames();
  if (const auto it = names.find(userID); it != names.end()) return it->second;
  return std::nullopt;
}

// Sets the fields directly without advancing the attempt counter or opening a device; cameraOn_
// merely follows `video`.
void CallManager::mockPreview(Phase phase, std::string title, bool isGroup, std::vector<Tile> tiles,
                              std::optional<std::string> groupID, std::optional<GroupCallInfoDTO> info,
                              std::optional<RingInfo> ring, bool video, double elapsed) {
  // Read before `phase` is moved from on the next line.
  const bool active = phase.kind == Phase::Case::active;
  phase_ = std::move(phase);
  title_ = std::move(title);
  isGroup_ = isGroup;
  tiles_ = std::move(tiles);
  groupID_ = std::move(groupID);
  groupInfo_ = std::move(info);
  ring_ = std::move(ring);
  isVideo_ = video;
  cameraOn_ = video;
  callID_ = groupInfo_ ? std::optional(groupInfo_->call_id) : std::nullopt;
  starterID_ = groupInfo_ ? groupInfo_->starter_user_id : std::nullopt;
  lastSpeakerID_.reset();
  // The first speaking tile that is not the user's own becomes the last speaker; with none, it
  // stays empty.
  for (const auto& tile : tiles_) {
    if (tile.speaking && !tile.isSelf) {
      lastSpeakerID_ = tile.userID;
      break;
    }
  }
  // An `elapsed` of 65 puts the start 65 seconds before now. Outside the active phase there is no
  // start time.
  startedAt_ = active ? std::optional(now().addingTimeInterval(-elapsed)) : std::nullopt;
  publish();
}

void CallManager::mockToast(std::string text) {
  // A timer still running from showToast would remove this text.
  if (toastTask_) toastTask_->cancel();
  toastTask_.reset();
  toast_ = std::move(text);
  publish();
}

QCoro::Task<> CallManager::registerCapabilitiesOnce() {
  if (capabilitiesSent) co_return;
  QPointer<CallManager> self(this);
  try {
    co_await api_.registerCallCapabilities();
    // Set only after the server call has returned, so a failed attempt leaves the flag false. The
    // manager may have been destroyed during the wait.
    if (self) capabilitiesSent = true;
  } catch (const std::exception&) {
    // Tried again with the next call.
  }
}

QString CallManager::phaseText() const {
  switch (phase_.kind) {
    case Phase::Case::idle: return QStringLiteral("idle");
    case Phase::Case::incoming: return QStringLiteral("incoming");
    case Phase::Case::outgoing: return QStringLiteral("outgoing");
    case Phase::Case::connecting: return QStringLiteral("connecting");
    case Phase::Case::active: return QStringLiteral("active");
    case Phase::Case::ended: return QStringLiteral("ended");
  }
  return {};
}

// The Phase factories other than ended leave this text empty.
QString CallManager::endedText() const { return QString::fromStdString(phase_.text); }

QString CallManager::deviceNoticeText() const {
  // The missing-device flags are cleared by begin and not by reset, so without this check the
  // notice would outlive its call.
  if (!inCall()) return {};
  return QString::fromStdString(CallText::missingDevices(microphoneMissing_, cameraMissing_, speakersMissing_));
}

}  // namespace plimo
