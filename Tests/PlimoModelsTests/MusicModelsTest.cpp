/*
 * Checks the music data models: playlists, their tracks and the playback items made from tracks.
 * Each model is taken through JSON text and back, with optional members both set and absent, and
 * then with broken members that must throw. Other tests cover values derived from the stored
 * fields, such as editing rights, cover and display title. The make helpers supply filled-in
 * samples, which the tests copy and change one field at a time.
 */
#include "PlimoModels/MusicModels.h"

#include <gtest/gtest.h>

using namespace plimo;

namespace {

// Ownership and role vary; the rest is fixed, with the other optional fields filled in so that a
// full record can be tested.
Playlist makePlaylist(bool isOwner, std::optional<PlaylistRole> role) {
  return Playlist(PlaylistID("pl1"), "Лето", 3, 540000, "m-cover", isOwner, role, "image", "s1", "public", true,
                  false, 2, {"m1", "m2"}, Date::sinceReferenceDate(790000000.5));
}

// The title has blanks around it on purpose, to tell the stored title from the trimmed one that is
// displayed.
PlaylistTrack makeTrack() {
  return PlaylistTrack{.id = "t9",
                       .mediaID = "m9",
                       .position = 4,
                       .title = " Song ",
                       .artist = "Artist",
                       .durationMs = 185000,
                       .byteSize = 3000000,
                       .lyrics = "la"};
}

template <class T>
T roundTrip(const T& value) {
  // Goes through text and not just a Json value, so the writer and the parser take part as well.
  return T::fromJson(json::parse(json::dump(value.toJson())));
}

}  // namespace

TEST(MusicEnums, RawValuesAreExact) {
  EXPECT_EQ(fromRawValue<RepeatMode>("one"), RepeatMode::one);
  // Raw values are matched with their case, and an unknown one gives nullopt. asEnum, below,
  // throws for it instead.
  EXPECT_FALSE(fromRawValue<RepeatMode>("Off").has_value());
  EXPECT_FALSE(fromRawValue<PlaylistRole>("admin").has_value());
  EXPECT_EQ(rawValue(PlaylistRole::editor), "editor");
  EXPECT_EQ(json::asEnum<RepeatMode>(Json("one"), "repeat"), RepeatMode::one);
  EXPECT_THROW(json::asEnum<RepeatMode>(Json("ONE"), "repeat"), JsonError);
}

TEST(Playlist, OwnerWithoutRoleBecomesOwnerOnlyInTheConstructor) {
  struct Case {
    bool isOwner;
    std::optional<PlaylistRole> given;
    std::optional<PlaylistRole> stored;
    bool canEdit;
  };
  // The constructor fills in a role only when the owner flag is set and no role is given; an
  // explicit viewer stays a viewer. canEdit goes by the role and not by the flag, hence false in
  // the third row and true in the fourth.
  const Case cases[] = {
      {true, std::nullopt, PlaylistRole::owner, true},
      {false, std::nullopt, std::nullopt, false},
      {true, PlaylistRole::viewer, PlaylistRole::viewer, false},
      {false, PlaylistRole::owner, PlaylistRole::owner, true},
      {false, PlaylistRole::editor, PlaylistRole::editor, true},
  };
  for (const auto& c : cases) {
    const Playlist p = makePlaylist(c.isOwner, c.given);
    EXPECT_EQ(p.role, c.stored);
    EXPECT_EQ(p.canEdit(), c.canEdit);
  }
  // A stored owner record without a role reads back without one.
  Json j = makePlaylist(true, std::nullopt).toJson();
  // The constructor had filled in the owner role and toJson wrote it, so it must be removed to get
  // such a record.
  j.erase("role");
  const Playlist read = Playlist::fromJson(j);
  EXPECT_TRUE(read.isOwner);
  EXPECT_FALSE(read.role.has_value());
  EXPECT_FALSE(read.canEdit());
}

TEST(Playlist, DerivedCoverAndVisibility) {
  Playlist p = makePlaylist(true, std::nullopt);
  EXPECT_TRUE(p.isPublic());
  // Just the exact text "public" counts; another case, a trailing blank or an empty string does
  // not.
  for (const char* v : {"Public", "public ", "private", ""}) {
    p.visibility = v;
    EXPECT_FALSE(p.isPublic()) << v;
  }
  EXPECT_EQ(p.imageCoverID(), "m-cover");
  // A cover image needs both the exact kind "image" and a media id. Here the id is still set, so
  // the kind alone decides.
  p.coverKind = "gradient";
  EXPECT_FALSE(p.imageCoverID().has_value());
  p.coverKind = "Image";
  EXPECT_FALSE(p.imageCoverID().has_value());
  // The kind is put back so that the missing id is the sole reason for the next result.
  p.coverKind = "image";
  p.coverMediaID.reset();
  EXPECT_FALSE(p.imageCoverID().has_value());

  EXPECT_EQ(p.effectiveCoverSeed(), "s1");
  // An empty seed counts as none, and the playlist id takes its place.
  p.coverSeed = "";
  EXPECT_EQ(p.effectiveCoverSeed(), "pl1");
  p.coverSeed.reset();
  EXPECT_EQ(p.effectiveCoverSeed(), "pl1");
}

TEST(PlaylistJson, RoundTripsAndFailsOnMissingOrMistypedMembers) {
  const Playlist full = makePlaylist(false, PlaylistRole::editor);
  EXPECT_EQ(roundTrip(full), full);
  const Json j = full.toJson();
  // 11 members are always written and 4 are optional; this playlist has all of them.
  EXPECT_EQ(j.size(), 15u);
  EXPECT_EQ(j.at("role"), "editor");
  EXPECT_EQ(j.at("previewMediaIDs"), Json::array({"m1", "m2"}));
  EXPECT_EQ(json::dump(j.at("updatedAt")), "790000000.5");

  Playlist bare(PlaylistID("p"), "", 0, 0, std::nullopt, false, std::nullopt, "unknown", std::nullopt, "private",
                false, false, 0, {}, std::nullopt);
  const Json bj = bare.toJson();
  // The empty preview list is still written: it is a required member, as the erase checks below
  // show.
  EXPECT_EQ(bj.size(), 11u);
  for (const char* key : {"coverMediaID", "role", "coverSeed", "updatedAt"}) EXPECT_FALSE(bj.contains(key)) << key;
  EXPECT_EQ(roundTrip(bare), bare);

  // An unknown role text throws instead of being dropped, and so does a date string in the
  // optional "updatedAt". A null fails for members that are required.
  const std::pair<const char*, Json> bad[] = {
      {"role", "Owner"}, {"role", 1}, {"previewMediaIDs", nullptr}, {"previewMediaIDs", Json::array({1})},
      {"trackCount", 1.5}, {"isOwner", "true"}, {"updatedAt", "2026-01-01"}, {"id", 7}, {"coverKind", nullptr},
  };
  for (const auto& [member, value] : bad) {
    // Starts again from the good record, so each pass has one defect and the exception can come
    // from nothing else.
    Json broken = j;
    broken[member] = value;
    EXPECT_THROW(Playlist::fromJson(broken), JsonError) << member << " = " << value.dump();
  }
  for (const char* member : {"id", "title", "memberCount", "visibility", "previewMediaIDs", "allowSaveTracks"}) {
    Json broken = j;
    broken.erase(member);
    EXPECT_THROW(Playlist::fromJson(broken), JsonError) << member;
  }
}

TEST(PlaylistTrack, DisplayTitleAndJson) {
  struct Case {
    const char* title;
    const char* shown;
  };
  // White space is trimmed at the ends only, so the double blank in "A  B" stays. U+00A0 and
  // U+2028 count as white space, and a title with nothing left gets the placeholder.
  const Case cases[] = {{"  \n", "Без названия"}, {"", "Без названия"}, {" Song ", "Song"},
                        {"\u00a0Песня\r\n", "Песня"}, {"A  B", "A  B"}, {"\u2028", "Без названия"}};
  for (const auto& c : cases) {
    PlaylistTrack t = makeTrack();
    t.title = c.title;
    EXPECT_EQ(t.displayTitle(), c.shown) << c.title;
  }

  EXPECT_EQ(roundTrip(makeTrack()), makeTrack());
  PlaylistTrack bare = makeTrack();
  bare.artist.reset();
  bare.byteSize.reset();
  bare.lyrics.reset();
  // Of the 8 fields the 3 optional ones are unset and leave no key.
  EXPECT_EQ(bare.toJson().size(), 5u);
  EXPECT_EQ(roundTrip(bare), bare);
  Json broken = bare.toJson();
  broken["position"] = "4";
  EXPECT_THROW(PlaylistTrack::fromJson(broken), JsonError);
  // Rebuilt so that the mistyped position does not cause the throw expected next.
  broken = bare.toJson();
  broken.erase("mediaID");
  EXPECT_THROW(PlaylistTrack::fromJson(broken), JsonError);
}

TEST(PlaybackItem, MadeFromATrack) {
  PlaylistTrack track = makeTrack();
  track.title = " ";
  track.lyrics.reset();
  const PlaybackItem item = PlaybackItem::fromTrack(track, "p1");
  // The id joins "pl", the playlist id and the track id with colons, so the same track gets
  // different ids in different playlists. The title is the displayed one, so a blank title arrives
  // as the placeholder.
  const PlaybackItem expected{.id = "pl:p1:t9",
                              .title = "Без названия",
                              .artist = "Artist",
                              .durationMs = 185000,
                              .audioMediaID = "m9",
                              .playlistID = "p1"};
  EXPECT_EQ(item, expected);
  EXPECT_FALSE(item.hasLyrics());

  EXPECT_EQ(PlaybackItem::fromTrack(makeTrack(), "p1").title, "Song");
  EXPECT_EQ(PlaybackItem::fromTrack(makeTrack(), "p1").lyrics, "la");
}

TEST(PlaybackItem, HasLyrics) {
  PlaybackItem item{.id = "i", .title = "T", .audioMediaID = "m"};
  EXPECT_FALSE(item.hasLyrics());
  // Text made of white space alone counts as no lyrics, including the ideographic space U+3000.
  for (const char* blank : {"", " \n\t ", "\u3000"}) {
    item.lyrics = blank;
    EXPECT_FALSE(item.hasLyrics()) << blank;
  }
  item.lyrics = "la";
  EXPECT_TRUE(item.hasLyrics());
}

TEST(PlaybackItemJson, OptionalKeysLeftOutAndRoundTrip) {
  const PlaybackItem bare{.id = "i", .title = "T", .durationMs = 1, .audioMediaID = "m"};
  const Json j = bare.toJson();
  EXPECT_EQ(json::dump(j), R"({"audioMediaID":"m","durationMs":1,"id":"i","title":"T"})");
  EXPECT_EQ(roundTrip(bare), bare);

  // The empty artist checks that an empty string survives the round trip and does not turn into an
  // absent value. The URL must keep its percent escapes.
  const PlaybackItem full{.id = "i",
                          .title = "T",
                          .artist = "",
                          .durationMs = 1,
                          .audioMediaID = "m",
                          .artworkMediaID = "art",
                          .localFileURL = "file:///home/u/M%C3%BAsica/a%20b.mp3",
                          .playlistID = "p1",
                          .lyrics = "la"};
  EXPECT_EQ(full.toJson().size(), 9u);
  EXPECT_EQ(roundTrip(full), full);
  EXPECT_NE(full, bare);

  // A null in an optional member reads the same as a missing key.
  Json nulls = j;
  for (const char* key : {"artist", "artworkMediaID", "localFileURL", "playlistID", "lyrics"}) nulls[key] = nullptr;
  EXPECT_EQ(PlaybackItem::fromJson(nulls), bare);
  // Being optional does not excuse a wrong type: an object in place of the URL throws.
  nulls["localFileURL"] = Json::object();
  EXPECT_THROW(PlaybackItem::fromJson(nulls), JsonError);
}
