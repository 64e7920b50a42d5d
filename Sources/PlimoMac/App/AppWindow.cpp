/*
 * Prepares a QML engine, loads the main window into it and hands it over only if a root object was
 * created.
 */
#include "PlimoMac/App/AppWindow.h"

#include "PlimoMac/App/QmlEngineSetup.h"

#include <QQmlApplicationEngine>

namespace plimo::mac {

std::unique_ptr<QQmlApplicationEngine> loadMainWindow(QObject* state) {
  auto engine = std::make_unique<QQmlApplicationEngine>();
  setUpQmlEngine(*engine);
  // Must come before load, which applies these properties as it creates the root object.
  engine->setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(state)}});
  engine->load(kMainWindowUrl);
  if (engine->rootObjects().isEmpty()) return nullptr;
  return engine;
}

}  // namespace plimo::mac
