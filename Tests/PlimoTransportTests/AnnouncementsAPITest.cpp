// Announcement endpoints: the active announcement for this platform and
// version, the three reports, and the announcement record.

#include "ApiTestSupport.h"

#include <QCoreApplication>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Sets the application's version for one test and restores it after.
class VersionScope {
 public:
  // saved_ takes the old version in the initialiser list, before the body overwrites it. Scopes
  // may nest, since block scope ends the inner one first and it puts back what the outer one had
  // set.
  explicit VersionScope(const QString& version) : saved_(QCoreApplication::applicationVersion()) {
    QCoreApplication::setApplicationVersion(version);
  }
  ~VersionScope() { QCoreApplication::setApplicationVersion(saved_); }

 private:
  QString saved_;
};

class AnnouncementsTest : public ApiTest {
 protected:
  // The record goes into the body as JSON text under announcement_json, not as a nested object.
  // Without a version the key is left out, and the announcement then shows for a client that names
  // no version.
  void activate(const Json& record, std::optional<std::string> version = std::nullopt) {
    Json body{{"announcement_json", record.dump()}};
    if (version) body["version"] = *version;
    server.hook("POST", QStringLiteral("/test/announcements"), body);
  }
};

AnnouncementDTO announcement(const std::string& text) { return json::as<AnnouncementDTO>(json::parse(text)); }

}  // namespace

TEST_F(AnnouncementsTest, TheActiveAnnouncementIsAskedForByPlatformAndVersion) {
  // With an empty version the client leaves the parameter out: the first two requests below ask
  // for platform=macos alone.
  const VersionScope none{QString()};
  EXPECT_EQ(await(client.activeAnnouncement()), std::nullopt);
  activate(Json{{"announcement_id", "a1"}, {"title", "Новое"}, {"kind", "strip"}});
  const auto active = await(client.activeAnnouncement());
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->title, "Новое");
  EXPECT_TRUE(active->isV2());

  // Dots, dashes and underscores go through as they are; the space, the plus and the colon are
  // escaped. The plus matters most, since query parsers commonly read a bare one as a space.
  const std::pair<QString, std::string> versions[] = {
      {QStringLiteral("1.4.2"), "platform=macos&version=1.4.2"},
      {QStringLiteral("2.0-rc1"), "platform=macos&version=2.0-rc1"},  // "%2D" reads as "-" on the wire
      {QStringLiteral("2.0 beta"), "platform=macos&version=2.0%20beta"},
      {QStringLiteral("2.0+b_7:"), "platform=macos&version=2.0%2Bb_7%3A"},
  };
  for (const auto& [version, query] : versions) {
    const VersionScope scope(version);
    await(client.activeAnnouncement());
  }
  const auto seen = server.requests();
  // Two requests without a version and one for each of the four versions make 6; the activate() in
  // between isn't among them. The check has to stop the test, as the indexes below rely on it.
  ASSERT_EQ(seen.size(), 2 + std::size(versions));
  EXPECT_EQ(seen[0].path, "/v1/announcements/active");
  EXPECT_EQ(seen[0].query, "platform=macos");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  EXPECT_FALSE(seen[0].hasHeader("content-type"));
  for (std::size_t i = 0; i < std::size(versions); ++i) EXPECT_EQ(seen[2 + i].query, versions[i].second);

  // The server answers per version; a dismissed announcement is not active any more.
  activate(Json{{"announcement_id", "a2"}, {"title", "Только 2.0"}}, "2.0-rc1");
  {
    const VersionScope other(QStringLiteral("1.9"));
    // The earlier a1 was activated without a version and still doesn't show, so the activation of
    // a2 took its place.
    EXPECT_EQ(await(client.activeAnnouncement()), std::nullopt);
  }
  // Stays in force to the end of the test, so the empty answer after the dismissal comes from the
  // dismissal and not from a version that doesn't match.
  const VersionScope right(QStringLiteral("2.0-rc1"));
  EXPECT_EQ(await(client.activeAnnouncement())->announcement_id, "a2");
  await(client.dismissAnnouncement("a2"));
  EXPECT_EQ(await(client.activeAnnouncement()), std::nullopt);
}

TEST_F(AnnouncementsTest, ReportsCarryNoBody) {
  activate(Json{{"announcement_id", "a1"}, {"title", "t"}});
  await(client.announcementSeen("a1"));
  await(client.announcementClick("a1"));
  await(client.dismissAnnouncement("a1"));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  const char* paths[] = {"/v1/announcements/a1/seen", "/v1/announcements/a1/click", "/v1/announcements/a1/dismiss"};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].path, paths[i]);
    EXPECT_TRUE(seen[i].body.isEmpty());
    EXPECT_FALSE(seen[i].hasHeader("content-type"));
    EXPECT_FALSE(seen[i].header("authorization").empty());
  }
  const Json reports = server.hook("GET", QStringLiteral("/test/announcements/reports"))["reports"];
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // Three strings in braces make an array, so a report is a row of user, announcement and action,
  // in the order sent.
  EXPECT_EQ(reports, (Json{{"alice", "a1", "seen"}, {"alice", "a1", "click"}, {"alice", "a1", "dismiss"}}));

  EXPECT_EQ(apiErrorOf(client.announcementSeen("other")).status(), 404);
  server.injectFault("POST", "/v1/announcements/a1/click", 200, "anything");
  // The reply to a report is not read: text that isn't JSON passes as long as the status is a
  // success.
  EXPECT_NO_THROW(await(client.announcementClick("a1")));
}

TEST_F(AnnouncementsTest, RepliesTheClientRefuses) {
  const VersionScope none{QString()};
  for (const std::string body : {"{}", R"({"announcement":null})"}) {
    server.injectFault("GET", "/v1/announcements/active", 200, body);
    EXPECT_EQ(await(client.activeAnnouncement()), std::nullopt) << body;
  }
  for (const std::string body : {R"({"announcement":{"title":"t"}})", R"({"announcement":{"announcement_id":"a"}})",
                                 R"({"announcement":{"announcement_id":"a","title":"t","dismissible":"yes"}})",
                                 R"({"announcement":{"announcement_id":"a","title":"t","angle":"45"}})",
                                 R"({"announcement":{"announcement_id":"a","title":"t","details":{"points":["x"]}}})",
                                 "[]"}) {
    // Each body breaks one rule: no id, no title, text for a boolean, text for a number, a text as
    // a point, and an array in place of the object.
    server.injectFault("GET", "/v1/announcements/active", 200, body);
    EXPECT_EQ(apiErrorOf(client.activeAnnouncement()).kind(), APIError::Kind::decoding) << body;
  }
}

TEST(AnnouncementRecords, TheOlderAndTheCurrentForm) {
  const AnnouncementDTO minimal = announcement(R"({"announcement_id":"a","title":"t"})");
  EXPECT_EQ(minimal.id(), "a");
  EXPECT_FALSE(minimal.isV2());
  // Tests presence, not value: a dismissible of false would count here as set.
  EXPECT_FALSE(minimal.body || minimal.kind || minimal.details || minimal.dismissible || minimal.angle);

  EXPECT_TRUE(announcement(R"({"announcement_id":"a","title":"t","kind":"strip"})").isV2());
  // An empty kind still counts as the current form; a null one doesn't, even when details are
  // there.
  EXPECT_TRUE(announcement(R"({"announcement_id":"a","title":"t","kind":""})").isV2());
  EXPECT_FALSE(announcement(R"({"announcement_id":"a","title":"t","kind":null,"details":{"title":"d"}})").isV2());

  const AnnouncementDTO full = announcement(R"({
    "announcement_id":"a","title":"t","body":"b","target_type":"channel","target_channel_id":"c","target_url":"u",
    "channel_name":"n","channel_is_verified":true,"channel_subscriber_count":12,"kind":"card","art_type":"icon",
    "art":"gift","style":"custom","color_from":"#112233","color_to":"445566","angle":135,"effect":"snow",
    "action":"details","cta_text":"Подробнее","action_target":"https://example.com","dismissible":false,
    "details":{"caption":"c","title":"dt","text":"x","button_text":"OK","button_action":"link",
               "button_target":" https://example.com ","show_never_again":false,
               "points":[{"icon":"lock","title":"p1","text":"one"},{"text":"two"}]}})");
  EXPECT_EQ(full.channel_subscriber_count, 12);
  EXPECT_EQ(full.angle, 135);
  // Holds for a present false alone, because an empty optional is not equal to false.
  EXPECT_EQ(full.dismissible, false);
  ASSERT_TRUE(full.details && full.details->points);
  EXPECT_EQ(full.details->points->size(), 2u);
  EXPECT_EQ((*full.details->points)[1], (AnnouncementDTO::Point{std::nullopt, std::nullopt, "two"}));
  EXPECT_EQ(full.details->button_target, " https://example.com ");

  // Equality reaches into the points.
  AnnouncementDTO other = full;
  EXPECT_EQ(other, full);
  (*other.details->points)[1].text = "три";
  // The change must stay in the copy; if the two records shared their points, they would still be
  // equal here.
  EXPECT_NE(other, full);
}
