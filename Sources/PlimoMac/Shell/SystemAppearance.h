#pragma once

// Follows the desktop's light or dark preference and hands it to the theme:
// the "color-scheme" setting of the xdg-desktop-portal ("org.freedesktop.
// appearance"; 1 means prefer dark, anything else light), read once at start
// and then on every change. Without a session bus or a portal the theme stays
// light. Nothing here blocks: the first answer arrives asynchronously.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>

namespace plimo {

class Theme;

class SystemAppearance : public QObject {
  Q_OBJECT
 public:
  SystemAppearance(QDBusConnection bus, Theme& theme, QObject* parent = nullptr);

  // Asks the portal for the current value and subscribes to its changes.
  void start();

  // The portal's color-scheme value, unwrapped from its variants: dark or not.
  static bool prefersDark(const QVariant& value);

 private slots:
  void settingChanged(const QDBusMessage& message);

 private:
  QDBusConnection bus_;
  Theme& theme_;
};

}  // namespace plimo
