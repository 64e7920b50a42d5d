// The media server's idea of who speaks, from packet levels alone (0 dB below
// full scale is the loudest, 127 silence): the threshold, the hold that
// bridges pauses, the cap on active speakers with the loudest first, changes
// reported once, and the whole set for a newcomer.

#include "FakeMediaServer/FakeMediaServerSpeakers.h"

#include <gtest/gtest.h>

using plimo::test::SpeakerActivity;
using namespace std::chrono_literals;

namespace {

const SpeakerActivity::Time kStart{};

std::vector<std::string> sidsOf(const std::vector<SpeakerActivity::Change>& changes, bool active) {
  std::vector<std::string> sids;
  for (const auto& change : changes)
    if (change.active == active) sids.push_back(change.sid);
  return sids;
}

}  // namespace

TEST(SpeakerActivity, APacketAtOrAboveTheThresholdMakesASpeaker) {
  struct Case {
    int level;
    bool speaks;
  };
  const Case cases[] = {{0, true}, {45, true}, {46, false}, {90, false}, {127, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    SpeakerActivity speakers;  // threshold 45
    speakers.heard("PA_1", c.level, kStart);
    const auto changes = speakers.changes(kStart + 10ms);
    EXPECT_EQ(changes.size(), c.speaks ? 1u : 0u);
    if (!changes.empty()) {
      EXPECT_TRUE(changes[0].active);
    }
  }
}

TEST(SpeakerActivity, ASpeakerStaysThroughTheHoldAndStopsOnceAfterIt) {
  SpeakerActivity speakers({.threshold = 45, .hold = 600ms, .maxActive = 3});
  speakers.heard("PA_1", 20, kStart);
  ASSERT_EQ(speakers.changes(kStart).size(), 1u);
  // Quiet packets do not end it; only the time since the last loud one does.
  speakers.heard("PA_1", 127, kStart + 300ms);
  EXPECT_TRUE(speakers.changes(kStart + 600ms).empty());
  const auto stopped = speakers.changes(kStart + 601ms);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_FALSE(stopped[0].active);
  EXPECT_EQ(stopped[0].level, 0.0f);
  EXPECT_TRUE(speakers.changes(kStart + 2s).empty());
  // Speaking again starts it again.
  speakers.heard("PA_1", 20, kStart + 3s);
  EXPECT_EQ(sidsOf(speakers.changes(kStart + 3s), true), std::vector<std::string>{"PA_1"});
}

TEST(SpeakerActivity, OnlyTheLoudestFewAreActiveLoudestFirst) {
  SpeakerActivity speakers({.threshold = 45, .hold = 600ms, .maxActive = 2});
  speakers.heard("PA_a", 30, kStart);
  speakers.heard("PA_b", 10, kStart);
  speakers.heard("PA_c", 20, kStart);
  const auto first = speakers.changes(kStart);
  EXPECT_EQ(sidsOf(first, true), (std::vector<std::string>{"PA_b", "PA_c"}));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NEAR(first[0].level, 0.316f, 0.001f);  // 10 dB below full scale
  EXPECT_NEAR(first[1].level, 0.1f, 0.001f);

  // The loudest falls silent: the next in line takes its place.
  speakers.heard("PA_a", 30, kStart + 500ms);
  speakers.heard("PA_c", 20, kStart + 500ms);
  const auto second = speakers.changes(kStart + 700ms);
  EXPECT_EQ(sidsOf(second, true), std::vector<std::string>{"PA_a"});
  EXPECT_EQ(sidsOf(second, false), std::vector<std::string>{"PA_b"});
  // A newcomer hears the whole set, loudest first.
  EXPECT_EQ(sidsOf(speakers.active(), true), (std::vector<std::string>{"PA_c", "PA_a"}));
}

TEST(SpeakerActivity, AForgottenParticipantIsNeverReportedAgainAndALatePacketDoesNotCutTheHoldShort) {
  SpeakerActivity speakers;
  speakers.heard("PA_1", 10, kStart + 1s);
  speakers.heard("PA_1", 10, kStart);  // arrived late, older than the last
  speakers.heard("PA_2", 10, kStart + 1s);
  ASSERT_EQ(speakers.changes(kStart + 1s).size(), 2u);
  speakers.forget("PA_2");
  const auto changes = speakers.changes(kStart + 1s + 601ms);
  EXPECT_EQ(sidsOf(changes, false), std::vector<std::string>{"PA_1"});
  EXPECT_TRUE(sidsOf(changes, true).empty());
}
