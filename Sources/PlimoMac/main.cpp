/*
 * Starts the app: it builds the Qt application, asks for notifications, sets the appearance, loads
 * the main window and then runs the event loop. A window that fails to load ends the process with
 * exit code 1 before the loop starts.
 */
#include "PlimoMac/AppWindow.h"
#include "PlimoMac/AppearanceSetting.h"
#include "PlimoMac/NotificationManager.h"
#include "PlimoMac/Platform/AppRun.h"
#include "PlimoMac/Platform/SystemAppearance.h"
#include "PlimoMac/Theme.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[]) {
  plimo::markApplicationRun();
  // The application object has to exist before the QML engine and its window are created.
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Plimo"));
  QGuiApplication::setOrganizationName(QStringLiteral("Plimo"));

  plimo::NotificationManager::shared().requestAuthorization();
  auto* systemAppearance = new plimo::SystemAppearance(QDBusConnection::sessionBus(), plimo::Theme::shared(), &app);
  systemAppearance->start();
  // Snapshot runs choose the appearance of each capture themselves.
  if (!qEnvironmentVariableIsSet("PLIMO_SNAPSHOT"))
    plimo::applyStoredAppearance(plimo::UserDefaults::standard(), plimo::Theme::shared());

  auto engine = plimo::mac::loadMainWindow();
  if (!engine) return 1;
  return QGuiApplication::exec();
}
