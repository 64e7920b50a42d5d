/*
 * Drives one live GStreamer pipeline at a time, with its state kept on the main thread while
 * opening and finishing run on the thread pool. start() takes a number, opens the input and adopts
 * the pipeline only if that number still stands after the wait. sample() then gathers levels on
 * each tick until reset() clears the state and hands the pipeline to finish() or cancel(), which
 * must end it.
 */
#include "PlimoMac/Services/Media/VoiceRecorder.h"

#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/MediaScratch.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

namespace plimo {

namespace {

// Loads what the pipeline needs in the background, once per pipeline and
// process; a start that comes before it is done waits for the same loading
// in its own start.
void preloadOnce(const std::string& description) {
  static std::mutex lock;
  static std::set<std::string> loaded;
  {
    const std::lock_guard<std::mutex> held(lock);
    // The insert both tests and claims the description, so only one of two callers queues the
    // loading.
    if (!loaded.insert(description).second) return;
  }
  QThreadPool::globalInstance()->start([description] { gstmedia::preload(description); });
}

}  // namespace

VoiceRecorder::VoiceRecorder(QString source, QString root, QObject* parent)
    : QObject(parent),
      source_(source.isEmpty() ? QStringLiteral("pulsesrc") : std::move(source)),
      root_(root.isEmpty() ? MediaScratch::standardRoot() : std::move(root)) {
  tick_.setInterval(kTickMs);
  connect(&tick_, &QTimer::timeout, this, &VoiceRecorder::sample);
}

// The fixed file name keeps the description the same for a source; a fresh path would count as a
// new pipeline on each call.
void VoiceRecorder::prepare() { preloadOnce(pipeline(QStringLiteral("voice-preload.m4a"))); }

VoiceRecorder::~VoiceRecorder() { cancel(); }

void VoiceRecorder::setPermissionDenied(bool denied) {
  if (denied == permissionDenied_) return;
  permissionDenied_ = denied;
  emit permissionDeniedChanged();
}

QVariantList VoiceRecorder::levelList() const {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(levels_.size()));
  for (const double value : levels_) list.push_back(value);
  return list;
}

double VoiceRecorder::level(double decibels) {
  // Without this, NaN would come out as 1, since std::min keeps its first argument when the
  // comparison is false.
  if (std::isnan(decibels)) return 0;
  // -20 dB gives 30 / 50 = 0.6; the -1000 set by start() clamps to 0, so ticks before the first
  // report show silence.
  return std::max(0.0, std::min(1.0, (decibels + 50.0) / 50.0));
}

std::vector<double> VoiceRecorder::downsample(const std::vector<double>& values, std::size_t count) {
  if (count >= values.size()) return values;
  if (count == 0) return {};
  // The step is above 1 here, so buckets differ in size but are not empty: 120 values in 48
  // buckets give 2.5, so the first takes values 0 and 1, the second 2 to 4.
  const double step = static_cast<double>(values.size()) / static_cast<double>(count);
  std::vector<double> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = static_cast<std::size_t>(static_cast<double>(i) * step);
    const auto end = std::min(values.size(), static_cast<std::size_t>(static_cast<double>(i + 1) * step));
    double peak = 0;
    if (start < end) {
      peak = values[start];
      for (std::size_t k = start + 1; k < end; ++k)
        if (values[k] > peak) peak = values[k];
    }
    out.push_back(std::round(peak * 1000.0) / 1000.0);
  }
  return out;
}

// The interval is in nanoseconds and equals kTickMs, so about one report waits for each tick.
std::string VoiceRecorder::pipeline(const QString& file) const {
  // The level element reports the mean power every 50 ms; the recorder
  // reads the latest report on each tick.
  return source_.toStdString() +
         " ! queue ! audioconvert ! audioresample ! audio/x-raw,rate=44100,channels=1 ! "
         "level name=meter interval=50000000 post-messages=true ! audioconvert ! avenc_aac bitrate=96000 ! "
         "mp4mux ! filesink location=" +
         gstmedia::quotedPath(file);
}

QCoro::Task<VoiceStart> VoiceRecorder::start() {
  if (pipeline_ || starting_) co_return VoiceStart::dropped;
  const auto file = MediaScratch::newFilePath(root_, QStringLiteral("voice-"), QStringLiteral(".m4a"));
  if (!file) co_return VoiceStart::failed;
  // A plain flag would not do: after a cancel() and a new start(), the older start would take the
  // newer one's flag for its own.
  const std::uint64_t start = ++starts_;
  starting_ = start;
  levels_.clear();
  elapsed_ = 0;
  lastPower_ = -1000;
  emit levelsChanged();
  emit isRecordingChanged();
  QPointer<VoiceRecorder> self(this);
  // Opening the input and starting the encoder block until the first sound
  // has gone through: never on the main thread.
  QFuture<gstmedia::LiveStart> opening =
      QtConcurrent::run([description = pipeline(*file)] { return gstmedia::startLive(description); });
  const gstmedia::LiveStart started = co_await opening;
  // cancel() and finish() find no pipeline during the opening and delete nothing, so an overtaken
  // start closes its own pipeline and removes its own file.
  if (!self || self->starting_ != start) {
    if (started.ok) gstmedia::abortLive(started.pipeline);
    QFile::remove(*file);
    co_return VoiceStart::dropped;
  }
  starting_ = 0;
  if (!started.ok) {
    QFile::remove(*file);
    emit isRecordingChanged();
    if (started.denied) setPermissionDenied(true);
    co_return started.denied ? VoiceStart::denied : VoiceStart::failed;
  }
  MediaScratch::makeOwnerOnly(*file);
  pipeline_ = started.pipeline;
  file_ = *file;
  emit isRecordingChanged();
  tick_.start();
  co_return VoiceStart::recording;
}

void VoiceRecorder::sample() {
  if (!pipeline_) return;
  GstBus* bus = gst_element_get_bus(pipeline_);
  // Emptying the queue leaves the newest report in lastPower_; with no new report the previous
  // level is repeated.
  while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) {
    const GstStructure* report = gst_message_get_structure(message);
    if (report && gst_structure_has_name(report, "level")) {
      // "rms" holds one dB value per channel; the recording is mono.
      const GValue* rms = gst_structure_get_value(report, "rms");
      // The level element posts GLib's deprecated value array, which
      // GStreamer converts to its own array type.
      GValue values = G_VALUE_INIT;
      g_value_init(&values, GST_TYPE_ARRAY);
      if (rms && g_value_transform(rms, &values) && gst_value_array_get_size(&values) > 0)
        lastPower_ = g_value_get_double(gst_value_array_get_value(&values, 0));
      g_value_unset(&values);
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  // The time comes from the pipeline, not from counted ticks, so late ticks do not distort it.
  elapsed_ = static_cast<double>(gstmedia::positionMs(pipeline_)) / 1000.0;
  levels_.push_back(level(lastPower_));
  emit levelsChanged();
}

GstElement* VoiceRecorder::reset() {
  tick_.stop();
  GstElement* pipeline = pipeline_;
  pipeline_ = nullptr;
  // Zeroing the number is what makes a start() still waiting drop its input.
  const bool dropped = std::exchange(starting_, 0) != 0;
  if (pipeline || dropped) emit isRecordingChanged();
  return pipeline;
}

QCoro::Task<std::optional<VoiceRecording>> VoiceRecorder::finish() {
  if (!pipeline_) {
    // Nothing heard yet: nothing to hand out.
    reset();
    co_return std::nullopt;
  }
  QPointer<VoiceRecorder> self(this);
  // Position, file and levels are taken before reset(), because a new start() may clear or replace
  // them while this one waits for the close.
  const std::int64_t ms = gstmedia::positionMs(pipeline_);
  const QString file = file_;
  const std::vector<double> waveform = downsample(levels_, kWaveformBars);
  GstElement* pipeline = reset();
  QFuture<gstmedia::RunResult> closing = QtConcurrent::run([pipeline] { return gstmedia::finishLive(pipeline); });
  const gstmedia::RunResult closed = co_await closing;
  // The length is checked only after the close, so a recording of 499 ms is still ended properly
  // before its file goes.
  if (!closed.ok || ms < kMinimumMs) {
    QFile::remove(file);
    co_return std::nullopt;
  }
  co_return VoiceRecording{file, ms, waveform};
}

void VoiceRecorder::cancel() {
  GstElement* pipeline = reset();
  if (!pipeline) return;
  gstmedia::abortLive(pipeline);
  // reset() leaves file_ alone, so it still names the file of the pipeline just aborted.
  QFile::remove(file_);
}

}  // namespace plimo
