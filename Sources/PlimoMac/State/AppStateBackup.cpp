// History from the phone's backups: the one-time restore, the media repair
// and the periodic gap fill. They come with the backup subsystem; the session
// already runs them in their places.

#include "PlimoMac/State/AppState.h"

namespace plimo {

QCoro::Task<> AppState::restoreHistoryIfNeeded(std::shared_ptr<APIClient>, std::string) {
  co_return;
}

QCoro::Task<> AppState::repairMediaFromBackupIfNeeded(std::shared_ptr<APIClient>, std::string) {
  co_return;
}

QCoro::Task<> AppState::fillGapsFromBackup(std::shared_ptr<APIClient>, std::string) {
  co_return;
}

}  // namespace plimo
