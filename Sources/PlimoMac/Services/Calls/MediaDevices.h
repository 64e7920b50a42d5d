#pragma once

// The cameras, microphones and speakers of this computer, and which of them
// the user chose. One MediaDevices object owns the lists for the whole
// application: the call screens read them for their menus, the camera
// preview and the media room open devices through it. The lists come from a
// MediaDeviceBackend (GStreamer's device monitor in the application, a list
// of test sources in tests) and follow devices being plugged in and out.
//
// A device is opened by asking for a GStreamer element for it
// (createElement); its identifier is never pasted into a pipeline text,
// where spaces or "!" in a system-given name would change the pipeline.
//
// Cameras admit one user at a time (a V4L2 device refuses a second
// streaming user), so whoever captures holds the camera (holdCamera) until
// its pipeline has released the device, and a second user waits for that
// (takeCamera, or cameraFree / cameraReleased) instead of failing on a busy
// device.
//
// For the media room: open the microphone with
// createElement(microphone, currentMicrophone()->id), play to
// currentSpeaker(), follow `changed` to switch; before opening a camera
// co_await takeCamera(devices, id), and releaseCamera(id) once the
// pipeline is back in NULL.

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace plimo {

enum class MediaDeviceKind { camera, microphone, speaker };

struct MediaDevice {
  MediaDeviceKind kind = MediaDeviceKind::camera;
  std::string id;    // stable while the device stays plugged in
  std::string name;  // as the system names it, shown in the menus
  bool isDefault = false;  // the system's default of its kind

  friend bool operator==(const MediaDevice&, const MediaDevice&) = default;
};

// Where the device lists come from.
class MediaDeviceBackend {
 public:
  virtual ~MediaDeviceBackend() = default;
  // Starts watching the system's devices; `changed` is called, from any
  // thread, whenever a device appeared, went away or changed. Called once.
  virtual void watch(std::function<void()> changed) = 0;
  // Every device now, in the system's order.
  virtual std::vector<MediaDevice> devices() const = 0;
  // A new element that captures from (camera, microphone) or plays to
  // (speaker) the device, with a floating reference; null when the device
  // is gone or cannot be opened by GStreamer.
  virtual GstElement* createElement(const MediaDevice& device) const = 0;
};

// GStreamer's device monitor: PulseAudio or PipeWire devices and V4L2
// cameras, whatever providers the machine's plugins bring.
std::unique_ptr<MediaDeviceBackend> makeDeviceMonitorBackend();

// Who uses which camera. Shared with capture sessions on worker threads, so
// a session can let go of its camera even after its MediaDevices is gone.
class CameraUse {
 public:
  bool hold(const std::string& id);
  void release(const std::string& id);
  bool free(const std::string& id) const;

 private:
  friend class MediaDevices;
  mutable std::mutex lock_;
  std::set<std::string> inUse_;
  // Set once by the owner before sharing; called outside the lock.
  std::function<void(const std::string&)> released_;
};

class MediaDevices : public QObject {
  Q_OBJECT

 public:
  explicit MediaDevices(std::unique_ptr<MediaDeviceBackend> backend, QObject* parent = nullptr);
  ~MediaDevices() override;

  // The application's devices over GStreamer's device monitor, started on
  // first use.
  static MediaDevices& shared();

  std::vector<MediaDevice> cameras() const { return ofKind(MediaDeviceKind::camera); }
  std::vector<MediaDevice> microphones() const { return ofKind(MediaDeviceKind::microphone); }
  std::vector<MediaDevice> speakers() const { return ofKind(MediaDeviceKind::speaker); }
  std::vector<MediaDevice> ofKind(MediaDeviceKind kind) const;
  std::optional<MediaDevice> find(MediaDeviceKind kind, const std::string& id) const;
  // The system's default of a kind, else its first device.
  std::optional<MediaDevice> systemDefault(MediaDeviceKind kind) const;

  // The microphone and speaker calls use: the one the user chose while it is
  // plugged in, else the system's default. None without any device.
  std::optional<MediaDevice> currentMicrophone() const;
  std::optional<MediaDevice> currentSpeaker() const;
  // Chooses a microphone or speaker by id (an unknown id is remembered and
  // takes effect when the device appears). Announces a change.
  void selectMicrophone(const std::string& id);
  void selectSpeaker(const std::string& id);

  // See MediaDeviceBackend::createElement; null for an unknown device.
  GstElement* createElement(MediaDeviceKind kind, const std::string& id) const;

  // ---- one user per camera; callable from any thread ----
  // Marks the camera as in use; false when somebody already uses it.
  bool holdCamera(const std::string& id) { return cameraUse_->hold(id); }
  // Gives it back; `cameraReleased` follows on the main thread.
  void releaseCamera(const std::string& id) { cameraUse_->release(id); }
  bool cameraFree(const std::string& id) const { return cameraUse_->free(id); }
  // For sessions that may outlive this object.
  const std::shared_ptr<CameraUse>& cameraUse() const { return cameraUse_; }

  // Reads the lists again now (the watch does so on its own); the first
  // read of any list starts the watch.
  void refresh();

 signals:
  // The lists or a choice changed.
  void changed();
  void cameraReleased(const QString& id);
  // takeCamera found the camera busy and waits for its release.
  void cameraAwaited(const QString& id);

 private:
  void ensureWatching() const;

  std::unique_ptr<MediaDeviceBackend> backend_;
  mutable bool watching_ = false;
  mutable std::vector<MediaDevice> devices_;
  std::optional<std::string> chosenMicrophone_;
  std::optional<std::string> chosenSpeaker_;
  std::shared_ptr<CameraUse> cameraUse_ = std::make_shared<CameraUse>();
};

// Holds the camera for the caller as soon as nobody else does: a camera the
// preview is still letting go of on its worker is waited for, not refused.
QCoro::Task<> takeCamera(MediaDevices& devices, std::string id);

}  // namespace plimo
