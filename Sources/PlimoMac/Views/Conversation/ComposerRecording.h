#pragma once

// The composer's recording controls: the record button's mode, the voice
// recording bar and the round video panel, over the pane's two recorders.
// It starts, cancels and finishes the recorders, hands a finished recording
// to the application state for the chat on screen, and derives everything
// the bar and the panel show (times, the last levels, the ring, the status
// line, the blinking time of the last five seconds).
//
// Failures are said in words: an input that cannot be opened or a recording
// that could not be written ends in a notice; refused access raises the
// pane's camera or microphone alert. A recording that cannot be handed over
// (no chat to send it to) stays on disk in the private media folder, its bar
// or panel open, until it is sent or thrown away.
//
// Main thread only.

#include "PlimoMac/Services/Media/VideoCircleRecorder.h"
#include "PlimoMac/Services/Media/VoiceRecorder.h"
#include "PlimoMac/State/AppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace plimo {

namespace recording {

// The round video's limit and its warning span, in seconds.
inline constexpr double kCircleLimitSeconds = VideoCircleRecorder::kLimitSeconds;
inline constexpr double kEndingSeconds = 5;
// The voice bar draws at most this many of the newest levels.
inline constexpr std::size_t kShownLevels = 60;

enum class RecordKind { voice, circle };

// A plain click records a round video in circle mode, or with Alt held.
RecordKind clickKind(bool circleMode, bool alt);
// The last five seconds of a running round video.
bool circleEnding(bool recording, double elapsed);
// "Готовим видео…", "Осталось N с" in the last seconds, else "Видеосообщение".
QString circleStatus(bool exporting, bool ending, double elapsed);
// The ring's share of the limit, 0 to 1 (nonsense reads 0).
double ringTrim(double elapsed);
// Whole half seconds elapsed: the blink's key. Odd halves are dimmed.
int halfSeconds(double elapsed);
double timeOpacity(bool ending, double elapsed);
// The newest `count` levels, oldest first.
QVariantList lastLevels(const std::vector<double>& levels, std::size_t count = kShownLevels);

}  // namespace recording

// Where the recorders read from; empty: the system's microphone and camera.
// Tests give GStreamer test sources.
struct RecorderSources {
  QString microphone;
  QString camera;
  // The media folder; empty: the app's private one.
  QString root;
};

class ComposerRecording : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the pane")
  // ---- the record button ----
  Q_PROPERTY(bool circleMode READ circleMode NOTIFY circleModeChanged)
  Q_PROPERTY(QString recordSymbol READ recordSymbol NOTIFY circleModeChanged)
  Q_PROPERTY(QString recordHelp READ recordHelp NOTIFY circleModeChanged)
  // ---- the voice bar ----
  Q_PROPERTY(bool voiceShowing READ voiceShowing NOTIFY changed)
  Q_PROPERTY(QString voiceTime READ voiceTime NOTIFY changed)
  Q_PROPERTY(QString voiceStatus READ voiceStatus NOTIFY changed)
  Q_PROPERTY(QVariantList voiceLevels READ voiceLevels NOTIFY changed)
  // ---- the round video panel ----
  Q_PROPERTY(bool circleShowing READ circleShowing NOTIFY changed)
  Q_PROPERTY(bool circleRecording READ circleRecording NOTIFY changed)
  // The send and trash buttons wait (an export or a hand-over runs).
  Q_PROPERTY(bool circleBusy READ circleBusy NOTIFY changed)
  Q_PROPERTY(bool circleEnding READ circleEnding NOTIFY changed)
  Q_PROPERTY(QString circleTime READ circleTime NOTIFY changed)
  Q_PROPERTY(QString circleStatus READ circleStatus NOTIFY changed)
  Q_PROPERTY(double ringTrim READ ringTrim NOTIFY changed)
  Q_PROPERTY(double ringWidth READ ringWidth NOTIFY changed)
  Q_PROPERTY(int blinkKey READ blinkKey NOTIFY changed)
  Q_PROPERTY(double timeOpacity READ timeOpacity NOTIFY changed)
  // The round video recorder, for the camera preview.
  Q_PROPERTY(QObject* circleRecorder READ circleRecorderObject NOTIFY recordersChanged)
  // ---- alerts of refused access ----
  Q_PROPERTY(bool cameraAlert READ cameraAlert NOTIFY alertsChanged)
  Q_PROPERTY(bool microphoneAlert READ microphoneAlert NOTIFY alertsChanged)

 public:
  explicit ComposerRecording(QObject* parent = nullptr);
  ~ComposerRecording() override;

  void setState(AppState* state);
  // New recorders reading from `sources`; only while nothing is recorded.
  void setSources(const RecorderSources& sources);

  VoiceRecorder& voice() { return *voice_; }
  VideoCircleRecorder& circle() { return *circle_; }

  bool circleMode() const { return circleMode_; }
  QString recordSymbol() const;
  QString recordHelp() const;

  bool voiceShowing() const;
  QString voiceTime() const;
  QString voiceStatus() const;
  QVariantList voiceLevels() const;

  bool circleShowing() const;
  bool circleRecording() const { return circle_->isRecording(); }
  bool circleBusy() const;
  bool circleEnding() const;
  QString circleTime() const;
  QString circleStatus() const;
  double ringTrim() const;
  double ringWidth() const { return circleEnding() ? 5 : 4; }
  int blinkKey() const { return recording::halfSeconds(circle_->elapsed()); }
  double timeOpacity() const { return recording::timeOpacity(circleEnding(), circle_->elapsed()); }
  QObject* circleRecorderObject() const { return circle_.get(); }

  bool cameraAlert() const { return circle_->permissionDenied(); }
  bool microphoneAlert() const { return voice_->permissionDenied(); }

  // Either bar holds the composer (a recording runs, exports or waits).
  bool active() const { return voiceShowing() || circleShowing(); }

  // ---- the record button ----
  // A click; `alt` tells whether Alt was held.
  Q_INVOKABLE void click(bool alt);
  // A click of the button, with Alt as the keyboard holds it now.
  Q_INVOKABLE void clickButton();
  // The pointer is on the record button: a recording may follow, so the
  // voice recorder loads what it needs now rather than in the press.
  Q_INVOKABLE void prepare();
  // A long press: the mode switches, nothing starts.
  Q_INVOKABLE void toggleCircleMode();
  Q_INVOKABLE void startVoice();
  Q_INVOKABLE void startCircle();

  // ---- the bars ----
  // Trash or Escape: the recording (or the one left unsent) is deleted.
  Q_INVOKABLE void cancelVoice();
  Q_INVOKABLE void cancelCircle();
  // The send button or Return: the recording goes to the chat on screen.
  Q_INVOKABLE void sendVoice();
  Q_INVOKABLE void sendCircle();
  // Another chat is shown: both recordings are thrown away.
  void cancelAll();

  // The alerts' "OK".
  Q_INVOKABLE void dismissCameraAlert() { circle_->setPermissionDenied(false); }
  Q_INVOKABLE void dismissMicrophoneAlert() { voice_->setPermissionDenied(false); }

  // The two coroutines behind the send buttons, for tests to await.
  QCoro::Task<> sendVoiceTask();
  QCoro::Task<> sendCircleTask();

 signals:
  void circleModeChanged();
  void changed();
  void recordersChanged();
  void alertsChanged();

 private:
  void makeRecorders(const RecorderSources& sources);
  void notify(const std::string& title, const std::string& subtitle);
  std::optional<ThreadID> chatOnScreen() const;
  // Hands the recording to the state for `thread`; false (and a notice) when
  // there is no chat to send it to.
  bool handOver(const VoiceRecording& recording, const std::optional<ThreadID>& thread);
  bool handOver(const CircleRecording& recording, const std::optional<ThreadID>& thread);

  QPointer<AppState> state_;
  std::unique_ptr<VoiceRecorder> voice_;
  std::unique_ptr<VideoCircleRecorder> circle_;
  bool circleMode_ = false;
  // A round video is being finished for sending.
  bool finishingCircle_ = false;
  // Recordings that could not be handed over, kept until sent or cancelled.
  std::optional<VoiceRecording> unsentVoice_;
  std::optional<CircleRecording> unsentCircle_;
};

}  // namespace plimo
