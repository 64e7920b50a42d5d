// Chat folders: the local record in the user defaults. Their sync with the
// user's other devices through the synced preferences comes with the folders
// subsystem.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"

namespace plimo {

void AppState::loadLocalFolders() {
  const auto stored = env_.defaults->string(QStringLiteral("plimo.chatFolders.v1"));
  const auto record = stored ? json::tryParse(stored->toStdString()) : std::nullopt;
  if (!record || !record->is_object()) {
    foldersUpdatedAt_ = 0;
    setFolders(ChatFolder::defaults());
    return;
  }
  std::vector<ChatFolder> folders;
  if (const auto list = record->find("folders"); list != record->end() && list->is_array()) {
    for (const Json& item : *list)
      if (item.is_object())
        if (auto folder = ChatFolder::fromJson(item)) folders.push_back(std::move(*folder));
  }
  const auto updatedAt = record->find("updatedAt");
  foldersUpdatedAt_ = 0;
  if (updatedAt != record->end() && updatedAt->is_number()) {
    const double value = updatedAt->get<double>();
    // Fractions are cut off; values beyond 64 bits count as none.
    if (value > -9.2e18 && value < 9.2e18) foldersUpdatedAt_ = static_cast<std::int64_t>(value);
  }
  setFolders(std::move(folders));
}

QCoro::Task<> AppState::syncFolders() {
  // The synced preferences come with the folders subsystem.
  co_return;
}

}  // namespace plimo
