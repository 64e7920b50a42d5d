// The desktop's light or dark preference, read from a settings portal of our
// own on a private bus.

#include "Harness/Await.h"
#include "PlimoMac/Shell/SystemAppearance.h"
#include "PlimoMac/Shell/Theme.h"
#include "Support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Plays the settings portal at both ends the watcher needs: it answers Read calls and sends
// SettingChanged on demand. The two are independent, because change() does not touch scheme_:
// after an announced 2, a Read would still return the scheme given at construction.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  FakePortal(QDBusConnection bus, uint scheme) : bus_(std::move(bus)), scheme_(scheme) {
    // The object goes up before the name is claimed, so whoever sees the name on the bus can
    // already reach Read.
    bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
    bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }

  void change(const QString& ns, const QString& key, uint scheme) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    // The signal wraps the number in a single variant, unlike the doubly wrapped answer of Read,
    // so the test feeds the watcher both shapes.
    signal << ns << key << QVariant::fromValue(QDBusVariant(scheme));
    bus_.send(signal);
  }

 public slots:
  // Read() answers a variant holding a variant, as the portal does.
  QDBusVariant Read(const QString& ns, const QString& key) {
    if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) return {};
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
  }

 private:
  QDBusConnection bus_;
  uint scheme_;
};

}  // namespace

TEST(SystemAppearance, FollowsThePortalsColourScheme) {
  PrivateBus bus;
  if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  FakePortal portal(bus.connect("portal"), 1);  // prefers dark
  Theme theme;
  QDBusConnection appBus = bus.connect("app");
  SystemAppearance watcher(appBus, theme);
  watcher.start();
  ASSERT_TRUE(waitUntil([&] { return theme.dark(); }));

  portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);  // light
  ASSERT_TRUE(waitUntil([&] { return !theme.dark(); }));
  // This differs from the real setting only in its namespace and the next only in its key. Both
  // carry 1, so comparing just one of the two would turn the theme dark.
  portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);  // another setting
  portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
  // An ignored signal gives no change to wait for, and checking at once would pass even with the
  // signals still on their way.
  ASSERT_TRUE(PrivateBus::roundTrip(appBus, QStringLiteral("org.freedesktop.portal.Desktop")));  // both are in
  EXPECT_FALSE(theme.dark());
  portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
  ASSERT_TRUE(waitUntil([&] { return theme.dark(); }));

  // The application's own choice still wins.
  theme.setAppAppearance(false);
  // The portal's last word was dark, so light here can only come from the application's choice.
  EXPECT_FALSE(theme.dark());
}

TEST(SystemAppearance, WithoutAPortalTheThemeStaysLight) {
  Theme theme;
  // Nothing listens at this address, so the connection never opens and calls on it fail. Qt keeps
  // it under its name for the whole process, hence the disconnect by that name below.
  SystemAppearance nowhere(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                         QStringLiteral("test-no-portal")),
                           theme);
  nowhere.start();
  drainPostedEvents();  // a failed call answers on a later turn
  EXPECT_FALSE(theme.dark());
  QDBusConnection::disconnectFromBus(QStringLiteral("test-no-portal"));

  EXPECT_FALSE(SystemAppearance::prefersDark(QVariant::fromValue(QDBusVariant(QVariant(2u)))));
  EXPECT_FALSE(SystemAppearance::prefersDark(QVariant(QStringLiteral("dark"))));
  EXPECT_TRUE(SystemAppearance::prefersDark(QVariant(1u)));
}

#include "SystemAppearanceTest.moc"
