// The notifications manager against a notification service of our own on a
// private D-Bus bus: posting, replacing, clearing per chat, clicks and the
// launcher badge; and without a bus or a service, nothing at all.

#include "Harness/Await.h"
#include "PlimoMac/Platform/NotificationManager.h"
#include "Support/FakeNotificationServer.h"
#include "Support/PrivateBus.h"

#include <QDBusMessage>
#include <QWindow>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace plimo;
using namespace plimo::test;

namespace {

// The application state as the manager sees it.
class FakeApp : public QObject {
  Q_OBJECT
 public:
  const std::vector<ChatThread>& threads() const { return threads_; }
  void setThreads(std::vector<ChatThread> threads) {
    threads_ = std::move(threads);
    emit threadsChanged();
  }
  // The real state keeps the chats, and opens one, in its chat-list slice;
  // opening a chat also puts away the music library and the requests.
  FakeApp* chatList() { return this; }
  void showChat(const ThreadID& id) {
    selected = id;
    showingLibrary = false;
    showingRequests = false;
  }

  std::optional<ThreadID> selected;
  bool showingLibrary = true;
  bool showingRequests = true;

 signals:
  void threadsChanged();

 private:
  std::vector<ChatThread> threads_;
};

ChatThread chat(const char* id, std::int64_t unread, bool muted = false) {
  ChatThread t;
  t.id = ThreadID(id);
  t.title = id;
  t.unreadCount = unread;
  t.isMuted = muted;
  return t;
}

// Records the launcher entry signals on the bus.
class LauncherWatcher : public QObject {
  Q_OBJECT
 public:
  explicit LauncherWatcher(QDBusConnection bus) {
    bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"),
                this, SLOT(update(QString, QVariantMap)));
  }
  struct Seen {
    QString app;
    qint64 count;
    bool visible;
  };
  std::vector<Seen> seen;

 public slots:
  void update(const QString& app, const QVariantMap& properties) {
    seen.push_back({app, properties.value(QStringLiteral("count")).toLongLong(),
                    properties.value(QStringLiteral("count-visible")).toBool()});
  }
};

class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    service = std::make_unique<FakeNotificationServer>(bus.connect("service"), QStringList{"body", "body-markup", "actions"});
    ASSERT_TRUE(service->registered());
    appBus = bus.connect("app");
    desktop = std::make_unique<DesktopNotifications>(appBus);
    manager = std::make_unique<NotificationManager>(*desktop);
    manager->setWindowActivator([this] { ++activations; });
    manager->requestAuthorization();
    ASSERT_EQ(service->capabilityRequests(), 0);  // asked without blocking
    ASSERT_TRUE(serviceAnswered());  // the capabilities answer is in
    ASSERT_EQ(service->capabilityRequests(), 1);
  }

  // Returns once the service has read everything the app sent it and the app
  // has read every answer and signal the service sent before.
  bool serviceAnswered() { return FakeNotificationServer::roundTrip(appBus); }

  NotificationRequest request(const char* identifier, const char* title, const char* body,
                              std::optional<const char*> thread) {
    NotificationRequest r{QString::fromUtf8(identifier), QString::fromUtf8(title), QString::fromUtf8(body), std::nullopt};
    if (thread) r.thread = ThreadID(*thread);
    return r;
  }

  PrivateBus bus;
  QDBusConnection appBus{QString()};
  std::unique_ptr<FakeNotificationServer> service;
  std::unique_ptr<DesktopNotifications> desktop;
  std::unique_ptr<NotificationManager> manager;
  int activations = 0;
};

}  // namespace

TEST_F(NotificationTest, PostsPlainTextWithTheAppsHints) {
  ASSERT_TRUE(manager->isAvailable());
  manager->post(request("srv:1", "Анна <b>", "<a href=\"x\">привет</a> & пока", "peer:anna"));
  ASSERT_TRUE(waitUntil([&] { return service->notified().size() == 1; }));
  const auto& n = service->notified().front();
  EXPECT_EQ(n.app, "Plimo");
  EXPECT_EQ(n.summary, "Анна <b>");  // summaries are never markup
  EXPECT_EQ(n.body, "&lt;a href=&quot;x&quot;&gt;привет&lt;/a&gt; &amp; пока");  // shown as text
  EXPECT_EQ(n.replacesId, 0u);
  EXPECT_EQ(n.actions, (QStringList{"default", ""}));
  EXPECT_EQ(n.hints.value("desktop-entry").toString(), "plimo");
  EXPECT_EQ(n.hints.value("sound-name").toString(), "message-new-instant");
}

TEST_F(NotificationTest, ANewSummaryReplacesTheOldOne) {
  manager->post(request("backlog", "Plimo", "12 новых сообщений в 5 чатах", std::nullopt));
  ASSERT_TRUE(waitUntil([&] { return service->notified().size() == 1; }));
  ASSERT_TRUE(serviceAnswered());  // the id reaches the manager
  manager->post(request("backlog", "Plimo", "20 новых сообщений в 6 чатах", std::nullopt));
  ASSERT_TRUE(waitUntil([&] { return service->notified().size() == 2; }));
  EXPECT_EQ(service->notified()[1].replacesId, service->notified()[0].id);
}

TEST_F(NotificationTest, ReadingAChatRemovesOnlyItsNotifications) {
  manager->post(request("srv:1", "Анна", "1", "peer:anna"));
  manager->post(request("srv:2", "Анна", "2", "peer:anna"));
  manager->post(request("srv:3", "Борис", "3", "peer:boris"));
  manager->post(request("backlog", "Plimo", "summary", std::nullopt));
  ASSERT_TRUE(waitUntil([&] { return service->notified().size() == 4; }));
  ASSERT_TRUE(serviceAnswered());

  manager->clear(ThreadID("peer:anna"));
  ASSERT_TRUE(serviceAnswered());  // every close the app sent has arrived
  EXPECT_EQ(service->closed(), (std::vector<uint>{service->notified()[0].id, service->notified()[1].id}));
}

TEST_F(NotificationTest, AChatReadWhileItsNoticeIsOnItsWayLosesItToo) {
  manager->post(request("srv:9", "Анна", "late", "peer:anna"));
  manager->clear(ThreadID("peer:anna"));  // before the service answered
  ASSERT_TRUE(waitUntil([&] { return service->closed().size() == 1; }));
  EXPECT_EQ(service->closed().front(), service->notified().front().id);
}

TEST_F(NotificationTest, SigningOutTakesEveryNotificationAwayAlsoThoseOnTheirWay) {
  manager->post(request("srv:1", "Анна", "1", "peer:anna"));
  manager->post(request("backlog", "Plimo", "summary", std::nullopt));
  ASSERT_TRUE(waitUntil([&] { return service->notified().size() == 2; }));
  ASSERT_TRUE(serviceAnswered());  // both ids reached the manager
  manager->post(request("srv:2", "Борис", "late", "peer:boris"));
  manager->clearAll();  // before the service answered the last one
  ASSERT_TRUE(waitUntil([&] { return service->closed().size() == 3; }));
  ASSERT_TRUE(serviceAnswered());  // every call the app made has arrived
  std::vector<uint> closed = service->closed();
  std::sort(closed.begin(), closed.end());
  std::vector<uint> posted;
  for (const auto& n : service->notified()) posted.push_back(n.id);
  std::sort(posted.begin(), posted.end());
  EXPECT_EQ(closed, posted);
}

TEST_F(NotificationTest, AClickBringsTheWindowForwardAndOpensTheChat) {
  FakeApp app;
  manager->attach(&app);
  manager->post(request("srv:1", "Анна", "привет", "peer:anna"));
  manager->post(request("backlog", "Plimo", "summary", std::nullopt));
  ASSERT_TRUE(waitUntil([&] { return service->notified().size() == 2; }));
  ASSERT_TRUE(serviceAnswered());

  service->click(service->notified()[0].id);
  ASSERT_TRUE(waitUntil([&] { return app.selected.has_value(); }));
  EXPECT_EQ(*app.selected, ThreadID("peer:anna"));
  EXPECT_FALSE(app.showingLibrary);  // nothing else keeps covering the chat
  EXPECT_FALSE(app.showingRequests);
  EXPECT_EQ(activations, 1);

  app.selected.reset();
  service->click(service->notified()[1].id);  // the summary only brings the window
  ASSERT_TRUE(waitUntil([&] { return activations == 2; }));
  EXPECT_FALSE(app.selected.has_value());

  service->click(777);  // another program's notification
  service->click(service->notified()[1].id);  // a click that counts comes after it
  ASSERT_TRUE(waitUntil([&] { return activations >= 3; }));
  ASSERT_TRUE(serviceAnswered());
  EXPECT_EQ(activations, 3);
}

TEST_F(NotificationTest, AClickShowsAHiddenWindow) {
  NotificationManager plain(*desktop);  // with its own way of bringing the window
  plain.requestAuthorization();
  QWindow window;
  window.resize(200, 100);
  ASSERT_FALSE(window.isVisible());
  plain.post(request("srv:1", "Анна", "привет", "peer:anna"));
  ASSERT_TRUE(waitUntil([&] { return service->notified().size() == 1; }));
  ASSERT_TRUE(serviceAnswered());
  service->click(service->notified()[0].id);
  EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
}

TEST_F(NotificationTest, OnlyTheServiceCanClick) {
  FakeApp app;
  manager->attach(&app);
  manager->post(request("srv:1", "Анна", "привет", "peer:anna"));
  ASSERT_TRUE(waitUntil([&] { return service->notified().size() == 1; }));
  ASSERT_TRUE(serviceAnswered());

  // Another client sends the same signal from the same path.
  QDBusConnection intruder = bus.connect("intruder");
  QDBusMessage fake = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("ActionInvoked"));
  fake << service->notified()[0].id << QStringLiteral("default");
  intruder.send(fake);
  // Once the app has answered the intruder, the fake signal is behind it;
  // the service's own click follows, and only that one counts.
  ASSERT_TRUE(PrivateBus::roundTrip(intruder, appBus.baseService()));
  EXPECT_EQ(activations, 0);
  service->click(service->notified()[0].id);
  ASSERT_TRUE(waitUntil([&] { return activations >= 1; }));
  ASSERT_TRUE(serviceAnswered());
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(app.selected, ThreadID("peer:anna"));
}

TEST_F(NotificationTest, TheBadgeCountsUnreadMessagesOfUnmutedChats) {
  LauncherWatcher launcher(bus.connect("launcher"));
  FakeApp app;
  app.setThreads({chat("peer:a", 2), chat("peer:b", 5, true), chat("peer:c", 7)});
  manager->attach(&app);
  ASSERT_TRUE(waitUntil([&] { return launcher.seen.size() == 1; }));
  EXPECT_EQ(launcher.seen[0].app, "application://plimo.desktop");
  EXPECT_EQ(launcher.seen[0].count, 9);
  EXPECT_TRUE(launcher.seen[0].visible);

  app.setThreads({chat("peer:c", 7), chat("peer:a", 2), chat("peer:b", 5, true)});  // re-sorted: same total
  app.setThreads({chat("peer:a", 2), chat("peer:b", 5, true), chat("peer:c", 7, true)});
  ASSERT_TRUE(waitUntil([&] { return launcher.seen.size() == 2; }));
  EXPECT_EQ(launcher.seen[1].count, 2);

  app.setThreads({chat("peer:a", 0), chat("peer:b", 5, true), chat("peer:c", 7, true)});
  ASSERT_TRUE(waitUntil([&] { return launcher.seen.size() == 3; }));
  EXPECT_FALSE(launcher.seen[2].visible);  // no "0" badge

  // A later attach starts over with the current list (the next update after
  // the hidden badge, so nothing came between); the old app is let go.
  FakeApp next;
  next.setThreads({chat("peer:z", 1250)});
  manager->attach(&next);
  app.setThreads({chat("peer:a", 3)});
  next.setThreads({chat("peer:z", 1251)});  // the updates come in order: this one last
  ASSERT_TRUE(waitUntil([&] { return !launcher.seen.empty() && launcher.seen.back().count == 1251; }));
  ASSERT_EQ(launcher.seen.size(), 5u);
  EXPECT_EQ(launcher.seen[3].count, 1250);  // not capped
}

TEST(NotificationManagerOffline, WithoutBusOrServiceNothingHappens) {
  FakeApp app;
  app.setThreads({chat("peer:a", 3)});
  int activations = 0;

  // No bus at all.
  DesktopNotifications nowhere(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                             QStringLiteral("test-nowhere")));
  NotificationManager offline(nowhere);
  offline.setWindowActivator([&] { ++activations; });
  offline.requestAuthorization();
  offline.attach(&app);
  offline.post(NotificationRequest{QStringLiteral("srv:1"), QStringLiteral("t"), QStringLiteral("b"), ThreadID("peer:a")});
  offline.clear(ThreadID("peer:a"));
  EXPECT_FALSE(offline.isAvailable());
  QDBusConnection::disconnectFromBus(QStringLiteral("test-nowhere"));

  // A bus without a notification service.
  PrivateBus bus;
  if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  LauncherWatcher launcher(bus.connect("launcher"));
  DesktopNotifications quiet(bus.connect("app"));
  NotificationManager manager(quiet);
  manager.requestAuthorization();
  manager.attach(&app);
  manager.post(NotificationRequest{QStringLiteral("srv:1"), QStringLiteral("t"), QStringLiteral("b"), ThreadID("peer:a")});
  EXPECT_FALSE(manager.isAvailable());
  // A badge sent on the same connection afterwards is the first one seen.
  quiet.setLauncherCount(5);
  ASSERT_TRUE(waitUntil([&] { return !launcher.seen.empty(); }));
  ASSERT_EQ(launcher.seen.size(), 1u);
  EXPECT_EQ(launcher.seen[0].count, 5);
  EXPECT_EQ(activations, 0);
}

TEST(NotificationBodies, AServiceThatReadsNoMarkupGetsTheTextAsItStands) {
  PrivateBus bus;
  if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  FakeNotificationServer service(bus.connect("service"), QStringList{"body", "actions"});
  ASSERT_TRUE(service.registered());
  QDBusConnection appBus = bus.connect("app");
  DesktopNotifications desktop(appBus);
  NotificationManager manager(desktop);
  manager.requestAuthorization();
  EXPECT_TRUE(desktop.bodyMarkup());  // assumed until the service answers
  ASSERT_TRUE(FakeNotificationServer::roundTrip(appBus));
  ASSERT_EQ(service.capabilityRequests(), 1);
  EXPECT_FALSE(desktop.bodyMarkup());

  manager.post(NotificationRequest{QStringLiteral("srv:1"), QStringLiteral("Анна"), QStringLiteral("<b>5 & 6</b>"),
                                   ThreadID("peer:anna")});
  ASSERT_TRUE(waitUntil([&] { return service.notified().size() == 1; }));
  EXPECT_EQ(service.notified()[0].body, "<b>5 & 6</b>");
}

#include "NotificationManagerTest.moc"
