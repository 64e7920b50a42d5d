/*
 * Runs one GStreamer pipeline per recording and turns the resulting movie into a small square
 * file. start() opens the pipeline and two timers: one follows the stream's position and ends the
 * recording at the limit, the other announces new preview pictures. finish() awaits stop(), which
 * closes the stream on a worker thread, and then has the square copy made on a worker as well. The
 * flags recording_, stopping_ and exporting_ keep these stages from overlapping, and after a wait
 * a QPointer tells whether the recorder still exists before its members are touched.
 */
#include "PlimoMac/Services/Media/VideoCircleRecorder.h"

#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/MediaScratch.h"
#include "PlimoMac/Services/Media/VideoPrep.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QMutex>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace plimo {

// The newest preview picture, written by the pipeline's streaming thread and
// read on the main thread.
struct VideoCircleRecorder::PreviewSlot {
  QMutex lock;
  QImage frame;
  std::atomic<bool> fresh{false};

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* slot = static_cast<std::shared_ptr<PreviewSlot>*>(data)->get();
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstVideoFrame mapped;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
      const int width = GST_VIDEO_FRAME_WIDTH(&mapped);
      const int height = GST_VIDEO_FRAME_HEIGHT(&mapped);
      QImage picture(width, height, QImage::Format_RGBX8888);
      const auto* from = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
      const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
      // Both sides may pad their rows, so the smallest of the two strides and the pixel bytes is
      // copied: a picture 480 wide takes 480 × 4 = 1920 bytes a row.
      const int row = std::min({fromStride, static_cast<int>(picture.bytesPerLine()), width * 4});
      for (int y = 0; y < height; ++y) std::memcpy(picture.scanLine(y), from + y * fromStride, row);
      gst_video_frame_unmap(&mapped);
      {
        QMutexLocker hold(&slot->lock);
        slot->frame = std::move(picture);
      }
      slot->fresh = true;
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  // Hands the pipeline's preview sink a share of the slot.
  static void attach(GstElement* pipeline, const std::shared_ptr<PreviewSlot>& slot) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "preview");
    if (!sink) return;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &PreviewSlot::onSample;
    // The sink gets its own heap-allocated shared_ptr; GStreamer calls the deleter when it drops
    // the callbacks, so the slot lives as long as either side needs it.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<PreviewSlot>(slot),
                               [](gpointer data) { delete static_cast<std::shared_ptr<PreviewSlot>*>(data); });
    gst_object_unref(sink);
  }
};

VideoCircleRecorder::VideoCircleRecorder(QString videoSource, QString audioSource, QString root, QObject* parent)
    : QObject(parent),
      videoSource_(videoSource.isEmpty() ? QStringLiteral("v4l2src") : std::move(videoSource)),
      audioSource_(audioSource.isEmpty() ? QStringLiteral("pulsesrc") : std::move(audioSource)),
      root_(root.isEmpty() ? MediaScratch::standardRoot() : std::move(root)) {
  tick_.setInterval(kTickMs);
  connect(&tick_, &QTimer::timeout, this, &VideoCircleRecorder::tick);
  previewTick_.setInterval(33);
  connect(&previewTick_, &QTimer::timeout, this, [this] {
    // exchange() reads and clears the mark in one step, so several frames between two ticks give
    // one signal, and a frame arriving just afterwards is announced at the next tick.
    if (preview_ && preview_->fresh.exchange(false)) emit previewChanged();
  });
}

// stop() empties pipeline_ and movie_ before it waits, so a stream that is already being closed is
// not aborted a second time here.
VideoCircleRecorder::~VideoCircleRecorder() {
  tick_.stop();
  if (pipeline_) gstmedia::abortLive(pipeline_);
  if (!movie_.isEmpty()) QFile::remove(movie_);
  if (held_) QFile::remove(held_->url);
}

void VideoCircleRecorder::setPermissionDenied(bool denied) {
  if (denied == permissionDenied_) return;
  permissionDenied_ = denied;
  emit permissionDeniedChanged();
}

QImage VideoCircleRecorder::previewFrame() const {
  if (!preview_) return {};
  // Copying a QImage shares its pixels; the writer replaces the whole image instead of drawing
  // into it, so the copy returned here stays unchanged.
  QMutexLocker hold(&preview_->lock);
  return preview_->frame;
}

// The tee feeds the camera to two branches: I420 to H.264 for the movie, and RGBx, the layout
// onSample() copies, for the preview. The width range with square pixels lets videoscale shrink
// the picture but keep its shape, so 1280 × 720 becomes 480 × 270.
std::string VideoCircleRecorder::pipeline(const QString& movie, bool withSound) const {
  // Quick to encode while recording; the export makes the square afterwards.
  // The preview branch drops frames rather than hold up the recording.
  std::string description =
      "qtmux name=mux ! filesink location=" + gstmedia::quotedPath(movie) + " " + videoSource_.toStdString() +
      " ! tee name=camera ! queue ! videoconvert ! video/x-raw,format=I420 ! "
      "x264enc tune=zerolatency speed-preset=ultrafast ! h264parse ! queue ! mux. "
      "camera. ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! videoscale ! "
      "video/x-raw,format=RGBx,width=[1,480],pixel-aspect-ratio=1/1 ! "
      "appsink name=preview sync=false max-buffers=1 drop=true";
  if (withSound)
    description += " " + audioSource_.toStdString() + " ! queue ! audioconvert ! audioresample ! avenc_aac ! queue ! mux.";
  return description;
}

void VideoCircleRecorder::start() {
  if (recording_ || exporting_ || stopping_) return;
  const auto movie = MediaScratch::newFilePath(root_, QStringLiteral("circle-"), QStringLiteral(".mov"));
  if (!movie) return;
  gstmedia::LiveStart started = gstmedia::startLive(pipeline(*movie, true));
  // Camera and microphone are one pipeline, so a microphone that is missing
  // or does not open fails it all: the picture is then recorded alone. A
  // refused device records nothing.
  if (!started.ok && !started.denied) started = gstmedia::startLive(pipeline(*movie, false));
  if (!started.ok) {
    QFile::remove(*movie);
    if (started.denied) setPermissionDenied(true);
    return;
  }
  MediaScratch::makeOwnerOnly(*movie);
  pipeline_ = started.pipeline;
  movie_ = *movie;
  // A new slot for each recording keeps late frames of an earlier pipeline out of this one.
  // previewFrame() starts out null again, and the signal below lets the view drop the old picture.
  preview_ = std::make_shared<PreviewSlot>();
  PreviewSlot::attach(pipeline_, preview_);
  emit previewChanged();
  previewTick_.start();
  elapsed_ = 0;
  limitReached_ = false;
  recording_ = true;
  emit elapsedChanged();
  emit stateChanged();
  tick_.start();
}

void VideoCircleRecorder::tick() {
  if (!pipeline_ || stopping_) return;
  elapsed_ = static_cast<double>(gstmedia::positionMs(pipeline_)) / 1000.0;
  emit elapsedChanged();
  // The position is looked at once per tick, so the stop may come slightly late: 59.95 does
  // nothing, 60.05 starts it. limitReached_ keeps later ticks from starting a second one.
  if (elapsed_ >= kLimitSeconds && recording_ && !limitReached_) {
    limitReached_ = true;
    spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await finishByLimit(); });
  }
}

QCoro::Task<> VideoCircleRecorder::finishByLimit() {
  QPointer<VideoCircleRecorder> self(this);
  std::optional<CircleRecording> result = co_await finish();
  if (!self) {
    if (result) QFile::remove(result->url);
    co_return;
  }
  held_ = std::move(result);
  emit stateChanged();
}

// Expects a running recording, which finish() and cancel() check first. The worker gets the raw
// pipeline pointer by value, because waiting for the end of the stream here would block the main
// thread.
QCoro::Task<std::optional<QString>> VideoCircleRecorder::stop() {
  tick_.stop();
  previewTick_.stop();
  stopping_ = true;
  GstElement* pipeline = pipeline_;
  pipeline_ = nullptr;
  const QString movie = movie_;
  movie_.clear();
  QPointer<VideoCircleRecorder> self(this);
  QFuture<gstmedia::RunResult> closing = QtConcurrent::run([pipeline] { return gstmedia::finishLive(pipeline); });
  co_await closing;
  if (self) {
    stopping_ = false;
    recording_ = false;
    emit stateChanged();
  }
  // A recording that ended with an error but left a file is used.
  if (!QFileInfo(movie).isFile()) co_return std::nullopt;
  co_return movie;
}

QCoro::Task<std::optional<CircleRecording>> VideoCircleRecorder::finish() {
  if (!recording_ && held_) {
    std::optional<CircleRecording> held = std::move(held_);
    // A moved-from optional still counts as filled, so without the reset hasHeld() would stay true
    // after the result was handed over.
    held_.reset();
    emit stateChanged();
    co_return held;
  }
  if (!recording_ || stopping_ || exporting_) co_return std::nullopt;
  QPointer<VideoCircleRecorder> self(this);
  const std::optional<QString> movie = co_await stop();
  if (!movie) co_return std::nullopt;
  const auto facts = gstmedia::discover(*movie);
  // A clip of 999 ms is dropped, one of 1000 ms is kept. The check on self must come before root_
  // is read below.
  if (!facts || facts->durationMs < kMinimumMs || !self) {
    QFile::remove(*movie);
    co_return std::nullopt;
  }
  const auto square = MediaScratch::newFilePath(root_, QStringLiteral("circle-"), QStringLiteral(".mp4"));
  if (!square) {
    QFile::remove(*movie);
    co_return std::nullopt;
  }
  exporting_ = true;
  emit stateChanged();
  const QString from = *movie;
  const QString to = *square;
  QFuture<gstmedia::RunResult> exporting = QtConcurrent::run([from, to] { return VideoPrep::squareCopy(from, to, kSide); });
  const gstmedia::RunResult exported = co_await exporting;
  QFile::remove(from);
  if (self) {
    exporting_ = false;
    emit stateChanged();
  }
  if (!exported.ok) {
    QFile::remove(to);
    co_return std::nullopt;
  }
  MediaScratch::makeOwnerOnly(to);
  co_return CircleRecording{to, facts->durationMs};
}

void VideoCircleRecorder::cancel() {
  if (held_) {
    QFile::remove(held_->url);
    held_.reset();
    emit stateChanged();
  }
  if (!recording_ || stopping_) return;
  tick_.stop();
  previewTick_.stop();
  // Set here already, so that a finish() or a second cancel() is turned away even if the spawned
  // task has not begun yet.
  stopping_ = true;
  spawn(this, [this](CancelToken) -> QCoro::Task<> {
    const std::optional<QString> movie = co_await stop();
    if (movie) QFile::remove(*movie);
  });
}

}  // namespace plimo
