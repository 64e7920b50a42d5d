#pragma once

// The store slice of the application state: the local store this computer
// keeps the account's chats in, and its health — damage found at the open or
// later (the files set aside, a fresh store refilled), a store that cannot be
// opened (tried again while the session goes on), writes that fail for a
// passing reason (kept in order and tried again), and the notice the window
// shows about all of that. Defined in StoreState.cpp. The notice follows
// AppState's rule: a change signal after every write, also of an equal
// value. Main thread only.

#include "PlimoStore/LocalStore.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plimo {

class AppState;
struct AppEnvironment;

class StoreState : public QObject {
  Q_OBJECT

 public:
  // How often a store that cannot be opened is tried again.
  static constexpr std::chrono::milliseconds kRetryInterval{30'000};
  // A write that failed for a passing reason is tried again after the first
  // pause, each pause twice the one before, never longer than the last.
  static constexpr std::chrono::milliseconds kWriteRetryFirst{1'000};
  static constexpr std::chrono::milliseconds kWriteRetryLongest{30'000};
  // After this many failed tries in a row the window says so.
  static constexpr int kWriteFailuresNoticed = 3;

  // `app` owns the slice.
  explicit StoreState(AppState& app);
  ~StoreState() override;

  // ======== the store ========
  LocalStore* store() const { return store_.get(); }
  // The same store for work that may outlive its replacement (a restore on
  // another thread).
  const std::shared_ptr<LocalStore>& sharedStore() const { return store_; }
  // Opens the store at boot: a damaged one is set aside and replaced, and
  // when none opens the session says so and keeps trying. With the check
  // left for later, the writes wait for finishCheck().
  void open(LocalStore::StructureCheck check = LocalStore::StructureCheck::atOpen);
  // Runs the check the open left for later off this thread: damage found
  // takes the open's path (set aside, a fresh store, the restore again);
  // the writes that waited then go to the store that is open.
  QCoro::Task<> finishCheck();
  // Sign-out: the writes that wait go, the store is emptied and closed, and
  // the notice about it closes.
  void wipe();

  // ======== writes ========
  // One write to the store; it owns what it writes, since it may run later.
  using Write = std::function<void(LocalStore&)>;
  // Runs a write when there is a store. The change in memory stands whatever
  // happens. A write that fails for a passing reason (a full disk, an I/O
  // error, a lock held elsewhere) is kept, with every later write behind it
  // in order, and tried again until it goes through; damage replaces the
  // store, which is refilled from the window.
  void write(Write write);
  // Whether writes wait to be tried again (the store then lags the window).
  bool writesWaiting() const { return !pendingWrites_.empty(); }
  // Whether the store may not hold all the window shows: writes wait, no
  // store is open, its check has yet to pass, or a fresh one has yet to get
  // what the window shows.
  bool lagsTheWindow() const;
  // Calls `then` from the event loop once the store no longer lags the
  // window; soon when it does not now.
  void whenLevel(std::function<void()> then);
  // Runs the writes that wait, in order, until one fails; true when none is
  // left.
  bool flushWrites();
  // The writes that wait are for a store that is no more: a fresh one gets
  // what the window shows (refill).
  void dropWrites();

  // ======== the notice ========
  // What the window says about the local store: nothing; that a damaged
  // store was set aside and replaced (until the user closes the notice);
  // that no store can be opened and nothing is being saved (while that
  // lasts); or that writes keep failing and wait to be tried again (until
  // they go through).
  enum class Notice { none, replaced, unavailable, writesFailing };
  Notice notice() const { return notice_; }
  // Closes the notice of a replaced store; the other notices stay.
  void dismissNotice();

 signals:
  void noticeChanged();

 private:
  const AppEnvironment& env() const;
  enum class Opening { opened, replaced, failed };
  void tookOpening(Opening opening);
  void damagedAtOpen(const std::string& what);
  // Opens the store's folder; a damaged file is replaced.
  Opening openFiles(LocalStore::StructureCheck check = LocalStore::StructureCheck::atOpen);
  // Sets the files aside and opens a fresh store in their place.
  Opening replaceFiles();
  void watch();
  // The open store met damage (main thread).
  void damaged();
  void unavailable();
  QCoro::Task<> retryOpenLoop(CancelToken cancel);
  // Tries the writes that wait again, with growing pauses, until they all
  // went through or the store they were for is gone.
  QCoro::Task<> retryWrites(CancelToken cancel);
  // A fresh or reopened store gets what the window shows, then the history
  // from the phone's backups and the server.
  QCoro::Task<> refill(CancelToken cancel);
  // The backup jobs run again for a new store; with `restoreAgain` the
  // history restore too (the window does not hold the old store's chats).
  void forgetStoredHistory(bool restoreAgain);
  void setNotice(Notice value);
  // Calls those waiting for the store to hold the window's content when it
  // does.
  void noteLevel();

  AppState& app_;
  // Shared with a restore running on another thread, so replacing a damaged
  // store never pulls it from under that restore.
  std::shared_ptr<LocalStore> store_;
  Notice notice_ = Notice::none;
  // Writes that failed for a passing reason and those given after them.
  std::deque<Write> pendingWrites_;
  int writeFailures_ = 0;  // tries in a row that failed
  bool retryingWrites_ = false;
  // A fresh store still to get what the window shows (refill).
  bool refillDue_ = false;
  std::vector<std::function<void()>> levelWaiters_;
  bool levelCheckPosted_ = false;
};

}  // namespace plimo
