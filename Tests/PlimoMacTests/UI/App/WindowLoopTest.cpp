// The window's own loop on the real QML: the pairing screen as the signed-out
// window that switches to the main window once the phone double grants the
// code it read off the screen; the linked-devices sheet over the main window
// (pictures, its buttons and keys, an empty list); and the notices of the
// conversation pane with the update dialog; the send-error alert's own
// rules.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "Harness/QrScan.h"
#include "Harness/TestServer.h"
#include "PhoneDouble/PhonePairing.h"
#include "PlimoMac/App/AppWindow.h"
#include "PlimoMac/App/PaneBanners.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/Platform/UpdateChecker.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Pairing/PairingService.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QQmlApplicationEngine>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace plimo;
using namespace plimo::test;

namespace {

// The popups of a window live on its overlay, beside the content.
QQuickItem* itemInWindow(QQuickWindow& window, const QString& name) { return findItem(window.contentItem(), name); }

void clickItem(QQuickWindow* window, QQuickItem* item) {
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

QVariantMap stateProps(AppState& state) { return {{"appState", QVariant::fromValue<QObject*>(&state)}}; }

const QString kRootView = QStringLiteral("import QtQuick\nimport Plimo\nRootView {}\n");

bool nearColour(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// ---- the signed-out window ----

TEST(SignInWindow, TheScreenSwitchesToTheMainWindowOnceThePhoneGrantsTheCodeItRead) {
  if (!haveQrReader()) GTEST_SKIP() << "zbarimg is not installed";
  QmlSnapshot snapshot;  // the screenshot clock and time zone
  TestServer server;
  const TestDevice companion = server.createAccount("u-anna");

  QTemporaryDir folder(outputDir() + QStringLiteral("/sign-in-XXXXXX"));
  QuietPlatform platform;
  UserDefaults defaults(folder.filePath(QStringLiteral("Plimo.conf")));
  AvatarCache avatars(folder.filePath(QStringLiteral("avatars")));
  AppEnvironment env(ServerConfig(server.apiBase(), server.wsURL()));
  env.secrets = SecretStore((folder.path() + QStringLiteral("/data")).toStdString());
  env.storeDirectory = (folder.path() + QStringLiteral("/data/PlimoMac")).toStdString();
  env.mediaFolder = folder.filePath(QStringLiteral("media"));
  env.storiesFolder = folder.filePath(QStringLiteral("stories"));
  env.defaults = &defaults;
  // The window's waits (the pairing screen's polls among them) run in
  // virtual time, moved on by this test.
  VirtualClock clock(QDateTime::currentDateTimeUtc());
  env.clock = &clock;
  env.platform = &platform;
  env.avatars = &avatars;
  auto state = std::make_unique<AppState>(std::move(env));
  ASSERT_FALSE(state->session()->isPaired());

  auto engine = mac::loadMainWindow(state.get());
  ASSERT_NE(engine, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
  window->resize(1180, 760);
  ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }, 5000));
  QQuickItem* screen = itemInWindow(*window, "pairingScreen");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(itemInWindow(*window, "sidebar"), nullptr);
  QQuickItem* code = itemInWindow(*window, "qrImage");
  ASSERT_NE(code, nullptr);
  ASSERT_TRUE(waitUntil([&] { return code->isVisible(); }, 10000));
  ASSERT_TRUE(waitForSettledScene(*window));

  // The phone reads the code off the window, as its camera would.
  const QImage grab = window->grabWindow();
  grab.save(outputDir() + "/sign-in-window-light.png");
  const auto offer = scanQr(grab);
  ASSERT_TRUE(offer.has_value());
  const std::string pairingId = nlohmann::json::parse(*offer)["pairingId"];
  deliverPairingAnswer(server, answerPairingOffer(*offer, grantBytes(pairingGrant(companion, "Анна"))));

  // A later poll takes the answer; signing in swaps the window's content.
  // Time moves on a tenth of a second a turn until it has.
  ASSERT_TRUE(waitUntil(
      [&] {
        if (itemInWindow(*window, "sidebar")) return true;
        clock.advance(std::chrono::milliseconds(100));
        return false;
      },
      15000));
  EXPECT_TRUE(state->session()->isPaired());
  EXPECT_EQ(state->session()->selfDisplayName(), "Анна");
  ASSERT_TRUE(waitUntil([&] { return itemInWindow(*window, "pairingScreen") == nullptr; }, 5000));

  // The screen that went away polls no more.
  const auto pairingPolls = [&] {
    int n = 0;
    for (const auto& r : server.requests()) n += r.path == "/v1/devices/companion/pairing/" + pairingId;
    return n;
  };
  const int polls = pairingPolls();
  // Two poll intervals and more go by at once; a loop still running would
  // have asked by the time a later request of the window's has come back.
  clock.advance(2 * PairingService::kPollInterval + std::chrono::milliseconds(300));
  drainPostedEvents();
  await(state->api()->listDevices());
  EXPECT_EQ(pairingPolls(), polls);

  engine.reset();
  state.reset();
  drainPostedEvents();
}

// ---- the linked-devices sheet ----

TEST(LinkedDevicesSheet, OverTheWindowInLightAndDark) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  for (const bool dark : {false, true}) {
    view.state().navigation()->setShowingDevices(true);
    auto shown = snapshot.show(kRootView, "devices-sheet", dark, stateProps(view.state()), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = itemInWindow(*shown.window, "linkedDevices")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !itemInWindow(*shown.window, "devicesLoading")->isVisible(); }));
    spin(200);
    EXPECT_EQ(sheet->width(), 520);
    EXPECT_TRUE(itemInWindow(*shown.window, "thisDeviceSection")->isVisible());
    EXPECT_TRUE(itemInWindow(*shown.window, "otherDevicesSection")->isVisible());
    // The phone leads the other devices, then the two Macs in list order.
    const auto y = [&](const char* name) { return itemInWindow(*shown.window, name)->mapToScene({0, 0}).y(); };
    EXPECT_LT(y("device-mock-phone"), y("device-mock-mini"));
    EXPECT_LT(y("device-mock-mini"), y("device-mock-air"));
    EXPECT_FALSE(findItem(itemInWindow(*shown.window, "device-mock-phone"), "unlinkButton")->isVisible());
    EXPECT_TRUE(findItem(itemInWindow(*shown.window, "device-mock-mini"), "unlinkButton")->isVisible());

    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/devices-sheet-dark.png" : "/devices-sheet-light.png")));
    // The window behind the sheet is dimmed by a quarter.
    const QColor dimmed = QColor::fromRgbF(Theme::color(Theme::Role::sidebar, dark).redF() * 0.75,
                                           Theme::color(Theme::Role::sidebar, dark).greenF() * 0.75,
                                           Theme::color(Theme::Role::sidebar, dark).blueF() * 0.75);
    EXPECT_TRUE(nearColour(image.pixelColor(150, 790), dimmed, 8)) << image.pixelColor(150, 790).name().toStdString();
    shown.item->setParentItem(nullptr);
  }
}

TEST(LinkedDevicesSheet, DoneAndReturnCloseItAndSignOutEndsTheSession) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  auto shown = snapshot.show(kRootView, "devices-sheet-buttons", false, stateProps(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  shown.window->requestActivate();
  // Up again: a sheet that was just closed may still be fading out.
  const auto open = [&] {
    state.navigation()->setShowingDevices(true);
    return waitUntil([&] {
      QObject* sheet = shown.item->findChild<QObject*>("devicesSheet");
      if (!sheet || !sheet->property("opened").toBool()) return false;
      QQuickItem* done = itemInWindow(*shown.window, "doneButton");
      return done && done->isVisible() && !itemInWindow(*shown.window, "devicesLoading")->isVisible();
    });
  };

  ASSERT_TRUE(open());
  clickItem(shown.window.get(), itemInWindow(*shown.window, "doneButton"));
  EXPECT_FALSE(state.navigation()->showingDevices());
  ASSERT_TRUE(waitUntil([&] { return itemInWindow(*shown.window, "linkedDevices") == nullptr; }));

  // Each presentation opens on the progress indicator again; it takes the
  // keys from whatever had them.
  itemInWindow(*shown.window, "searchField")->forceActiveFocus();
  state.navigation()->setShowingDevices(true);
  ASSERT_TRUE(waitUntil([&] { return itemInWindow(*shown.window, "devicesLoading") != nullptr; }));
  ASSERT_TRUE(open());
  QTest::keyClick(shown.window.get(), Qt::Key_Return);
  EXPECT_FALSE(state.navigation()->showingDevices());
  EXPECT_TRUE(state.session()->isPaired());

  ASSERT_TRUE(open());
  clickItem(shown.window.get(), itemInWindow(*shown.window, "signOutButton"));
  EXPECT_FALSE(state.navigation()->showingDevices());
  EXPECT_FALSE(state.session()->isPaired());
  shown.item->setParentItem(nullptr);
}

TEST(LinkedDevicesSheet, AnEmptyListShowsNoSectionAndNoMessage) {
  QmlSnapshot snapshot;
  ViewState view;  // signed out: no list
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nimport Plimo\nLinkedDevicesView {}\n"), "devices-empty",
                             false, stateProps(view.state()));
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !findItem(shown.item, "devicesLoading")->isVisible(); }));
  EXPECT_FALSE(findItem(shown.item, "thisDeviceSection")->isVisible());
  EXPECT_FALSE(findItem(shown.item, "otherDevicesSection")->isVisible());
  EXPECT_TRUE(findItem(shown.item, "signOutButton")->isVisible());
  EXPECT_TRUE(findItem(shown.item, "doneButton")->isVisible());
  shown.window->grabWindow().save(outputDir() + "/devices-empty-light.png");
  shown.item->setParentItem(nullptr);
}

// ---- a failed send ----

// The alert tells the latest of two failures in a row; a failure cleared
// while the alert is up (as signing out clears it) takes the alert down,
// with no message left in it as it leaves.
TEST(SendErrorAlert, TellsTheLatestFailureAndLeavesWithAnEmptyMessageWhenCleared) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  auto shown = snapshot.show(kRootView, "send-error", false, stateProps(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  shown.window->requestActivate();

  state.sending()->setSendError("Нет соединения");
  state.sending()->setSendError("Не удалось отправить: ошибка сервера 413 — x");
  const auto shownText = [&](const char* name) {
    QQuickItem* item = findShownItem(shown.window->contentItem(), name);
    return item ? item->property("text").toString() : QString();
  };
  ASSERT_TRUE(waitUntil([&] {
    QObject* alert = shown.item->findChild<QObject*>("sendErrorAlert");
    return alert && alert->property("opened").toBool();
  }));
  EXPECT_EQ(shownText("alertMessage"), "Не удалось отправить: ошибка сервера 413 — x");
  EXPECT_EQ(shownText("alertTitle"), "Сообщение не отправлено");
  EXPECT_EQ(shownText("answer-ok"), "OK");
  shown.window->grabWindow().save(outputDir() + "/send-error-light.png");

  QQuickItem* body = itemInWindow(*shown.window, "sendErrorAlertBody");
  ASSERT_NE(body, nullptr);
  state.sending()->setSendError(std::nullopt);
  EXPECT_EQ(findItem(body, "alertMessage")->property("text").toString(), QString());
  EXPECT_TRUE(waitUntil([&] { return findShownItem(shown.window->contentItem(), "sendErrorAlertBody") == nullptr; }));
  EXPECT_FALSE(state.sending()->sendError().has_value());
  shown.item->setParentItem(nullptr);
}

TEST(AboutPanel, ShowsTheVersionAndBuild) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  for (const bool dark : {false, true}) {
    auto shown = snapshot.show(kRootView, "about", dark, stateProps(view.state()), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    // Opened from the account menu's first entry.
    clickItem(shown.window.get(), itemInWindow(*shown.window, "accountMenuButton"));
    QObject* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      menu = shown.item->findChild<QObject*>("accountMenu");
      return menu && menu->property("opened").toBool();
    }));
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->property("text").toString(), "О программе Plimo");
    clickItem(shown.window.get(), entry);
    QObject* about = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      about = shown.item->findChild<QObject*>("aboutPanel");
      return about && about->property("opened").toBool();
    }));
    spin(100);
    const QString line = itemInWindow(*shown.window, "aboutVersion")->property("text").toString();
    EXPECT_EQ(line, AppVersion::aboutLine());
    EXPECT_TRUE(line.startsWith("Версия ")) << line.toStdString();
    shown.window->grabWindow().save(outputDir() + (dark ? "/about-dark.png" : "/about-light.png"));
    shown.item->setParentItem(nullptr);
  }
}

// ---- notices and the update dialog ----

TEST(PaneNotices, TheRowsFollowTheStateInTheirOrder) {
  const struct {
    ConnectionState connection;
    std::int64_t catchingUp;
    const char* text;  // "" for no row
  } cases[] = {
      {ConnectionState::signedOut, 3, ""},
      {ConnectionState::connecting, 0, "Подключение…"},
      {ConnectionState::online, 0, ""},
      {ConnectionState::online, 1, "Загружаю новые сообщения…"},
      {ConnectionState::offline, 5, "Нет соединения с сервером. Сообщения уйдут, когда связь вернётся."},
  };
  for (const auto& c : cases) {
    const auto banner = connectionBanner(c.connection, c.catchingUp);
    EXPECT_EQ(banner ? banner->text : QString(), c.text);
  }
  const auto offline = connectionBanner(ConnectionState::offline, 0);
  EXPECT_EQ(offline->tone, "warning");
  EXPECT_EQ(offline->actionTitle, "Повторить");
  EXPECT_FALSE(offline->progress);
  EXPECT_TRUE(connectionBanner(ConnectionState::connecting, 0)->progress);
  EXPECT_FALSE(restoreBanner(false, 0.5).has_value());
  EXPECT_EQ(restoreBanner(true, 0.426)->fraction, 0.426);

  // The model follows the state and the checker; "Позже" takes the banner away.
  ViewState view;
  UpdateChecker checker(std::nullopt);
  PaneBannersLogic logic;
  logic.setState(&view.state());
  logic.setCheckerObject(&checker);
  view.state().setConnection(ConnectionState::connecting);
  EXPECT_EQ(logic.connection().value("text"), "Подключение…");
  checker.setAvailableVersion(QStringLiteral("1.5"));
  EXPECT_EQ(logic.updateVersion(), "1.5");
  checker.remindLater();
  EXPECT_EQ(logic.updateVersion(), "");
  EXPECT_TRUE(logic.restore().isEmpty());
}

TEST(PaneNotices, TheUpdateBannerAndDialogOverTheWindow) {
  TestServer server;
  server.hook("PUT", QStringLiteral("/test/updates/desktop"),
              nlohmann::json{{"version", "1.5"}, {"page", "https://plimo.example/1.5"}});
  UpdaterConfig config;
  config.client = std::make_shared<APIClient>(ServerConfig(server.apiBase(), server.wsURL()));
  config.currentVersion = "0.1";
  VirtualClock updateClock;
  config.clock = &updateClock;
  UpdateChecker checker(config);

  // Where the conversation pane puts its notices with no chat open: under the
  // 52-point strip of the header.
  const QString scene = QStringLiteral(R"(
import QtQuick
import Plimo
Item {
    id: host
    property QtObject appState
    property QtObject checker
    RootView { anchors.fill: parent; appState: host.appState; updateChecker: host.checker }
    UpdateDialog { checker: host.checker }
})");
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  view.state().navigation()->setSelectedThreadID(std::nullopt);
  view.state().setConnection(ConnectionState::offline);
  view.state().backup()->setRestoringHistory(true);
  view.state().backup()->setRestoreProgress(0.42);
  QVariantMap properties = stateProps(view.state());
  properties.insert("checker", QVariant::fromValue<QObject*>(&checker));

  for (const bool dark : {false, true}) {
    // The scheduled check finds the version: a gentle reminder in the pane.
    await(checker.runScheduledCheck());
    ASSERT_EQ(checker.availableVersion(), "1.5");
    auto shown = snapshot.show(scene, "update-banner", dark, properties, QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* banner = findItem(shown.item, "updateBanner");
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->height(), 36);
    EXPECT_TRUE(findItem(shown.item, "connectionBanner")->isVisible());
    EXPECT_TRUE(findItem(shown.item, "restoreBanner")->isVisible());
    // Stacked in the table's order: connection, restore, update.
    EXPECT_LT(findItem(shown.item, "connectionBanner")->y(), findItem(shown.item, "restoreBanner")->y());
    EXPECT_LT(findItem(shown.item, "restoreBanner")->y(), banner->y());
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + (dark ? "/update-banner-dark.png"
                                                                    : "/update-banner-light.png")));

    // "Загрузить" takes the banner away at once and the dialog shows the offer.
    clickItem(shown.window.get(), findItem(banner, "updateDownload"));
    EXPECT_FALSE(checker.availableVersion().has_value());
    ASSERT_TRUE(waitUntil([&] { return checker.dialogState() == "available"; }));
    EXPECT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
    ASSERT_TRUE(waitForSettledScene(*shown.window));  // the dialog has opened
    EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + (dark ? "/update-dialog-window-dark.png"
                                                                    : "/update-dialog-window-light.png")));
    checker.closeDialog();
    shown.item->setParentItem(nullptr);
  }
}
