// The local store's health. A store whose file is damaged (found by the check
// at the open, or by any read or write later) is closed, its files are set
// aside in an owner-only folder for a support request, and a fresh store takes
// its place; the window says so, and the history comes back the way a newly
// paired computer gets it: what the window holds, the phone's backup through
// the restore, repair and gap-fill jobs, and the server's pending messages,
// which the messaging engine fetches as it connects.
//
// When no store can be opened at all, the session goes on without saving,
// says so in the window for as long as that lasts, and tries again every
// kRetryInterval; a store that opens later gets what the window showed
// meanwhile.
//
// A write that fails for a passing reason (a full disk, an I/O error, a lock
// another program holds) is not lost: it waits, with every write given after
// it in their order, and is tried again after growing pauses; when the tries
// keep failing the window says so until they go through.
//
// While the store lags the window in any of these ways, the messaging engine
// holds back the acknowledgements of what arrives (whenLevel): a message the
// server still keeps comes again after a restart, one only in the window
// would not.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/StoreState.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/BackupState.h"
#include "PlimoStore/LocalStore.h"

#include <QDateTime>
#include <QDebug>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

// The gap fill's record of the last backup merged (BackupState.cpp).
const QString kGapFillRecordKey = QStringLiteral("gapFillBackupID");

void logStoreHealth(const std::string& line) { qInfo().noquote() << "local store:" << QString::fromStdString(line); }

}  // namespace

// ---- opening -------------------------------------------------------------------------------

StoreState::StoreState(AppState& app) : app_(app) {}

StoreState::~StoreState() = default;

const AppEnvironment& StoreState::env() const { return app_.environment(); }

void StoreState::open(LocalStore::StructureCheck check) { tookOpening(openFiles(check)); }

void StoreState::tookOpening(Opening opening) {
  switch (opening) {
    case Opening::opened:
      setNotice(Notice::none);
      break;
    case Opening::replaced:
      // Nothing of the old store was loaded: the restore brings the chats
      // back before the engine starts, as for a new pairing.
      forgetStoredHistory(true);
      setNotice(Notice::replaced);
      break;
    case Opening::failed:
      unavailable();
      break;
  }
  noteLevel();
}

StoreState::Opening StoreState::openFiles(LocalStore::StructureCheck check) {
  dropWrites();
  store_.reset();
  try {
    store_ = std::make_shared<LocalStore>(env().storeDirectory, check);
    watch();
    return Opening::opened;
  } catch (const std::exception& error) {
    if (!LocalStore::isDamage(error)) {
      logStoreHealth(std::string("cannot open: ") + error.what());
      return Opening::failed;
    }
    logStoreHealth(std::string("damaged at the open: ") + error.what());
  }
  return replaceFiles();
}

StoreState::Opening StoreState::replaceFiles() {
  dropWrites();
  store_.reset();
  try {
    const std::string stamp =
        env().clock->wallNow().toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")).toStdString();
    if (const auto kept = LocalStore::setAside(env().storeDirectory, stamp))
      logStoreHealth("damaged files kept in " + kept->string());
    store_ = std::make_shared<LocalStore>(env().storeDirectory);
  } catch (const std::exception& error) {
    store_.reset();
    logStoreHealth(std::string("cannot replace the damaged store: ") + error.what());
    return Opening::failed;
  }
  watch();
  return Opening::replaced;
}

void StoreState::watch() {
  // Damage can be met on the restore's thread: the store is replaced on the
  // main thread, after the operation that met it has ended.
  QPointer<StoreState> self(this);
  std::weak_ptr<LocalStore> watched = store_;
  store_->onDamage([self, watched] {
    postToEventLoop([self, watched] {
      if (self && !watched.expired() && watched.lock() == self->store_) self->damaged();
    });
  });
}

QCoro::Task<> StoreState::finishCheck() {
  if (!store_ || !store_->structureUnchecked()) co_return;
  QPointer<StoreState> self(this);
  const std::weak_ptr<LocalStore> checked = store_;
  // The future is made in its own statement: a temporary that lives across
  // the wait is not safe with this compiler's coroutines.
  QFuture<std::optional<std::string>> running =
      QtConcurrent::run([directory = env().storeDirectory]() -> std::optional<std::string> {
        try {
          LocalStore::checkStructure(directory);
        } catch (const std::exception& error) {
          // A check that could not run says nothing of the file: the store's
          // own operations find damage as they meet it.
          if (LocalStore::isDamage(error)) return std::string(error.what());
        }
        return std::nullopt;
      });
  const std::optional<std::string> damage = co_await running;
  if (!self || checked.expired() || checked.lock() != store_) co_return;
  if (damage) {
    damagedAtOpen(*damage);
    co_return;
  }
  store_->structureChecked();
  // The writes given meanwhile, in their order.
  std::deque<Write> waiting = std::move(pendingWrites_);
  pendingWrites_.clear();
  for (Write& waitingWrite : waiting) write(std::move(waitingWrite));
  noteLevel();
}

void StoreState::damagedAtOpen(const std::string& what) {
  // As if the open had found it: nothing of the file is kept, and the
  // restore brings the chats back. The writes given meanwhile go to the
  // fresh store.
  logStoreHealth("damaged at the open: " + what);
  std::deque<Write> waiting = std::move(pendingWrites_);
  pendingWrites_.clear();
  // Nothing had been written to the damaged file: what waited is all the
  // fresh one needs of the window.
  refillDue_ = false;
  tookOpening(replaceFiles());
  for (Write& waitingWrite : waiting) write(std::move(waitingWrite));
}

// ---- damage while open --------------------------------------------------------------------

void StoreState::damaged() {
  // Before the store's check passed nothing was written to it: the open's
  // path, with the restore, rather than a refill of what the window shows.
  if (store_ && store_->structureUnchecked()) {
    damagedAtOpen("met before the check");
    return;
  }
  logStoreHealth("damaged while open; setting it aside");
  // A restore still running on the old store fails on its next operation and
  // lets it go; the damaged store takes no more writes meanwhile.
  if (replaceFiles() == Opening::failed) {
    unavailable();
    return;
  }
  // The window still holds the chat list of the old store: the restore, which
  // would bring back chats deleted here, stays done; the gap fill brings back
  // their history.
  forgetStoredHistory(false);
  setNotice(Notice::replaced);
  refillDue_ = app_.session()->isPaired();
  if (refillDue_) {
    app_.session()->startJob([this](CancelToken cancel) -> QCoro::Task<> { co_await refill(cancel); });
  }
  noteLevel();
}

// ---- writes ------------------------------------------------------------------------------

void StoreState::write(Write write) {
  if (!store_) return;
  // Behind the writes that wait: a later write never overtakes an earlier
  // one (a deletion its insertion, a confirmation its message). A store not
  // yet checked takes none (finishCheck).
  if (!pendingWrites_.empty() || store_->structureUnchecked()) {
    pendingWrites_.push_back(std::move(write));
    return;
  }
  try {
    write(*store_);
    noteLevel();
    return;
  } catch (const std::exception& error) {
    // Damage replaces the store (damaged), and the fresh one gets what
    // the window shows.
    if (LocalStore::isDamage(error)) {
      refillDue_ = true;
      return;
    }
    logStoreHealth(std::string("a write failed; it waits to be tried again: ") + error.what());
  }
  pendingWrites_.push_back(std::move(write));
  writeFailures_ = 1;
  if (retryingWrites_) return;
  retryingWrites_ = true;
  spawn(this, [this](CancelToken cancel) -> QCoro::Task<> { co_await retryWrites(cancel); });
}

QCoro::Task<> StoreState::retryWrites(CancelToken cancel) {
  QPointer<StoreState> self(this);
  std::chrono::milliseconds pause = kWriteRetryFirst;
  while (self && !cancel.isCancelled() && !pendingWrites_.empty()) {
    Clock& clock = *env().clock;
    co_await sleep(pause, cancel, clock);
    if (!self || cancel.isCancelled()) co_return;
    if (flushWrites()) break;
    if (++writeFailures_ >= kWriteFailuresNoticed && notice_ != Notice::unavailable) setNotice(Notice::writesFailing);
    pause = std::min(pause * 2, kWriteRetryLongest);
  }
  if (!self) co_return;
  retryingWrites_ = false;
  writeFailures_ = 0;
  if (notice_ == Notice::writesFailing) setNotice(Notice::none);
}

bool StoreState::flushWrites() {
  if (!store_) {
    pendingWrites_.clear();
    return true;
  }
  while (!pendingWrites_.empty()) {
    try {
      pendingWrites_.front()(*store_);
    } catch (const std::exception& error) {
      if (LocalStore::isDamage(error)) {
        // The fresh store that replaces this one gets what the window shows.
        dropWrites();
        refillDue_ = true;
        return true;
      }
      logStoreHealth(std::string("a write failed again: ") + error.what());
      return false;
    }
    pendingWrites_.pop_front();
  }
  logStoreHealth("the writes that waited went through");
  noteLevel();
  return true;
}

bool StoreState::lagsTheWindow() const {
  return !store_ || store_->structureUnchecked() || !pendingWrites_.empty() || refillDue_;
}

void StoreState::whenLevel(std::function<void()> then) {
  levelWaiters_.push_back(std::move(then));
  noteLevel();
}

void StoreState::noteLevel() {
  if (levelWaiters_.empty() || levelCheckPosted_ || lagsTheWindow()) return;
  // Looked at again from the event loop: this is called from inside runs of
  // writes (those that waited for the check, say) whose later writes may
  // still fail, and a waiter may act on the store.
  levelCheckPosted_ = true;
  QPointer<StoreState> self(this);
  postToEventLoop([self] {
    if (!self) return;
    self->levelCheckPosted_ = false;
    if (self->lagsTheWindow()) return;
    for (std::function<void()>& then : std::exchange(self->levelWaiters_, {})) then();
  });
}

void StoreState::dropWrites() {
  pendingWrites_.clear();
  writeFailures_ = 0;
}

// ---- no store ----------------------------------------------------------------------------

void StoreState::unavailable() {
  setNotice(Notice::unavailable);
  app_.session()->startJob([this](CancelToken cancel) -> QCoro::Task<> { co_await retryOpenLoop(cancel); });
}

QCoro::Task<> StoreState::retryOpenLoop(CancelToken cancel) {
  QPointer<StoreState> self(this);
  while (self && !cancel.isCancelled() && !store_) {
    Clock& clock = *env().clock;
    co_await sleep(kRetryInterval, cancel, clock);
    if (!self || cancel.isCancelled() || store_) co_return;
    const Opening opening = openFiles();
    if (opening == Opening::failed) continue;
    // The window holds only what came in since the start: a store set aside
    // now needs the whole restore.
    if (opening == Opening::replaced) forgetStoredHistory(true);
    setNotice(opening == Opening::replaced ? Notice::replaced : Notice::none);
    refillDue_ = true;
    co_await refill(cancel);
    co_return;
  }
}

// ---- refilling -----------------------------------------------------------------------------

QCoro::Task<> StoreState::refill(CancelToken cancel) {
  QPointer<StoreState> self(this);
  if (!store_) co_return;
  // What the window shows and what waits to be sent first, so nothing is
  // lost whatever follows; the backup's copies of these messages are then
  // recognised by the gap fill.
  // Whether this write goes through or waits, the window's content is now
  // in the store's line of writes.
  refillDue_ = false;
  write([held = app_.messageState()->held()](LocalStore& store) {
    if (!held.rows.empty()) store.upsertThreads(held.rows);
    store.insertMessages(held.messages);
    for (const OutgoingEntry& entry : held.waiting) store.putOutgoing(entry);
  });

  std::shared_ptr<APIClient> api = app_.api();
  if (!api || !app_.sync()) co_return;
  const std::string userID = app_.sync()->selfUserID();
  co_await app_.backup()->restoreHistoryIfNeeded(api, userID, cancel);
  if (!self || cancel.isCancelled()) co_return;
  co_await app_.backup()->repairMediaFromBackupIfNeeded(api, userID, cancel);
  if (!self || cancel.isCancelled()) co_return;
  co_await app_.backup()->fillGapsFromBackup(api, userID, cancel);
}

void StoreState::forgetStoredHistory(bool restoreAgain) {
  if (restoreAgain) env().secrets.remove(Keychain::Account::historyRestored);
  env().secrets.remove(Keychain::Account::mediaRepair);
  env().defaults->remove(kGapFillRecordKey);
}

// ---- sign-out ----------------------------------------------------------------------------

void StoreState::wipe() {
  // Nothing of the account waits to be written any more, and nothing said
  // about its store outlives it: the next account's store is another.
  dropWrites();
  refillDue_ = false;
  levelWaiters_.clear();
  if (store_) {
    write([](LocalStore& store) { store.wipe(); });
    store_.reset();
  }
  setNotice(Notice::none);
}

// ---- the notice ----------------------------------------------------------------------------

void StoreState::setNotice(Notice value) {
  notice_ = value;
  emit noticeChanged();
}

void StoreState::dismissNotice() {
  if (notice_ == Notice::replaced) setNotice(Notice::none);
}

}  // namespace plimo
