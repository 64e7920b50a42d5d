#pragma once

// A private D-Bus session bus for one test: a dbus-daemon of its own with no
// activatable services, so tests never touch (or need) the user's session.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace plimo::test {

class PrivateBus {
 public:
  // Starts the daemon; address() is empty when dbus-daemon is not installed
  // (the test skips) or did not come up (which fails the running test).
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return address_; }
  // A new connection to the bus under a name unique in this process.
  QDBusConnection connect(const QString& purpose);

  // Pings `peer` (a bus name) from `from` and waits for the answer, which
  // the peer's connection gives by itself. The bus keeps the order of
  // messages between two connections, so by then `peer` has received
  // everything `from` sent it before, and `from` has read and handed to this
  // thread every signal `peer` had sent before. (Answers to calls that the
  // peer handles on its main thread may still be on their way.)
  static bool roundTrip(QDBusConnection from, const QString& peer);

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace plimo::test
