/*
 * Converts between playback positions, bar fractions and pointer places with plain arithmetic;
 * only commit has an effect, moving the shared clock before it calls the player's seek.
 */
#include "PlimoMac/Views/Music/SeekBar.h"

#include "PlimoMac/Services/Media/PlaybackClock.h"

#include <algorithm>
#include <cmath>

namespace plimo::SeekBar {

double shownFraction(std::optional<double> drag, std::int64_t positionMs, std::int64_t durationMs) {
  if (drag) return *drag;
  if (durationMs >= 1) return std::min(static_cast<double>(positionMs) / static_cast<double>(durationMs), 1.0);
  return 0;
}

double playedWidth(double fraction, double width) { return std::max(fraction * width, kTrackHeight); }

double knobOffset(double fraction, double width) {
  // In a 200-point bar, fraction 0.5 puts the knob's left edge at 94 and fraction 1 at 188.
  return std::min(std::max(fraction * width - kKnob / 2, 0.0), width - kKnob);
}

bool knobShown(bool hover, bool dragging) { return hover || dragging; }

double dragFraction(double x, double width) {
  // NaN would pass through the min and max below unchanged.
  if (std::isnan(x)) return 0;
  // A width of at least 1 avoids dividing by zero.
  return std::min(std::max(x / std::max(width, 1.0), 0.0), 1.0);
}

std::optional<std::int64_t> commitMs(std::optional<double> drag, std::int64_t durationMs) {
  if (!drag || durationMs <= 0) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(*drag * static_cast<double>(durationMs)));
}

void commit(std::optional<double> drag, std::int64_t durationMs, const std::function<void(std::int64_t)>& seek) {
  const std::optional<std::int64_t> ms = commitMs(drag, durationMs);
  if (!ms) return;
  PlaybackClock::shared().setPositionMs(*ms);
  seek(*ms);
}

}  // namespace plimo::SeekBar
