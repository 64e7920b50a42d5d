// The application binary names its version to the server: an announcement
// meant for the version the about panel shows reaches the running app's
// sidebar, as the server only hands it to a client that names that version.

#include "Support/AppProcess.h"
#include "Harness/TestServer.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoStore/Keychain.h"
#include "TestMain/TestPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

TEST(AppVersion, TheAnnouncementForTheVersionInTheAboutPanelShowsInTheRunningApp) {
  const QString version = AppVersion::shortVersion();
  ASSERT_FALSE(version.isEmpty());
  ASSERT_TRUE(AppVersion::aboutLine().startsWith(QStringLiteral("Версия ") + version + QStringLiteral(" (")))
      << AppVersion::aboutLine().toStdString();

  TestServer server;
  server.createAccount("u-me");
  const TestDevice computer = server.createDevice("u-me");
  server.hook("POST", QStringLiteral("/test/announcements"),
              nlohmann::json{{"announcement_json", nlohmann::json{{"announcement_id", "ann-v"},
                                                                  {"title", "Новое в этой версии"},
                                                                  {"kind", "strip"}}
                                                       .dump()},
                             {"version", version.toStdString()}});

  QTemporaryDir home(outputDir() + QStringLiteral("/faults-version-XXXXXX"));
  const SecretStore secrets(home.filePath("XDG_DATA_HOME").toStdString());
  secrets.setString(computer.token, Keychain::Account::deviceToken);
  secrets.setString(computer.userId, Keychain::Account::pairedUserID);
  AppProcess app(home.path(), server);

  const AppProcess::Answer shown = app.command(QStringLiteral("wait announcementTitle"));
  EXPECT_TRUE(shown.ok) << shown.reason;
  const auto asked = server.requests("GET", "/v1/announcements/active");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front().query, "platform=macos&version=" + version.toStdString());
}
