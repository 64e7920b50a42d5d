// The round videos' shared observable: the two autoplay places, that
// nothing is published when nothing changed, and no autoplay under the
// desktop's reduce-motion setting. And one bubble's hold on it while it is
// on screen: asked for after 0.18 s, given back (with the sound) on leaving.

#include "Harness/Await.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Shell/MotionPreference.h"
#include "PlimoMac/Views/Media/CircleSlot.h"
#include "Support/ViewState.h"

#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

namespace plimo::circle_feed_test {

namespace {

class CircleFeedTest : public ::testing::Test {
 protected:
  CircleFeed& feed = CircleFeed::shared();
  void SetUp() override { freePlaces(); }
  void TearDown() override {
    motion::setReduced(false);
    freePlaces();
  }

  // Both autoplay places free and nothing playing, as at the app's start.
  // Not SetUp(): a subclass's SetUp would run again after its TearDown.
  void freePlaces() {
    for (const QString& id : QStringList(feed.autoplaying())) feed.release(id);
    feed.setProgress(0);
  }
};

}  // namespace

TEST_F(CircleFeedTest, TwoPlacesFirstComeFirstServed) {
  QSignalSpy changes(&feed, &CircleFeed::autoplayingChanged);
  feed.request("a");
  feed.request("b");
  feed.request("c");  // refused: both places are taken
  EXPECT_EQ(feed.autoplaying(), QStringList({"a", "b"}));
  EXPECT_EQ(changes.count(), 2);

  feed.release("a");
  EXPECT_EQ(feed.autoplaying(), QStringList({"b"}));
  // A refused request is not remembered: "c" does not move up by itself.
  EXPECT_FALSE(feed.autoplaying().contains("c"));
  feed.request("c");
  EXPECT_EQ(feed.autoplaying(), QStringList({"b", "c"}));
  EXPECT_EQ(changes.count(), 4);
}

TEST_F(CircleFeedTest, NoChangeNoNotification) {
  feed.request("a");
  feed.request("b");
  QSignalSpy changes(&feed, &CircleFeed::autoplayingChanged);
  feed.request("a");  // already there: no duplicate, no reorder
  feed.request("b");
  feed.release("zzz");
  EXPECT_EQ(feed.autoplaying(), QStringList({"a", "b"}));
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(CircleFeedTest, ARenamedMessageKeepsItsPlace) {
  feed.request("local-a");
  feed.request("b");
  QSignalSpy changes(&feed, &CircleFeed::autoplayingChanged);
  feed.rename("local-a", "srv-a");
  EXPECT_EQ(feed.autoplaying(), QStringList({"srv-a", "b"}));
  EXPECT_EQ(changes.count(), 1);

  // An id without a place gives the new one none, even with a place free.
  feed.release("b");
  changes.clear();
  feed.rename("local-c", "srv-c");
  feed.rename("srv-a", "srv-a");
  EXPECT_EQ(feed.autoplaying(), QStringList({"srv-a"}));
  EXPECT_EQ(changes.count(), 0);

  // Renamed onto an id that already holds a place: one place, not two.
  feed.request("srv-b");
  feed.rename("srv-a", "srv-b");
  EXPECT_EQ(feed.autoplaying(), QStringList({"srv-b"}));
}

TEST_F(CircleFeedTest, ReducedMotionPlaysNothingByItself) {
  motion::setReduced(true);
  QSignalSpy changes(&feed, &CircleFeed::autoplayingChanged);
  feed.request("a");
  EXPECT_TRUE(feed.autoplaying().isEmpty());
  EXPECT_EQ(changes.count(), 0);
  // Switched back on, a bubble that asks again plays.
  motion::setReduced(false);
  feed.request("a");
  EXPECT_EQ(feed.autoplaying(), QStringList({"a"}));
}

class CircleSlotTest : public CircleFeedTest {
 protected:
  void SetUp() override {
    CircleFeedTest::SetUp();
    setAppClock(&clock);
  }
  void TearDown() override {
    setAppClock(nullptr);
    CircleFeedTest::TearDown();
  }
  // A bubble's slot for `id`, made as the list makes it: on screen unless told.
  std::unique_ptr<CircleSlot> shown(const QString& id, bool onScreen = true) {
    auto slot = std::make_unique<CircleSlot>();
    slot->classBegin();
    slot->setState(&view.state());
    slot->setMessageId(id);
    slot->setOnScreen(onScreen);
    slot->componentComplete();
    return slot;
  }
  void wait(int ms) { clock.advance(std::chrono::milliseconds(ms)); }
  std::string active() {
    const auto& id = view.state().player()->activeCircleID();
    return id ? id->rawValue() : std::string();
  }

  VirtualClock clock;
  test::ViewState view;
};

TEST_F(CircleSlotTest, AsksAfterItStayedAMomentAndNotWhenItOnlyScrolledPast) {
  auto staying = shown("a");
  auto passing = shown("b");
  wait(100);
  passing->setOnScreen(false);
  EXPECT_TRUE(feed.autoplaying().isEmpty()) << "nobody asks at once";
  wait(80);
  EXPECT_EQ(feed.autoplaying(), QStringList({"a"}));
  wait(1000);
  EXPECT_EQ(feed.autoplaying(), QStringList({"a"})) << "the one that left never asks";
  // Made while put aside, it asks only once it is shown.
  auto aside = shown("c", false);
  wait(1000);
  EXPECT_EQ(feed.autoplaying(), QStringList({"a"}));
  aside->setOnScreen(true);
  wait(180);
  EXPECT_EQ(feed.autoplaying(), QStringList({"a", "c"}));
}

TEST_F(CircleSlotTest, LeavingGivesThePlaceBackAndEndsPlayingWithSound) {
  auto playing = shown("a");
  auto other = shown("b");
  wait(180);
  view.state().player()->setActiveCircleID(MessageID("a"));

  // Another bubble leaving leaves the playing one alone.
  other->setOnScreen(false);
  EXPECT_EQ(feed.autoplaying(), QStringList({"a"}));
  EXPECT_EQ(active(), "a");

  playing->setOnScreen(false);
  EXPECT_TRUE(feed.autoplaying().isEmpty());
  EXPECT_EQ(active(), "");

  // Laid out and moved on within one turn (the list positioning itself for
  // a scroll), it never showed: the playback goes on.
  view.state().player()->setActiveCircleID(MessageID("b"));
  auto flash = shown("b");
  flash->setOnScreen(false);
  EXPECT_EQ(active(), "b");
  // Shown for less than the moment before asking for a place, it ends the
  // playback as it leaves all the same.
  flash->setOnScreen(true);
  test::drainPostedEvents();
  wait(100);
  flash->setOnScreen(false);
  EXPECT_EQ(active(), "");

  // A bubble that goes away altogether leaves the same way.
  auto gone = shown("c");
  wait(180);
  view.state().player()->setActiveCircleID(MessageID("c"));
  gone.reset();
  EXPECT_TRUE(feed.autoplaying().isEmpty());
  EXPECT_EQ(active(), "");
}

TEST_F(CircleSlotTest, TheServersIdKeepsThePlaceAReusedRowAsksAnew) {
  // On screen, the sent row takes the server's id: same place, no new wait.
  auto sent = shown("local-a");
  wait(180);
  sent->setMessageId("srv-a");
  EXPECT_EQ(feed.autoplaying(), QStringList({"srv-a"}));

  // Put aside and taken back for another message: the old place is free at
  // once, the new message asks after its own moment.
  sent->setOnScreen(false);
  sent->setMessageId("b");
  EXPECT_TRUE(feed.autoplaying().isEmpty());
  sent->setOnScreen(true);
  wait(100);
  EXPECT_TRUE(feed.autoplaying().isEmpty());
  wait(80);
  EXPECT_EQ(feed.autoplaying(), QStringList({"b"}));

  // Taken back before the new id arrives: the ask goes out under the new id.
  sent->setOnScreen(false);
  sent->setOnScreen(true);
  sent->setMessageId("c");
  wait(180);
  EXPECT_EQ(feed.autoplaying(), QStringList({"c"}));
}

}  // namespace plimo::circle_feed_test
