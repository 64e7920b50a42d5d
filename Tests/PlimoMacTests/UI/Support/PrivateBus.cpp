/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it as a child process
 * and takes the bus address from the line the daemon prints. connect() opens connections to that
 * address and records their names, which the destructor gives up before it stops the daemon.
 * roundTrip() is static and uses only the connection passed to it.
 */
#include "PrivateBus.h"

#include "Harness/Await.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>

namespace plimo::test {

namespace {

// %1 becomes the temporary folder, where the daemon creates its own socket, so buses running side
// by side do not collide.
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

constexpr int kStartMs = 60000;

}  // namespace

PrivateBus::PrivateBus() {
  QElapsedTimer timer;
  timer.start();
  if (!dir_.isValid()) {
    ADD_FAILURE() << "no temporary folder for the private bus";
    return;
  }
  const QString config = dir_.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) {
    ADD_FAILURE() << "cannot write the private bus's configuration";
    return;
  }
  file.write(QString::fromUtf8(kConfig).arg(dir_.path()).toUtf8());
  file.close();

  const QString binary = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (binary.isEmpty()) return;  // not installed: the test skips
  // An installed daemon is waited for as long as a loaded machine needs; one
  // that still does not print its address fails the test.
  daemon_.start(binary,
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  const bool started = daemon_.waitForStarted(kStartMs);
  // Waits in slices of 200 ms, so an exited daemon or the time limit, counted from the
  // constructor's entry, ends the loop. A complete line is needed: a partial one would give a cut
  // address.
  while (started && !daemon_.canReadLine() && daemon_.state() == QProcess::Running && timer.elapsed() < kStartMs)
    daemon_.waitForReadyRead(200);
  if (daemon_.canReadLine()) address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  if (address_.isEmpty()) ADD_FAILURE() << "the private bus daemon did not come up";
}

PrivateBus::~PrivateBus() {
  for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    // Killed only after ignoring terminate() for 3 s; the second wait then collects the process.
    if (!daemon_.waitForFinished(3000)) daemon_.kill();
    daemon_.waitForFinished(3000);
  }
}

QDBusConnection PrivateBus::connect(const QString& purpose) {
  static std::atomic<int> counter{0};
  // The counter is shared by all instances: "a" then "b" give test-a-0 and test-b-1. Qt would hand
  // back the existing connection for a repeated name.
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
  // An error reply also sets `answered`, hence the second check.
  return waitUntil([&] { return answered; }) && !watcher.isError();
}

}  // namespace plimo::test
