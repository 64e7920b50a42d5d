// The viewer's video controls without a player: the position and length
// text, where the seek bar seeks, what it shows while the pointer drags and
// after, and the volume with its mute button.

#include "PlimoMac/Views/Media/VideoControls.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace plimo::video_controls_test {

TEST(VideoControlsRules, PositionAndLength) {
  struct Case {
    std::int64_t position, duration;
    const char* text;
  };
  const std::vector<Case> cases{
      {12'000, 65'000, "0:12 / 1:05"},
      {0, 6'000, "0:00 / 0:06"},
      {4'999, 6'000, "0:04 / 0:06"},       // seconds are counted whole
      {70'000, 65'000, "1:05 / 1:05"},     // a report past the end
      {-40, 65'000, "0:00 / 1:05"},        // or before the start
      {3'723'000, 7'200'000, "1:02:03 / 2:00:00"},
      {4'500, 0, "0:04"},                  // the length not known yet
      {-1, -1, "0:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VideoControlsLogic::timeText(c.position, c.duration).toStdString(), c.text)
        << c.position << " of " << c.duration;
}

TEST(VideoControlsRules, TheBarMapsThePointerOntoTheLength) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, width;
    std::int64_t duration;
    std::optional<std::int64_t> position;
  };
  const std::vector<Case> cases{
      {150, 300, 6'000, 3'000},
      {225, 300, 6'000, 4'500},
      {1, 300, 65'000, 217},      // rounded to the nearest millisecond
      {-20, 300, 6'000, 0},       // dragged out at the left: the start
      {900, 300, 6'000, 6'000},   // out at the right: the end
      {100, 300, 0, std::nullopt},  // no length: nowhere to go
      {100, 0, 6'000, std::nullopt},
      {nan, 300, 6'000, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VideoControlsLogic::positionAt(c.x, c.width, c.duration), c.position) << c.x << " on " << c.width;

  EXPECT_DOUBLE_EQ(VideoControlsLogic::fraction(1'500, 6'000), 0.25);
  EXPECT_DOUBLE_EQ(VideoControlsLogic::fraction(9'000, 6'000), 1);
  EXPECT_DOUBLE_EQ(VideoControlsLogic::fraction(1'500, 0), 0);
  // The knob never leaves the bar.
  EXPECT_DOUBLE_EQ(VideoControlsLogic::knobOffset(0, 300), 0);
  EXPECT_DOUBLE_EQ(VideoControlsLogic::knobOffset(0.5, 300), 144);
  EXPECT_DOUBLE_EQ(VideoControlsLogic::knobOffset(1, 300), 288);
}

TEST(VideoControls, ADragSeeksAsItGoesAndShowsThePlaceUnderThePointer) {
  VideoControlsLogic controls;
  QSignalSpy seeks(&controls, &VideoControlsLogic::seekRequested);
  controls.setBarWidth(300);
  controls.setDurationMs(6'000);
  controls.setPositionMs(5'000);

  // A player that cannot seek (yet) is left where it is.
  controls.dragTo(75);
  EXPECT_EQ(seeks.count(), 0);
  EXPECT_FALSE(controls.dragging());
  controls.setSeekable(true);

  controls.dragTo(75);
  ASSERT_EQ(seeks.count(), 1);
  EXPECT_EQ(seeks.at(0).at(0).toLongLong(), 1'500);
  // The player still reports where it played: the pointer's place shows.
  controls.setPositionMs(5'040);
  EXPECT_EQ(controls.timeText(), "0:01 / 0:06");
  EXPECT_DOUBLE_EQ(controls.playedWidth(), 75);
  controls.dragTo(75);  // a move that stays on the same place seeks nothing new
  EXPECT_EQ(seeks.count(), 1);
  controls.dragTo(225);
  ASSERT_EQ(seeks.count(), 2);
  EXPECT_EQ(seeks.at(1).at(0).toLongLong(), 4'500);

  // Let go: the place sought shows until the player reports from there.
  controls.release();
  EXPECT_FALSE(controls.dragging());
  EXPECT_EQ(controls.timeText(), "0:04 / 0:06");
  controls.setPositionMs(4'520);
  EXPECT_EQ(controls.positionMs(), 4'520);
  controls.setPositionMs(5'100);
  EXPECT_EQ(controls.timeText(), "0:05 / 0:06");
  EXPECT_EQ(seeks.count(), 2);
}

TEST(VideoControls, MutingKeepsTheLevelAndTheSliderMutesAtNothing) {
  VideoControlsLogic controls;
  EXPECT_EQ(controls.volume(), 1);
  EXPECT_FALSE(controls.muted());
  EXPECT_EQ(controls.volumeSymbol(), "speaker.wave.2.fill");
  EXPECT_EQ(controls.muteHelp(), "Выключить звук");
  EXPECT_DOUBLE_EQ(controls.outputVolume(), 1);

  controls.setVolume(0.3);
  EXPECT_EQ(controls.volumeSymbol(), "speaker.wave.1.fill");
  // Heard on a logarithmic scale: a third of the slider is far below a
  // third of the output's linear level, and the scale only rises.
  EXPECT_GT(controls.outputVolume(), 0);
  EXPECT_LT(controls.outputVolume(), 0.3);
  EXPECT_LT(VideoControlsLogic::heard(0.2), VideoControlsLogic::heard(0.3));

  controls.toggleMute();
  EXPECT_TRUE(controls.muted());
  EXPECT_EQ(controls.volume(), 0);  // the slider shows nothing
  EXPECT_EQ(controls.volumeSymbol(), "speaker.slash.fill");
  EXPECT_EQ(controls.muteHelp(), "Включить звук");
  controls.toggleMute();
  EXPECT_DOUBLE_EQ(controls.volume(), 0.3);  // back at its level

  controls.setVolume(0);
  EXPECT_TRUE(controls.muted());
  controls.toggleMute();
  EXPECT_FALSE(controls.muted());
  EXPECT_EQ(controls.volume(), 1);  // unmuted from nothing: full level

  controls.setVolume(std::numeric_limits<double>::quiet_NaN());
  controls.setVolume(7);
  EXPECT_EQ(controls.volume(), 1);
  controls.setVolume(0.6);
  controls.toggleMute();
  controls.setVolume(0.4);  // moving the slider unmutes
  EXPECT_FALSE(controls.muted());
  EXPECT_DOUBLE_EQ(controls.volume(), 0.4);
}

}  // namespace plimo::video_controls_test
