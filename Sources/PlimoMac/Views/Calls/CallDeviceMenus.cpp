/*
 * Builds the speaker, microphone and camera lists for the call menus and passes a picked id on to
 * the media devices or the call manager. The call manager comes from the overlay, followed through
 * its changed signal, or is set directly. No list is cached: each read asks the manager and its
 * devices again, and their changed signals are forwarded so that bindings read anew.
 */
#include "PlimoMac/Views/Calls/CallDeviceMenus.h"

#include "PlimoMac/Views/Calls/CallOverlayView.h"

namespace plimo {

namespace CallDeviceRules {

bool cameraChecked(const CameraDevice& camera, const std::optional<CameraDevice>& preferred,
                   const std::optional<std::string>& systemDefault) {
  // A preferred camera decides alone: if it is not among the listed ones, no entry is checked,
  // even when the system default is listed.
  if (preferred) return camera.id == preferred->id;
  return systemDefault && camera.id == *systemDefault;
}

}  // namespace CallDeviceRules

namespace {
QVariantMap deviceEntry(const std::string& id, const std::string& name, bool checked) {
  return {{QStringLiteral("id"), QString::fromStdString(id)},
          {QStringLiteral("name"), QString::fromStdString(name)},
          {QStringLiteral("checked"), checked}};
}
}  // namespace

CallDeviceMenusLogic::CallDeviceMenusLogic(QObject* parent) : QObject(parent) {}

QObject* CallDeviceMenusLogic::overlayObject() const { return overlay_; }

void CallDeviceMenusLogic::setOverlayObject(QObject* overlay) {
  // An object of another type casts to null and so counts as no overlay.
  auto* now = qobject_cast<CallOverlayView*>(overlay);
  if (overlay_ == now) return;
  if (overlay_) disconnect(overlay_, nullptr, this, nullptr);
  overlay_ = now;
  if (overlay_) connect(overlay_, &CallOverlayView::changed, this, &CallDeviceMenusLogic::follow);
  emit overlayChanged();
  follow();
}

void CallDeviceMenusLogic::setCalls(CallManager* calls) {
  // Lets go of the overlay first, or its next change would make follow() replace the manager given
  // here.
  if (overlay_) disconnect(overlay_, nullptr, this, nullptr);
  overlay_ = nullptr;
  attach(calls);
}

void CallDeviceMenusLogic::attach(CallManager* calls) {
  // Drops the links to the previous manager and its devices, so they no longer trigger changed
  // here.
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  calls_ = calls;
  if (calls_) {
    connections_.push_back(connect(calls_, &CallManager::changed, this, &CallDeviceMenusLogic::changed));
    devices_ = calls_->devices();
    if (devices_) connections_.push_back(connect(devices_, &MediaDevices::changed, this, &CallDeviceMenusLogic::changed));
  }
  emit changed();
}

void CallDeviceMenusLogic::follow() {
  CallManager* now = overlay_ ? overlay_->calls() : nullptr;
  // attach() emits changed itself, so either branch announces the change once.
  if (now != calls_) attach(now);
  else emit changed();
}

MediaDevices* CallDeviceMenusLogic::devices() const { return calls_ ? calls_->devices() : nullptr; }

QVariantList CallDeviceMenusLogic::audioEntries(MediaDeviceKind kind) const {
  QVariantList list;
  MediaDevices* media = devices();
  if (!media) return list;
  const auto current = kind == MediaDeviceKind::speaker ? media->currentSpeaker() : media->currentMicrophone();
  for (const MediaDevice& device : media->ofKind(kind))
    list.push_back(deviceEntry(device.id, device.name, current && current->id == device.id));
  return list;
}

QVariantList CallDeviceMenusLogic::speakers() const { return audioEntries(MediaDeviceKind::speaker); }

QVariantList CallDeviceMenusLogic::microphones() const { return audioEntries(MediaDeviceKind::microphone); }

QVariantList CallDeviceMenusLogic::cameras() const {
  QVariantList list;
  if (!calls_) return list;
  const std::vector<CameraDevice> cameras = calls_->cameras();
  std::optional<std::string> systemDefault;
  // The first camera stands in as default only when there are no media devices at all; if they
  // exist but name no default, systemDefault stays empty.
  if (MediaDevices* media = devices()) {
    if (auto camera = media->systemDefault(MediaDeviceKind::camera)) systemDefault = camera->id;
  } else if (!cameras.empty()) {
    systemDefault = cameras.front().id;
  }
  for (const CameraDevice& camera : cameras)
    list.push_back(deviceEntry(camera.id, camera.name,
                               CallDeviceRules::cameraChecked(camera, calls_->preferredCamera(), systemDefault)));
  return list;
}

void CallDeviceMenusLogic::refresh() {
  if (MediaDevices* media = devices()) media->refresh();
  emit changed();
}

void CallDeviceMenusLogic::pickSpeaker(const QString& id) {
  if (MediaDevices* media = devices()) media->selectSpeaker(id.toStdString());
}

void CallDeviceMenusLogic::pickMicrophone(const QString& id) {
  if (MediaDevices* media = devices()) media->selectMicrophone(id.toStdString());
}

void CallDeviceMenusLogic::pickCamera(const QString& id) {
  if (!calls_) return;
  // The manager takes the whole camera, so the id is looked up in the current list; an id no
  // longer there selects nothing.
  for (const CameraDevice& camera : calls_->cameras())
    if (camera.id == id.toStdString()) return calls_->selectCamera(camera);
}

}  // namespace plimo
