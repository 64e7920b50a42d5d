// The update checker against the local test server's feed, with the schedule
// on a virtual clock.

#include "Harness/Await.h"
#include "Harness/NetworkQuiet.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Platform/UpdateChecker.h"
#include "Support/QmlSnapshot.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Drives the update checker against a feed on a local test server and reads back what it would
// show. A test publishes a JSON answer, builds a checker from config(), then starts a check by
// advancing the virtual clock, running a scheduled check directly or asking as the user would.
// Scheduled finds surface as the available version (the banner), user checks as the dialog state.
// Tests that expect nothing to happen wait for the shared network session to go quiet first,
// otherwise they would pass before the answer was handled.
class UpdateCheckerTest : public ::testing::Test {
 protected:
  void publish(const Json& feed) { server.hook("PUT", QStringLiteral("/test/updates/desktop"), feed); }

  // The clock is handed over as a plain pointer to a fixture member, so a checker must not outlive
  // the fixture; the tests keep theirs as locals. Version 1.4 is the baseline each published
  // version is measured against.
  UpdaterConfig config() {
    UpdaterConfig c;
    c.client = std::make_shared<APIClient>(ServerConfig(server.apiBase(), server.wsURL()));
    c.currentVersion = "1.4";
    c.clock = &clock;
    return c;
  }

  // The checker's requests (on the shared session) are answered and handled.
  static bool quiet() { return waitForQuiet({sharedNetworkSession()}); }

  // Adds 1 for each request whose path matches, so the publishing hook under /test is not counted.
  int feedRequests() {
    int n = 0;
    for (const auto& r : server.requests()) n += r.path == "/v1/updates/desktop";
    return n;
  }

  TestServer server;
  VirtualClock clock;
};

}  // namespace

// Parts compare as numbers, so 1.10 beats 1.9 because 10 > 9, and a missing part counts as zero,
// which makes 1.4.0 equal to 1.4. A candidate with a sign, a suffix, a trailing space or an empty
// part is never newer, even where a lenient number parser would accept it.
TEST(UpdateVersions, DottedDecimalComparison) {
  const struct {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"1.5", "1.4", true},     {"1.10", "1.9", true},  {"1.4", "1.4", false},  {"1.4.0", "1.4", false},
      {"1.4.1", "1.4", true},   {"1.3.9", "1.4", false}, {"2", "1.99.99", true}, {"1.5-beta", "1.4", false},
      {"", "1.4", false},       {"1..5", "1.4", false},  {"+2", "1.4", false},   {"1.5 ", "1.4", false},
  };
  for (const auto& k : cases) EXPECT_EQ(isNewerVersion(k.candidate, k.current), k.newer) << k.candidate;
}

TEST_F(UpdateCheckerTest, WithoutAnUpdaterAChecksOnlyClearsTheBanner) {
  UpdateChecker checker(std::nullopt);
  EXPECT_FALSE(checker.hasUpdater());
  // Set by hand, so that the clearing below has something to clear.
  checker.setAvailableVersion(QStringLiteral("9.9"));
  checker.checkForUpdates();
  EXPECT_FALSE(checker.availableVersion().has_value());
  ASSERT_TRUE(quiet());
  EXPECT_EQ(checker.dialogState(), "");
  EXPECT_EQ(feedRequests(), 0);
}

TEST_F(UpdateCheckerTest, AScheduledFindBecomesAGentleReminder) {
  publish({{"version", "1.5"}, {"page", "https://plimo.example/download"}});
  UpdateChecker checker(config());
  QSignalSpy changed(&checker, &UpdateChecker::availableVersionChanged);
  // 59 seconds stay just under the limit and one more reaches 60, which pins the first check to
  // the exact minute.
  clock.advance(std::chrono::seconds(59));
  ASSERT_TRUE(quiet());
  EXPECT_EQ(feedRequests(), 0);  // the first check waits a minute

  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(waitUntil([&] { return checker.availableVersion().has_value(); }));
  EXPECT_EQ(checker.availableVersion(), "1.5");
  EXPECT_EQ(checker.dialogState(), "");  // no dialog for a scheduled find
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].hasHeader("authorization"));  // the feed needs no token

  // "Позже" hides it until the next check announces it again.
  checker.remindLater();
  EXPECT_FALSE(checker.availableVersion().has_value());
  clock.advance(std::chrono::hours(24));
  ASSERT_TRUE(waitUntil([&] { return checker.availableVersion().has_value(); }));
  EXPECT_EQ(feedRequests(), 2);
  // Three changes: the find shows the banner, remindLater() hides it, and the check a day later
  // shows it again.
  EXPECT_EQ(changed.count(), 3);
}

TEST_F(UpdateCheckerTest, NothingNewOrAFailedCheckStaysQuiet) {
  UpdateChecker checker(config());
  publish({{"version", "1.4.0"}});
  // Awaiting the check directly bypasses the schedule, so the clock need not move.
  await(checker.runScheduledCheck());
  EXPECT_FALSE(checker.availableVersion().has_value());

  // The feed now holds a newer version, so only the injected 500 can keep the banner away.
  publish({{"version", "1.5"}});
  server.injectFault("GET", "/v1/updates/desktop", 500, "down");
  await(checker.runScheduledCheck());
  EXPECT_FALSE(checker.availableVersion().has_value());
  EXPECT_EQ(checker.dialogState(), "");

  publish({{"version", "nightly"}});  // not a version: nothing to offer
  await(checker.runScheduledCheck());
  EXPECT_FALSE(checker.availableVersion().has_value());
}

TEST_F(UpdateCheckerTest, AUserCheckClearsTheBannerAtOnceAndShowsItsOutcome) {
  publish({{"version", "1.6"}, {"page", "https://plimo.example/1.6"}});
  UpdateChecker checker(config());
  // Older than the 1.6 in the feed, so the version offered later must come from the new check and
  // not from the banner.
  checker.setAvailableVersion(QStringLiteral("1.5"));

  checker.checkForUpdates();  // "Загрузить"
  EXPECT_FALSE(checker.availableVersion().has_value());  // before any wait
  EXPECT_EQ(checker.dialogState(), "checking");
  EXPECT_EQ(checker.dialogText(), "Проверяем обновления…");
  ASSERT_TRUE(waitUntil([&] { return checker.dialogState() != "checking"; }));
  EXPECT_EQ(checker.dialogState(), "available");
  EXPECT_EQ(checker.offeredVersion(), "1.6");
  EXPECT_EQ(checker.offeredPage(), QUrl("https://plimo.example/1.6"));
  EXPECT_EQ(checker.dialogText(), "Доступна версия 1.6.");

  // While the dialog is up a scheduled find does not raise the banner.
  await(checker.runScheduledCheck());
  EXPECT_FALSE(checker.availableVersion().has_value());

  checker.closeDialog();
  EXPECT_EQ(checker.dialogState(), "");
  EXPECT_FALSE(checker.availableVersion().has_value());
}

TEST_F(UpdateCheckerTest, DialogOutcomes) {
  UpdateChecker checker(config());
  // checkForUpdates() sets "checking" before it returns, so the wait cannot end on the outcome
  // left by the previous check.
  const auto check = [&] {
    checker.checkForUpdates();
    EXPECT_TRUE(waitUntil([&] { return checker.dialogState() != "checking"; }));
  };

  publish({{"version", "1.4"}});
  check();
  EXPECT_EQ(checker.dialogState(), "upToDate");
  EXPECT_EQ(checker.dialogText(), "Установлена последняя версия Plimo.");

  server.injectFault("GET", "/v1/updates/desktop", 503, "maintenance");
  check();
  EXPECT_EQ(checker.dialogState(), "failed");
  EXPECT_EQ(checker.dialogText(), "Не удалось проверить обновления.");

  // Only a web page over TLS is offered to open.
  for (const char* page : {"http://plimo.example/x", "file:///etc/passwd", "javascript:alert(1)", "https://"}) {
    publish({{"version", "2.0"}, {"page", page}});
    check();
    EXPECT_EQ(checker.dialogState(), "available");
    EXPECT_TRUE(checker.offeredPage().isEmpty()) << page;
  }

  // A dialog closed while its check runs stays closed.
  checker.checkForUpdates();
  // The feed still offers 2.0 here, so a late answer that ignored the closing would turn the state
  // to "available".
  checker.closeDialog();
  ASSERT_TRUE(quiet());
  EXPECT_EQ(checker.dialogState(), "");
}

TEST_F(UpdateCheckerTest, TheDialogShowsTheOutcome) {
  publish({{"version", "1.6"}, {"page", "https://plimo.example/1.6"}});
  UpdateChecker checker(config());
  checker.checkForUpdates();
  ASSERT_TRUE(waitUntil([&] { return checker.dialogState() == "available"; }));

  QmlSnapshot snapshot;
  for (const bool dark : {false, true}) {
    const QImage image = snapshot.render(QStringLiteral(R"(
        import QtQuick
        Item {
            property alias checker: dialog.checker
            implicitWidth: 520; implicitHeight: 220
            UpdateDialog { id: dialog }
        })"),
                                         QStringLiteral("update-dialog"), dark,
                                         {{QStringLiteral("checker"), QVariant::fromValue<QObject*>(&checker)}});
    ASSERT_FALSE(image.isNull());
    // Checked after each rendering, because a dialog that closed the checker on its way out would
    // leave the dark pass nothing to show.
    EXPECT_EQ(checker.dialogState(), "available");  // still open: it closes only by its buttons or Escape
  }
  checker.closeDialog();
}
