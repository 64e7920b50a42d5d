#pragma once

// Records a voice message: the microphone (or any audio source given as a
// GStreamer element description, the system default otherwise) into AAC
// mono 44.1 kHz, "voice-<UUID>.m4a" in the private media folder. Twenty
// times a second it samples the input level for the live display; on finish
// it hands out the file, its length and a waveform of at most 48 levels, or
// nothing for a recording under half a second. Main thread only.
//
// The file is complete only once the end of the stream has gone through the
// muxer, so finish() is awaited; the recorder is idle again at once.
//
// Opening the input runs off the main thread: the recorder is starting from
// the press on (the bar can show at once and the window keeps drawing) and
// records once the input delivers. What GStreamer loads for the pipeline is
// loaded in the background by prepare(), which the composer calls when the
// user shows the intent to record, so the press only opens the input: on a
// loaded machine the first start of a run would otherwise spend seconds
// loading plugins before the microphone is asked. Nothing is loaded before
// that: the AAC encoder's libraries alone add some 40 MB to a process that
// may never record.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <vector>

typedef struct _GstElement GstElement;

namespace plimo {

// How a start ended: recording; refused access; the input could not be
// opened; or dropped, when the recording was cancelled or finished (or the
// recorder went) while the input came up, or another start was under way.
enum class VoiceStart { recording, denied, failed, dropped };

struct VoiceRecording {
  QString url;
  std::int64_t durationMs = 0;
  std::vector<double> waveform;
};

class VoiceRecorder : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
  // Between a start and the input's first sound, or the start's failure.
  Q_PROPERTY(bool isStarting READ isStarting NOTIFY isRecordingChanged)
  Q_PROPERTY(double elapsed READ elapsed NOTIFY levelsChanged)
  Q_PROPERTY(bool permissionDenied READ permissionDenied WRITE setPermissionDenied NOTIFY permissionDeniedChanged)
  Q_PROPERTY(QVariantList levels READ levelList NOTIFY levelsChanged)

 public:
  static constexpr int kTickMs = 50;
  static constexpr std::int64_t kMinimumMs = 500;
  static constexpr std::size_t kWaveformBars = 48;

  // `source` is a GStreamer source description ("pulsesrc device=…",
  // "audiotestsrc is-live=true"); empty means the system's default input.
  explicit VoiceRecorder(QString source = {}, QString root = {}, QObject* parent = nullptr);
  ~VoiceRecorder() override;

  bool isRecording() const { return pipeline_ != nullptr; }
  bool isStarting() const { return starting_ != 0; }
  double elapsed() const { return elapsed_; }
  bool permissionDenied() const { return permissionDenied_; }
  void setPermissionDenied(bool denied);
  const std::vector<double>& levels() const { return levels_; }
  QVariantList levelList() const;

  // Loads GStreamer and the pipeline's plugins and libraries in the
  // background, once per process and source; opens no device and no file.
  void prepare();
  // Starts recording: starting at once, recording once the input delivers.
  // Nothing while a recording runs or starts; back to idle (no file left)
  // when the input cannot be opened.
  QCoro::Task<VoiceStart> start();
  // Ends the recording: the file and its measures, or nothing (also for a
  // start whose input has not delivered yet, which is dropped).
  QCoro::Task<std::optional<VoiceRecording>> finish();
  // Ends the recording, or drops the start, and deletes what was written.
  Q_INVOKABLE void cancel();

  // The pipeline that records into `file`.
  std::string pipeline(const QString& file) const;

  // dBFS of the mean power to a 0…1 level: -50 dB and below 0, 0 dB and
  // above 1, linear between; not a number counts as silence.
  static double level(double decibels);
  // The largest value of each of `count` buckets, rounded to 3 decimals;
  // the values themselves when there are no more than `count`.
  static std::vector<double> downsample(const std::vector<double>& values, std::size_t count);

 signals:
  void isRecordingChanged();
  void levelsChanged();
  void permissionDeniedChanged();

 private:
  void sample();
  // Stops the tick and leaves the recording state; the pipeline is handed
  // back to the caller.
  GstElement* reset();

  QString source_;
  QString root_;
  GstElement* pipeline_ = nullptr;
  // The start under way (its number), 0 when none: a cancel, a finish or the
  // recorder's end moves on, and the input opened for a start no longer
  // under way is closed again.
  std::uint64_t starting_ = 0;
  std::uint64_t starts_ = 0;
  QString file_;
  QTimer tick_;
  double elapsed_ = 0;
  double lastPower_ = -1000;
  bool permissionDenied_ = false;
  std::vector<double> levels_;
};

}  // namespace plimo
