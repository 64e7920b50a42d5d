/*
 * Takes a voice message or a round video from the press of the button to its hand-over to a chat.
 * The getters derive what the bars show from the two recorders and from a finished result that
 * could not be sent. Sending runs as a coroutine: it notes the chat on screen, awaits the
 * recorder's file, then hands it over or keeps it for another try. A kept file belongs to this
 * object until a hand-over succeeds; cancelling or destroying the object deletes it.
 */
#include "PlimoMac/Views/Conversation/ComposerRecording.h"

#include "PlimoMac/Views/Conversation/ConversationRules.h"
#include "PlimoMac/Views/Conversation/MessageRuns.h"
#include "PlimoTransport/Async.h"

#include <QFile>
#include <QGuiApplication>

#include <cmath>

namespace plimo {

namespace recording {

// Alt picks a round video while the button is in voice mode; in circle mode it changes nothing, so
// it does not switch back to voice.
RecordKind clickKind(bool circleMode, bool alt) { return circleMode || alt ? RecordKind::circle : RecordKind::voice; }

// Stays true past the limit, where the remaining time is negative. A NaN or infinite time does not
// count as ending.
bool circleEnding(bool recording, double elapsed) {
  return recording && std::isfinite(elapsed) && kCircleLimitSeconds - elapsed <= kEndingSeconds;
}

QString circleStatus(bool exporting, bool ending, double elapsed) {
  if (exporting) return QStringLiteral("Готовим видео…");
  if (!ending) return QStringLiteral("Видеосообщение");
  // Whole seconds are cut, not rounded: 7.9 s left reads as 7. Past the limit the count holds at
  // 0.
  const double left = std::isfinite(elapsed) ? std::max(0.0, std::trunc(kCircleLimitSeconds - elapsed)) : 0;
  return QStringLiteral("Осталось %1 с").arg(static_cast<int>(left));
}

double ringTrim(double elapsed) {
  if (!(elapsed > 0)) return 0;  // NaN too
  return std::min(1.0, elapsed / kCircleLimitSeconds);
}

// Counts the half seconds begun and completed so far: 1.3 s gives 2, 1.6 s gives 3. The cap keeps
// the cast to int in range for huge or infinite times.
int halfSeconds(double elapsed) {
  if (!(elapsed > 0)) return 0;
  return static_cast<int>(std::min(elapsed * 2, 1e6));
}

double timeOpacity(bool ending, double elapsed) {
  if (!ending) return 1;
  return halfSeconds(elapsed) % 2 == 1 ? 0.5 : 1;
}

QVariantList lastLevels(const std::vector<double>& levels, std::size_t count) {
  // Compared before subtracting, since the sizes are unsigned and a short list would wrap around.
  // Five levels with a count of 3 start at index 2; a list shorter than the count is returned
  // whole.
  const std::size_t first = levels.size() > count ? levels.size() - count : 0;
  QVariantList out;
  out.reserve(static_cast<qsizetype>(levels.size() - first));
  for (std::size_t i = first; i < levels.size(); ++i) out.push_back(levels[i]);
  return out;
}

}  // namespace recording

// The recorders exist from construction on, with default sources, so the other methods use both
// pointers without a null check.
ComposerRecording::ComposerRecording(QObject* parent) : QObject(parent) { makeRecorders({}); }

ComposerRecording::~ComposerRecording() {
  // The recorders stop as they go; nobody is told, since the pane that would
  // listen is going too.
  voice_->disconnect(this);
  circle_->disconnect(this);
  // Nothing recorded here outlives the pane on disk.
  if (unsentVoice_) QFile::remove(unsentVoice_->url);
  if (unsentCircle_) QFile::remove(unsentCircle_->url);
}

void ComposerRecording::setState(AppState* state) { state_ = state; }

void ComposerRecording::setSources(const RecorderSources& sources) {
  // New sources mean new recorders, and replacing them would destroy the ones a recording in
  // progress depends on.
  if (active()) return;
  makeRecorders(sources);
}

// Assigning the new pointers destroys the previous recorders, and Qt drops their connections with
// them, so no signal arrives twice. The signals at the end make bound views read the new
// recorders.
void ComposerRecording::makeRecorders(const RecorderSources& sources) {
  voice_ = std::make_unique<VoiceRecorder>(sources.microphone, sources.root);
  circle_ = std::make_unique<VideoCircleRecorder>(sources.camera, sources.microphone, sources.root);
  connect(voice_.get(), &VoiceRecorder::isRecordingChanged, this, &ComposerRecording::changed);
  connect(voice_.get(), &VoiceRecorder::levelsChanged, this, &ComposerRecording::changed);
  connect(voice_.get(), &VoiceRecorder::permissionDeniedChanged, this, &ComposerRecording::alertsChanged);
  connect(circle_.get(), &VideoCircleRecorder::stateChanged, this, &ComposerRecording::changed);
  connect(circle_.get(), &VideoCircleRecorder::elapsedChanged, this, &ComposerRecording::changed);
  connect(circle_.get(), &VideoCircleRecorder::permissionDeniedChanged, this, &ComposerRecording::alertsChanged);
  emit recordersChanged();
  emit changed();
  emit alertsChanged();
}

QString ComposerRecording::recordSymbol() const {
  return circleMode_ ? QStringLiteral("video.circle") : QStringLiteral("mic");
}

QString ComposerRecording::recordHelp() const { return conversation::recordButtonHelp(circleMode_); }

// ---- the voice bar ----------------------------------------------------------------------

bool ComposerRecording::voiceShowing() const {
  return voice_->isRecording() || voice_->isStarting() || unsentVoice_.has_value();
}

QString ComposerRecording::voiceTime() const {
  // A kept result shows its stored length, 4500 ms as 4.5 s, unless a new recording is running,
  // whose time then wins. The status and the levels follow the same rule.
  if (unsentVoice_ && !voice_->isRecording())
    return conversation::recordingDuration(static_cast<double>(unsentVoice_->durationMs) / 1000.0);
  return conversation::recordingDuration(voice_->elapsed());
}

QString ComposerRecording::voiceStatus() const {
  if (unsentVoice_ && !voice_->isRecording()) return QStringLiteral("Не отправлено");
  return QStringLiteral("Идёт запись…");
}

QVariantList ComposerRecording::voiceLevels() const {
  if (unsentVoice_ && !voice_->isRecording()) return recording::lastLevels(unsentVoice_->waveform);
  return recording::lastLevels(voice_->levels());
}

// ---- the round video panel ----------------------------------------------------------------

bool ComposerRecording::circleShowing() const {
  return circle_->isRecording() || circle_->isExporting() || circle_->hasHeld() || unsentCircle_.has_value() ||
         finishingCircle_;
}

// The flag covers the whole wait in sendCircleTask(), whatever the recorder reports about
// exporting in the meantime.
bool ComposerRecording::circleBusy() const { return circle_->isExporting() || finishingCircle_; }

bool ComposerRecording::circleEnding() const {
  return recording::circleEnding(circle_->isRecording(), circle_->elapsed());
}

QString ComposerRecording::circleTime() const {
  if (unsentCircle_ && !circle_->isRecording())
    return conversation::recordingDuration(static_cast<double>(unsentCircle_->durationMs) / 1000.0);
  return conversation::recordingDuration(circle_->elapsed());
}

QString ComposerRecording::circleStatus() const {
  if (unsentCircle_ && !circleBusy() && !circle_->isRecording()) return QStringLiteral("Не отправлено");
  // Busy counts here once the recorder has stopped; until then the title or the countdown stays.
  return recording::circleStatus(circleBusy() && !circle_->isRecording(), circleEnding(), circle_->elapsed());
}

double ComposerRecording::ringTrim() const {
  // A result waiting to go shows a full ring.
  if (!circle_->isRecording() && (circle_->hasHeld() || unsentCircle_)) return 1;
  return recording::ringTrim(circle_->elapsed());
}

// ---- the record button ------------------------------------------------------------------

void ComposerRecording::click(bool alt) {
  if (recording::clickKind(circleMode_, alt) == recording::RecordKind::circle)
    startCircle();
  else
    startVoice();
}

void ComposerRecording::clickButton() {
  click(QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
}

void ComposerRecording::prepare() { voice_->prepare(); }

void ComposerRecording::toggleCircleMode() {
  circleMode_ = !circleMode_;
  emit circleModeChanged();
}

void ComposerRecording::startVoice() {
  if (active()) return;
  // The bar shows from the press on, while the microphone comes up.
  QCoro::connect(voice_->start(), this, [this](VoiceStart outcome) {
    // Other outcomes raise no toast here. A change in the microphone permission is announced
    // through alertsChanged.
    if (outcome == VoiceStart::failed) notify("Не удалось начать запись", "Микрофон не найден или занят другой программой.");
  });
}

void ComposerRecording::startCircle() {
  if (active()) return;
  circle_->start();
  // The recorder's state is read straight after start(). A denied permission gets no toast, as
  // alertsChanged announces it.
  if (circle_->isRecording() || circle_->permissionDenied()) return;
  notify("Не удалось начать видеосообщение", "Камера или микрофон не найдены или заняты другой программой.");
}

// ---- the bars ---------------------------------------------------------------------------

void ComposerRecording::cancelVoice() {
  voice_->cancel();
  if (unsentVoice_) {
    // The path lives in the kept result, so the file is removed before reset() clears it.
    QFile::remove(unsentVoice_->url);
    unsentVoice_.reset();
    emit changed();
  }
}

void ComposerRecording::cancelCircle() {
  // A video being finished is left alone, because sendCircleTask() is waiting for it and will hand
  // it over or keep it. cancelAll() therefore does not stop it either.
  if (circleBusy()) return;
  circle_->cancel();
  if (unsentCircle_) {
    QFile::remove(unsentCircle_->url);
    unsentCircle_.reset();
    emit changed();
  }
}

void ComposerRecording::cancelAll() {
  cancelVoice();
  cancelCircle();
}

void ComposerRecording::sendVoice() {
  spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await sendVoiceTask(); });
}

void ComposerRecording::sendCircle() {
  spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await sendCircleTask(); });
}

QCoro::Task<> ComposerRecording::sendVoiceTask() {
  if (unsentVoice_ && !voice_->isRecording()) {
    // A retry goes to the chat on screen now, not the one of the first attempt. If it is refused,
    // the result stays kept.
    if (handOver(*unsentVoice_, chatOnScreen())) {
      unsentVoice_.reset();
      emit changed();
    }
    co_return;
  }
  if (voice_->isStarting()) {
    // Sent before the microphone delivered anything: nothing to send.
    voice_->cancel();
    co_return;
  }
  if (!voice_->isRecording()) co_return;
  QPointer<ComposerRecording> self(this);
  // The recording goes to the chat it was sent in, even when another one is
  // shown by the time the file is complete.
  const std::optional<ThreadID> thread = chatOnScreen();
  // Read while the recording still runs; after finish() it tells a recording that was too short
  // from one that could not be saved.
  const double elapsed = voice_->elapsed();
  QCoro::Task<std::optional<VoiceRecording>> finishing = voice_->finish();
  const std::optional<VoiceRecording> recorded = co_await finishing;
  // The object may be destroyed during the wait. Then no member may be touched, and the finished
  // file is deleted here because nobody is left to own it.
  if (!self) {
    if (recorded) QFile::remove(recorded->url);
    co_return;
  }
  if (!recorded) {
    // Too short a recording is simply not sent; anything longer did not
    // get written.
    if (elapsed * 1000 >= static_cast<double>(VoiceRecorder::kMinimumMs))
      notify("Голосовое не отправлено", "Запись не удалось сохранить.");
    co_return;
  }
  // Refused when there was no state or no chat open at the time of sending. The recording and its
  // file are kept, so the next send takes the retry branch above.
  if (!handOver(*recorded, thread)) {
    unsentVoice_ = recorded;
    emit changed();
  }
}

QCoro::Task<> ComposerRecording::sendCircleTask() {
  // A second press during the wait ends here, so finish() is not called twice for one video.
  if (circleBusy()) co_return;
  // A result the recorder still holds goes first, through finish() below; the kept one is retried
  // when there is none.
  if (unsentCircle_ && !circle_->isRecording() && !circle_->hasHeld()) {
    if (handOver(*unsentCircle_, chatOnScreen())) {
      unsentCircle_.reset();
      emit changed();
    }
    co_return;
  }
  if (!circle_->isRecording() && !circle_->hasHeld()) co_return;
  QPointer<ComposerRecording> self(this);
  const std::optional<ThreadID> thread = chatOnScreen();
  const bool fromHeld = !circle_->isRecording();
  const double elapsed = circle_->elapsed();
  // Set before the wait and cleared on success and failure alike. In between it keeps the panel
  // showing and blocks cancelling and a second send.
  finishingCircle_ = true;
  emit changed();
  QCoro::Task<std::optional<CircleRecording>> finishing = circle_->finish();
  const std::optional<CircleRecording> recorded = co_await finishing;
  if (!self) {
    if (recorded) QFile::remove(recorded->url);
    co_return;
  }
  finishingCircle_ = false;
  emit changed();
  if (!recorded) {
    // A failed held result is reported whatever its length; a recording stopped by this send is
    // reported from the minimum length on, and a shorter one is dropped silently.
    if (fromHeld || elapsed * 1000 >= static_cast<double>(VideoCircleRecorder::kMinimumMs))
      notify("Видеосообщение не отправлено", "Не удалось подготовить видео.");
    co_return;
  }
  if (!handOver(*recorded, thread)) {
    unsentCircle_ = recorded;
    emit changed();
  }
}

std::optional<ThreadID> ComposerRecording::chatOnScreen() const {
  return state_ ? state_->navigation()->selectedThreadID() : std::nullopt;
}

// True tells the caller to let go of the recording without deleting its file. False leaves the
// file with the caller, which keeps it as unsent.
bool ComposerRecording::handOver(const VoiceRecording& recording, const std::optional<ThreadID>& thread) {
  if (!state_ || !thread) {
    notify("Голосовое не отправлено", "Откройте чат и нажмите «Отправить» ещё раз.");
    return false;
  }
  state_->sending()->sendVoice(recording.url.toStdString(), recording.durationMs, recording.waveform, *thread);
  return true;
}

bool ComposerRecording::handOver(const CircleRecording& recording, const std::optional<ThreadID>& thread) {
  if (!state_ || !thread) {
    notify("Видеосообщение не отправлено", "Откройте чат и нажмите «Отправить» ещё раз.");
    return false;
  }
  state_->sending()->sendVideoCircle(recording.url.toStdString(), recording.durationMs, *thread);
  return true;
}

void ComposerRecording::notify(const std::string& title, const std::string& subtitle) {
  // Without a state there is nowhere to show a toast, so the message is dropped.
  if (state_) state_->navigation()->showToast(Toast{.title = title, .subtitle = subtitle, .problem = true});
}

}  // namespace plimo
