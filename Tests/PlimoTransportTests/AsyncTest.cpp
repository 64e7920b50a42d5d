// The shared coroutine helpers: cancellable sleeps on real and virtual clocks,
// detached work that starts after its caller's step, the awaitable queue, and
// bounded waits for detached work.

#include "Harness/Await.h"
#include "PlimoTransport/Async.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

TEST(Sleep, EndsWhenTheTimeHasPassedOrAtCancellation) {
  EXPECT_TRUE(await(plimo::sleep(20ms)));

  const CancelToken token = CancelToken::make();
  QTimer::singleShot(20, [token] { token.cancel(); });
  EXPECT_FALSE(await(plimo::sleep(std::chrono::hours(1), token), 5000));

  // Already cancelled: returns at once.
  EXPECT_FALSE(await(plimo::sleep(std::chrono::hours(1), token), 1000));
}

TEST(Sleep, CancellingWakesTheSleeperOnALaterTurnNotInsideCancel) {
  VirtualClock clock;
  const CancelToken token = CancelToken::make();
  std::vector<std::string> log;
  auto sleeper = [](VirtualClock& c, CancelToken t, std::vector<std::string>& out) -> QCoro::Task<> {
    const bool slept = co_await plimo::sleep(10s, t, c);
    out.push_back(slept ? "slept" : "cancelled");
  }(clock, token, log);

  token.cancel();
  log.push_back("after cancel");
  ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(log, (std::vector<std::string>{"after cancel", "cancelled"}));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

// The owner of a wait usually cancels it as it goes away, taking its clock
// with it: the timer leaves the clock at cancel(), so the sleeper resuming on
// a later turn has nothing left to do with the clock.
TEST(Sleep, CancellingReleasesTheTimerAtOnceSoTheClockMayGoFirst) {
  auto clock = std::make_unique<VirtualClock>();
  const CancelToken token = CancelToken::make();
  bool resumed = false;
  auto sleeper = [](VirtualClock& c, CancelToken t, bool& done) -> QCoro::Task<> {
    co_await plimo::sleep(10s, t, c);
    done = true;
  }(*clock, token, resumed);

  ASSERT_EQ(clock->pendingTimers(), 1u);
  token.cancel();
  EXPECT_EQ(clock->pendingTimers(), 0u);
  clock.reset();
  EXPECT_TRUE(waitUntil([&] { return resumed; }));
}

TEST(VirtualClockTest, TimersFireInDeadlineOrderWithinOneAdvance) {
  VirtualClock clock;
  std::vector<std::string> log;
  auto worker = [](VirtualClock& c, std::vector<std::string>& out, std::string name,
                   std::vector<std::chrono::milliseconds> waits) -> QCoro::Task<> {
    for (const auto w : waits) {
      co_await plimo::sleep(w, {}, c);
      out.push_back(name + "@" + std::to_string(c.monotonicNow().count()));
    }
  };
  auto a = worker(clock, log, "a", {1000ms, 2000ms});  // wakes at 1000 and 3000
  auto b = worker(clock, log, "b", {2500ms});

  clock.advance(999ms);
  EXPECT_TRUE(log.empty());
  clock.advance(1ms);
  EXPECT_EQ(log, (std::vector<std::string>{"a@1000"}));
  clock.advance(5s);
  EXPECT_EQ(log, (std::vector<std::string>{"a@1000", "b@2500", "a@3000"}));
  EXPECT_EQ(clock.monotonicNow(), 6000ms);
  EXPECT_EQ(clock.wallNow(), QDateTime::fromSecsSinceEpoch(6, Qt::UTC));
}

TEST(Spawn, WorkStartsAfterTheCallersStep) {
  std::vector<std::string> log;
  QObject owner;
  spawn(&owner, [&log](CancelToken) -> QCoro::Task<> {
    log.push_back("work");
    co_return;
  });
  log.push_back("caller");
  ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(log, (std::vector<std::string>{"caller", "work"}));
}

TEST(Spawn, WorkIsSkippedWhenItsOwnerIsGoneOrTheJobWasCancelled) {
  bool ran = false;
  auto owner = std::make_unique<QObject>();
  spawn(owner.get(), [&ran](CancelToken) -> QCoro::Task<> {
    ran = true;
    co_return;
  });
  owner.reset();

  QObject other;
  const Job job = spawn(&other, [&ran](CancelToken) -> QCoro::Task<> {
    ran = true;
    co_return;
  });
  job.cancel();
  // Work starts in spawn order: once a later job ran, the two before had
  // their turn.
  bool later = false;
  spawn(&other, [&later](CancelToken) -> QCoro::Task<> {
    later = true;
    co_return;
  });
  ASSERT_TRUE(waitUntil([&] { return later; }));
  EXPECT_FALSE(ran);
}

TEST(Spawn, CancellingAJobEndsItsSleep) {
  QObject owner;
  VirtualClock clock;
  std::string result;
  const Job job = spawn(&owner, [&](CancelToken token) -> QCoro::Task<> {
    const bool slept = co_await plimo::sleep(30s, token, clock);
    result = slept ? "slept" : "cancelled";
  });
  ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1; }));
  job.cancel();
  ASSERT_TRUE(waitUntil([&] { return !result.empty(); }));
  EXPECT_EQ(result, "cancelled");
  EXPECT_TRUE(job.isCancelled());
}

TEST(Spawn, AnEscapingExceptionIsContained) {
  QObject owner;
  bool after = false;
  spawn(&owner, [](CancelToken) -> QCoro::Task<> {
    throw std::runtime_error("boom");
    co_return;
  });
  spawn(&owner, [&after](CancelToken) -> QCoro::Task<> {
    after = true;
    co_return;
  });
  EXPECT_TRUE(waitUntil([&] { return after; }));
}

TEST(AsyncQueueTest, HandsOutItemsInOrderAndWakesAWaitingConsumer) {
  AsyncQueue<int> queue;
  queue.push(1);
  queue.push(2);
  EXPECT_EQ(await(queue.next()), 1);
  EXPECT_EQ(await(queue.next()), 2);

  std::vector<int> got;
  auto consumer = [](AsyncQueue<int>& q, std::vector<int>& out) -> QCoro::Task<> {
    for (int i = 0; i < 3; ++i) out.push_back(*co_await q.next());
  }(queue, got);
  EXPECT_TRUE(got.empty());
  queue.push(3);
  queue.push(4);
  EXPECT_TRUE(got.empty());  // woken on a later turn, not inside push()
  queue.push(5);
  ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
  EXPECT_EQ(got, (std::vector<int>{3, 4, 5}));
}

TEST(AsyncQueueTest, AWaitEndsEmptyWhenCancelled) {
  AsyncQueue<int> queue;
  const CancelToken token = CancelToken::make();
  QTimer::singleShot(20, [token] { token.cancel(); });
  EXPECT_EQ(await(queue.next(token), 5000), std::nullopt);
  queue.push(7);
  EXPECT_EQ(await(queue.next()), 7);
}

TEST(CompletionTest, AWaitEndsWhenTheWorkIsDoneOrAtItsBound) {
  VirtualClock clock;
  // No work: done already.
  EXPECT_TRUE(Completion().isDone());
  EXPECT_TRUE(await(Completion().wait(10s, clock), 1000));

  // Done while waited for: the wait ends then, before its bound.
  const Completion work = Completion::make();
  EXPECT_FALSE(work.isDone());
  QTimer::singleShot(20, [work] { work.markDone(); });
  EXPECT_TRUE(await(work.wait(10s, clock), 5000));
  EXPECT_EQ(clock.monotonicNow(), 0ms);

  // Never done: the wait gives up at its bound.
  const Completion stuck = Completion::make();
  std::optional<bool> result;
  auto waiting = [](Completion c, VirtualClock& k, std::optional<bool>& out) -> QCoro::Task<> {
    out = co_await c.wait(3s, k);
  }(stuck, clock, result);
  clock.advance(2999ms);
  drainPostedEvents();
  EXPECT_FALSE(result);
  clock.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
}
