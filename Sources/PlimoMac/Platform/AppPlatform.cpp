/*
 * Answers the application's questions to the desktop through Qt and D-Bus, and opens links, files
 * and file panels for it. One process-wide object owns the idle monitor and starts it when first
 * used. The computer name and the panels are coroutines, so the event loop keeps running while the
 * bus or the user takes time. The panel functions only fill in titles, filters and start folders,
 * leave the asking to FileChooser, and turn its Qt strings into standard ones.
 */
#include "PlimoMac/Platform/AppPlatform.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/FileChooser.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QGuiApplication>
#include <QSysInfo>
#include <QWindow>

namespace plimo {

DesktopPlatform& DesktopPlatform::shared() {
  // Never deleted, so no destructor touches Qt or the bus during static destruction at exit.
  static DesktopPlatform* platform = new DesktopPlatform();
  return *platform;
}

// appClock() is read once here: a clock set after the first shared() is not the one handed to the
// idle monitor.
DesktopPlatform::DesktopPlatform() : idle_(QDBusConnection::sessionBus(), appClock()) { idle_.start(); }

bool DesktopPlatform::isApplicationActive() const {
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool DesktopPlatform::hasVisibleMainWindow() const {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // Compared for equality because the type values share bits: Qt::Dialog (0x3) contains
    // Qt::Window (0x1), so a plain bit test would count dialogs and popups as main windows.
    if ((window->flags() & Qt::WindowType_Mask) != Qt::Window) continue;
    if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized)) return true;
  }
  return false;
}

double DesktopPlatform::secondsSinceLastInput() { return idle_.seconds(); }

QCoro::Task<std::string> DesktopPlatform::computerName() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    // The call gives up after 2000 ms, which bounds how long a silent service can delay the name.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 2000));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusVariant> reply = watcher;
    if (!reply.isError()) {
      const QString pretty = reply.value().variant().toString().trimmed();
      // The service can answer with an empty pretty name when none is set; that falls through to
      // the host name.
      if (!pretty.isEmpty()) co_return pretty.toStdString();
    }
  }
  co_return QSysInfo::machineHostName().trimmed().toStdString();
}

QMetaObject::Connection DesktopPlatform::onBecameActive(QObject* context, std::function<void()> handler) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return {};
  // Qt drops the connection when `context` is destroyed, so the handler may use what `context`
  // owns.
  return QObject::connect(app, &QGuiApplication::applicationStateChanged, context,
                          [handler = std::move(handler)](Qt::ApplicationState state) {
                            // The signal also reports the application becoming inactive or hidden;
                            // those changes are not passed on.
                            if (state == Qt::ApplicationActive) handler();
                          });
}

}  // namespace plimo

namespace plimo {

void DesktopPlatform::openURL(const std::string& url) {
  // Strict parsing makes a malformed address an invalid URL instead of letting Qt repair it into a
  // different one.
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void DesktopPlatform::openFile(const std::string& path) {
  // fromLocalFile keeps characters such as # and % as part of the path, where URL parsing would
  // give them a meaning.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void DesktopPlatform::copyText(const std::string& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
  }
}

QCoro::Task<std::optional<std::string>> DesktopPanels::chooseMediaFile(std::string message) {
  FileChooser::OpenPanel panel;
  panel.title = QString::fromStdString(message);
  panel.filterName = QStringLiteral("Фото и видео");
  panel.mimeTypes = {QStringLiteral("image/*"), QStringLiteral("video/*")};
  panel.folder = FileChooser::picturesFolder();
  const auto path = co_await FileChooser::openFile(panel);
  if (!path) co_return std::nullopt;
  co_return path->toStdString();
}

QCoro::Task<std::vector<std::string>> DesktopPanels::chooseFiles() {
  FileChooser::OpenPanel panel;
  panel.title = QStringLiteral("Файл или фото");
  panel.folder = FileChooser::homeFolder();
  const QStringList paths = co_await FileChooser::openFiles(panel);
  std::vector<std::string> chosen;
  for (const QString& path : paths) chosen.push_back(path.toStdString());
  co_return chosen;
}

QCoro::Task<std::optional<std::string>> DesktopPanels::chooseSaveLocation(std::string suggestedName) {
  const auto path = co_await FileChooser::saveFile(QStringLiteral("Сохранить"), QString::fromStdString(suggestedName));
  if (!path) co_return std::nullopt;
  co_return path->toStdString();
}

}  // namespace plimo
