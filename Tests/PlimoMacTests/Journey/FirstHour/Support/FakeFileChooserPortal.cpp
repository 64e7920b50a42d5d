#include "FakeFileChooserPortal.h"

#include <QDBusArgument>
#include <QTimer>
#include <QUrl>

namespace plimo::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's filters, a(sa(us)): (name, [(kind, pattern)]); kind 1 is a
// MIME type, 0 a file pattern (kept as "glob <pattern>").
std::vector<std::pair<QString, QStringList>> filtersOf(const QVariant& value) {
  std::vector<std::pair<QString, QStringList>> filters;
  if (!value.canConvert<QDBusArgument>()) return filters;
  const QDBusArgument arg = value.value<QDBusArgument>();
  arg.beginArray();
  while (!arg.atEnd()) {
    QString name;
    QStringList types;
    arg.beginStructure();
    arg >> name;
    arg.beginArray();
    while (!arg.atEnd()) {
      uint kind = 0;
      QString pattern;
      arg.beginStructure();
      arg >> kind >> pattern;
      arg.endStructure();
      types.append(kind == 1 ? pattern : QStringLiteral("glob ") + pattern);
    }
    arg.endArray();
    arg.endStructure();
    filters.emplace_back(name, types);
  }
  arg.endArray();
  return filters;
}

}  // namespace

FakeFileChooserPortal::FakeFileChooserPortal()
    : connectionName_(QStringLiteral("fake-file-chooser-portal")),
      bus_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connectionName_)) {
  registered_ = bus_.isConnected() && bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                bus_.registerService(kService);
}

FakeFileChooserPortal::~FakeFileChooserPortal() {
  bus_.unregisterService(kService);
  bus_.unregisterObject(kPath);
  QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusObjectPath FakeFileChooserPortal::OpenFile(const QString& parentWindow, const QString& title,
                                                const QVariantMap& options, const QDBusMessage& call) {
  (void)parentWindow;
  asked_.push_back({title, options, filtersOf(options.value(QStringLiteral("filters")))});
  // The request object is named by the caller's bus name and its token, so
  // the caller listens for the answer before it asks.
  QString sender = call.service().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString request =
      kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
  QStringList uris;
  for (const QString& path : std::exchange(answer_, {})) uris.append(QUrl::fromLocalFile(path).toString());
  // The user's answer comes after the call's reply, as a signal of the request.
  QTimer::singleShot(0, this, [this, request, uris] {
    QDBusMessage response =
        QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << uint(uris.isEmpty() ? 1 : 0) << QVariantMap{{QStringLiteral("uris"), uris}};
    bus_.send(response);
  });
  return QDBusObjectPath(request);
}

}  // namespace plimo::test
