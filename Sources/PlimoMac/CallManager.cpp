#include "PlimoMac/CallManager.h"

#include "PlimoModels/UnicodeText.h"

namespace plimo {

CallManager::CallManager(std::shared_ptr<APIClient> api, std::string selfUserID, QObject* app)
    : api_(std::move(api)), selfUserID_(lowercased(selfUserID)), app_(app) {}

void CallManager::refreshAllGroupCalls() {
  // There is no call board to fill before the call subsystem exists.
}

void CallManager::hangUp() {
  // No call can be running before the call subsystem exists.
}

void CallManager::handle(const std::string&, const Json&, std::optional<double>) {}

void CallManager::handleGroupEvent(const Json&) {}

void CallManager::refreshGroupCall(const std::string&) {}

}  // namespace plimo
