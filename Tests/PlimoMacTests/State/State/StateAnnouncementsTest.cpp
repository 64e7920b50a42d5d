// The service's announcements against the test server: the active one is
// fetched at start-up and then every half hour of the app's clock, each
// answer replaces what is held (a failed or unreadable one keeps it, a newer
// answer is never undone by an older one), and the seen, click and dismiss
// reports reach the server: seen once per id in a run, every click, and a
// dismissal that is remembered on this computer.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace plimo::state_announcements_test {

using namespace plimo::test;
using namespace std::chrono_literals;

namespace {

const QString kDismissed = QStringLiteral("plimo.announcements.dismissed");

Json card(const std::string& id, const std::string& title) {
  return Json{{"announcement_id", id}, {"title", title}, {"kind", "card"}};
}

// What the server offers as active from now on; none without a record.
void activate(TestServer& server, const std::optional<Json>& record) {
  Json body = Json::object();
  if (record) body["announcement_json"] = record->dump();
  server.hook("POST", QStringLiteral("/test/announcements"), body);
}

std::vector<std::string> held(AppState& state) {
  std::vector<std::string> ids;
  for (const AnnouncementDTO& a : state.stories()->announcements()) ids.push_back(a.announcement_id);
  return ids;
}

// The reports the server took, as "id kind", sorted: reports are sent on
// their own and may overtake each other.
std::vector<std::string> reports(TestServer& server) {
  std::vector<std::string> out;
  const Json taken = server.hook("GET", QStringLiteral("/test/announcements/reports"));
  for (const Json& r : taken["reports"])
    out.push_back(r[1].get<std::string>() + " " + r[2].get<std::string>());
  std::sort(out.begin(), out.end());
  return out;
}

std::string dismissed(ServerSession& s) { return s.world.defaults.string(kDismissed).value_or(QString()).toStdString(); }

std::size_t reportRequests(ServerSession& s) {
  std::size_t n = 0;
  for (const RecordedRequest& r : s.sent())
    if (r.path.starts_with("/v1/announcements/") && r.path != "/v1/announcements/active") ++n;
  return n;
}

}  // namespace

TEST(AnnouncementPoll, FetchedAtStartThenEveryHalfHourAndEachAnswerApplied) {
  ServerSession s("me-user", std::nullopt, std::nullopt,
                  [](ServerSession& s) { activate(s.server, card("a-start", "Первое")); });
  AppState& state = s.state();
  EXPECT_EQ(held(state), std::vector<std::string>{"a-start"});
  const auto boot = s.server.requests("GET", "/v1/announcements/active");
  ASSERT_EQ(boot.size(), 1u);
  EXPECT_EQ(boot[0].query.substr(0, 14), "platform=macos");

  // Nothing more until the half hour is up.
  activate(s.server, card("a-next", "Второе"));
  s.world.clock.advance(1799s);
  s.settle();
  EXPECT_TRUE(s.sent("GET", "announcements/active").empty());
  EXPECT_EQ(held(state), std::vector<std::string>{"a-start"});
  s.world.clock.advance(1s);
  ASSERT_TRUE(s.settleUntil([&] { return held(state) == std::vector<std::string>{"a-next"}; }));
  EXPECT_EQ(s.sent("GET", "announcements/active").size(), 1u);

  // Each later pass: what the server says, and what the state then holds.
  struct Pass {
    const char* server;
    std::function<void()> set;
    std::vector<std::string> after;
  };
  const Pass passes[] = {
      {"nothing active", [&] { activate(s.server, std::nullopt); }, {}},
      {"a new one", [&] { activate(s.server, card("a-third", "Третье")); }, {"a-third"}},
      {"a server error",
       [&] {
         activate(s.server, card("a-hidden", "Не дошло"));
         s.server.injectFault("GET", "/v1/announcements/active", 500, "{}");
       },
       {"a-third"}},
      {"a record without its title",
       [&] {
         s.server.injectFault("GET", "/v1/announcements/active", 200, R"({"announcement":{"announcement_id":"x"}})", 1,
                              Json{{"content_type", "application/json"}});
       },
       {"a-third"}},
      {"an explicit null",
       [&] {
         s.server.injectFault("GET", "/v1/announcements/active", 200, R"({"announcement":null})", 1,
                              Json{{"content_type", "application/json"}});
       },
       {}},
  };
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.server);
    pass.set();
    s.forget();
    s.world.clock.advance(1800s);
    ASSERT_TRUE(s.settleUntil([&] { return !s.sent("GET", "announcements/active").empty(); }));
    s.settle();
    EXPECT_EQ(s.sent("GET", "announcements/active").size(), 1u);
    EXPECT_EQ(held(state), pass.after);
  }
}

TEST(AnnouncementPoll, AnOlderAnswerArrivingLastDoesNotUndoANewerOne) {
  ServerSession s;
  AppState& state = s.state();
  const auto slowly = [&](const Json& record) {
    s.server.injectFault("GET", "/v1/announcements/active", 200, Json{{"announcement", record}}.dump(), 1,
                         Json{{"content_type", "application/json"}, {"delay_ms", 3000}});
  };

  // A poll's fetch is slow; the live event's fetch after it answers first.
  slowly(card("a-stale", "Старое"));
  QCoro::Task<> stale = state.refreshAnnouncements();
  ASSERT_TRUE(s.settleUntil([&] { return s.sent("GET", "announcements/active").size() == 1u; }));
  activate(s.server, card("a-fresh", "Новое"));
  await(state.refreshAnnouncements());
  ASSERT_FALSE(stale.isReady()) << "the slow answer was meant to come last";
  EXPECT_EQ(held(state), std::vector<std::string>{"a-fresh"});
  await(std::move(stale));
  EXPECT_EQ(held(state), std::vector<std::string>{"a-fresh"});

  // When the later fetch fails, the slow answer is the newest there is.
  slowly(card("a-slow", "Медленное"));
  QCoro::Task<> slow = state.refreshAnnouncements();
  ASSERT_TRUE(s.settleUntil([&] { return s.sent("GET", "announcements/active").size() == 3u; }));
  s.server.injectFault("GET", "/v1/announcements/active", 500, "{}");
  await(state.refreshAnnouncements());
  ASSERT_FALSE(slow.isReady()) << "the slow answer was meant to come last";
  EXPECT_EQ(held(state), std::vector<std::string>{"a-fresh"});
  await(std::move(slow));
  EXPECT_EQ(held(state), std::vector<std::string>{"a-slow"});
}

TEST(AnnouncementReports, SeenOncePerRunEveryClickAndTheDismissal) {
  // Shown while the app has no server client (behind the pairing screen):
  // nothing can be sent, and the id counts as reported for the rest of the
  // run.
  AnnouncementDTO early;
  early.announcement_id = "rep-early";
  early.title = "Раньше";
  ServerSession s("me-user", std::nullopt, std::nullopt, {}, [&](AppState& unpaired) {
    ASSERT_FALSE(unpaired.api());
    unpaired.stories()->announcementShown(early);
  });
  AppState& state = s.state();
  Json linked = card("rep-1", "Ссылка");
  linked["action"] = "link";
  linked["action_target"] = "https://example.org/news";
  activate(s.server, linked);
  await(state.refreshAnnouncements());
  ASSERT_EQ(held(state), std::vector<std::string>{"rep-1"});
  const AnnouncementDTO a = state.stories()->announcements().front();

  state.stories()->announcementShown(a);
  state.stories()->announcementShown(a);
  state.stories()->announcementShown(early);
  EXPECT_FALSE(state.stories()->tapAnnouncement(a));
  EXPECT_FALSE(state.stories()->tapAnnouncement(a));
  EXPECT_EQ(s.world.platform.openedURLs,
            (std::vector<std::string>{"https://example.org/news", "https://example.org/news"}));
  state.stories()->dismissAnnouncement(a);
  // Gone from the state at once, and remembered on this computer.
  EXPECT_TRUE(state.stories()->announcements().empty());
  EXPECT_EQ(dismissed(s), "[\"rep-1\"]");

  ASSERT_TRUE(s.settleUntil([&] { return reportRequests(s) == 4u; }));
  s.settle();
  EXPECT_EQ(reportRequests(s), 4u);
  for (const RecordedRequest& r : s.sent()) {
    if (r.path == "/v1/announcements/active") continue;
    EXPECT_EQ(r.method, "POST") << r.path;
    EXPECT_TRUE(r.body.isEmpty()) << r.path;
  }
  EXPECT_EQ(reports(s.server), (std::vector<std::string>{"rep-1 click", "rep-1 click", "rep-1 dismiss", "rep-1 seen"}));

  // The next run of the app reports what it shows afresh.
  AppState& next = s.world.bootSignedIn(s.me.userId, s.me.token);
  next.stories()->announcementShown(a);
  next.stories()->announcementShown(a);
  ASSERT_TRUE(s.settleUntil([&] { return reports(s.server).size() == 5u; }));
  s.settle();
  EXPECT_EQ(reports(s.server),
            (std::vector<std::string>{"rep-1 click", "rep-1 click", "rep-1 dismiss", "rep-1 seen", "rep-1 seen"}));
}

TEST(AnnouncementReports, OneDismissedEarlierStaysHiddenWhenTheServerSendsItAgain) {
  // The dismissal report never reached the server: it offers the same one.
  ServerSession s("me-user", std::nullopt, std::nullopt, [](ServerSession& s) {
    s.world.defaults.setString(kDismissed, QStringLiteral("[\"old-1\"]"));
    activate(s.server, card("old-1", "Уже закрыто"));
  });
  AppState& state = s.state();
  EXPECT_EQ(held(state), std::vector<std::string>{"old-1"});
  EXPECT_TRUE(state.stories()->visibleAnnouncements().empty());

  // Closed once more, it is kept once, and the server hears of it again.
  state.stories()->dismissAnnouncement(state.stories()->announcements().front());
  EXPECT_EQ(dismissed(s), "[\"old-1\"]");
  ASSERT_TRUE(s.settleUntil([&] { return reportRequests(s) == 1u; }));
  EXPECT_EQ(reports(s.server), std::vector<std::string>{"old-1 dismiss"});
}

}  // namespace plimo::state_announcements_test
