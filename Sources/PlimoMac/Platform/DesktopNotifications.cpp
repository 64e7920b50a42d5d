/*
 * Sends notices, closings and badge counts over one D-Bus connection and passes the service's
 * signals on as Qt signals. subscribe() has to run before clicks and closings arrive; it also asks
 * for the service's capabilities, whose answer sets how later notify() calls write the body. The
 * id that notify() hands to its callback is the one to use for close(), for replacing a notice and
 * for matching the signals.
 */
#include "PlimoMac/Platform/DesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace plimo {

namespace {

const QString kLauncherPath = QStringLiteral("/com/canonical/unity/launcherentry/plimo");
const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

QDBusMessage call(const QString& method) {
  return QDBusMessage::createMethodCall(DesktopNotifications::kService, DesktopNotifications::kPath,
                                        DesktopNotifications::kInterface, method);
}

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

bool DesktopNotifications::serviceAvailable() const {
  if (!bus_.isConnected() || !bus_.interface()) return false;
  if (bus_.interface()->isServiceRegistered(kService).value()) return true;
  // A service that is not running still counts if the bus can start it on the first call. Both
  // queries here wait for the bus's answer.
  const QDBusReply<QStringList> activatable = bus_.interface()->call(QStringLiteral("ListActivatableNames"));
  return activatable.isValid() && activatable.value().contains(kService);
}

void DesktopNotifications::subscribe() {
  if (!bus_.isConnected() || subscribed_) return;
  // Set before the reply comes, so a second call neither connects nor asks again. Without a bus it
  // stays false and a later call can still subscribe.
  subscribed_ = true;
  // Signals are taken only from the service's owner: another program cannot
  // fake a click this way.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(onNotificationClosed(uint, uint)));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QStringList> reply = *w;
    // On an error bodyMarkup_ keeps its value, so bodies go on being escaped.
    if (!reply.isError()) bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
  });
}

void DesktopNotifications::notify(const Notice& notice, std::function<void(uint)> posted) {
  if (!bus_.isConnected()) {
    // Here the callback runs before notify() returns; otherwise it runs later, from the event
    // loop.
    if (posted) posted(0);
    return;
  }
  QDBusMessage message = call(QStringLiteral("Notify"));
  const QVariantMap hints{
      {QStringLiteral("desktop-entry"), kDesktopEntryName},
      {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
  };
  // The order is fixed by the Notify method: name, replaced id, icon, title, body, actions, hints,
  // timeout. Actions are pairs of key and label, here "default" with no label; -1 leaves the
  // expiry to the service. With markup on, "a<b" is sent as "a&lt;b".
  message << QStringLiteral("Plimo") << notice.replacesId << QString() << notice.title
          << (bodyMarkup_ ? notice.body.toHtmlEscaped() : notice.body)
          << QStringList{QStringLiteral("default"), QString()} << hints << -1;
  // The watcher is a child of this object: if the object dies before the reply, `posted` is never
  // called.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [posted = std::move(posted)](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<uint> reply = *w;
    if (posted) posted(reply.isError() ? 0 : reply.value());
  });
}

void DesktopNotifications::close(uint id) {
  // 0 is what notify() reports on failure, so there is no notice to close.
  if (!bus_.isConnected() || id == 0) return;
  QDBusMessage message = call(QStringLiteral("CloseNotification"));
  message << id;
  bus_.asyncCall(message);
}

void DesktopNotifications::setLauncherCount(std::int64_t count) {
  if (!bus_.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kLauncherPath, kLauncherInterface, QStringLiteral("Update"));
  // A negative count is sent as 0 and hidden.
  const QVariantMap properties{
      {QStringLiteral("count"), QVariant::fromValue<qint64>(count > 0 ? count : 0)},
      {QStringLiteral("count-visible"), count > 0},
  };
  signal << QStringLiteral("application://") + kDesktopEntryName + QStringLiteral(".desktop") << properties;
  bus_.send(signal);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey) { emit actionInvoked(id, actionKey); }

void DesktopNotifications::onNotificationClosed(uint id, uint) { emit notificationClosed(id); }

}  // namespace plimo
