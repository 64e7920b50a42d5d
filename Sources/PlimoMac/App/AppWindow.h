#pragma once

#include <QUrl>

#include <memory>

class QObject;
class QQmlApplicationEngine;

namespace plimo::mac {

// The QML file of the main window, compiled into the binary.
inline const QUrl kMainWindowUrl{QStringLiteral("qrc:/Plimo/Main.qml")};

// Loads the main window into a new engine, showing `state` (an AppState; none
// shows the pairing screen's place). Returns the engine, or null when the QML
// failed to load (the errors have then been printed by the engine).
std::unique_ptr<QQmlApplicationEngine> loadMainWindow(QObject* state = nullptr);

}  // namespace plimo::mac
