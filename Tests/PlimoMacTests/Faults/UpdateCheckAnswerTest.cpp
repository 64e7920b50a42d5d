// «Проверить обновления…» in the app's own process, started against a test
// server as the README's run starts it: the check always ends in a Russian
// answer in the window. A server with no update feed gives «Не удалось
// проверить обновления.»; once it offers a newer version, the window says
// so.

#include "Support/AppProcess.h"
#include "Harness/TestServer.h"
#include "PlimoStore/Keychain.h"
#include "TestMain/TestPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// The dialog's message after a check from the account menu; the reason
// when there is none.
std::string checkFromTheMenu(AppProcess& app) {
  for (const char* step : {"wait accountMenuButton", "click accountMenuButton", "wait checkForUpdates",
                           "click checkForUpdates"}) {
    const AppProcess::Answer answer = app.command(QString::fromUtf8(step));
    if (!answer.ok) return "<" + std::string(step) + ": " + answer.reason + ">";
  }
  std::string shown;
  // The dialog says «Проверяем обновления…» while it asks.
  for (int tries = 0; tries < 100; ++tries) {
    const AppProcess::Answer wait = app.command(QStringLiteral("wait updateDialogText"));
    if (!wait.ok) return "<no dialog: " + wait.reason + ">";
    const AppProcess::Answer text = app.command(QStringLiteral("text updateDialogText"));
    if (!text.ok || text.lines.empty()) return "<no text: " + text.reason + ">";
    shown = text.lines.back().substr(std::string("text ").size());
    if (shown != "Проверяем обновления…") return shown;
  }
  return shown;
}

}  // namespace

TEST(UpdateCheckAnswer, TheMenusCheckAlwaysAnswersInTheWindow) {
  TestServer server;
  const TestDevice computer = server.createAccount("u-me");
  QTemporaryDir home(outputDir() + QStringLiteral("/faults-update-XXXXXX"));
  const SecretStore secrets(home.filePath("XDG_DATA_HOME").toStdString());
  secrets.setString(computer.token, Keychain::Account::deviceToken);
  secrets.setString(computer.userId, Keychain::Account::pairedUserID);

  {
    AppProcess app(home.path(), server);
    EXPECT_EQ(checkFromTheMenu(app), "Не удалось проверить обновления.") << app.errors();
  }

  server.hook("PUT", QStringLiteral("/test/updates/desktop"), Json{{"version", "999.0"}});
  AppProcess app(home.path(), server);
  EXPECT_EQ(checkFromTheMenu(app), "Доступна версия 999.0.") << app.errors();
}
