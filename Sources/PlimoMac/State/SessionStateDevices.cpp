// The account's devices for the linked-devices sheet: the server's list while
// signed in, the demonstration list in demonstration mode.

#include "PlimoMac/State/SessionState.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockTime.h"
#include "PlimoMac/State/AppState.h"

namespace plimo {

QCoro::Task<std::vector<DeviceListDTO::Device>> SessionState::loadLinkedDevices() {
  if (const std::shared_ptr<APIClient> api = app_.api()) {
    // The sheet shows an empty list when the server cannot be asked; why is
    // neither shown nor logged.
    try {
      DeviceListDTO list = co_await api->listDevices();
      co_return std::move(list.devices);
    } catch (const std::exception&) {
      co_return std::vector<DeviceListDTO::Device>{};
    }
  }
  if (!isPaired_) co_return std::vector<DeviceListDTO::Device>{};
  co_return MockData::devices(MockTime(app_.environment().clock->wallNow(), appTimeZone()));
}

}  // namespace plimo
