/*
 * Checks the string-backed id types: how thread ids are classified by their text, their
 * bare-string JSON form, and that ids of different kinds do not convert into each other.
 */
#include "PlimoModels/Identifiers.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_set>

using namespace plimo;

TEST(Identifiers, ThreadKindsAreExactAndCaseSensitive) {
  EXPECT_TRUE(ThreadID::notes.isNotes());
  EXPECT_EQ(ThreadID::notes.rawValue(), "notes:self");
  EXPECT_FALSE(ThreadID("notes:self ").isNotes());
  EXPECT_FALSE(ThreadID("Notes:self").isNotes());
  // Only the prefix counts, so an id with nothing after the colon is still a peer.
  EXPECT_TRUE(ThreadID("peer:").isPeer());
  EXPECT_FALSE(ThreadID("Peer:u1").isPeer());
  EXPECT_TRUE(ThreadID("group:g1").isGroup());
  EXPECT_FALSE(ThreadID("channel:c1").isGroup());
  EXPECT_FALSE(ThreadID("channel:c1").isPeer());
}

TEST(Identifiers, JsonIsABareString) {
  EXPECT_EQ(json::dump(ThreadID("peer:u1").toJson()), "\"peer:u1\"");
  const auto read = json::as<ThreadID>(Json("group:g9"));
  EXPECT_TRUE(read.isGroup());
  EXPECT_EQ(json::as<UserID>(Json("")), UserID(""));
  EXPECT_THROW(json::as<UserID>(Json(5)), JsonError);
  EXPECT_THROW(json::as<ThreadID>(Json::object({{"rawValue", "x"}})), JsonError);
}

TEST(Identifiers, KindsAreDistinctTypesEqualByText) {
  // Checked at compile time, so an implicit conversion that let one kind of id pass for another
  // would break the build.
  static_assert(!std::is_convertible_v<UserID, ThreadID>);
  static_assert(!std::is_convertible_v<ThreadID, UserID>);
  static_assert(!std::is_convertible_v<MessageID, PlaylistID>);
  EXPECT_EQ(UserID("u1"), UserID(std::string("u1")));
  EXPECT_NE(UserID("u1"), UserID("u1 "));
  std::unordered_set<ThreadID> threads{ThreadID("peer:a"), ThreadID("peer:a"), ThreadID::notes};
  // Hashing follows equality, so the two peer:a ids collapse into one entry beside notes.
  EXPECT_EQ(threads.size(), 2u);
}
