#pragma once

// The backup slice of the application state: the history restored from the
// phone's encrypted backups into the local store — the restore of a newly
// paired computer (and whether it runs, and how far it got, for the window),
// the one-time repair of stored media references, and the gap fill that
// merges what each new backup has and this computer lacks. Defined in
// BackupState.cpp. Published properties follow AppState's rule: a change
// signal after every write, also of an equal value. Main thread only.

#include "PlimoTransport/Async.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace plimo {

class APIClient;
class AppState;
struct AppEnvironment;

class BackupState : public QObject {
  Q_OBJECT

 public:
  // The most messages of one chat a backup copy gives the repair and the gap fill.
  static constexpr std::int64_t kMessagesPerThread = 100000;

  // `app` owns the slice.
  explicit BackupState(AppState& app);
  ~BackupState() override;

  // ======== published properties ========
  // Whether the history restore runs, and the share of the backup's chunks
  // downloaded so far (0 to 1).
  bool restoringHistory() const { return restoringHistory_; }
  void setRestoringHistory(bool value);
  double restoreProgress() const { return restoreProgress_; }
  void setRestoreProgress(double value);

  // ======== the jobs ========
  // Each runs once its conditions hold (a backup key, a store, the restore
  // done or not yet) and records what it did, so a later start skips it.
  // The restore, the first job of a start, also removes the scratch stores
  // an interrupted run left. `cancel` is the session's: once it is
  // cancelled, or the application closes, a job stops at its next download
  // and leaves everything as it was, to run again at a later start.
  QCoro::Task<> restoreHistoryIfNeeded(std::shared_ptr<APIClient> api, std::string userID, CancelToken cancel = {});
  QCoro::Task<> repairMediaFromBackupIfNeeded(std::shared_ptr<APIClient> api, std::string userID,
                                              CancelToken cancel = {});
  QCoro::Task<> fillGapsFromBackup(std::shared_ptr<APIClient> api, std::string userID, CancelToken cancel = {});

 signals:
  void restoringHistoryChanged();
  void restoreProgressChanged();

 private:
  const AppEnvironment& env() const;
  // A private folder for scratch work (0700), made when missing.
  std::filesystem::path scratchRoot() const;

  AppState& app_;
  bool restoringHistory_ = false;
  double restoreProgress_ = 0;
};

}  // namespace plimo
