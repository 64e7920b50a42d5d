// Presence and typing on the virtual clock: when the user counts as away and
// when that is reported, other users' presence, the peer's typing indicator
// and its 6-second life, the user's own typing signal at most every 3
// seconds, and the last-seen line.

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

namespace plimo::test::presence {

void pass(StateWorld& world, std::chrono::milliseconds time) {
  world.settle();
  world.clock.advance(time);
  world.settle();
}

// A signed-in state whose presence monitor runs from now on, the user at the
// computer.
class PresenceAndTyping : public ::testing::Test {
 protected:
  PresenceAndTyping() : state(world.bootSignedIn()) {
    world.settle();
    world.engine->activityFrames.clear();
    state.chats()->startPresenceMonitor();
    world.settle();  // the first look
  }

  // One look of the monitor every 5 seconds.
  void ticks(int count) {
    for (int i = 0; i < count; ++i) pass(world, 5s);
  }

  StateWorld world;
  AppState& state;
};

// The views' clock and time zone for the duration of a test.
class ViewClock {
 public:
  ViewClock(Clock& clock, const QTimeZone& zone) {
    setAppClock(&clock);
    setAppTimeZone(zone);
  }
  ~ViewClock() {
    setAppClock(nullptr);
    setAppTimeZone(QTimeZone());
  }
};

}  // namespace plimo::test::presence

using namespace plimo::test::presence;

TEST_F(PresenceAndTyping, IdleFromThreeHundredSecondsOn) {
  world.platform.idleSeconds = 299;
  ticks(10);
  EXPECT_TRUE(world.engine->activityFrames.empty());
  world.platform.idleSeconds = 300;
  ticks(7);  // away from the first look on, reported 30 seconds later
  EXPECT_EQ(world.engine->activityFrames, std::vector<bool>{false});
  EXPECT_FALSE(world.engine->userActive());
}

TEST_F(PresenceAndTyping, AwayIsReportedOnceAfterThirtySecondsAndBackAtOnce) {
  world.platform.active = false;  // another application in front
  ticks(5);                       // away for 25 seconds
  world.platform.active = true;
  ticks(1);
  EXPECT_TRUE(world.engine->activityFrames.empty());

  world.platform.windowVisible = false;  // minimised
  ticks(7);
  EXPECT_EQ(world.engine->activityFrames, std::vector<bool>{false});
  ticks(20);  // staying away says nothing more
  EXPECT_EQ(world.engine->activityFrames, std::vector<bool>{false});
  world.platform.windowVisible = true;
  ticks(1);
  EXPECT_EQ(world.engine->activityFrames, (std::vector<bool>{false, true}));
  EXPECT_TRUE(world.engine->userActive());
}

TEST_F(PresenceAndTyping, WithTheSocketDownTheFlagStillChanges) {
  world.engine->connected = false;
  world.platform.idleSeconds = 1000;
  ticks(7);
  EXPECT_FALSE(world.engine->userActive());
  EXPECT_TRUE(world.engine->activityFrames.empty());
}

TEST_F(PresenceAndTyping, OtherUsersPresenceAndLastSeen) {
  ChatThread anna;
  anna.id = ThreadID("peer:anna");
  ChatThread upper;
  upper.id = ThreadID("peer:Boris");
  state.chatList()->setThreads({anna, upper});
  const Date seen = Date::sinceUnixEpoch(1000);

  state.updatePresence("anna", true, seen);
  EXPECT_EQ(state.chats()->presenceByUser().at(UserID("anna")), true);
  EXPECT_EQ(state.chats()->lastSeenByUser().at("anna"), seen);
  EXPECT_TRUE(state.chatList()->threadRows()[0].isOnline);

  state.updatePresence("anna", false, std::nullopt);  // the last time seen stays
  EXPECT_EQ(state.chats()->presenceByUser().at(UserID("anna")), false);
  EXPECT_EQ(state.chats()->lastSeenByUser().at("anna"), seen);
  EXPECT_FALSE(state.chatList()->threadRows()[0].isOnline);

  // The chat is found under the id exactly as given.
  state.updatePresence("boris", true, std::nullopt);
  EXPECT_FALSE(state.chatList()->threadRows()[1].isOnline);
  state.updatePresence("Boris", true, std::nullopt);
  EXPECT_TRUE(state.chatList()->threadRows()[1].isOnline);
  // Someone without a chat is only remembered.
  state.updatePresence("vera", true, std::nullopt);
  EXPECT_EQ(state.chatList()->threadRows().size(), 2u);
  EXPECT_EQ(state.chats()->presenceByUser().at(UserID("vera")), true);
}

TEST_F(PresenceAndTyping, NobodyShowsOnlineWhileTheConnectionIsDown) {
  ChatThread anna;
  anna.id = ThreadID("peer:anna");
  ChatThread boris;
  boris.id = ThreadID("peer:boris");
  state.chatList()->setThreads({anna, boris});
  const Date seen = Date::sinceUnixEpoch(1000);
  state.session()->setConnection(ConnectionState::online);
  state.updatePresence("anna", true, seen);
  state.updatePresence("boris", false, std::nullopt);

  // Going from connecting to offline is no news about anyone.
  for (const ConnectionState lost : {ConnectionState::connecting, ConnectionState::offline}) {
    SCOPED_TRACE(static_cast<int>(lost));
    state.session()->setConnection(ConnectionState::online);
    state.updatePresence("anna", true, std::nullopt);
    state.session()->setConnection(lost);
    EXPECT_FALSE(state.chatList()->threadRows()[0].isOnline);
    EXPECT_EQ(state.chats()->presenceByUser().at(UserID("anna")), false);
    EXPECT_EQ(state.chats()->lastSeenByUser().at("anna"), seen);  // still known
    EXPECT_FALSE(state.chatList()->threadRows()[1].isOnline);
  }

  // Back online, the server's snapshot shows her again.
  state.session()->setConnection(ConnectionState::online);
  state.updatePresence("anna", true, std::nullopt);
  EXPECT_TRUE(state.chatList()->threadRows()[0].isOnline);
}

TEST_F(PresenceAndTyping, APeersTypingShowsUntilSixSecondsAfterTheLastSignal) {
  const ThreadID anna("peer:anna");
  state.setTyping(anna, true);
  for (int i = 0; i < 5; ++i) {
    pass(world, 4s);  // a signal every 4 seconds keeps it on
    EXPECT_TRUE(state.chats()->typingThreads().count(anna));
    state.setTyping(anna, true);
  }
  pass(world, 5999ms);
  EXPECT_TRUE(state.chats()->typingThreads().count(anna));
  pass(world, 1ms);
  EXPECT_FALSE(state.chats()->typingThreads().count(anna));

  // "clear" ends it at once, and its old timer does nothing later.
  state.setTyping(anna, true);
  pass(world, 2s);
  state.setTyping(anna, false);
  EXPECT_FALSE(state.chats()->typingThreads().count(anna));
  state.setTyping(anna, true);
  pass(world, 4s + 1ms);  // the first timer would have ended here
  EXPECT_TRUE(state.chats()->typingThreads().count(anna));
}

TEST_F(PresenceAndTyping, TheOwnTypingSignalGoesAtMostEveryThreeSeconds) {
  const ThreadID anna("peer:anna");
  const ThreadID boris("peer:boris");
  auto& sent = world.engine->typingSignals;
  state.chats()->draftChanged("п", anna);
  pass(world, 3s);
  state.chats()->draftChanged("пр", anna);  // 3 seconds: still held back
  pass(world, 1ms);
  state.chats()->draftChanged("при", boris);  // one throttle for all chats
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].thread, anna);
  EXPECT_TRUE(sent[0].active);
  EXPECT_EQ(sent[1].thread, boris);

  state.chats()->draftChanged("", boris);  // clearing is told at once
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(sent[2].active);
  state.chats()->draftChanged(" ", anna);  // blanks are text, and the throttle starts over
  EXPECT_EQ(sent.size(), 4u);

  // Groups and a socket that is down hear nothing, yet the throttle runs.
  pass(world, 4s);
  state.chats()->draftChanged("hi", ThreadID("group:g1"));
  state.chats()->draftChanged("hi", anna);
  pass(world, 4s);
  world.engine->connected = false;
  state.chats()->draftChanged("hi", anna);
  world.engine->connected = true;
  state.chats()->draftChanged("hi", anna);
  EXPECT_EQ(sent.size(), 4u);
}

TEST(LastSeen, TheStatusLineUnderAName) {
  const QTimeZone moscow("Europe/Moscow");
  struct Case {
    std::string name;
    QDateTime now;  // in Moscow
    bool online;
    std::optional<QDateTime> seen;
    std::string expected;
  };
  const QDateTime afternoon(QDate(2026, 9, 29), QTime(16, 0), moscow);
  const QDateTime pastMidnight(QDate(2026, 9, 29), QTime(0, 30), moscow);
  const std::vector<Case> cases = {
      {"online whatever the date", afternoon, true, afternoon.addYears(-2), "в сети"},
      {"never seen", afternoon, false, std::nullopt, "был(а) недавно"},
      {"seconds ago", afternoon, false, afternoon.addSecs(-59), "был(а) только что"},
      {"in the future", afternoon, false, afternoon.addSecs(600), "был(а) только что"},
      {"a minute", afternoon, false, afternoon.addSecs(-60), "был(а) 1 мин назад"},
      {"59.9 minutes count as 59", afternoon, false, afternoon.addMSecs(-3'594'000), "был(а) 59 мин назад"},
      {"earlier today", afternoon, false, afternoon.addSecs(-61 * 60), "был(а) в 14:59"},
      {"61 minutes ago, yesterday", pastMidnight, false, pastMidnight.addSecs(-61 * 60), "был(а) вчера в 23:29"},
      {"yesterday afternoon", afternoon, false, afternoon.addDays(-1), "был(а) вчера в 16:00"},
  };
  for (const Case& c : cases) {
    VirtualClock clock(c.now.toUTC());
    const ViewClock view(clock, moscow);
    const std::optional<Date> seen =
        c.seen ? std::optional<Date>(Date::fromUnixMilliseconds(c.seen->toMSecsSinceEpoch())) : std::nullopt;
    EXPECT_EQ(ChatsState::lastSeenText(c.online, seen), c.expected) << c.name;
  }

  // Earlier than yesterday: the chat list's date form.
  VirtualClock clock(afternoon.toUTC());
  const ViewClock view(clock, moscow);
  const Date now = Date::fromUnixMilliseconds(afternoon.toMSecsSinceEpoch());
  const Date seen = Date::fromUnixMilliseconds(afternoon.addDays(-3).toMSecsSinceEpoch());
  EXPECT_EQ(ChatsState::lastSeenText(false, seen), "был(а) " + Format::rowTime(seen, now).toStdString());
}
