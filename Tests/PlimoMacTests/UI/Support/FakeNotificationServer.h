#pragma once

// The desktop's notification service as the app relies on it, on a private
// bus: it hands out ids, records what it was asked, and can report clicks
// and closings the way a real service does.

#include <QDBusConnection>
#include <QString>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace plimo::test {

class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notified {
    uint id;
    QString app;
    uint replacesId;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
  };

  // Registers the service name and object on `bus`.
  FakeNotificationServer(QDBusConnection bus, QStringList capabilities);

  bool registered() const { return registered_; }
  const std::vector<Notified>& notified() const { return notified_; }
  const std::vector<uint>& closed() const { return closed_; }
  int capabilityRequests() const { return capabilityRequests_; }

  // Signals as the service sends them.
  void click(uint id, const QString& action = QStringLiteral("default"));
  void reportClosed(uint id, uint reason = 2);

  // Calls the service from `from` and waits for the answer. The service
  // handles calls in their order and answers each as it handles it, so by
  // then it has handled everything `from` called before, and `from` has read
  // every answer and signal the service sent before.
  static bool roundTrip(QDBusConnection from);

 public slots:
  uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout);
  void CloseNotification(uint id);
  QStringList GetCapabilities();
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

 private:
  QDBusConnection bus_;
  QStringList capabilities_;
  bool registered_ = false;
  uint nextId_ = 1;
  std::vector<Notified> notified_;
  std::vector<uint> closed_;
  int capabilityRequests_ = 0;
};

}  // namespace plimo::test
