// Folders kept only on this computer (the phone hands over no key for synced
// preferences) through sign-outs and sign-ins in the real window: the folders
// of a user upgrading from a version whose record named no account, and two
// accounts taking turns on one computer, each finding its own folders again.

#include "Support/WindowApp.h"
#include "Harness/QrScan.h"
#include "PhoneDouble/PhoneAtWindow.h"
#include "PlimoMac/State/FoldersState.h"
#include "PlimoModels/ChatFolder.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Every shown item under `root` whose text is exactly `text`.
QQuickItem* shownText(QQuickItem* root, const QString& text) {
  if (!root->isVisible()) return nullptr;
  if (root->property("text").toString() == text) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = shownText(child, text)) return found;
  return nullptr;
}

// The labels of the folder tabs above the chat list, in order.
QStringList folderTabs(const WindowApp& app) {
  QStringList labels;
  QQuickItem* strip = app.shown(QStringLiteral("folderStrip"));
  if (!strip) return labels;
  const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName() == QLatin1String("pillLabel")) labels << item->property("text").toString();
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(strip);
  return labels;
}

void typeText(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class LocalFoldersEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveQrReader()) GTEST_SKIP() << "zbarimg is not installed";
    server.createAccount("u-me");
    server.createAccount("u-boris");
  }

  // In as a new computer of `userId`, the phone reading the code off the
  // window and handing over no synced preferences key; true once the main
  // window shows.
  bool signInAs(const std::string& userId, const std::string& name) {
    const TestDevice computer = server.createDevice(userId);
    const auto trouble = holdPhoneToWindow(server, app->window, grantBytes(pairingGrant(computer, name, false)),
                                           [&] { return app->shown(QStringLiteral("sidebar")) != nullptr; });
    if (trouble) ADD_FAILURE() << *trouble;
    return !trouble;
  }

  // Waits until the folder tabs read `labels`.
  bool tabsRead(const QStringList& labels) {
    return waitUntil([&] { return folderTabs(*app) == labels; }, 15000);
  }

  // A new folder through «Новая папка…» of the account menu: its name typed,
  // contacts taken in, saved with Return.
  bool makeFolder(const QString& name) {
    QQuickItem* entry = nullptr;
    QQuickItem* contacts = nullptr;
    if (!app->clickWhenStill(QStringLiteral("accountMenuButton")) ||
        !waitUntil([&] { return (entry = app->menuEntry(QStringLiteral("Новая папка…"))) != nullptr; }, 5000) ||
        !app->clickWhenStill(entry) || !app->clickWhenStill(QStringLiteral("folderName")))
      return false;
    typeText(app->window, name);
    if (!waitUntil([&] { return (contacts = shownText(app->window->contentItem(), QStringLiteral("Контакты"))) != nullptr; },
                   5000))
      return false;
    QQuickItem* toggle = findShownItem(contacts->parentItem()->parentItem(), QStringLiteral("switch"));
    if (!toggle) return false;
    app->click(toggle);
    QTest::keyClick(app->window, Qt::Key_Return);
    return waitUntil([&] { return app->shown(QStringLiteral("folderName")) == nullptr; }, 5000);
  }

  TestServer server;
  QTemporaryDir folder{outputDir() + QStringLiteral("/e2e-folders-XXXXXX")};
  std::unique_ptr<WindowApp> app;
};

const QStringList kDefaultTabs{QStringLiteral("Все чаты"), QStringLiteral("Личные"), QStringLiteral("Группы"),
                               QStringLiteral("Каналы")};

}  // namespace

TEST_F(LocalFoldersEndToEnd, AnUpgradingUsersFoldersStayHisAndTwoAccountsTakingTurnsKeepTheirOwn) {
  // The record as the earlier version left it: one, naming no account.
  ChatFolder work("f-work", "Работа");
  work.contacts = true;
  {
    UserDefaults before(folder.filePath(QStringLiteral("Plimo.conf")));
    before.setString(QString::fromUtf8(FoldersState::kFoldersKey),
                     QString::fromStdString(
                         Json{{"updatedAt", 1790000000000}, {"folders", Json::array({work.json()})}}.dump()));
    before.sync();
  }

  // The upgraded app starts signed in, as the user left it.
  app = std::make_unique<WindowApp>(server, folder, server.createDevice("u-me"));
  ASSERT_TRUE(app->showWithSidebar());
  const QStringList mine{QStringLiteral("Все чаты"), QStringLiteral("Работа")};
  ASSERT_TRUE(tabsRead(mine)) << folderTabs(*app).join(", ").toStdString();

  // Out and in again: the folder is still there.
  ASSERT_TRUE(app->signOut());
  ASSERT_TRUE(signInAs("u-me", "Алексей"));
  EXPECT_TRUE(tabsRead(mine)) << folderTabs(*app).join(", ").toStdString();
  app->window->grabWindow().save(outputDir() + "/e2e-folders-1-again.png");

  // Борис signs in on the same computer: the defaults, then a folder of his.
  ASSERT_TRUE(app->signOut());
  ASSERT_TRUE(signInAs("u-boris", "Борис"));
  EXPECT_TRUE(tabsRead(kDefaultTabs)) << folderTabs(*app).join(", ").toStdString();
  ASSERT_TRUE(makeFolder(QStringLiteral("Дача")));
  const QStringList his = kDefaultTabs + QStringList{QStringLiteral("Дача")};
  ASSERT_TRUE(tabsRead(his)) << folderTabs(*app).join(", ").toStdString();
  app->window->grabWindow().save(outputDir() + "/e2e-folders-2-boris.png");

  // Each back in turn finds his own.
  ASSERT_TRUE(app->signOut());
  ASSERT_TRUE(signInAs("u-me", "Алексей"));
  EXPECT_TRUE(tabsRead(mine)) << folderTabs(*app).join(", ").toStdString();
  ASSERT_TRUE(app->signOut());
  ASSERT_TRUE(signInAs("u-boris", "Борис"));
  EXPECT_TRUE(tabsRead(his)) << folderTabs(*app).join(", ").toStdString();
}
