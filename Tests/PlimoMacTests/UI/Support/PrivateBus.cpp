#include "PrivateBus.h"

#include "Harness/Await.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>

#include <atomic>

namespace plimo::test {

namespace {

constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

PrivateBus::PrivateBus() {
  if (!dir_.isValid()) return;
  const QString config = dir_.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QString::fromUtf8(kConfig).arg(dir_.path()).toUtf8());
  file.close();

  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  if (!daemon_.waitForStarted(5000)) return;
  for (int i = 0; i < 100 && !daemon_.canReadLine(); ++i) daemon_.waitForReadyRead(100);
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) daemon_.kill();
    daemon_.waitForFinished(3000);
  }
}

QDBusConnection PrivateBus::connect(const QString& purpose) {
  static std::atomic<int> counter{0};
  const QString name = QStringLiteral("test-%1-%2").arg(purpose).arg(counter++);
  names_.append(name);
  return QDBusConnection::connectToBus(address_, name);
}

bool PrivateBus::roundTrip(QDBusConnection from, const QString& peer) {
  const QDBusMessage ping = QDBusMessage::createMethodCall(peer, QStringLiteral("/"),
                                                           QStringLiteral("org.freedesktop.DBus.Peer"),
                                                           QStringLiteral("Ping"));
  QDBusPendingCallWatcher watcher(from.asyncCall(ping));
  bool answered = false;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&answered] { answered = true; });
  return waitUntil([&] { return answered; }) && !watcher.isError();
}

}  // namespace plimo::test
