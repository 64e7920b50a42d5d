#pragma once

// Records a round video message: the camera and the microphone (GStreamer
// source descriptions; the system defaults otherwise) into an intermediate
// "circle-<UUID>.mov" in the private media folder, stopping by itself at 60
// seconds and holding the result; on finish the centred square of the
// picture becomes "circle-<UUID>.mp4", 480 × 480 at 30 frames a second.
// Main thread only.
//
// While it records, the camera's picture also goes to a small preview (the
// newest frame, at most 480 wide) for the panel's round self-view; the
// camera is let go as soon as the recording stops.
//
// Every stop answers exactly once: a finish while a stop or an export is
// under way gets nothing, and the ticks do nothing while a stop runs.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

typedef struct _GstElement GstElement;

namespace plimo {

struct CircleRecording {
  QString url;
  std::int64_t durationMs = 0;
};

class VideoCircleRecorder : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isRecording READ isRecording NOTIFY stateChanged)
  Q_PROPERTY(bool isExporting READ isExporting NOTIFY stateChanged)
  Q_PROPERTY(bool hasHeld READ hasHeld NOTIFY stateChanged)
  Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
  Q_PROPERTY(bool permissionDenied READ permissionDenied WRITE setPermissionDenied NOTIFY permissionDeniedChanged)

 public:
  static constexpr int kTickMs = 100;
  static constexpr double kLimitSeconds = 60;
  static constexpr std::int64_t kMinimumMs = 1000;
  static constexpr int kSide = 480;

  explicit VideoCircleRecorder(QString videoSource = {}, QString audioSource = {}, QString root = {},
                               QObject* parent = nullptr);
  ~VideoCircleRecorder() override;

  bool isRecording() const { return recording_; }
  bool isExporting() const { return exporting_; }
  bool hasHeld() const { return held_.has_value(); }
  double elapsed() const { return elapsed_; }
  bool permissionDenied() const { return permissionDenied_; }
  void setPermissionDenied(bool denied);
  // The newest camera picture of the running recording (or of the last one);
  // null before the first frame.
  QImage previewFrame() const;

  // Starts recording; nothing while recording or exporting, and nothing (no
  // state change) when the camera cannot be opened. Without a microphone, or
  // with one that does not open, the picture is recorded alone; refused
  // access to either device records nothing and sets permissionDenied.
  Q_INVOKABLE void start();
  // The square file and the recording's length, or nothing.
  QCoro::Task<std::optional<CircleRecording>> finish();
  // Discards a held result, or stops and deletes a running recording; an
  // export under way is left to finish for whoever asked for it.
  Q_INVOKABLE void cancel();

 signals:
  void stateChanged();
  void elapsedChanged();
  void permissionDeniedChanged();
  // A new preview frame arrived.
  void previewChanged();

 private:
  struct PreviewSlot;

  // The pipeline that records into `movie`: the camera, and the
  // microphone when `withSound`.
  std::string pipeline(const QString& movie, bool withSound) const;
  void tick();
  // Ends the stream and waits for the file; the intermediate movie or
  // nothing.
  QCoro::Task<std::optional<QString>> stop();
  QCoro::Task<> finishByLimit();

  QString videoSource_;
  QString audioSource_;
  QString root_;
  GstElement* pipeline_ = nullptr;
  QString movie_;
  QTimer tick_;
  // Looks for a fresh preview frame about 30 times a second while recording.
  QTimer previewTick_;
  bool recording_ = false;
  bool stopping_ = false;
  // The 60-second stop has been started for this recording.
  bool limitReached_ = false;
  bool exporting_ = false;
  double elapsed_ = 0;
  bool permissionDenied_ = false;
  std::optional<CircleRecording> held_;
  // Shared with the pipeline's preview sink, which may outlive the recorder
  // while its stream ends on a worker thread.
  std::shared_ptr<PreviewSlot> preview_;
};

}  // namespace plimo
