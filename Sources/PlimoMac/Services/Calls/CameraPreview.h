#pragma once

// The live self-view of the pre-join sheet: a capture session of its own
// (nothing captured here is sent anywhere) that shows one camera and can be
// switched to another while it runs.
//
// CameraPreviewController decides on the main thread which camera to show
// and orders the session's work; the session (PreviewSession) does that work
// on one worker thread, in the order it was ordered, so a switch and the
// final stop never overtake each other and opening or closing a camera never
// blocks the window.
//
// The controller keeps the camera the session actually holds apart from the
// one it asked for: after a failed switch the session holds nothing, and
// picking the previous camera again opens it again instead of believing it is
// still there. A failed camera is not retried on every redraw, only when
// another camera is wanted or the device list changes.

#include "PlimoMac/Services/Calls/MediaDevices.h"

#include <QObject>
#include <QPointer>
#include <QVideoFrame>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QThread;
class QVideoSink;

namespace plimo {

// The capture work; every call runs on the worker thread.
class PreviewSession {
 public:
  virtual ~PreviewSession() = default;
  // Takes out the camera it holds (if any), puts in `deviceID`, whose
  // element `source` (made on the main thread, floating; null when the
  // device went away) it takes over, and runs. False when the camera could
  // not be opened: then it holds none, and runs without a picture.
  virtual bool install(const std::string& deviceID, GstElement* source) = 0;
  // Stops and lets go of the camera.
  virtual void stop() = 0;
};

// A GStreamer pipeline from the device's element to raw frames, which go to
// `frames` (from a streaming thread). Holds the camera (MediaDevices::
// holdCamera) from opening until the pipeline has let go of it.
std::unique_ptr<PreviewSession> makeGstPreviewSession(MediaDevices& devices,
                                                      std::function<void(const QVideoFrame&)> frames);

class CameraPreviewController : public QObject {
  Q_OBJECT

 public:
  enum class State { idle, running, stopped };

  CameraPreviewController(MediaDevices& devices, std::unique_ptr<PreviewSession> session,
                          QObject* parent = nullptr);
  // Stops the session if still running; the worker finishes on its own.
  ~CameraPreviewController() override;

  // Shows the camera with that id, or the system's default when none is
  // given or it is not plugged in; nothing without any camera. Cheap when
  // the wanted camera is already there: call it on every redraw.
  void use(const std::optional<std::string>& deviceID);
  // Stops the session after any switch still pending; final.
  void stop();

  State state() const { return state_; }
  // The camera the session holds now, as far as the main thread knows.
  const std::optional<std::string>& held() const { return held_; }

 signals:
  // A switch the session finished (succeeded or not).
  void settled();

 private:
  void post(std::function<void()> work);
  void finished(const std::string& deviceID, bool installed);

  MediaDevices& devices_;
  // Used on the worker thread only; handed to it for destruction.
  PreviewSession* session_ = nullptr;
  QThread* thread_ = nullptr;
  QObject* worker_ = nullptr;
  State state_ = State::idle;
  std::optional<std::string> held_;
  std::optional<std::string> pending_;
  std::optional<std::string> failed_;
};

}  // namespace plimo
