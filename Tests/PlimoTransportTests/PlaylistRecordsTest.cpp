// Playlist records: strict reading, the conversions to the music values with
// their defaults, the update time, the flat detail and its track order, and
// the two partial updates as they are written.

#include "PlimoTransport/PlaylistsAPI.h"

#include <gtest/gtest.h>

using namespace plimo;

namespace {

// Each test parses a JSON text into a record with `decode`, converts it with `model()` and
// compares the result with the music value expected; no server is involved. `decodeFails` covers
// the strict side, where a missing required member or a wrong type refuses the record. Absent or
// null optional members take defaults during the conversion, which also lower-cases ids. `utc`
// builds the expected times by its own arithmetic, so the date reader is not checked against
// itself. The last test goes the other way, from patch values to JSON.
template <class T>
T decode(const std::string& text) {
  return json::as<T>(json::parse(text));
}

// Only a `JsonError` counts as a refusal; another exception passes through and fails the test that
// called this.
template <class T>
bool decodeFails(const std::string& text) {
  try {
    decode<T>(text);
  } catch (const JsonError&) {
    return true;
  }
  return false;
}

Date utc(int y, int mo, int d, int h, int mi, int s) {
  // Days since 1970 of the date, by the civil calendar.
  const auto days = [](int year, int month, int day) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last in its year.
    year -= month <= 2;
    // An era is 400 years, after which the calendar repeats. The division rounds toward zero, so
    // the year must not be negative.
    const int era = year / 400;
    const int yoe = year - era * 400;
    // Day of the March-based year, from 0. 1 March gives 0; 29 February has month number 11, so
    // (153 * 11 + 2) / 5 + 28 = 337 + 28 = 365.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    // An era has 146097 days, and 719468 moves day 0 to 1 January 1970. That date has year 1969,
    // era 4, yoe 369 and doy 306: 584388 + 134685 + 92 - 3 + 306 - 719468 = 0.
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  };
  // The day count becomes a double before it is multiplied; as an int the product would overflow
  // for dates after January 2038.
  return Date::sinceUnixEpoch(double(days(y, mo, d)) * 86400 + h * 3600 + mi * 60 + s);
}

std::vector<std::string> trackIds(const std::vector<PlaylistTrack>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.id);
  return out;
}

}  // namespace

TEST(PlaylistRecords, ASummaryWithOnlyItsIdTakesEveryDefault) {
  const Playlist p = decode<PlaylistSummaryDTO>(R"({"id":"PL-1","owner_user_id":"u9"})").model();
  EXPECT_EQ(p.id.rawValue(), "pl-1");
  EXPECT_EQ(p.title, "Новый плейлист");
  EXPECT_EQ(p.trackCount, 0);
  EXPECT_EQ(p.totalDurationMs, 0);
  EXPECT_FALSE(p.coverMediaID.has_value());
  // An `owner_user_id` alone does not make the reader the owner: `isOwner` follows `my_role`,
  // which is absent here.
  EXPECT_FALSE(p.isOwner);
  EXPECT_FALSE(p.role.has_value());
  EXPECT_EQ(p.coverKind, "gradient");
  EXPECT_FALSE(p.coverSeed.has_value());
  EXPECT_EQ(p.visibility, "private");
  EXPECT_TRUE(p.showOnProfile);
  EXPECT_TRUE(p.allowSaveTracks);
  // The member count falls back to 1, unlike the track count, which falls back to 0.
  EXPECT_EQ(p.memberCount, 1);
  EXPECT_TRUE(p.previewMediaIDs.empty());
  EXPECT_FALSE(p.updatedAt.has_value());
}

TEST(PlaylistRecords, ASummaryConvertsMemberByMember) {
  const Playlist p = decode<PlaylistSummaryDTO>(R"({
    "id":"Pl-2","title":"  Лето  ","cover_kind":"image","cover_seed":"Seed","cover_media_id":"MEDIA-A",
    "visibility":"public","show_on_profile":false,"allow_save_tracks":false,"track_count":7,"member_count":3,
    "my_role":"editor","preview_track_media_ids":["M1","m2"],"updated_at":"2025-03-01T08:15:30.250Z"})").model();
  EXPECT_EQ(p.id.rawValue(), "pl-2");
  EXPECT_EQ(p.title, "  Лето  ");  // kept as received, not trimmed
  EXPECT_EQ(p.coverKind, "image");
  // The seed keeps its case, while the playlist, cover and preview ids around it are lower-cased.
  EXPECT_EQ(p.coverSeed, "Seed");
  EXPECT_EQ(p.coverMediaID, "media-a");
  EXPECT_EQ(p.visibility, "public");
  EXPECT_FALSE(p.showOnProfile);
  EXPECT_FALSE(p.allowSaveTracks);
  EXPECT_EQ(p.trackCount, 7);
  EXPECT_EQ(p.memberCount, 3);
  EXPECT_EQ(p.role, PlaylistRole::editor);
  EXPECT_FALSE(p.isOwner);
  EXPECT_EQ(p.previewMediaIDs, (std::vector<std::string>{"m1", "m2"}));
  // The .250 of the received time is dropped, so the result falls on the whole second.
  EXPECT_EQ(p.updatedAt, utc(2025, 3, 1, 8, 15, 30));
}

TEST(PlaylistRecords, TitlesAndRoles) {
  // A title of nothing but white space counts as missing. The \n and \t are JSON escapes, so the
  // parsed title holds a real newline and tab.
  const std::pair<const char*, const char*> titles[] = {
      {R"("title":"   ")", "Новый плейлист"},     {R"("title":"")", "Новый плейлист"},
      {R"("title":"\n\t")", "Новый плейлист"},    {R"("title":null)", "Новый плейлист"},
      {R"("title":"  word  ")", "  word  "},      {R"("title":"x")", "x"},
  };
  for (const auto& [member, want] : titles)
    EXPECT_EQ(decode<PlaylistSummaryDTO>(std::string(R"({"id":"p",)") + member + "}").model().title, want) << member;

  // Role names match exactly, case and spaces included. An unknown one leaves the playlist without
  // a role and does not refuse the record.
  const std::pair<const char*, std::optional<PlaylistRole>> roles[] = {
      {"owner", PlaylistRole::owner}, {"editor", PlaylistRole::editor}, {"viewer", PlaylistRole::viewer},
      {"Owner", std::nullopt},         {" owner", std::nullopt},         {"admin", std::nullopt},
  };
  for (const auto& [text, role] : roles) {
    const Playlist p = decode<PlaylistSummaryDTO>(std::string(R"({"id":"p","my_role":")") + text + "\"}").model();
    EXPECT_EQ(p.role, role) << text;
    EXPECT_EQ(p.isOwner, role == PlaylistRole::owner) << text;
  }
}

TEST(PlaylistRecords, UpdateTimesReadTheFirst19CharactersAsUTC) {
  const Date want = utc(2025, 3, 1, 8, 15, 30);
  // The pattern is YYYY-MM-DDTHH:MM:SS, exactly 19 characters, and what follows is not read.
  // Values out of range give no date and don't roll over: 29 February 2023 does not become 1
  // March. A sign or a non-ASCII digit is refused even where a number parser might take it.
  const std::pair<std::optional<std::string>, std::optional<Date>> cases[] = {
      {"2025-03-01T08:15:30.250Z", want},
      {"2025-03-01T08:15:30+03:00", want},  // the offset is ignored
      {"2025-03-01T08:15:30", want},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
      {"1970-01-01T00:00:00Z", Date::sinceUnixEpoch(0)},
      {std::nullopt, std::nullopt},
      {"2025-03-01", std::nullopt},
      {"2025-03-01 08:15:30", std::nullopt},
      {"2025-03-01T08:15:3", std::nullopt},
      {"2025-13-01T08:15:30Z", std::nullopt},
      {"2023-02-29T08:15:30Z", std::nullopt},
      {"2025-03-01T24:00:00Z", std::nullopt},
      {"2025-03-01T08:60:00Z", std::nullopt},
      {"+025-03-01T08:15:30Z", std::nullopt},
      {"２０２５-03-01T08:15:30Z", std::nullopt},  // full-width digits
      {"2025-03-01T08:15:30\xCC\x81", std::nullopt},  // the 19th character carries an accent
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(PlaylistSummaryDTO::date(text), date) << text.value_or("(none)");
}

TEST(PlaylistRecords, TheLibraryListsItsSectionsInOrderWithRepeats) {
  EXPECT_TRUE(decode<PlaylistLibraryDTO>("{}").playlists().empty());
  // The shared "A" becomes "a" after lower-casing and so repeats the first entry of `mine`. Both
  // stay, each with its own role, because `playlists()` joins the sections without removing
  // repeats.
  const auto library = decode<PlaylistLibraryDTO>(R"({
    "mine":[{"id":"a","my_role":"owner"},{"id":"b"}],
    "collaborative":null,
    "shared_with_me":[{"id":"A","my_role":"viewer"}]})");
  const auto list = library.playlists();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id.rawValue(), "a");
  EXPECT_EQ(list[0].role, PlaylistRole::owner);
  EXPECT_FALSE(list[1].role.has_value());  // the section sets no role
  EXPECT_EQ(list[2].id.rawValue(), "a");
  EXPECT_EQ(list[2].role, PlaylistRole::viewer);

  // One bad entry refuses the whole library; it is not skipped. The lines below do the same for a
  // fraction, a text in place of a boolean and an object in place of a list.
  EXPECT_TRUE(decodeFails<PlaylistLibraryDTO>(R"({"collaborative":[{"id":"x"},{"title":"no id"}]})"));
  EXPECT_TRUE(decodeFails<PlaylistLibraryDTO>(R"({"mine":[{"id":"x","track_count":1.5}]})"));
  EXPECT_TRUE(decodeFails<PlaylistLibraryDTO>(R"({"mine":[{"id":"x","show_on_profile":"true"}]})"));
  EXPECT_TRUE(decodeFails<PlaylistLibraryDTO>(R"({"mine":{"id":"x"}})"));
}

TEST(PlaylistRecords, TracksConvertWithTheirDefaults) {
  const PlaylistTrack full = decode<PlaylistTrackDTO>(
      R"({"id":"T1","media_id":"M1","position":2,"title":" Song ","artist":"Band","duration_ms":1000,"byte_size":5,"lyrics":""})")
                                 .model();
  EXPECT_EQ(full.id, "t1");
  EXPECT_EQ(full.mediaID, "m1");
  EXPECT_EQ(full.position, 2);
  EXPECT_EQ(full.title, " Song ");
  EXPECT_EQ(full.artist, "Band");
  EXPECT_EQ(full.durationMs, 1000);
  EXPECT_EQ(full.byteSize, 5);
  EXPECT_EQ(full.lyrics, "");  // empty lyrics stay empty

  const PlaylistTrack bare = decode<PlaylistTrackDTO>(R"({"id":"t","media_id":"m","artist":""})").model();
  EXPECT_EQ(bare.position, 0);
  EXPECT_EQ(bare.title, "");
  EXPECT_FALSE(bare.artist.has_value());
  EXPECT_EQ(bare.durationMs, 0);
  EXPECT_FALSE(bare.byteSize.has_value());
  EXPECT_FALSE(bare.lyrics.has_value());
  EXPECT_EQ(decode<PlaylistTrackDTO>(R"({"id":"t","media_id":"m","artist":" "})").model().artist, " ");

  EXPECT_TRUE(decodeFails<PlaylistTrackDTO>(R"({"id":"t"})"));
  EXPECT_TRUE(decodeFails<PlaylistTrackDTO>(R"({"id":"t","media_id":"m","position":"1"})"));
}

TEST(PlaylistRecords, ADetailIsOneFlatObjectWhoseTracksOverrideTheSummary) {
  // The count of 99 and the "stale" preview are there to be overridden. The tracks are listed out
  // of order, with one position absent and one shared, to show how they are sorted.
  const auto detail = decode<PlaylistDetailDTO>(R"({
    "id":"PL","title":"Mix","track_count":99,"preview_track_media_ids":["stale"],"my_role":"owner",
    "my_wrapped_key_b64":"wrapped","public_content_key_b64":"public",
    "tracks":[{"id":"t3","media_id":"M3","position":3,"duration_ms":30},
              {"id":"tA","media_id":"MA","duration_ms":5},
              {"id":"t1","media_id":"M1","position":1,"duration_ms":10},
              {"id":"t0","media_id":"M0","position":0},
              {"id":"t9","media_id":"M9","position":9,"duration_ms":1},
              {"id":"t1b","media_id":"M1B","position":1}]})");
  EXPECT_EQ(detail.id(), "pl");
  EXPECT_EQ(detail.summary.title, "Mix");
  EXPECT_EQ(detail.my_wrapped_key_b64, "wrapped");
  EXPECT_EQ(detail.public_content_key_b64, "public");
  // Stable by position: absent counts as 0 and keeps its place in the reply.
  EXPECT_EQ(trackIds(detail.trackModels()), (std::vector<std::string>{"ta", "t0", "t1", "t1b", "t3", "t9"}));
  const Playlist p = detail.model();
  EXPECT_EQ(p.trackCount, 6);
  // 30 + 5 + 10 + 0 + 1 + 0 = 46; the two tracks without a duration add 0.
  EXPECT_EQ(p.totalDurationMs, 46);
  // The previews are the first four tracks in sorted order, so m3 and m9 are left out.
  EXPECT_EQ(p.previewMediaIDs, (std::vector<std::string>{"ma", "m0", "m1", "m1b"}));
  EXPECT_TRUE(p.isOwner);

  // Null tracks count as an empty list, and that list still overrides the received count of 4 and
  // the preview "a".
  const Playlist none = decode<PlaylistDetailDTO>(
                            R"({"id":"p","track_count":4,"preview_track_media_ids":["a"],"tracks":null})")
                            .model();
  EXPECT_EQ(none.trackCount, 0);
  EXPECT_EQ(none.totalDurationMs, 0);
  EXPECT_TRUE(none.previewMediaIDs.empty());

  EXPECT_TRUE(decodeFails<PlaylistDetailDTO>(R"({"tracks":[{"id":"t","media_id":"m"}]})"));
  // As in the library, one track without its `media_id` refuses the whole detail.
  EXPECT_TRUE(decodeFails<PlaylistDetailDTO>(R"({"id":"p","tracks":[{"id":"t","media_id":"m"},{"id":"u"}]})"));
}

TEST(PlaylistRecords, ShareReplies) {
  const auto share = decode<TrackShareDTO>(R"({"token":"tok","allow_save_tracks":false})");
  EXPECT_EQ(share.token, "tok");
  EXPECT_EQ(share.allow_save_tracks, false);
  EXPECT_TRUE(decodeFails<TrackShareDTO>(R"({"allow_save_tracks":true})"));

  const auto redeemed = decode<TrackShareRedeemDTO>(R"({"playlist_id":"p","track":{"id":"t","media_id":"m"}})");
  EXPECT_EQ(redeemed.track.id, "t");
  EXPECT_FALSE(redeemed.public_content_key_b64.has_value());
  EXPECT_TRUE(decodeFails<TrackShareRedeemDTO>(R"({"playlist_id":"p"})"));
  // The nested track is read as strictly as one on its own.
  EXPECT_TRUE(decodeFails<TrackShareRedeemDTO>(R"({"playlist_id":"p","track":{"id":"t"}})"));
}

TEST(PlaylistRecords, PatchesAreWrittenAsTheirPartsSay) {
  // Parts that are not set are left out, so an empty patch is an empty object.
  EXPECT_EQ(PlaylistPatch{}.toJson(), Json::object());

  PlaylistPatch removeCover;
  removeCover.coverKind = "gradient";
  // The cover id is an optional inside an optional. An outer value holding an empty inner one is
  // written as null; an unset outer one would leave the member out.
  removeCover.coverMediaID = std::optional<std::string>();
  EXPECT_EQ(removeCover.toJson(), (Json{{"cover_kind", "gradient"}, {"cover_media_id", nullptr}}));

  PlaylistPatch setCover;
  setCover.coverKind = "image";
  setCover.coverMediaID = std::optional<std::string>("m1");
  EXPECT_EQ(setCover.toJson(), (Json{{"cover_kind", "image"}, {"cover_media_id", "m1"}}));

  PlaylistPatch flags;
  // An empty title is a value and is written, just as the false flag below is.
  flags.title = "";
  flags.coverSeed = "s";
  flags.showOnProfile = false;
  flags.allowSaveTracks = true;
  EXPECT_EQ(flags.toJson(),
            (Json{{"title", ""}, {"cover_seed", "s"}, {"show_on_profile", false}, {"allow_save_tracks", true}}));

  // Unlike a playlist patch, a track patch writes its three members each time, so an artist or
  // lyrics without a value goes out as null.
  EXPECT_EQ((TrackPatch{"", std::nullopt, std::nullopt}.toJson()),
            (Json{{"title", ""}, {"artist", nullptr}, {"lyrics", nullptr}}));
  EXPECT_EQ((TrackPatch{"T", "A", "L"}.toJson()), (Json{{"title", "T"}, {"artist", "A"}, {"lyrics", "L"}}));
}
