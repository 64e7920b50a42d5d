/*
 * Runs the sheet shown before a group call: it mirrors the call manager's prejoin request and
 * holds the microphone, camera and device choices until the user joins or closes it. The request
 * enters through attach and adopt, which follow the manager's changes, and the sheet counts as
 * shown while a request is held. Closing goes the other way: dismiss clears the request in the
 * manager, and the local copy is dropped when adopt next reads it. The people already in the call
 * come from the state's call board, looked up by the request's group.
 */
#include "PlimoMac/Services/Calls/MediaDevices.h"
#include "PlimoMac/Views/Calls/GroupCallPrejoinSheet.h"

#include "PlimoMac/Services/Calls/CallText.h"
#include "PlimoMac/State/AppState.h"

#include <QtGlobal>

namespace plimo {

namespace GroupCallPrejoin {

// Only one id is ever looked for, the first present of picked, preferred and default. If that
// camera is not in the list, the first camera is named without trying the next preference: with
// cameras C and A, a picked B that is gone gives C even when A is the system default.
std::string cameraName(const std::vector<CameraDevice>& cameras, const std::optional<std::string>& picked,
                       const std::optional<CameraDevice>& preferred, const std::optional<std::string>& systemDefault) {
  if (cameras.empty()) return "FaceTime HD Camera";
  std::optional<std::string> wanted = picked;
  if (!wanted && preferred) wanted = preferred->id;
  if (!wanted) wanted = systemDefault;
  if (wanted)
    for (const CameraDevice& camera : cameras)
      if (camera.id == *wanted) return camera.name;
  return cameras.front().name;
}

std::string presenceLine(const std::optional<LiveGroupCall>& live) {
  if (!live || live->people.empty()) return "В звонке пока никого";
  return CallText::names(live->people, 2) + " уже в звонке";
}

}  // namespace GroupCallPrejoin

namespace {
QString prejoinText(const std::string& value) { return QString::fromStdString(value); }
}  // namespace

GroupCallPrejoinSheetLogic::GroupCallPrejoinSheetLogic(QObject* parent) : StateView(parent) {}

// The environment is read once, on the first call, so the answer stays constant for the whole
// process, as the CONSTANT property requires.
bool GroupCallPrejoinSheetLogic::mock() {
  static const bool requested = qEnvironmentVariableIsSet("PLIMO_MOCK");
  return requested;
}

void GroupCallPrejoinSheetLogic::watch(AppState& state) {
  follow(state.callState(), &CallsState::callsChanged);
  // New people on the board or a new own name only alter what the getters return, so these two
  // emit changed without going through adopt.
  follow(state.callState(), &CallsState::groupCallsChanged, &GroupCallPrejoinSheetLogic::changed);
  follow(state.session(), &SessionState::selfDisplayNameChanged, &GroupCallPrejoinSheetLogic::changed);
}

void GroupCallPrejoinSheetLogic::refresh() { attach(state_ ? state_->callState()->calls() : nullptr); }

// The state is dropped first so that a refresh it may cause cannot replace the manager attached
// next. Without a state, selfName is empty and presenceLine reports nobody.
void GroupCallPrejoinSheetLogic::setCalls(CallManager* calls) {
  setState(nullptr);
  attach(calls);
}

void GroupCallPrejoinSheetLogic::attach(CallManager* calls) {
  // Reconnecting only for a different manager keeps repeated refreshes from stacking connections,
  // which would run adopt several times per change. adopt runs in either case, to pick up a
  // request that is already waiting.
  if (calls_ != calls) {
    disconnect(callsConnection_);
    calls_ = calls;
    if (calls_) callsConnection_ = connect(calls_, &CallManager::changed, this, &GroupCallPrejoinSheetLogic::adopt);
  }
  adopt();
}

void GroupCallPrejoinSheetLogic::adopt() {
  const auto& request = calls_ ? calls_->prejoin() : std::optional<GroupCallRequest>();
  // The manager's changed signal can come while the same request is open, so the switches and the
  // picked camera are reset only for a new id or after the sheet was closed. Otherwise an
  // unrelated change would undo the user's choices.
  if (request && (!request_ || request_->id != request->id)) {
    micOn_ = true;
    cameraOn_ = true;
    cameraID_.reset();
  }
  request_ = request;
  emit changed();
}

void GroupCallPrejoinSheetLogic::setMicOn(bool on) {
  if (micOn_ == on) return;
  micOn_ = on;
  emit changed();
}

void GroupCallPrejoinSheetLogic::setCameraOn(bool on) {
  if (cameraOn_ == on) return;
  cameraOn_ = on;
  emit changed();
}

QString GroupCallPrejoinSheetLogic::name() const { return request_ ? prejoinText(request_->name) : QString(); }

QString GroupCallPrejoinSheetLogic::selfName() const { return state_ ? prejoinText(state_->session()->selfDisplayName()) : QString(); }

// The devices are asked for only while the sheet is up: the sheet is made
// with the window, and asking starts the system's device monitor.
QVariantList GroupCallPrejoinSheetLogic::cameras() const {
  QVariantList list;
  if (calls_ && shown())
    for (const CameraDevice& camera : calls_->cameras())
      list.push_back(QVariantMap{{QStringLiteral("id"), prejoinText(camera.id)},
                                 {QStringLiteral("name"), prejoinText(camera.name)}});
  return list;
}

QString GroupCallPrejoinSheetLogic::cameraName() const {
  // With the sheet closed, the empty list yields the fallback label and no device is asked for.
  if (!calls_ || !shown()) return prejoinText(GroupCallPrejoin::cameraName({}, std::nullopt, std::nullopt));
  std::optional<std::string> systemDefault;
  if (MediaDevices* devices = calls_->devices())
    if (auto camera = devices->systemDefault(MediaDeviceKind::camera)) systemDefault = camera->id;
  return prejoinText(
      GroupCallPrejoin::cameraName(calls_->cameras(), cameraID_, calls_->preferredCamera(), systemDefault));
}

QString GroupCallPrejoinSheetLogic::cameraID() const { return cameraID_ ? prejoinText(*cameraID_) : QString(); }

QObject* GroupCallPrejoinSheetLogic::devices() const { return calls_ && shown() ? calls_->devices() : nullptr; }

// Returns a copy, so callers may go on using it after the board changes. Empty without a state,
// without a request, or when the group has no running call.
std::optional<LiveGroupCall> GroupCallPrejoinSheetLogic::live() const {
  if (!state_ || !request_) return std::nullopt;
  const auto& board = state_->callState()->groupCalls().live;
  const auto found = board.find(request_->groupID);
  return found == board.end() ? std::nullopt : std::optional(found->second);
}

QString GroupCallPrejoinSheetLogic::presenceLine() const { return prejoinText(GroupCallPrejoin::presenceLine(live())); }

QVariantList GroupCallPrejoinSheetLogic::people() const {
  QVariantList list;
  if (const auto call = live())
    for (const CallPerson& p : call->people)
      list.push_back(QVariantMap{{QStringLiteral("id"), prejoinText(p.id)}, {QStringLiteral("name"), prejoinText(p.name)}});
  return list;
}

// An id that is no longer among the cameras is ignored: neither the sheet's choice nor the
// manager's changes.
void GroupCallPrejoinSheetLogic::pickCamera(const QString& id) {
  if (!calls_) return;
  for (const CameraDevice& camera : calls_->cameras())
    if (camera.id == id.toStdString()) {
      cameraID_ = camera.id;
      calls_->selectCamera(camera);
      emit changed();
      return;
    }
}

void GroupCallPrejoinSheetLogic::join(bool video) {
  if (!calls_ || !request_) return;
  // Everything needed is copied before dismiss, because clearing the manager's request can lead to
  // adopt, which empties request_. The guarded pointer is tested again afterwards in case the
  // manager went away meanwhile.
  const GroupCallRequest request = *request_;
  const bool withVideo = video && cameraOn_;
  const bool muted = !micOn_;
  QPointer<CallManager> calls = calls_;
  dismiss();
  if (!calls) return;
  // A request with a call id enters that running call; one without an id starts a new call in the
  // group.
  if (request.callID) calls->joinGroupCall(*request.callID, request.groupID, request.name, withVideo, muted);
  else calls->startGroupCall(request.groupID, request.name, withVideo, "all", {});
}

void GroupCallPrejoinSheetLogic::dismiss() {
  if (calls_ && calls_->prejoin()) calls_->setPrejoin(std::nullopt);
}

}  // namespace plimo
