/*
 * Carries the desktop's colour-scheme setting from D-Bus into the theme. start() subscribes to
 * changes and then sends one asynchronous read. The reply and the later signals both go through
 * prefersDark() and end in Theme::setSystemPrefersDark(); an error reply leaves the theme as it
 * was.
 */
#include "PlimoMac/Shell/SystemAppearance.h"

#include "PlimoMac/Shell/Theme.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace plimo {

namespace {
const QString kSettingsService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
}  // namespace

SystemAppearance::SystemAppearance(QDBusConnection bus, Theme& theme, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), theme_(theme) {}

bool SystemAppearance::prefersDark(const QVariant& value) {
  QVariant inner = value;
  // Read() wraps the value in a variant inside a variant; unwrap them all.
  for (int depth = 0; depth < 4 && inner.canConvert<QDBusVariant>(); ++depth)
    inner = qvariant_cast<QDBusVariant>(inner).variant();
  // ok turns false for a value that does not convert to a number, which then counts as light, as 0
  // and 2 do.
  bool ok = false;
  const uint scheme = inner.toUInt(&ok);
  return ok && scheme == 1;
}

void SystemAppearance::start() {
  if (!bus_.isConnected()) return;
  // The whole message: QtDBus does not match a slot whose parameter is a
  // QDBusVariant against the signal's "v".
  bus_.connect(kSettingsService, kSettingsPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
               SLOT(settingChanged(QDBusMessage)));
  // Sent after subscribing, so a change made while the read is under way still arrives as a
  // signal.
  QDBusMessage read = QDBusMessage::createMethodCall(kSettingsService, kSettingsPath, kSettingsInterface, QStringLiteral("Read"));
  read << kNamespace << kKey;
  // Owned by this object: if it is destroyed before the reply, the callback never runs.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QVariant> reply = *call;
    if (reply.isError()) return;
    theme_.setSystemPrefersDark(prefersDark(reply.value()));
  });
}

void SystemAppearance::settingChanged(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  // The signal is shared by all the portal's settings, so other namespaces and keys are dropped
  // here.
  if (args.size() != 3 || args[0].toString() != kNamespace || args[1].toString() != kKey) return;
  theme_.setSystemPrefersDark(prefersDark(args[2]));
}

}  // namespace plimo
