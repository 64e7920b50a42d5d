/*
 * Checks the text names of the connection states and the JSON form of Presence. The names must
 * match exactly in both directions, and reading an unknown one through JSON throws. A Presence is
 * dumped, parsed and compared, with the last-seen time either set or absent.
 */
#include "PlimoModels/Presence.h"

#include <gtest/gtest.h>

using namespace plimo;

TEST(ConnectionState, RawValuesAreExact) {
  EXPECT_EQ(fromRawValue<ConnectionState>("offline"), ConnectionState::offline);
  EXPECT_EQ(fromRawValue<ConnectionState>("signedOut"), ConnectionState::signedOut);
  // Matching neither folds case nor trims, so "Online" and "online " are both unknown.
  for (const char* bad : {"Online", "signed_out", "online ", ""})
    EXPECT_FALSE(fromRawValue<ConnectionState>(bad).has_value()) << bad;
  EXPECT_EQ(rawValue(ConnectionState::connecting), "connecting");
  EXPECT_EQ(json::asEnum<ConnectionState>(Json("online"), "state"), ConnectionState::online);
  EXPECT_THROW(json::asEnum<ConnectionState>(Json("Online"), "state"), JsonError);
  EXPECT_THROW(json::asEnum<ConnectionState>(Json(2), "state"), JsonError);
}

TEST(PresenceJson, RoundTripsAndKeepsAbsentLastSeenApart) {
  // A fraction of .25 is exact in binary, so the dumped text and the equality after reading need
  // no tolerance.
  const Presence away{UserID("u1"), false, Date::sinceReferenceDate(800000000.25)};
  const Presence here{UserID("u1"), true, std::nullopt};
  EXPECT_EQ(json::dump(here.toJson()), R"({"online":true,"userID":"u1"})");
  EXPECT_EQ(json::dump(away.toJson()), R"({"lastSeenAt":800000000.25,"online":false,"userID":"u1"})");
  for (const auto& p : {away, here}) EXPECT_EQ(Presence::fromJson(json::parse(json::dump(p.toJson()))), p);

  Presence awayWithout = away;
  awayWithout.lastSeenAt.reset();
  EXPECT_NE(awayWithout, away);
  // A null lastSeenAt reads as absent, and the unknown key x is ignored.
  EXPECT_EQ(Presence::fromJson(json::parse(R"({"userID":"u1","online":true,"lastSeenAt":null,"x":1})")), here);
}

TEST(PresenceJson, RequiredMembersAndTypes) {
  // Only lastSeenAt may be missing, but when present it must be a number.
  for (const char* bad : {R"({"online":true})", R"({"userID":"u1"})", R"({"userID":null,"online":true})",
                          R"({"userID":"u1","online":"true"})", R"({"userID":"u1","online":1})",
                          R"({"userID":1,"online":true})", R"({"userID":"u1","online":true,"lastSeenAt":"x"})",
                          "[]"}) {
    EXPECT_THROW(Presence::fromJson(json::parse(bad)), JsonError) << bad;
  }
}
