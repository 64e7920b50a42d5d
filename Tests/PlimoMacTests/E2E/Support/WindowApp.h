#pragma once

// The app as the user starts it, for end-to-end tests: a state over the
// computer's folders in `folder`, talking to the test server, and the main
// window. Given a device, it is signed in as that device from the start;
// `adjust` changes the environment before the state is made (call rooms on
// test sources, say).

#include "../../UI/Support/ItemSearch.h"
#include "../../UI/Support/QuietPlatform.h"
#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/App/AppWindow.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoStore/Keychain.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace plimo::test {

struct WindowApp {
  WindowApp(const TestServer& server, const QTemporaryDir& folder, const std::optional<TestDevice>& device = {},
            QSize size = QSize(1180, 760), const std::function<void(AppEnvironment&)>& adjust = {})
      : defaults(folder.filePath(QStringLiteral("Plimo.conf"))), avatars(folder.filePath(QStringLiteral("avatars"))) {
    // Every test server hands out the same blob ids: pictures decoded for an
    // earlier test of this process must not stand in for this one's.
    Thumbnails::clear();
    // The sticker library belongs to the process, as the app has one account
    // at a time: an earlier window's packs must not show in this one.
    StickerLibrary::shared().reset();
    AppEnvironment env(ServerConfig(server.apiBase(), server.wsURL()));
    env.secrets = SecretStore((folder.path() + QStringLiteral("/data")).toStdString());
    if (device) {
      env.secrets.setString(device->token, Keychain::Account::deviceToken);
      env.secrets.setString(device->userId, Keychain::Account::pairedUserID);
    }
    env.storeDirectory = (folder.path() + QStringLiteral("/data/PlimoMac")).toStdString();
    env.mediaFolder = folder.filePath(QStringLiteral("media"));
    env.storiesFolder = folder.filePath(QStringLiteral("stories"));
    env.defaults = &defaults;
    env.clock = &Clock::system();
    env.platform = &platform;
    env.avatars = &avatars;
    if (adjust) adjust(env);
    state = std::make_unique<AppState>(std::move(env));
    engine = mac::loadMainWindow(state.get());
    if (engine && !engine->rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    if (window) window->resize(size);
  }
  ~WindowApp() {
    engine.reset();
    state.reset();
    drainPostedEvents();
  }

  // Shows the window; true once it is on screen with its sidebar.
  bool showWithSidebar() const {
    if (!window) return false;
    window->show();
    return waitUntil([&] { return window->isExposed() && shown("sidebar") != nullptr; }, 15000);
  }

  // Any item of the window by name, shown or not.
  QQuickItem* item(const QString& name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
  QQuickItem* shown(const QString& name) const {
    return window ? findShownItem(window->contentItem(), name) : nullptr;
  }
  void click(QQuickItem* item) const {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  // Clicks the middle of a shown item; false when it is not on screen.
  bool click(const QString& name) const {
    QQuickItem* found = shown(name);
    if (!found) return false;
    click(found);
    return true;
  }
  // True once `item` has stayed put for 300 ms: a view just shown may still
  // be moving or growing to its place as a sheet comes in or the layouts
  // around it settle. False when it did not come to rest within five seconds.
  // False too when the item goes meanwhile.
  bool waitStill(QQuickItem* item) const {
    const QPointer<QQuickItem> watched(item);
    const auto corners = [item] {
      return std::pair(item->mapToScene(QPointF(0, 0)), item->mapToScene(QPointF(item->width(), item->height())));
    };
    auto last = corners();
    QElapsedTimer sinceMove;
    sinceMove.start();
    return waitUntil([&] {
      if (!watched) return true;
      if (const auto at = corners(); at != last) {
        last = at;
        sinceMove.restart();
      }
      return sinceMove.elapsed() >= 300;
    }, 5000) && watched;
  }
  // Clicks the middle of `item` once it is still.
  bool clickWhenStill(QQuickItem* item) const {
    const bool still = waitStill(item);
    if (still) click(item);
    return still;
  }
  bool clickWhenStill(const QString& name) const {
    QQuickItem* found = nullptr;
    return waitUntil([&] { return (found = shown(name)) != nullptr; }, 5000) && clickWhenStill(found);
  }
  // A shown entry of an open menu, by its text; null while none shows.
  QQuickItem* menuEntry(const QString& title) const {
    const std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* item) -> QQuickItem* {
      if (!item->isVisible()) return nullptr;
      if (item->inherits("QQuickMenuItem") && item->property("text").toString() == title) return item;
      for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = search(child)) return found;
      return nullptr;
    };
    return window ? search(window->contentItem()) : nullptr;
  }
  // «Выйти из аккаунта на этом компьютере» from the account menu; true once
  // the pairing code shows.
  bool signOut() const {
    QQuickItem* entry = nullptr;
    return clickWhenStill(QStringLiteral("accountMenuButton")) &&
           waitUntil([&] { return (entry = menuEntry(QStringLiteral("Выйти из аккаунта на этом компьютере"))) != nullptr; },
                     5000) &&
           clickWhenStill(entry) && waitUntil([&] { return shown(QStringLiteral("qrImage")) != nullptr; }, 15000);
  }
  std::string text(const QString& name) const {
    QQuickItem* found = shown(name);
    return found ? found->property("text").toString().toStdString() : "<none>";
  }

  QuietPlatform platform;
  UserDefaults defaults;
  AvatarCache avatars;
  std::unique_ptr<AppState> state;
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow* window = nullptr;
};

}  // namespace plimo::test
