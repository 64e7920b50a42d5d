// The transient notice over the window, and the verified marks of people and
// groups kept in the user defaults.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"

namespace plimo {

void AppState::showToast(Toast toast) {
  publish(toast_, toast, &AppState::toastChanged);
  // Each notice hides itself after its own time; a newer one is left alone.
  spawn(this, [this, shown = std::move(toast)](CancelToken cancel) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    Clock& clock = *env_.clock;
    co_await sleep(kToastShown, cancel, clock);
    if (self && toast_ == shown) publish(toast_, std::nullopt, &AppState::toastChanged);
  });
}

void AppState::noteVerified(const std::map<std::string, bool>& flags) {
  std::set<std::string> updated = verified_;
  for (const auto& [key, isVerified] : flags) {
    if (isVerified) updated.insert(lowercased(key));
    else updated.erase(lowercased(key));
  }
  if (updated == verified_) return;
  Json stored = Json::array();
  for (const std::string& key : updated) stored.push_back(key);
  env_.defaults->setString(QStringLiteral("plimo.verified"), QString::fromStdString(json::dump(stored)));
  publish(verified_, std::move(updated), &AppState::verifiedChanged);
}

}  // namespace plimo
