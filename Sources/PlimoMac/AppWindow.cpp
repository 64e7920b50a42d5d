/*
 * Registers the QML types before loading the window, since the load resolves them, and treats an
 * engine without root objects as failed.
 */
#include "PlimoMac/AppWindow.h"

#include "PlimoMac/QmlRegistration.h"

#include <QQmlApplicationEngine>

namespace plimo::mac {

std::unique_ptr<QQmlApplicationEngine> loadMainWindow() {
  auto engine = std::make_unique<QQmlApplicationEngine>();
  registerQmlTypes(*engine);
  engine->load(kMainWindowUrl);
  if (engine->rootObjects().isEmpty()) return nullptr;
  return engine;
}

}  // namespace plimo::mac
