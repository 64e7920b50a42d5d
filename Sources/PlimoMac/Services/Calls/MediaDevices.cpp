/*
 * Answers questions about devices from a cached list and keeps the set of camera ids in use. The
 * first lookup starts the backend's watch and fills the cache; later reports are queued to the
 * main thread, where refresh replaces the cache and announces a difference. Camera use has its own
 * lock, since worker threads release cameras, and a release comes back to the main thread as a
 * signal that wakes takeCamera.
 */
#include "PlimoMac/Services/Calls/MediaDevices.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace plimo {

MediaDevices::MediaDevices(std::unique_ptr<MediaDeviceBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
  QPointer<MediaDevices> self(this);
  // Posted to the application object rather than to this one, which may be gone when a worker lets
  // go of its camera.
  cameraUse_->released_ = [self](const std::string& id) {
    // Reported on the main thread, where `self` may be looked at.
    if (!QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, released = QString::fromStdString(id)] {
          if (self) emit self->cameraReleased(released);
        },
        Qt::QueuedConnection);
  };
}

MediaDevices::~MediaDevices() = default;

void MediaDevices::ensureWatching() const {
  // Watching starts with the first look at the lists, so a session that never
  // shows a device menu never talks to the sound server or the cameras.
  if (watching_) return;
  watching_ = true;
  QPointer<MediaDevices> self(const_cast<MediaDevices*>(this));
  backend_->watch([self] {
    // The backend reports from its own threads; the lists are read again on
    // the main thread, one step per report.
    if (!QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
          if (self) self->refresh();
        },
        Qt::QueuedConnection);
  });
  // Read after the watch has begun, so a device appearing in between is either in this list or
  // reported afterwards.
  devices_ = backend_->devices();
}

MediaDevices& MediaDevices::shared() {
  static MediaDevices* devices = new MediaDevices(makeDeviceMonitorBackend());
  return *devices;
}

// Stays silent when the new list equals the old in every field and in order. A first call only
// starts the watch and emits nothing.
void MediaDevices::refresh() {
  if (!watching_) return ensureWatching();
  std::vector<MediaDevice> now = backend_->devices();
  if (now == devices_) return;
  devices_ = std::move(now);
  emit changed();
}

std::vector<MediaDevice> MediaDevices::ofKind(MediaDeviceKind kind) const {
  ensureWatching();
  std::vector<MediaDevice> list;
  for (const MediaDevice& device : devices_)
    if (device.kind == kind) list.push_back(device);
  return list;
}

std::optional<MediaDevice> MediaDevices::find(MediaDeviceKind kind, const std::string& id) const {
  ensureWatching();
  for (const MediaDevice& device : devices_)
    if (device.kind == kind && device.id == id) return device;
  return std::nullopt;
}

// With cameras A and B, B is returned if it is marked default, and A if neither is.
std::optional<MediaDevice> MediaDevices::systemDefault(MediaDeviceKind kind) const {
  ensureWatching();
  std::optional<MediaDevice> first;
  for (const MediaDevice& device : devices_) {
    if (device.kind != kind) continue;
    if (device.isDefault) return device;
    if (!first) first = device;
  }
  return first;
}

// The choice is kept while its device is missing, so it applies again once the device is back.
std::optional<MediaDevice> MediaDevices::currentMicrophone() const {
  if (chosenMicrophone_)
    if (auto chosen = find(MediaDeviceKind::microphone, *chosenMicrophone_)) return chosen;
  return systemDefault(MediaDeviceKind::microphone);
}

std::optional<MediaDevice> MediaDevices::currentSpeaker() const {
  if (chosenSpeaker_)
    if (auto chosen = find(MediaDeviceKind::speaker, *chosenSpeaker_)) return chosen;
  return systemDefault(MediaDeviceKind::speaker);
}

void MediaDevices::selectMicrophone(const std::string& id) {
  chosenMicrophone_ = id;
  emit changed();
}

void MediaDevices::selectSpeaker(const std::string& id) {
  chosenSpeaker_ = id;
  emit changed();
}

GstElement* MediaDevices::createElement(MediaDeviceKind kind, const std::string& id) const {
  const auto device = find(kind, id);
  return device ? backend_->createElement(*device) : nullptr;
}

// Holds are not counted: a second hold of the same id fails even for the caller that has it.
bool CameraUse::hold(const std::string& id) {
  std::lock_guard guard(lock_);
  return inUse_.insert(id).second;
}

// Releasing an id that is not held reports nothing. The lock is dropped before the callback, which
// could otherwise deadlock by calling hold or free.
void CameraUse::release(const std::string& id) {
  {
    std::lock_guard guard(lock_);
    if (inUse_.erase(id) == 0) return;
  }
  if (released_) released_(id);
}

// Only a momentary answer; hold is what tests and takes in one step.
bool CameraUse::free(const std::string& id) const {
  std::lock_guard guard(lock_);
  return !inUse_.contains(id);
}

// Any camera's release wakes the loop, and another waiter may be quicker, so each round tries the
// hold again. The id is taken by value to outlive the suspension.
QCoro::Task<> takeCamera(MediaDevices& devices, std::string id) {
  QPointer<MediaDevices> guard(&devices);
  while (guard && !guard->holdCamera(id)) {
    emit guard->cameraAwaited(QString::fromStdString(id));
    co_await qCoro(guard.data(), &MediaDevices::cameraReleased);
  }
}

}  // namespace plimo
