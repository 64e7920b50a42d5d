/*
 * Answers the desktop's notification calls on a given bus and keeps a record of them for the
 * tests. Calls arrive through the exported slots, while signals are built by hand and sent on the
 * same connection, so they keep their order among the answers. A click is sent when a test asks
 * for it; a closing also follows from CloseNotification.
 */
#include "FakeNotificationServer.h"

#include "Harness/Await.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace plimo::test {

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus, QStringList capabilities)
    : bus_(std::move(bus)), capabilities_(std::move(capabilities)) {
  // The name is claimed only if the object registered, and registered_ needs both.
  registered_ = bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotificationServer::Notify(const QString& app, uint replacesId, const QString&, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
  // A replacement keeps its id and uses up no new one: a first call gets 1, replacing 1 returns 1,
  // and the next new one gets 2. All three stay in notified_.
  const uint id = replacesId != 0 ? replacesId : nextId_++;
  notified_.push_back({id, app, replacesId, summary, body, actions, hints});
  return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
  closed_.push_back(id);
  // The signal goes out before the call itself is answered, and for unknown ids too.
  reportClosed(id, 3);
}

QStringList FakeNotificationServer::GetCapabilities() {
  ++capabilityRequests_;
  return capabilities_;
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
  vendor = QStringLiteral("Plimo tests");
  version = QStringLiteral("1");
  specVersion = QStringLiteral("1.2");
  return QStringLiteral("fake-notifications");
}

bool FakeNotificationServer::roundTrip(QDBusConnection from) {
  const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"), kPath,
                                                           kInterface, QStringLiteral("GetServerInformation"));
  // The call is asynchronous because a blocking one would stall a server living on the same
  // thread. An error also finishes the watcher, hence the isError check.
  QDBusPendingCallWatcher watcher(from.asyncCall(call));
  bool answered = false;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&answered] { answered = true; });
  return waitUntil([&] { return answered; }) && !watcher.isError();
}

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
