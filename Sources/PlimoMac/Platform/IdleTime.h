#pragma once

// Seconds since the user's last input, for presence. Where the desktop runs
// an idle monitor on the session bus (org.gnome.Mutter.IdleMonitor, on X11
// and Wayland alike) its answer counts; in any case the time since the last
// mouse, key, wheel or touch event that this application received counts too,
// and the smaller of the two is the idle time. Without a monitor (other
// desktops, Xvfb, tests) the application's own input is all there is, which
// is enough: presence also requires the application to be active.
//
// The monitor is asked in the background, so a slow or vanished service never
// blocks the interface; each reading uses the last answer, aged by the time
// since it came. Main thread only.

#include "PlimoTransport/Async.h"

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <optional>

namespace plimo {

class IdleTime : public QObject {
  Q_OBJECT
 public:
  static inline const QString kMonitorService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
  static inline const QString kMonitorPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
  static inline const QString kMonitorInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

  // `bus` is the session bus (a disconnected one means no monitor); `clock`
  // times the application's own input.
  IdleTime(QDBusConnection bus, Clock& clock, QObject* parent = nullptr);

  // Starts watching the application's input and looks for the monitor once.
  void start();

  // The idle time now, in seconds; also asks the monitor again.
  double seconds();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void askMonitor();

  struct Answer {
    double idleMs = 0;
    std::chrono::milliseconds at{0};
  };

  QDBusConnection bus_;
  Clock& clock_;
  std::chrono::milliseconds lastInput_;
  bool monitorPresent_ = false;
  bool asking_ = false;
  std::optional<Answer> answer_;
};

}  // namespace plimo
