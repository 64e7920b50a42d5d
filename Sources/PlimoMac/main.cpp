#include "PlimoMac/AppWindow.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Plimo"));
  QGuiApplication::setOrganizationName(QStringLiteral("Plimo"));

  auto engine = plimo::mac::loadMainWindow();
  if (!engine) return 1;
  return QGuiApplication::exec();
}
