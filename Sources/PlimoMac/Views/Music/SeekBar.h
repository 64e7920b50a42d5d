#pragma once

// The geometry and the seek of the player's progress bar, shared by the
// dock, the now-playing screen and the chat inspector: a 4-point track, the
// played part never thinner than a 4-point dot, a 12-point knob centred on
// the played end but never leaving the bar. A drag follows the pointer and
// seeks only when it is released.

#include <cstdint>
#include <functional>
#include <optional>

namespace plimo::SeekBar {

constexpr double kHeight = 14;
constexpr double kTrackHeight = 4;
constexpr double kKnob = 12;

// The fraction shown: the drag while one lasts, else the position over the
// duration (at most 1; a stale clock ahead of the duration fills the bar).
double shownFraction(std::optional<double> drag, std::int64_t positionMs, std::int64_t durationMs);
double playedWidth(double fraction, double width);
double knobOffset(double fraction, double width);
bool knobShown(bool hover, bool dragging);
// The fraction under the pointer at `x`, held inside the bar.
double dragFraction(double x, double width);
// The position a released drag seeks to; none without a drag or a duration.
std::optional<std::int64_t> commitMs(std::optional<double> drag, std::int64_t durationMs);
// Ends a drag: the shared clock jumps to the new place at once, so every
// elapsed-time label moves before the player reports back; then `seek`.
void commit(std::optional<double> drag, std::int64_t durationMs, const std::function<void(std::int64_t)>& seek);

}  // namespace plimo::SeekBar
