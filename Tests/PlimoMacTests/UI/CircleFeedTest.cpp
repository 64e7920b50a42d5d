// The round videos' shared observable: the two autoplay places, that
// nothing is published when nothing changed, and no autoplay under the
// desktop's reduce-motion setting.

#include "PlimoMac/Media/CircleFeed.h"
#include "PlimoMac/Shell/MotionPreference.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace plimo::circle_feed_test {

namespace {

class CircleFeedTest : public ::testing::Test {
 protected:
  CircleFeed& feed = CircleFeed::shared();
  void SetUp() override {
    for (const QString& id : QStringList(feed.autoplaying())) feed.release(id);
    feed.setProgress(0);
  }
  void TearDown() override {
    motion::setReduced(false);
    SetUp();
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

}  // namespace plimo::circle_feed_test
