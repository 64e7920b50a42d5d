// The progress bar's geometry and its seek at the end of a drag.

#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Views/Music/SeekBar.h"

#include <gtest/gtest.h>

namespace {

namespace SeekBar = plimo::SeekBar;

// Checks the arithmetic that turns clock times and pointer positions into bar fractions and
// widths, and a released drag back into a seek time. The first three tests call functions on plain
// numbers. The last one also uses the shared PlaybackClock, which it sets itself before committing
// a drag.
TEST(SeekBar, ShowsTheDragElseThePositionOverTheDuration) {
  struct Case {
    const char* name;
    std::optional<double> drag;
    std::int64_t positionMs, durationMs;
    double fraction;
  };
  // 250000 / 200000 would be 1.25 and is held at 1. A drag is returned as it is, even when the
  // duration is 0.
  const std::vector<Case> cases = {
      {"playing", std::nullopt, 50000, 200000, 0.25},
      {"a stale duration behind the clock", std::nullopt, 250000, 200000, 1.0},
      {"no duration", std::nullopt, 5000, 0, 0.0},
      {"a negative duration", std::nullopt, 5000, -3, 0.0},
      {"a drag wins over the clock", 0.8, 50000, 200000, 0.8},
      {"a drag without a duration", 0.4, 0, 0, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(SeekBar::shownFraction(c.drag, c.positionMs, c.durationMs), c.fraction);
  }
}

TEST(SeekBar, ThePlayedPartAndTheKnobStayInsideTheBar) {
  struct Case {
    double fraction, width, played, knob;
  };
  // The played part is at least 4 wide: 0.01 * 200 = 2 becomes 4. The knob starts 6 before the
  // played end, held between 0 and width - 12: 0.99 gives 198 - 6 = 192, cut to 188.
  for (const Case& c : {Case{0, 200, 4, 0}, Case{0.01, 200, 4, 0}, Case{0.5, 200, 100, 94}, Case{1, 200, 200, 188},
                        Case{0.99, 200, 198, 188}}) {
    SCOPED_TRACE(c.fraction);
    EXPECT_DOUBLE_EQ(SeekBar::playedWidth(c.fraction, c.width), c.played);
    EXPECT_DOUBLE_EQ(SeekBar::knobOffset(c.fraction, c.width), c.knob);
  }
  EXPECT_FALSE(SeekBar::knobShown(false, false));
  EXPECT_TRUE(SeekBar::knobShown(true, false));
  EXPECT_TRUE(SeekBar::knobShown(false, true));
}

TEST(SeekBar, ADragIsHeldInsideTheBar) {
  struct Case {
    double x, width, fraction;
  };
  // NaN needs a case of its own because it compares false with both bounds and can slip through an
  // ordinary clamp.
  for (const Case& c : {Case{75, 200, 0.375}, Case{-30, 200, 0}, Case{500, 200, 1}, Case{200, 200, 1},
                        Case{0.5, 0.2, 0.5},  // narrower than a point: divided by 1
                        Case{std::nan(""), 200, 0}}) {
    SCOPED_TRACE(c.x);
    EXPECT_DOUBLE_EQ(SeekBar::dragFraction(c.x, c.width), c.fraction);
  }
}

TEST(SeekBar, AReleasedDragMovesTheClockBeforeSeeking) {
  // The start differs from the target of 0.375 * 200000 = 75000, so the clock value recorded
  // inside seek shows whether the clock had already moved.
  plimo::PlaybackClock::shared().setPositionMs(1000);
  std::vector<std::pair<std::int64_t, std::int64_t>> seeks;  // (asked, clock at that moment)
  const auto seek = [&](std::int64_t ms) { seeks.emplace_back(ms, plimo::PlaybackClock::shared().positionMs()); };
  SeekBar::commit(SeekBar::dragFraction(75, 200), 200000, seek);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0], std::make_pair(std::int64_t{75000}, std::int64_t{75000}));

  SeekBar::commit(1.0, 183500, seek);
  EXPECT_EQ(seeks.back().first, 183500);
  SeekBar::commit(1.0 / 3.0, 1000, seek);
  EXPECT_EQ(seeks.back().first, 333);  // truncated toward zero

  // Nothing is sought without a drag or without a duration.
  seeks.clear();
  SeekBar::commit(std::nullopt, 200000, seek);
  SeekBar::commit(0.5, 0, seek);
  EXPECT_TRUE(seeks.empty());
}

}  // namespace
