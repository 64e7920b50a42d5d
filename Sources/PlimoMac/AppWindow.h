#pragma once

#include <QUrl>

#include <memory>

class QQmlApplicationEngine;

namespace plimo::mac {

// The QML file of the main window, compiled into the binary.
inline const QUrl kMainWindowUrl{QStringLiteral("qrc:/qml/Main.qml")};

// Loads the main window into a new engine. Returns the engine, or null when the
// QML failed to load (the errors have then been printed by the engine).
std::unique_ptr<QQmlApplicationEngine> loadMainWindow();

}  // namespace plimo::mac
