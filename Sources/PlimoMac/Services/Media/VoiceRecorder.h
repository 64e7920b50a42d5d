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

struct VoiceRecording {
  QString url;
  std::int64_t durationMs = 0;
  std::vector<double> waveform;
};

class VoiceRecorder : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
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
  double elapsed() const { return elapsed_; }
  bool permissionDenied() const { return permissionDenied_; }
  void setPermissionDenied(bool denied);
  const std::vector<double>& levels() const { return levels_; }
  QVariantList levelList() const;

  // Starts recording; nothing while a recording runs, and nothing (no state
  // change) when the input cannot be opened.
  Q_INVOKABLE void start();
  // Ends the recording: the file and its measures, or nothing.
  QCoro::Task<std::optional<VoiceRecording>> finish();
  // Ends the recording and deletes it.
  Q_INVOKABLE void cancel();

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
  QString file_;
  QTimer tick_;
  double elapsed_ = 0;
  double lastPower_ = -1000;
  bool permissionDenied_ = false;
  std::vector<double> levels_;
};

}  // namespace plimo
