/*
 * Shows a camera picture by running a GStreamer pipeline on a thread of its own. The controller
 * chooses the device and posts each install or stop to a worker object, so opening a camera does
 * not block the caller. The session opens the pipeline there and passes frames to a callback on
 * GStreamer's streaming thread. Each install's outcome is posted back to the application's thread,
 * where the controller updates what is pending, held or failed. Stopping is final for a
 * controller.
 */
#include "PlimoMac/Services/Calls/CameraPreview.h"

#include <QCoreApplication>
#include <QThread>
#include <QVideoFrameFormat>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>

namespace plimo {

namespace {

// The camera's element, converted to RGBx at a size fit for a preview box,
// into an appsink that keeps only the newest frame.
class GstPreviewSession final : public PreviewSession {
 public:
  GstPreviewSession(std::shared_ptr<CameraUse> cameras, std::function<void(const QVideoFrame&)> frames)
      : cameras_(std::move(cameras)), frames_(std::move(frames)) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  }
  ~GstPreviewSession() override { teardown(); }

  // Takes over `source` on every path, success or failure. The previous preview is closed first,
  // even if the new one then fails, so after false no camera is held.
  bool install(const std::string& deviceID, GstElement* source) override {
    teardown();
    if (!source) return false;
    // Turns the floating reference into an owned one, so the early exits can release the element
    // with a plain unref.
    gst_object_ref_sink(source);
    if (!cameras_->hold(deviceID)) {
      gst_object_unref(source);
      return false;
    }
    // Recorded before the steps that can fail, so that teardown() gives the camera back on their
    // error paths.
    held_ = deviceID;
    pipeline_ = gst_pipeline_new("prejoin-camera");
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!convert || !scale || !sink) {
      // These elements are not in the bin yet, so the pipeline would not free them.
      for (GstElement* e : {convert, scale, sink})
        if (e) gst_object_unref(e);
      gst_object_unref(source);
      teardown();
      return false;
    }
    // Square pixels make the scaler keep the picture's proportions while limiting its width. RGBx
    // has the same four-byte layout as the Qt format in onSample().
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGBx,width=[1,640],pixel-aspect-ratio=1/1");
    // With one buffer and dropping on, a slow receiver loses old frames instead of stalling the
    // camera; without sync, frames do not wait for the clock.
    g_object_set(sink, "caps", caps, "max-buffers", 1, "drop", TRUE, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &GstPreviewSession::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(pipeline_), source, convert, scale, sink, nullptr);
    gst_object_unref(source);  // the bin holds it now
    // Only an immediate failure counts. An asynchronous start also returns true, so success does
    // not mean a frame has arrived.
    if (!gst_element_link_many(source, convert, scale, sink, nullptr) ||
        gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      teardown();
      return false;
    }
    return true;
  }

  void stop() override { teardown(); }

 private:
  // Back to NULL, which closes the device and joins the streaming threads,
  // before anybody else may open the camera.
  void teardown() {
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
    }
    if (held_) {
      cameras_->release(*held_);
      held_.reset();
    }
  }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<GstPreviewSession*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // Frames that cannot be read are skipped with GST_FLOW_OK, because an error result would end
    // the stream.
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstVideoFrame mapped;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
      const int width = GST_VIDEO_FRAME_WIDTH(&mapped);
      const int height = GST_VIDEO_FRAME_HEIGHT(&mapped);
      QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_RGBX8888));
      if (frame.map(QVideoFrame::WriteOnly)) {
        const auto* from = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
        const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
        const int toStride = frame.bytesPerLine(0);
        // Either side may pad its rows, so rows are copied one by one, at most the shortest
        // length: 2560 bytes for a width of 640 unless a stride is smaller.
        const int row = std::min({fromStride, toStride, width * 4});
        for (int y = 0; y < height; ++y) std::memcpy(frame.bits(0) + y * toStride, from + y * fromStride, row);
        frame.unmap();
        // Runs on the streaming thread, so the receiver has to do its own hand-over to another
        // thread.
        self->frames_(frame);
      }
      gst_video_frame_unmap(&mapped);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  std::shared_ptr<CameraUse> cameras_;
  std::function<void(const QVideoFrame&)> frames_;
  GstElement* pipeline_ = nullptr;
  std::optional<std::string> held_;
};

}  // namespace

std::unique_ptr<PreviewSession> makeGstPreviewSession(MediaDevices& devices,
                                                      std::function<void(const QVideoFrame&)> frames) {
  return std::make_unique<GstPreviewSession>(devices.cameraUse(), std::move(frames));
}

CameraPreviewController::CameraPreviewController(MediaDevices& devices, std::unique_ptr<PreviewSession> session,
                                                 QObject* parent)
    : QObject(parent), devices_(devices), session_(session.release()) {
  thread_ = new QThread();
  thread_->setObjectName(QStringLiteral("plimo.prejoin.camera"));
  worker_ = new QObject();
  worker_->moveToThread(thread_);
  // The worker goes with its thread, once the thread has run out.
  QObject::connect(thread_, &QThread::finished, thread_, [thread = thread_, worker = worker_] {
    delete worker;
    thread->deleteLater();
  });
  thread_->start();
  // A camera plugged in or out may make a failed camera work.
  connect(&devices_, &MediaDevices::changed, this, [this] { failed_.reset(); });
}

// Does not wait for the worker. The queue runs in order, so earlier installs and the stop finish
// before the session is deleted on its own thread, and only then does the event loop quit. The
// tasks capture the session pointer, not the controller, which is gone by then.
CameraPreviewController::~CameraPreviewController() {
  stop();
  post([session = session_] {
    delete session;
    QThread::currentThread()->quit();
  });
}

void CameraPreviewController::post(std::function<void()> work) {
  QMetaObject::invokeMethod(worker_, std::move(work), Qt::QueuedConnection);
}

void CameraPreviewController::use(const std::optional<std::string>& deviceID) {
  if (state_ == State::stopped) return;
  std::optional<MediaDevice> device;
  if (deviceID) device = devices_.find(MediaDeviceKind::camera, *deviceID);
  if (!device) device = devices_.systemDefault(MediaDeviceKind::camera);
  if (!device) return;
  const std::string id = device->id;
  // The latest request decides, not the camera now open: with A held and B pending, asking for A
  // again must queue it, because B is about to replace it.
  if (pending_) {
    if (*pending_ == id) return;
  } else if (held_ == id || failed_ == id) {
    return;
  }
  pending_ = id;
  GstElement* source = devices_.createElement(MediaDeviceKind::camera, id);
  QPointer<CameraPreviewController> self(this);
  post([session = session_, id, source, self] {
    const bool installed = session->install(id, source);
    // Posted to the application object because the controller may be gone by then. The QPointer
    // check relies on the controller living on that same thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, id, installed] {
          if (self) self->finished(id, installed);
        },
        Qt::QueuedConnection);
  });
}

void CameraPreviewController::finished(const std::string& deviceID, bool installed) {
  if (state_ == State::stopped) return;
  state_ = State::running;
  // An answer to an older request leaves the newer one pending: after asking for A and then B, A's
  // result sets `held_` but keeps B in `pending_`.
  if (pending_ == deviceID) pending_.reset();
  if (installed) {
    held_ = deviceID;
    failed_.reset();
  } else {
    held_.reset();
    failed_ = deviceID;
  }
  emit settled();
}

void CameraPreviewController::stop() {
  if (state_ == State::stopped) return;
  state_ = State::stopped;
  pending_.reset();
  // Queued behind any install already posted, so a camera still being opened is closed right
  // after. Its late result is ignored by finished().
  post([session = session_] { session->stop(); });
}

}  // namespace plimo
