// The music library's playlist events, display order and merge.

#include "PlimoTransport/PlaylistSync.h"

#include <gtest/gtest.h>

using namespace plimo;

namespace {

// The tests build playlists from the few members that matter to ordering and run them through the
// static functions of `PlaylistSync`. One function draws a playlist id from an event, `sorted`
// gives the display order, and `merging` puts one playlist into a list in that same order. Results
// are compared as lists of ids, so an id often says what its playlist stands for. The functions
// are called without an object, and no server takes part.
Playlist playlist(const std::string& id, std::optional<PlaylistRole> role, std::optional<double> updated,
                  const std::string& title = "t") {
  Playlist p;
  p.id = PlaylistID(id);
  p.role = role;
  p.isOwner = role == PlaylistRole::owner;
  // Without a time the member stays unset, which sorts differently from an early time.
  if (updated) p.updatedAt = Date::sinceReferenceDate(*updated);
  p.title = title;
  return p;
}

std::vector<std::string> ids(const std::vector<Playlist>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.id.rawValue());
  return out;
}

using Ids = std::vector<std::string>;
constexpr auto owner = PlaylistRole::owner;
constexpr auto editor = PlaylistRole::editor;
constexpr auto viewer = PlaylistRole::viewer;

}  // namespace

TEST(PlaylistSync, OnlyPlaylistEventsNameAPlaylist) {
  struct Case {
    const char* event;
    Json payload;
    std::optional<std::string> want;
  };
  // Three outcomes are told apart: the lower-cased id, an empty text for a playlist event whose
  // payload gives no usable id, and nothing for other events. Event names match by exact case, and
  // `playlist_deleted` is not among those recognised.
  const Case cases[] = {
      {"playlist_updated", Json{{"playlist_id", "PL-Ab"}}, "pl-ab"},
      {"playlist_member_added", Json{{"playlist_id", "x"}, {"user_id", "u"}}, "x"},
      {"playlist_member_added", Json::object(), ""},
      {"playlist_updated", Json{{"playlist_id", 5}}, ""},
      {"playlist_updated", Json{{"playlist_id", nullptr}}, ""},
      {"playlist_updated", Json{{"playlist_id", {"x"}}}, ""},
      {"playlist_updated", Json::array(), ""},
      {"Playlist_updated", Json{{"playlist_id", "x"}}, std::nullopt},
      {"playlist_Updated", Json{{"playlist_id", "x"}}, std::nullopt},
      {"playlist_deleted", Json{{"playlist_id", "x"}}, std::nullopt},
      {"", Json::object(), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlaylistSync::playlistID(c.event, c.payload), c.want) << c.event << " " << c.payload.dump();
}

TEST(PlaylistSync, DisplayOrder) {
  struct Case {
    const char* name;
    std::vector<Playlist> input;
    Ids want;
  };
  // The keys apply in turn: role, then newest time, then title, then input order. A viewer and a
  // playlist without a role rank the same. Titles compare character by character, not as numbers,
  // so "10" precedes "9"; ё (U+0451) follows я (U+044F) for the same reason.
  const Case cases[] = {
      {"empty", {}, {}},
      {"one", {playlist("a", viewer, 1)}, {"a"}},
      {"roles: owner, editor, then viewer and none in input order",
       {playlist("v", viewer, 1), playlist("n", std::nullopt, 1), playlist("o", owner, 1), playlist("e", editor, 1)},
       {"o", "e", "v", "n"}},
      {"newest first, no time last",
       {playlist("none", owner, std::nullopt), playlist("ten", owner, 36000), playlist("eleven", owner, 39600)},
       {"eleven", "ten", "none"}},
      {"role before time", {playlist("late", editor, 100), playlist("early", owner, 1)}, {"early", "late"}},
      {"titles by code point: capitals, Cyrillic capitals, digits, ё after я",
       {playlist("small", owner, 1, "abc"), playlist("cap", owner, 1, "Abc"), playlist("yo", owner, 1, "ёж"),
        playlist("ya", owner, 1, "яхта"), playlist("cyr-cap", owner, 1, "Яхта"), playlist("nine", owner, 1, "9"),
        playlist("ten", owner, 1, "10")},
       {"ten", "nine", "cap", "small", "cyr-cap", "ya", "yo"}},
      {"canonically equivalent titles tie and keep their order",
       {playlist("decomposed", owner, 1, "cafe\xCC\x81"), playlist("composed", owner, 1, "caf\xC3\xA9")},
       {"decomposed", "composed"}},
      {"full ties keep input order", {playlist("b", viewer, 1), playlist("a", viewer, 1)}, {"b", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(PlaylistSync::sorted(c.input)), c.want) << c.name;
}

TEST(PlaylistSync, MergingReplacesEveryOldCopyAndPlacesTheNewOneByTheOrder) {
  EXPECT_EQ(ids(PlaylistSync::merging(playlist("a", owner, 1), {})), Ids{"a"});

  const std::vector<Playlist> list = {playlist("x", owner, 50), playlist("a", owner, 10, "old"),
                                      playlist("y", editor, 1)};
  // The new copy has the latest time but is now a viewer's, and role outranks time, so it goes
  // last instead of taking the old copy's place.
  const auto replaced = PlaylistSync::merging(playlist("a", viewer, 99, "new"), list);
  EXPECT_EQ(ids(replaced), (Ids{"x", "y", "a"}));
  EXPECT_EQ(replaced[2].title, "new");

  // Duplicates of the id all go; a new playlist tying with one goes after it.
  const auto merged = PlaylistSync::merging(
      playlist("n", owner, 50), {playlist("a", owner, 1), playlist("x", owner, 50), playlist("a", owner, 2)});
  // The unsorted input comes out sorted: n ties with x at 50 and follows it. Both copies of "a"
  // stay, because only copies of the merged id are removed.
  EXPECT_EQ(ids(merged), (Ids{"x", "n", "a", "a"}));
  // Here the merged id is the repeated one, so both old copies give way to a single new one.
  const auto deduped = PlaylistSync::merging(playlist("a", owner, 3), {playlist("a", owner, 1), playlist("a", owner, 2)});
  EXPECT_EQ(deduped.size(), 1u);

  // Ids compare exactly: one differing in case stays beside the new one.
  EXPECT_EQ(ids(PlaylistSync::merging(playlist("a", owner, 1), {playlist("A", owner, 2)})), (Ids{"A", "a"}));
}
