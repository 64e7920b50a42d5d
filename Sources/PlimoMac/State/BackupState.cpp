// History from the phone's encrypted backups: the restore of a newly paired
// computer before the live connection starts, the one-time repair of stored
// media references, and the gap fill that merges what each new backup has
// and this computer lacks.
//
// The restorer runs off the main thread; its chunk downloads hop to the main
// thread, where the server client lives. The repair's and the gap fill's
// merges run on the main thread in one stretch, so no live write interleaves.
// Their scratch stores live in a private folder beside the main store, and
// leftovers of an interrupted run are removed before a job makes a new one.

#include "PlimoMac/State/BackupState.h"

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Services/Media/LocalFile.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/Base64.h"
#include "PlimoStore/BackupRestore.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QUuid>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <future>
#include <set>

namespace plimo {

namespace {

constexpr std::string_view kDone = "1";
const QString kGapFillKey = QStringLiteral("gapFillBackupID");
// The scratch folders of the repair and the gap fill start with these.
constexpr std::string_view kRepairPrefix = "plimo-repair-";
constexpr std::string_view kGapsPrefix = "plimo-gaps-";
// Backup chunks on their way from the server to the restorer.
constexpr std::string_view kChunkPrefix = "plimo-chunk-";

void logFailure(const char* prefix, const std::exception& error) {
  qInfo().noquote() << prefix << error.what();
}

// Sets a job's marker; a failed write only means the job runs again.
void markDone(const SecretStore& secrets, std::string_view account) {
  try {
    secrets.setString(kDone, account);
  } catch (const std::exception&) {
  }
}

// How long the restorer waits for a download before it looks again whether
// anyone will still finish it.
constexpr std::chrono::milliseconds kWaitSlice{100};

// The application is ending: its event loop no longer runs what is posted to
// it, so no download finishes, and its destructor waits for the thread pool,
// the restorer's thread included.
bool applicationClosing() { return !QCoreApplication::instance() || QCoreApplication::closingDown(); }

struct FetchTicket {
  std::promise<void> done;
  // Taken once, by whichever side is first: the download when it ends (it
  // then hands its outcome over), or the restorer when it stops waiting (the
  // download's file and its `downloaded` are then nobody's).
  std::atomic<bool> taken = false;
};

QCoro::Task<> fetchOnMain(std::weak_ptr<APIClient> client, std::string backupID, std::int64_t index, QString target,
                          CancelToken cancel, std::shared_ptr<FetchTicket> ticket,
                          std::function<void(std::int64_t)> downloaded) {
  std::exception_ptr failure;
  try {
    const std::shared_ptr<APIClient> api = client.lock();
    if (!api) throw APIError::transport("backup chunk: the session has ended");
    co_await api->fetchBackupChunkToFile(backupID, index, target, cancel);
  } catch (...) {
    failure = std::current_exception();
  }
  if (ticket->taken.exchange(true)) {
    QFile::remove(target);
    co_return;
  }
  if (failure) {
    ticket->done.set_exception(failure);
    co_return;
  }
  ticket->done.set_value();
  if (downloaded) downloaded(index);
}

// A chunk fetcher for the restorer's thread: each download runs on the main
// thread, streamed into a file of the private `folder` as it arrives, while
// the restorer waits; the restorer then reads the file back on its own
// thread. So the window's thread copies no chunk, and a chunk is in memory
// once. `downloaded` runs on the main thread after each chunk.
//
// The restorer gives up, with a transport error that ends the restore with
// the store unchanged, when `stopped` is set (the job was cancelled) or the
// application is closing. The server client is held weakly here: the
// restorer's thread must never be the one that destroys it.
BackupRestorer::FetchChunk chunkFetcher(const std::shared_ptr<APIClient>& api, std::string backupID, QString folder,
                                        std::function<void(std::int64_t)> downloaded, CancelToken cancel,
                                        std::shared_ptr<const std::atomic<bool>> stopped) {
  return [client = std::weak_ptr<APIClient>(api), backupID, folder, downloaded, cancel,
          stopped](std::int64_t index) -> Bytes {
    const auto abandoned = [&stopped] { return stopped->load() || applicationClosing(); };
    if (abandoned()) throw APIError::transport("backup restore stopped");
    const QString target = folder + QLatin1Char('/') + QString::fromLatin1(kChunkPrefix.data(), kChunkPrefix.size()) +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto ticket = std::make_shared<FetchTicket>();
    std::future<void> fetched = ticket->done.get_future();
    postToEventLoop([client, backupID, index, target, cancel, ticket, downloaded] {
      fetchOnMain(client, backupID, index, target, cancel, ticket, downloaded);
    });
    while (fetched.wait_for(kWaitSlice) != std::future_status::ready) {
      // When the download took the ticket first, its outcome is on its way.
      if (abandoned() && !ticket->taken.exchange(true)) throw APIError::transport("backup restore stopped");
    }
    fetched.get();
    LocalFileBytes read = readLocalFile(target);
    QFile::remove(target);
    if (read.status != LocalFileBytes::Status::ok) throw APIError::transport("backup chunk could not be read back");
    return std::move(read.bytes);
  };
}

// The account's newest backup with its manifest decoded.
struct CurrentBackup {
  RemoteBackupDTO record;
  Bytes manifest;
};

// None when the server has no backup or its manifest does not decode; a
// failed request throws.
QCoro::Task<std::optional<CurrentBackup>> currentBackup(std::shared_ptr<APIClient> api) {
  std::optional<RemoteBackupDTO> record = co_await api->fetchCurrentBackup();
  if (!record) co_return std::nullopt;
  std::optional<Bytes> manifest = base64Any(record->manifest);
  if (!manifest) co_return std::nullopt;
  co_return CurrentBackup{std::move(*record), std::move(*manifest)};
}

// Restores the backup into `store` off the main thread; its chunks are
// downloaded on the main thread, each followed by `downloaded`. Cancelling
// `cancel` ends the restore with an error at its next download, which is
// dropped.
QCoro::Task<BackupRestorer::Result> restoreBackup(std::shared_ptr<LocalStore> store, Bytes key, std::string userID,
                                                  CurrentBackup backup, std::shared_ptr<APIClient> api,
                                                  std::filesystem::path scratch,
                                                  std::function<void(std::int64_t)> downloaded, CancelToken cancel) {
  // The token belongs to this thread; the restorer's thread reads this copy.
  auto stopped = std::make_shared<std::atomic<bool>>(cancel.isCancelled());
  const CancelCallback mirror(cancel, [stopped] { stopped->store(true); });
  BackupRestorer::FetchChunk fetch = chunkFetcher(api, backup.record.backup_id,
                                                  QString::fromStdString(scratch.string()), std::move(downloaded),
                                                  cancel, stopped);
  // The future is made in its own statement: a temporary that lives across
  // the wait is not safe with this compiler's coroutines.
  QFuture<BackupRestorer::Result> running =
      QtConcurrent::run([store, key, userID, manifest = backup.manifest, chunks = backup.record.chunk_count, fetch] {
        return BackupRestorer::restore(key, userID, manifest, chunks, fetch, *store);
      });
  try {
    co_return co_await running;
  } catch (const QUnhandledException& wrapped) {
    // The restorer's own error, whose text the log names, rather than the
    // wrapper the thread pool puts around it.
    if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
    throw;
  }
}

void removeFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// A backup copy for the repair and the gap fill: a scratch store in a fresh
// folder of its own, both removed when the copy ends, whichever way the job
// ends.
class ScratchCopy {
 public:
  // Throws when the store cannot be made; the folder is removed again.
  ScratchCopy(const std::filesystem::path& root, std::string_view prefix)
      : folder_(root / (std::string(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString())) {
    try {
      store_ = std::make_shared<LocalStore>(folder_);
    } catch (...) {
      removeFolder(folder_);
      throw;
    }
  }
  ~ScratchCopy() {
    store_.reset();
    removeFolder(folder_);
  }
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;

  const std::shared_ptr<LocalStore>& store() { return store_; }

  // Hands each thread of the copy that `wanted` takes (newest activity
  // first) to `merge` with the copy's messages of it (oldest first). Store
  // errors are thrown.
  template <class Wanted, class Merge>
  void forEachThread(Wanted wanted, Merge merge) const {
    for (const ChatThread& thread : store_->listThreads())
      if (wanted(thread)) merge(thread, store_->listMessages(thread.id, BackupState::kMessagesPerThread));
  }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<LocalStore> store_;
};

// The same message by the gap fill's rule: two client ids decide when both
// are there; otherwise the message shapes do.
bool sameMessage(const ChatMessage& a, const ChatMessage& b) {
  const bool aHasID = a.clientMessageID && !a.clientMessageID->empty();
  const bool bHasID = b.clientMessageID && !b.clientMessageID->empty();
  if (aHasID && bHasID) return *a.clientMessageID == *b.clientMessageID;
  return texts::shape(a) == texts::shape(b);
}

}  // namespace

BackupState::BackupState(AppState& app) : app_(app) {}

BackupState::~BackupState() = default;

const AppEnvironment& BackupState::env() const { return app_.environment(); }

void BackupState::setRestoringHistory(bool value) {
  restoringHistory_ = value;
  emit restoringHistoryChanged();
}

void BackupState::setRestoreProgress(double value) {
  restoreProgress_ = value;
  emit restoreProgressChanged();
}

std::filesystem::path BackupState::scratchRoot() const {
  const std::filesystem::path root = env().storeDirectory / "scratch";
  std::error_code ignored;
  std::filesystem::create_directories(root, ignored);
  std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                               ignored);
  return root;
}

// ---- restore -------------------------------------------------------------------------------

QCoro::Task<> BackupState::restoreHistoryIfNeeded(std::shared_ptr<APIClient> api, std::string userID,
                                                   CancelToken cancel) {
  // The first job of a start: scratch stores left by an interrupted run go.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(scratchRoot(), ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kRepairPrefix) || name.starts_with(kGapsPrefix) || name.starts_with(kChunkPrefix))
      removeFolder(entry.path());
  }
  if (env().secrets.getString(Keychain::Account::historyRestored) == kDone) co_return;
  const auto key = env().secrets.getData(Keychain::Account::backupKey);
  if (!key || !app_.store()) co_return;
  QPointer<BackupState> self(this);

  setRestoringHistory(true);
  std::optional<CurrentBackup> backup;
  try {
    backup = co_await currentBackup(api);
  } catch (const std::exception& error) {
    if (!self) co_return;
    logFailure("history restore failed:", error);
    setRestoringHistory(false);
    co_return;
  }
  if (!self) co_return;
  if (!backup) {
    markDone(env().secrets, Keychain::Account::historyRestored);
    setRestoringHistory(false);
    co_return;
  }

  const std::int64_t chunks = backup->record.chunk_count;
  const auto progress = [this, self, chunks](std::int64_t index) {
    if (self) setRestoreProgress(static_cast<double>(index + 1) / static_cast<double>(std::max<std::int64_t>(chunks, 1)));
  };
  BackupRestorer::Result result;
  try {
    result = co_await restoreBackup(app_.storeState()->sharedStore(), *key, userID, std::move(*backup), api,
                                    scratchRoot(), progress, cancel);
  } catch (const std::exception& error) {
    if (!self) co_return;
    logFailure("history restore failed:", error);
    setRestoringHistory(false);
    co_return;
  }
  if (!self) co_return;
  // Its session ended meanwhile (a sign-out): what came in is not the
  // current account's to take up, nor is the restore its to mark done.
  if (cancel.isCancelled()) {
    setRestoringHistory(false);
    co_return;
  }
  // A whole history came in at once: its log is copied and emptied now.
  if (app_.store()) app_.store()->compactLog();
  if (app_.sync()) co_await app_.sync()->importGroupKeys(result.groupKeys);
  if (!self) co_return;
  app_.messageState()->loadPersisted();
  markDone(env().secrets, Keychain::Account::historyRestored);
  setRestoringHistory(false);
}

// ---- media repair --------------------------------------------------------------------------

QCoro::Task<> BackupState::repairMediaFromBackupIfNeeded(std::shared_ptr<APIClient> api, std::string userID,
                                                         CancelToken cancel) {
  if (env().secrets.getString(Keychain::Account::mediaRepair) == kDone) co_return;
  if (env().secrets.getString(Keychain::Account::historyRestored) != kDone) co_return;
  const auto key = env().secrets.getData(Keychain::Account::backupKey);
  if (!key || !app_.store()) co_return;
  QPointer<BackupState> self(this);

  std::optional<ScratchCopy> scratch;
  try {
    scratch.emplace(scratchRoot(), kRepairPrefix);
  } catch (const std::exception& error) {
    logFailure("media repair failed:", error);
    co_return;
  }
  std::optional<CurrentBackup> backup;
  try {
    backup = co_await currentBackup(api);
  } catch (const std::exception& error) {
    if (self) logFailure("media repair failed:", error);
    co_return;
  }
  if (!self) co_return;
  if (!backup) {
    markDone(env().secrets, Keychain::Account::mediaRepair);
    co_return;
  }
  try {
    co_await restoreBackup(scratch->store(), *key, userID, std::move(*backup), api, scratchRoot(), nullptr, cancel);
  } catch (const std::exception& error) {
    if (self) logFailure("media repair failed:", error);
    co_return;
  }
  if (!self || cancel.isCancelled() || !app_.store()) co_return;

  // Only what is missing in a stored reference is taken from the backup.
  std::int64_t written = 0;
  try {
    const auto everyThread = [](const ChatThread&) { return true; };
    scratch->forEachThread(everyThread, [&](const ChatThread&, const std::vector<ChatMessage>& copies) {
      for (const ChatMessage& copy : copies) {
        if (!copy.media || (!copy.media->fileName && !copy.media->waveform)) continue;
        std::optional<ChatMessage> stored = app_.store()->message(copy.id);
        if (!stored || !stored->media || (stored->media->fileName && stored->media->waveform)) continue;
        if (!stored->media->fileName) stored->media->fileName = copy.media->fileName;
        if (!stored->media->waveform) stored->media->waveform = copy.media->waveform;
        app_.store()->insertMessage(*stored);
        ++written;
      }
    });
  } catch (const std::exception& error) {
    logFailure("media repair failed:", error);
    co_return;
  }
  markDone(env().secrets, Keychain::Account::mediaRepair);
  if (written > 0) app_.messageState()->loadPersisted();
}

// ---- gap fill ------------------------------------------------------------------------------

QCoro::Task<> BackupState::fillGapsFromBackup(std::shared_ptr<APIClient> api, std::string userID, CancelToken cancel) {
  if (env().secrets.getString(Keychain::Account::historyRestored) != kDone) co_return;
  const auto key = env().secrets.getData(Keychain::Account::backupKey);
  if (!key || !app_.store()) co_return;
  QPointer<BackupState> self(this);

  std::optional<CurrentBackup> backup;
  try {
    backup = co_await currentBackup(api);
  } catch (const std::exception&) {
    co_return;
  }
  if (!self || !backup) co_return;
  const std::string backupID = backup->record.backup_id;
  if (env().defaults->string(kGapFillKey) == QString::fromStdString(backupID)) co_return;

  std::optional<ScratchCopy> scratch;
  try {
    scratch.emplace(scratchRoot(), kGapsPrefix);
    co_await restoreBackup(scratch->store(), *key, userID, std::move(*backup), api, scratchRoot(), nullptr, cancel);
  } catch (const std::exception& error) {
    if (self) logFailure("gap fill failed:", error);
    co_return;
  }
  if (!self || cancel.isCancelled() || !app_.store()) co_return;

  std::int64_t inserted = 0;
  try {
    std::set<ThreadID> known;
    for (const ChatThread& thread : app_.store()->listThreads()) known.insert(thread.id);
    const auto knownThread = [&known](const ChatThread& thread) { return known.count(thread.id) != 0; };
    scratch->forEachThread(knownThread, [&](const ChatThread& thread, const std::vector<ChatMessage>& copies) {
      std::vector<ChatMessage> mine = app_.store()->listMessages(thread.id, kMessagesPerThread);
      // The duplicate keys as the thread was before this merge.
      const std::vector<ChatMessage> before = mine;
      for (const ChatMessage& copy : copies) {
        if (copy.poll && !mine.empty()) {
          const auto target = std::find_if(mine.begin(), mine.end(), [&copy](const ChatMessage& m) {
            return !m.poll && sameMessage(m, copy);
          });
          if (target != mine.end()) {
            target->poll = copy.poll;
            target->body = copy.body;
            app_.store()->insertMessage(*target);
            ++inserted;
            continue;
          }
        }
        const bool duplicate = std::any_of(before.begin(), before.end(),
                                           [&copy](const ChatMessage& m) { return sameMessage(m, copy); });
        if (duplicate || app_.store()->hasMessage(copy.id)) continue;
        app_.store()->insertMessage(copy);
        ++inserted;
      }
    });
  } catch (const std::exception& error) {
    logFailure("gap fill failed:", error);
    co_return;
  }

  env().defaults->setString(kGapFillKey, QString::fromStdString(backupID));
  if (inserted > 0) {
    app_.appendLog(sendLogTime(env().clock->wallNow()) + " backup gap fill: " + std::to_string(inserted) +
                   " message(s)\n");
    app_.messageState()->loadPersisted();
  }
}

}  // namespace plimo
