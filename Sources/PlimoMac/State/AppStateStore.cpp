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
// kStoreRetryInterval; a store that opens later gets what the window showed
// meanwhile.
//
// A write that fails for a passing reason (a full disk, an I/O error, a lock
// another program holds) is not lost: it waits, with every write given after
// it in their order, and is tried again after growing pauses; when the tries
// keep failing the window says so until they go through.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoStore/LocalStore.h"

#include <QDateTime>
#include <QDebug>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

// The gap fill's record of the last backup merged (AppStateBackup.cpp).
const QString kGapFillRecordKey = QStringLiteral("gapFillBackupID");

void logStoreHealth(const std::string& line) { qInfo().noquote() << "local store:" << QString::fromStdString(line); }

}  // namespace

// ---- opening -------------------------------------------------------------------------------

void AppState::openStore(LocalStore::StructureCheck check) { tookStoreOpening(openStoreFiles(check)); }

void AppState::tookStoreOpening(StoreOpening opening) {
  switch (opening) {
    case StoreOpening::opened:
      setStoreNotice(StoreNotice::none);
      break;
    case StoreOpening::replaced:
      // Nothing of the old store was loaded: the restore brings the chats
      // back before the engine starts, as for a new pairing.
      forgetStoredHistory(true);
      setStoreNotice(StoreNotice::replaced);
      break;
    case StoreOpening::failed:
      storeUnavailable();
      break;
  }
}

AppState::StoreOpening AppState::openStoreFiles(LocalStore::StructureCheck check) {
  dropStoreWrites();
  store_.reset();
  try {
    store_ = std::make_shared<LocalStore>(env_.storeDirectory, check);
    watchStore();
    return StoreOpening::opened;
  } catch (const std::exception& error) {
    if (!LocalStore::isDamage(error)) {
      logStoreHealth(std::string("cannot open: ") + error.what());
      return StoreOpening::failed;
    }
    logStoreHealth(std::string("damaged at the open: ") + error.what());
  }
  return replaceStoreFiles();
}

AppState::StoreOpening AppState::replaceStoreFiles() {
  dropStoreWrites();
  store_.reset();
  try {
    const std::string stamp = env_.clock->wallNow().toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")).toStdString();
    if (const auto kept = LocalStore::setAside(env_.storeDirectory, stamp))
      logStoreHealth("damaged files kept in " + kept->string());
    store_ = std::make_shared<LocalStore>(env_.storeDirectory);
  } catch (const std::exception& error) {
    store_.reset();
    logStoreHealth(std::string("cannot replace the damaged store: ") + error.what());
    return StoreOpening::failed;
  }
  watchStore();
  return StoreOpening::replaced;
}

void AppState::watchStore() {
  // Damage can be met on the restore's thread: the store is replaced on the
  // main thread, after the operation that met it has ended.
  QPointer<AppState> self(this);
  std::weak_ptr<LocalStore> watched = store_;
  store_->onDamage([self, watched] {
    postToEventLoop([self, watched] {
      if (self && !watched.expired() && watched.lock() == self->store_) self->storeDamaged();
    });
  });
}

QCoro::Task<> AppState::finishStoreCheck() {
  if (!store_ || !store_->structureUnchecked()) co_return;
  QPointer<AppState> self(this);
  const std::weak_ptr<LocalStore> checked = store_;
  // The future is made in its own statement: a temporary that lives across
  // the wait is not safe with this compiler's coroutines.
  QFuture<std::optional<std::string>> running =
      QtConcurrent::run([directory = env_.storeDirectory]() -> std::optional<std::string> {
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
    storeDamagedAtOpen(*damage);
    co_return;
  }
  store_->structureChecked();
  // The writes given meanwhile, in their order.
  std::deque<StoreWrite> waiting = std::move(pendingStoreWrites_);
  pendingStoreWrites_.clear();
  for (StoreWrite& write : waiting) withStore(std::move(write));
}

void AppState::storeDamagedAtOpen(const std::string& what) {
  // As if the open had found it: nothing of the file is kept, and the
  // restore brings the chats back. The writes given meanwhile go to the
  // fresh store.
  logStoreHealth("damaged at the open: " + what);
  std::deque<StoreWrite> waiting = std::move(pendingStoreWrites_);
  pendingStoreWrites_.clear();
  tookStoreOpening(replaceStoreFiles());
  for (StoreWrite& write : waiting) withStore(std::move(write));
}

// ---- damage while open --------------------------------------------------------------------

void AppState::storeDamaged() {
  // Before the store's check passed nothing was written to it: the open's
  // path, with the restore, rather than a refill of what the window shows.
  if (store_ && store_->structureUnchecked()) {
    storeDamagedAtOpen("met before the check");
    return;
  }
  logStoreHealth("damaged while open; setting it aside");
  // A restore still running on the old store fails on its next operation and
  // lets it go; the damaged store takes no more writes meanwhile.
  if (replaceStoreFiles() == StoreOpening::failed) {
    storeUnavailable();
    return;
  }
  // The window still holds the chat list of the old store: the restore, which
  // would bring back chats deleted here, stays done; the gap fill brings back
  // their history.
  forgetStoredHistory(false);
  setStoreNotice(StoreNotice::replaced);
  if (session_->isPaired()) session_->startJob([this](CancelToken cancel) -> QCoro::Task<> { co_await refillStore(cancel); });
}

// ---- writes ------------------------------------------------------------------------------

void AppState::withStore(StoreWrite write) {
  if (!store_) return;
  // Behind the writes that wait: a later write never overtakes an earlier
  // one (a deletion its insertion, a confirmation its message). A store not
  // yet checked takes none (finishStoreCheck).
  if (!pendingStoreWrites_.empty() || store_->structureUnchecked()) {
    pendingStoreWrites_.push_back(std::move(write));
    return;
  }
  try {
    write(*store_);
    return;
  } catch (const std::exception& error) {
    // Damage replaces the store (storeDamaged), and the fresh one gets what
    // the window shows.
    if (LocalStore::isDamage(error)) return;
    logStoreHealth(std::string("a write failed; it waits to be tried again: ") + error.what());
  }
  pendingStoreWrites_.push_back(std::move(write));
  storeWriteFailures_ = 1;
  if (retryingStoreWrites_) return;
  retryingStoreWrites_ = true;
  spawn(this, [this](CancelToken cancel) -> QCoro::Task<> { co_await retryStoreWrites(cancel); });
}

QCoro::Task<> AppState::retryStoreWrites(CancelToken cancel) {
  QPointer<AppState> self(this);
  std::chrono::milliseconds pause = kStoreWriteRetryFirst;
  while (self && !cancel.isCancelled() && !pendingStoreWrites_.empty()) {
    Clock& clock = *env_.clock;
    co_await sleep(pause, cancel, clock);
    if (!self || cancel.isCancelled()) co_return;
    if (flushStoreWrites()) break;
    if (++storeWriteFailures_ >= kStoreWriteFailuresNoticed && storeNotice_ != StoreNotice::unavailable)
      setStoreNotice(StoreNotice::writesFailing);
    pause = std::min(pause * 2, kStoreWriteRetryLongest);
  }
  if (!self) co_return;
  retryingStoreWrites_ = false;
  storeWriteFailures_ = 0;
  if (storeNotice_ == StoreNotice::writesFailing) setStoreNotice(StoreNotice::none);
}

bool AppState::flushStoreWrites() {
  if (!store_) {
    pendingStoreWrites_.clear();
    return true;
  }
  while (!pendingStoreWrites_.empty()) {
    try {
      pendingStoreWrites_.front()(*store_);
    } catch (const std::exception& error) {
      if (LocalStore::isDamage(error)) {
        dropStoreWrites();
        return true;
      }
      logStoreHealth(std::string("a write failed again: ") + error.what());
      return false;
    }
    pendingStoreWrites_.pop_front();
  }
  logStoreHealth("the writes that waited went through");
  return true;
}

void AppState::dropStoreWrites() {
  pendingStoreWrites_.clear();
  storeWriteFailures_ = 0;
}

// ---- no store ----------------------------------------------------------------------------

void AppState::storeUnavailable() {
  setStoreNotice(StoreNotice::unavailable);
  session_->startJob([this](CancelToken cancel) -> QCoro::Task<> { co_await storeRetryLoop(cancel); });
}

QCoro::Task<> AppState::storeRetryLoop(CancelToken cancel) {
  QPointer<AppState> self(this);
  while (self && !cancel.isCancelled() && !store_) {
    Clock& clock = *env_.clock;
    co_await sleep(kStoreRetryInterval, cancel, clock);
    if (!self || cancel.isCancelled() || store_) co_return;
    const StoreOpening opening = openStoreFiles();
    if (opening == StoreOpening::failed) continue;
    // The window holds only what came in since the start: a store set aside
    // now needs the whole restore.
    if (opening == StoreOpening::replaced) forgetStoredHistory(true);
    setStoreNotice(opening == StoreOpening::replaced ? StoreNotice::replaced : StoreNotice::none);
    co_await refillStore(cancel);
    co_return;
  }
}

// ---- refilling -----------------------------------------------------------------------------

QCoro::Task<> AppState::refillStore(CancelToken cancel) {
  QPointer<AppState> self(this);
  if (!store_) co_return;
  // What the window shows and what waits to be sent first, so nothing is
  // lost whatever follows; the backup's copies of these messages are then
  // recognised by the gap fill.
  const std::vector<ChatThread> rows = threadRows();
  std::vector<ChatMessage> shown;
  for (const auto& [thread, list] : messagesByThread_)
    for (std::size_t i = 0; i < list->size(); ++i) shown.push_back(list->at(i));
  for (const auto& [thread, newest] : newestStored_) shown.push_back(newest);
  // Work not yet taken by the server, each chat's in its order, so it still
  // goes out after a crash.
  std::vector<OutgoingEntry> waiting = outbox_->waitingEntries();
  withStore([rows, shown = std::move(shown), waiting = std::move(waiting)](LocalStore& store) {
    if (!rows.empty()) store.upsertThreads(rows);
    store.insertMessages(shown);
    for (const OutgoingEntry& entry : waiting) store.putOutgoing(entry);
  });

  std::shared_ptr<APIClient> api = api_;
  if (!api || !sync_) co_return;
  const std::string userID = sync_->selfUserID();
  co_await restoreHistoryIfNeeded(api, userID);
  if (!self || cancel.isCancelled()) co_return;
  co_await repairMediaFromBackupIfNeeded(api, userID);
  if (!self || cancel.isCancelled()) co_return;
  co_await fillGapsFromBackup(api, userID);
}

void AppState::forgetStoredHistory(bool restoreAgain) {
  if (restoreAgain) env_.secrets.remove(Keychain::Account::historyRestored);
  env_.secrets.remove(Keychain::Account::mediaRepair);
  env_.defaults->remove(kGapFillRecordKey);
}

// ---- the notice ----------------------------------------------------------------------------

void AppState::setStoreNotice(StoreNotice value) { publish(storeNotice_, value, &AppState::storeNoticeChanged); }

void AppState::dismissStoreNotice() {
  if (storeNotice_ == StoreNotice::replaced) setStoreNotice(StoreNotice::none);
}

void AppState::wipeStore() {
  if (!store_) return;
  // Nothing of the account waits to be written any more.
  dropStoreWrites();
  withStore([](LocalStore& store) { store.wipe(); });
  store_.reset();
}

}  // namespace plimo
