/*
 * Runs one desktop-portal file panel per call and turns its answer into an outcome with local
 * paths. openFiles and saveFile only build an options map; ask then subscribes to the request's
 * Response signal, makes the D-Bus call and waits. The signal lands in response on a listener
 * object made for that one request, which stores the answer and emits answered to wake ask. The
 * subscription has to come before the call, and the stored answer has to be looked at before
 * waiting.
 */
#include "PlimoMac/Platform/PortalFileChooser.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace plimo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// A filter entry: (uint kind, text pattern); kind 1 is a MIME type.
using FilterRule = std::pair<uint, QString>;
using Filter = std::pair<QString, QList<FilterRule>>;

}  // namespace

}  // namespace plimo

// The macro specialises a Qt template, so it must stand at global scope; that is why the namespace
// is closed and reopened around it.
Q_DECLARE_METATYPE(plimo::FilterRule)
Q_DECLARE_METATYPE(plimo::Filter)

namespace plimo {

// Marshals as the D-Bus structure (us). The order of the fields is the wire format, so reading and
// writing must keep the same order.
QDBusArgument& operator<<(QDBusArgument& out, const FilterRule& rule) {
  out.beginStructure();
  out << rule.first << rule.second;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, FilterRule& rule) {
  in.beginStructure();
  in >> rule.first >> rule.second;
  in.endStructure();
  return in;
}
// Marshals as (sa(us)): the name, then the array of rules, each written by the operator for
// FilterRule.
QDBusArgument& operator<<(QDBusArgument& out, const Filter& filter) {
  out.beginStructure();
  out << filter.first << filter.second;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Filter& filter) {
  in.beginStructure();
  in >> filter.first >> filter.second;
  in.endStructure();
  return in;
}

void PortalFileChooser::response(uint code, const QVariantMap& results) {
  // 0: chosen, 1: cancelled by the user, 2: the request failed otherwise.
  Answer answer;
  if (code == 0) {
    answer.outcome = Answer::Outcome::chosen;
    for (const QString& uri : results.value(QStringLiteral("uris")).toStringList()) {
      const QUrl url(uri);
      if (url.isLocalFile()) answer.paths.append(url.toLocalFile());
    }
  } else {
    answer.outcome = code == 1 ? Answer::Outcome::cancelled : Answer::Outcome::unavailable;
  }
  // Stored before the signal goes out, so ask finds the answer whether or not it was already
  // waiting.
  answer_ = answer;
  emit answered(answer);
}

// The parameters are taken by value because the coroutine's frame must own them across its waits.
QCoro::Task<PortalFileChooser::Answer> PortalFileChooser::ask(QString method, QString title, QVariantMap options) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) co_return Answer{};
  // The request object's path is known before the call, so the answer cannot
  // arrive before we listen for it.
  const QString token = QStringLiteral("plimo") + QUuid::createUuid().toString(QUuid::Id128);
  // The unique bus name ":1.42" becomes "1_42", the form the portal uses in request paths; Id128
  // likewise leaves out braces and hyphens, which object paths do not allow.
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString requestPath = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
  options.insert(QStringLiteral("handle_token"), token);

  auto listener = std::make_unique<PortalFileChooser>();
  bus.connect(kService, requestPath, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
              listener.get(), SLOT(response(uint, QVariantMap)));

  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call << QString() << title << options;
  QDBusPendingCallWatcher watcher(bus.asyncCall(call));
  if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
  const QDBusPendingReply<QDBusObjectPath> reply = watcher;
  // An error reply means no Response will follow, so waiting on would never end.
  if (reply.isError()) co_return Answer{};
  // A signal emitted earlier is not repeated, hence the look at answer_ first.
  if (!listener->answer_) co_await qCoro(listener.get(), &PortalFileChooser::answered);
  co_return *listener->answer_;
}

QCoro::Task<PortalFileChooser::Answer> PortalFileChooser::openFiles(FileChooser::OpenPanel panel, bool multiple) {
  QVariantMap options;
  options.insert(QStringLiteral("modal"), true);
  options.insert(QStringLiteral("multiple"), multiple);
  options.insert(QStringLiteral("directory"), false);
  if (!panel.acceptLabel.isEmpty()) options.insert(QStringLiteral("accept_label"), panel.acceptLabel);
  if (!panel.mimeTypes.isEmpty()) {
    // QtDBus can marshal these types inside a variant only once they are registered, so this comes
    // before ask sends the options.
    qDBusRegisterMetaType<FilterRule>();
    qDBusRegisterMetaType<QList<FilterRule>>();
    qDBusRegisterMetaType<Filter>();
    qDBusRegisterMetaType<QList<Filter>>();
    QList<FilterRule> rules;
    for (const QString& type : panel.mimeTypes) rules.append({1u, type});
    // One filter: the panel offers files of this type only.
    options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<Filter>{{panel.filterName, rules}}));
  }
  co_return co_await ask(QStringLiteral("OpenFile"), panel.title, options);
}

QCoro::Task<PortalFileChooser::Answer> PortalFileChooser::saveFile(QString title, QString suggestedName) {
  QVariantMap options;
  options.insert(QStringLiteral("modal"), true);
  options.insert(QStringLiteral("current_name"), suggestedName);
  co_return co_await ask(QStringLiteral("SaveFile"), title, options);
}

}  // namespace plimo
