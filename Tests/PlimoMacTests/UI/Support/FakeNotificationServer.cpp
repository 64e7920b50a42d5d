#include "FakeNotificationServer.h"

#include <QDBusMessage>

namespace plimo::test {

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus, QStringList capabilities)
    : bus_(std::move(bus)), capabilities_(std::move(capabilities)) {
  registered_ = bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotificationServer::Notify(const QString& app, uint replacesId, const QString&, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
  const uint id = replacesId != 0 ? replacesId : nextId_++;
  notified_.push_back({id, app, replacesId, summary, body, actions, hints});
  return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
  closed_.push_back(id);
  reportClosed(id, 3);
}

QStringList FakeNotificationServer::GetCapabilities() { return capabilities_; }

void FakeNotificationServer::click(uint id, const QString& action) {
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
  signal << id << action;
  bus_.send(signal);
}

void FakeNotificationServer::reportClosed(uint id, uint reason) {
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
  signal << id << reason;
  bus_.send(signal);
}

}  // namespace plimo::test
