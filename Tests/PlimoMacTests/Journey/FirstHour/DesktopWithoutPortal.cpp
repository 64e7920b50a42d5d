// The journeys run on a machine without a desktop environment, as the
// README's run does: the session bus (a private one here) has no file-chooser
// portal on it, so the application shows its file dialogs in the window, and
// nothing of the developer's own desktop is ever touched. A journey that
// needs a portal puts a fake one on this bus while it runs.

#include "../../UI/Support/PrivateBus.h"

#include <gtest/gtest.h>

#include <memory>

namespace plimo::test {
namespace {

class DesktopWithoutPortal : public ::testing::Environment {
 public:
  void SetUp() override {
    bus_ = std::make_unique<PrivateBus>();
    if (!bus_->address().isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toLocal8Bit());
    else qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override { bus_.reset(); }

 private:
  std::unique_ptr<PrivateBus> bus_;
};

[[maybe_unused]] ::testing::Environment* const kDesktop =
    ::testing::AddGlobalTestEnvironment(new DesktopWithoutPortal);

}  // namespace
}  // namespace plimo::test
