#pragma once

// An AppState for the window benches: its data in a
// folder of its own that goes with it, a clock fixed at 13:00 UTC on
// 29 September 2026 in Moscow time, and a platform whose window is always
// shown and active. A bench derives from it and fills the state it measures.

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

namespace plimo {

class BenchPlatform final : public AppPlatform {
 public:
  bool isApplicationActive() const override { return true; }
  bool hasVisibleMainWindow() const override { return true; }
  double secondsSinceLastInput() override { return 0; }
  QCoro::Task<std::string> computerName() override { co_return "Bench"; }
  QMetaObject::Connection onBecameActive(QObject*, std::function<void()>) override { return {}; }
};

struct BenchAppState {
  BenchAppState()
      : defaults(folder.filePath("Plimo.conf")),
        avatars(folder.filePath("avatars")),
        clock(QDateTime(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC)) {
    setAppClock(&clock);
    setAppTimeZone(QTimeZone("Europe/Moscow"));
    // The server address leads nowhere: nothing a bench does is sent.
    AppEnvironment env(ServerConfig(QUrl("http://127.0.0.1:9/v1"), QUrl("ws://127.0.0.1:9/v1/ws")));
    env.secrets = SecretStore((folder.path() + "/data").toStdString());
    env.storeDirectory = (folder.path() + "/data/PlimoMac").toStdString();
    env.mediaFolder = folder.filePath("media");
    env.storiesFolder = folder.filePath("stories");
    env.defaults = &defaults;
    env.clock = &clock;
    env.platform = &platform;
    env.avatars = &avatars;
    state = std::make_unique<AppState>(std::move(env));
  }
  ~BenchAppState() {
    state.reset();
    setAppClock(nullptr);
  }
  BenchAppState(const BenchAppState&) = delete;
  BenchAppState& operator=(const BenchAppState&) = delete;

  QTemporaryDir folder;
  UserDefaults defaults;
  AvatarCache avatars;
  VirtualClock clock;
  BenchPlatform platform;
  std::unique_ptr<AppState> state;
};

}  // namespace plimo
