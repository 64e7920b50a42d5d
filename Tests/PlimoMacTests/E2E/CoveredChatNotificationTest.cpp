// The open chat under another screen, in the signed-in window on the test
// server, with the desktop's notification service of our own on a private
// bus: what the contact writes while the music library or the photo viewer
// covers her chat is announced on the desktop, as another chat's would be;
// while her chat shows, what she writes is read where it lands and nothing
// is announced.

#include "../UI/Support/FakeNotificationServer.h"
#include "../UI/Support/PrivateBus.h"
#include "Harness/Await.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Platform/NotificationManager.h"
#include "Support/AttachmentPeer.h"
#include "Support/WindowApp.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <memory>

namespace plimo::covered_chat_notification_test {

using namespace plimo::test;

namespace {

class CoveredChatNotification : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    await(world.seed());
    const TestDevice computer = server.createDevice(world.people().userId);
    service = std::make_unique<FakeNotificationServer>(bus.connect("service"), QStringList{"body", "actions"});
    ASSERT_TRUE(service->registered());
    appBus = bus.connect("app");
    desktop = std::make_unique<DesktopNotifications>(appBus);
    notifications = std::make_unique<NotificationManager>(*desktop);
    notifications->requestAuthorization();
    app = std::make_unique<WindowApp>(server, folder, computer, QSize(1180, 760), [this](AppEnvironment& env) {
      env.notifications = notifications.get();
    });
    ASSERT_TRUE(app->showWithSidebar());
    // A message reaches only the devices whose keys are published.
    ASSERT_TRUE(server.keysPublished(computer.deviceId));
  }

  ThreadID chat() const { return ThreadID("peer:" + world.people().contactId); }

  // The contact writes `text`; true once the window holds it.
  bool receive(const std::string& text) {
    await(world.contact().sendAsUser(world.people().userId, MessagePayload::text(text)));
    return waitUntil([&] {
      const ChatMessage* newest = app->state->messageState()->lastMessage(chat());
      return newest && newest->body == text;
    }, 20000);
  }

  // What the service was asked to show, once it has heard everything the
  // app sent it.
  std::size_t shownCount() {
    EXPECT_TRUE(FakeNotificationServer::roundTrip(appBus));
    return service->notified().size();
  }

  PrivateBus bus;
  QDBusConnection appBus{QString()};
  TestServer server;
  LocalWorld world{server};
  QTemporaryDir folder{outputDir() + QStringLiteral("/e2e-XXXXXX")};
  std::unique_ptr<FakeNotificationServer> service;
  std::unique_ptr<DesktopNotifications> desktop;
  std::unique_ptr<NotificationManager> notifications;
  std::unique_ptr<WindowApp> app;
};

}  // namespace

TEST_F(CoveredChatNotification, WhatArrivesInTheOpenChatUnderAnotherScreenIsAnnounced) {
  // Her first message brings her chat into the list; a click opens it.
  ASSERT_TRUE(receive("Привет!"));
  const QString row = QString::fromStdString("row-" + chat().rawValue());
  ASSERT_TRUE(waitUntil([&] { return app->shown(row) != nullptr; }, 10000));
  ASSERT_TRUE(app->clickWhenStill(row));
  ASSERT_TRUE(waitUntil([&] { return app->shown(QStringLiteral("messageList")) != nullptr; }, 10000));

  // Her chat on screen: what she writes shows there and is not announced.
  std::size_t before = shownCount();
  ASSERT_TRUE(receive("Ты на месте?"));
  drainPostedEvents();
  EXPECT_EQ(shownCount(), before);

  // The music library over her chat: her next message is announced, by her
  // name and with its text.
  ASSERT_TRUE(app->clickWhenStill(QStringLiteral("musicButton")));
  ASSERT_TRUE(waitUntil([&] { return app->shown(QStringLiteral("musicHeader")) != nullptr; }, 10000));
  ASSERT_TRUE(receive("Послушай, что я прислала"));
  ASSERT_TRUE(waitUntil([&] { return shownCount() > before; }, 10000));
  ASSERT_EQ(service->notified().size(), before + 1);
  EXPECT_EQ(service->notified().back().summary.toStdString(), world.people().contactName);
  EXPECT_EQ(service->notified().back().body.toStdString(), "Послушай, что я прислала");
  app->window->grabWindow().save(outputDir() + "/e2e-covered-chat-library.png");

  // A click on that notification opens her chat: the library steps aside.
  service->click(service->notified().back().id);
  ASSERT_TRUE(waitUntil([&] { return app->shown(QStringLiteral("musicHeader")) == nullptr; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return app->shown(QStringLiteral("messageList")) != nullptr; }, 10000));

  // Back in her chat: announced no more, nor is the photo she sends next.
  before = shownCount();
  ASSERT_TRUE(receive("Ладно, потом"));
  drainPostedEvents();
  EXPECT_EQ(shownCount(), before);

  // That photo, opened in the viewer, covers the chat too.
  MediaPayload photo;
  photo.mime = "image/png";
  photo.width = 360;
  photo.height = 640;
  await(world.sendContactAttachment(PayloadKind::image, LocalWorld::storyPicture(), photo));
  QQuickItem* picture = nullptr;
  ASSERT_TRUE(stepWorldUntil(world, [&] {
    for (const ChatMessage& m : app->state->messageState()->messages(chat()))
      if (m.kind == MessageKind::image) {
        QQuickItem* photoRow = app->shown(QString::fromStdString("row-" + m.id.rawValue()));
        picture = photoRow ? findShownItem(photoRow, QStringLiteral("picture")) : nullptr;
      }
    return picture != nullptr;
  }));
  // Rested on, the photo offers «Открыть»; clicked, the viewer covers it
  // and the tip goes, though the pointer has not moved.
  const auto tipShown = [&] {
    for (QQuickItem* layer : app->window->contentItem()->childItems())
      for (QQuickItem* drawn : layer->childItems())
        if (drawn->isVisible() && drawn->parent() && drawn->parent()->inherits("QQuickToolTip")) return true;
    return false;
  };
  QTest::mouseMove(app->window, picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2)).toPoint());
  ASSERT_TRUE(waitUntil(tipShown, 5000));
  ASSERT_TRUE(app->clickWhenStill(picture));
  ASSERT_TRUE(waitUntil([&] { return app->shown(QStringLiteral("photoViewer")) != nullptr; }, 10000));
  EXPECT_TRUE(waitUntil([&] { return !tipShown(); }, 5000)) << "the photo's tip stayed over the viewer";
  ASSERT_TRUE(receive("Красиво, правда?"));
  ASSERT_TRUE(waitUntil([&] { return shownCount() > before; }, 10000));
  // Only this one since her chat showed again: what came while it showed
  // was not announced late.
  ASSERT_EQ(service->notified().size(), before + 1);
  EXPECT_EQ(service->notified().back().body.toStdString(), "Красиво, правда?");
  app->window->grabWindow().save(outputDir() + "/e2e-covered-chat-viewer.png");
}

}  // namespace plimo::covered_chat_notification_test
