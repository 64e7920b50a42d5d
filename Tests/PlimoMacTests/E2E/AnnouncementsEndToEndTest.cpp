// The service's announcements in the real window against the test server,
// on a clock the test moves: the active one shows above the chat list and
// the server hears it was seen; a click tells the server and opens its
// details, whose button opens their link; «Больше не показывать» takes it
// away for good and tells the server; half an hour later the poll brings the
// next one, and the server's live event brings a change at once. An
// announcement without an art_type shows the party popper on its card and
// the glass tile in its details.

#include "Support/WindowApp.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace plimo::announcements_e2e {

using namespace plimo::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

void activate(TestServer& server, const Json& record) {
  server.hook("POST", QStringLiteral("/test/announcements"), Json{{"announcement_json", record.dump()}});
}

// The reports the server took, as "id kind", sorted (they may overtake each
// other on the way).
std::vector<std::string> reports(TestServer& server) {
  std::vector<std::string> out;
  const Json taken = server.hook("GET", QStringLiteral("/test/announcements/reports"));
  for (const Json& r : taken["reports"])
    out.push_back(r[1].get<std::string>() + " " + r[2].get<std::string>());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(AnnouncementsEndToEnd, ShownTappedClosedAndReplacedByThePollAndTheLiveEvent) {
  TestServer server;
  const TestDevice me = server.createAccount("u-me");
  activate(server, Json{{"announcement_id", "ann-1"},
                        {"title", "Звонки в группах"},
                        {"kind", "card"},
                        {"action", "details"},
                        {"cta_text", "Подробнее"},
                        {"details",
                         {{"title", "До 16 участников"},
                          {"text", "Созванивайтесь всей командой."},
                          {"button_text", "Открыть"},
                          {"button_action", "link"},
                          {"button_target", " https://example.org/calls\t"}}}});
  QTemporaryDir folder(outputDir() + QStringLiteral("/announcements-e2e-XXXXXX"));
  VirtualClock clock(QDateTime::currentDateTimeUtc());
  WindowApp app(server, folder, me, QSize(1180, 760), [&](AppEnvironment& env) { env.clock = &clock; });
  ASSERT_NE(app.window, nullptr);
  app.window->show();

  // Shown, and reported as seen once.
  ASSERT_TRUE(waitUntil([&] { return app.text("announcementTitle") == "Звонки в группах"; }, 15000))
      << app.text("announcementTitle");
  ASSERT_TRUE(waitUntil([&] { return !reports(server).empty(); }));
  EXPECT_EQ(reports(server), std::vector<std::string>{"ann-1 seen"});

  // A click is reported and opens the details; their button closes them and
  // opens its link, trimmed.
  ASSERT_TRUE(app.clickWhenStill("announcementTap"));
  ASSERT_TRUE(waitUntil([&] { return app.text("announcementDetailsTitle") == "До 16 участников"; }, 5000))
      << app.text("announcementDetailsTitle");
  ASSERT_TRUE(waitUntil([&] { return reports(server).size() == 2u; }));
  EXPECT_EQ(reports(server), (std::vector<std::string>{"ann-1 click", "ann-1 seen"}));
  // Without an art_type the card draws the party popper, the details their
  // glass tile.
  EXPECT_NE(app.shown("announcementCardArt"), nullptr);
  EXPECT_NE(app.shown("announcementDetailsTile"), nullptr);
  EXPECT_EQ(app.shown("announcementArt"), nullptr);
  app.window->grabWindow().save(outputDir() + "/e2e-announcement-details.png");
  ASSERT_TRUE(app.clickWhenStill("announcementDetailsButton"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("announcementDetailsTitle") == nullptr; }, 5000));
  EXPECT_EQ(app.platform.openedURLs, std::vector<std::string>{"https://example.org/calls"});
  EXPECT_NE(app.shown("announcementTitle"), nullptr);

  // Opened again, «Больше не показывать»: the sheet closes, the banner leaves
  // for good and the server hears of it.
  ASSERT_TRUE(app.clickWhenStill("announcementTap"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("announcementNeverAgain") != nullptr; }, 5000));
  ASSERT_TRUE(app.clickWhenStill("announcementNeverAgain"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("announcementTitle") == nullptr; }, 5000));
  EXPECT_EQ(app.shown("announcementDetailsTitle"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return reports(server).size() == 4u; }));
  EXPECT_EQ(reports(server), (std::vector<std::string>{"ann-1 click", "ann-1 click", "ann-1 dismiss", "ann-1 seen"}));
  EXPECT_EQ(app.defaults.string(QStringLiteral("plimo.announcements.dismissed")).value_or(QString()).toStdString(),
            "[\"ann-1\"]");

  // The next one waits for the poll: half an hour on the app's clock.
  activate(server, Json{{"announcement_id", "ann-2"}, {"title", "Техработы ночью"}, {"kind", "strip"}});
  const std::size_t asked = server.requests("GET", "/v1/announcements/active").size();
  EXPECT_EQ(app.shown("announcementTitle"), nullptr);
  clock.advance(1800s);
  ASSERT_TRUE(waitUntil([&] { return app.text("announcementTitle") == "Техработы ночью"; }, 5000))
      << app.text("announcementTitle");
  EXPECT_EQ(server.requests("GET", "/v1/announcements/active").size(), asked + 1);

  // The server's live event brings a change without waiting for the poll.
  activate(server, Json{{"announcement_id", "ann-3"}, {"title", "Новые стикеры"}, {"kind", "card"}});
  ASSERT_TRUE(waitUntil([&] { return app.state->session()->connection() == ConnectionState::online; }, 15000));
  const Json pushed = server.hook("POST", QStringLiteral("/test/ws/frame"),
                                  Json{{"device_id", me.deviceId}, {"type", "announcements_changed"}});
  ASSERT_EQ(pushed["sent"], 1);
  ASSERT_TRUE(waitUntil([&] { return app.text("announcementTitle") == "Новые стикеры"; }, 5000))
      << app.text("announcementTitle");
  EXPECT_EQ(server.requests("GET", "/v1/announcements/active").size(), asked + 2);
  app.window->grabWindow().save(outputDir() + "/e2e-announcement-live.png");
}

}  // namespace plimo::announcements_e2e
