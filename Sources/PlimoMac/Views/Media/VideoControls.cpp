/*
 * Turns the player's reports and the pointer's moves into what the controls show. Static functions
 * hold the arithmetic, and the object feeds them its fields. While a sought place is set, the
 * position getter returns it instead of the stored report, and the time text, played width and
 * knob follow from there. Seeks leave as a signal for the player's side to carry out.
 */
#include "PlimoMac/Views/Media/VideoControls.h"

#include "PlimoMac/Shell/Format.h"

#include <QAudio>

#include <algorithm>
#include <cmath>

namespace plimo {

// ---- the rules ------------------------------------------------------------------------------

QString VideoControlsLogic::timeText(std::int64_t positionMs, std::int64_t durationMs) {
  if (durationMs <= 0) return Format::duration(std::max<std::int64_t>(positionMs, 0));
  return Format::duration(std::clamp<std::int64_t>(positionMs, 0, durationMs)) + QStringLiteral(" / ") +
         Format::duration(durationMs);
}

std::optional<std::int64_t> VideoControlsLogic::positionAt(double x, double width, std::int64_t durationMs) {
  // `!(width > 0)` also turns away a NaN width, which `width <= 0` would let through to the
  // division.
  if (durationMs <= 0 || !(width > 0) || std::isnan(x)) return std::nullopt;
  const double share = std::clamp(x / width, 0.0, 1.0);
  // With x at 50 on a bar 200 wide and a length of 65000 ms, the share is 0.25 and the result
  // 16250.
  return static_cast<std::int64_t>(std::llround(share * static_cast<double>(durationMs)));
}

double VideoControlsLogic::fraction(std::int64_t positionMs, std::int64_t durationMs) {
  if (durationMs <= 0) return 0;
  return std::clamp(static_cast<double>(positionMs) / static_cast<double>(durationMs), 0.0, 1.0);
}

double VideoControlsLogic::knobOffset(double fraction, double width) {
  // At width 200, fraction 0.5 gives 100 - 6 = 94 and fraction 1 gives 188, where the knob's right
  // edge meets the bar's end. The outer max is applied last, so a bar narrower than the knob gives
  // 0 and not a negative offset.
  return std::max(0.0, std::min(fraction * width - kKnob / 2, width - kKnob));
}

double VideoControlsLogic::heard(double level) {
  return QAudio::convertVolume(float(std::clamp(level, 0.0, 1.0)), QAudio::LogarithmicVolumeScale,
                               QAudio::LinearVolumeScale);
}

QString VideoControlsLogic::volumeSymbol(double level, bool muted) {
  if (muted || level <= 0) return QStringLiteral("speaker.slash.fill");
  return level < 0.5 ? QStringLiteral("speaker.wave.1.fill") : QStringLiteral("speaker.wave.2.fill");
}

// ---- the controls ---------------------------------------------------------------------------

VideoControlsLogic::VideoControlsLogic(QObject* parent) : QObject(parent) {}

void VideoControlsLogic::setPositionMs(qint64 value) {
  // The first report after the pointer let go is from the place sought.
  const bool settles = sought_ && !dragging_;
  // A report equal to the stored position must still pass when it settles a seek; otherwise
  // sought_ would stay set and keep hiding the player's position.
  if (value == positionMs_ && !settles) return;
  positionMs_ = value;
  if (settles) sought_.reset();
  moved();
}

void VideoControlsLogic::setDurationMs(qint64 value) {
  if (value == durationMs_) return;
  durationMs_ = value;
  moved();
}

void VideoControlsLogic::setSeekable(bool value) {
  if (value == seekable_) return;
  seekable_ = value;
  emit changed();
}

void VideoControlsLogic::setBarWidth(double value) {
  if (value == width_) return;
  width_ = value;
  emit barChanged();
}

void VideoControlsLogic::dragTo(double x) {
  const std::optional<std::int64_t> target = seekable_ ? positionAt(x, width_, durationMs_) : std::nullopt;
  if (!target) return;
  dragging_ = true;
  // Compared before sought_ is overwritten: moves that land on the same millisecond ask for one
  // seek only. An empty sought_ differs from any target, so a first press seeks.
  const bool elsewhere = sought_ != *target;
  sought_ = *target;
  moved();
  if (elsewhere) emit seekRequested(*target);
}

void VideoControlsLogic::release() {
  if (!dragging_) return;
  // sought_ stays set here; the next setPositionMs() clears it.
  dragging_ = false;
  emit changed();
}

void VideoControlsLogic::moved() {
  emit changed();
  emit barChanged();
}

void VideoControlsLogic::setVolume(double value) {
  if (std::isnan(value)) return;
  const double level = std::clamp(value, 0.0, 1.0);
  // Any level above zero unmutes: muted at 0.6, a slider moved to 0.3 plays at 0.3.
  const bool muted = level <= 0;
  if (level == level_ && muted == muted_) return;
  level_ = level;
  muted_ = muted;
  emit volumeChanged();
}

void VideoControlsLogic::toggleMute() {
  muted_ = !muted_;
  // Unmuted from a slider moved to nothing: at full level.
  if (!muted_ && level_ <= 0) level_ = 1;
  emit volumeChanged();
}

QString VideoControlsLogic::muteHelp() const {
  return muted_ ? QStringLiteral("Включить звук") : QStringLiteral("Выключить звук");
}

}  // namespace plimo
