#pragma once

// An application state for the window's view tests: private folders under
// the test output, the screenshot clock (2026-09-29 13:00 UTC), a server
// address where nothing listens and no session. Tests fill it through the
// state's own setters, as the other subsystems do.

#include "PlimoMac/Shell/AvatarCache.h"
#include "QuietPlatform.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace plimo::test {

class ViewState {
 public:
  ViewState();
  ~ViewState();

  AppState& state() { return *state_; }
  UserDefaults& defaults() { return defaults_; }
  QuietPlatform& platform() { return platform_; }
  // The state's clock: its timers (notices, typing) pass only when moved.
  VirtualClock& clock() { return clock_; }
  SecretStore secrets() const;

  // A chat whose last activity was `minutesAgo` before the clock's now.
  static ChatThread chat(const std::string& id, const std::string& title, double minutesAgo = 5,
                         std::int64_t unread = 0, bool muted = false, bool pinned = false);
  // A pending incoming message request from the user.
  static RosterEntryDTO request(const std::string& userID, const std::string& name = "");
  // The sample chat list of the screenshots: people, a group, a channel
  // (kept with the channels), the notes, muted and pinned chats.
  void fillSample();

 private:
  QTemporaryDir folder_;
  VirtualClock clock_;
  QuietPlatform platform_;
  UserDefaults defaults_;
  AvatarCache avatars_;
  std::unique_ptr<AppState> state_;
};

}  // namespace plimo::test
