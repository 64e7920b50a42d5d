#pragma once

// The desktop's notification service (org.freedesktop.Notifications) and the
// launcher badge (the com.canonical.Unity.LauncherEntry "Update" signal,
// honoured by KDE, Ubuntu's dock, Dash to Dock and Plank) over one D-Bus
// connection. Tests hand it a connection to a private bus; without a bus
// nothing is sent and nothing fails.
//
// Every call is asynchronous, so a slow or missing service never blocks the
// interface.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace plimo {

// The desktop file that names the application to the desktop (launcher
// entries, notification hints, the link-scheme handler).
inline const QString kDesktopEntryName = QStringLiteral("plimo");

class DesktopNotifications : public QObject {
  Q_OBJECT
 public:
  static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
  static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

  explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

  // The bus is connected and the notification service runs or can be started
  // by the bus. Asks the bus each time.
  bool serviceAvailable() const;

  // Starts listening to the service's clicks and closings and asks whether
  // it reads markup in bodies.
  void subscribe();

  struct Notice {
    QString title;
    QString body;    // plain text; escaped here when the service reads markup
    uint replacesId = 0;
  };
  // Posts a notice; `posted` later receives the service's id, 0 on failure.
  void notify(const Notice& notice, std::function<void(uint)> posted);
  void close(uint id);

  // The launcher badge: `count` shown when above 0, hidden otherwise.
  void setLauncherCount(std::int64_t count);

  // Whether bodies are sent escaped. Until the service has answered we assume
  // it reads markup: an escaped body shows "&lt;" at worst, while an unescaped
  // one could be read as markup (links, images) from a peer's text.
  bool bodyMarkup() const { return bodyMarkup_; }

 signals:
  void actionInvoked(uint id, const QString& actionKey);
  void notificationClosed(uint id);

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  bool bodyMarkup_ = true;
  bool subscribed_ = false;
};

}  // namespace plimo
