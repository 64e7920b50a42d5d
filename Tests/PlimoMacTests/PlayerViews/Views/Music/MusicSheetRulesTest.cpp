// The music sheets' text rules, patches, picker search and chat lists.

#include "PlimoMac/Views/Music/MusicSheetRules.h"

#include <gtest/gtest.h>

namespace plimo::music_sheet_rules_test {

using namespace MusicSheetRules;

namespace {

// Cover, ownership and sharing fields stay at their defaults, so a test that depends on them sets
// them by hand on the result.
Playlist listed(const std::string& id, const std::string& title, std::int64_t count = 0) {
  Playlist p;
  p.id = PlaylistID(id);
  p.title = title;
  p.trackCount = count;
  return p;
}

// The media id is derived from the id, so "t1" gets "m-t1". A missing artist and a zero duration
// stand for unknown values, which the subtitle rule then has to replace or leave out.
PlaylistTrack track(const std::string& id, const std::string& title, std::optional<std::string> artist = std::nullopt,
                    std::int64_t durationMs = 0) {
  PlaylistTrack t;
  t.id = id;
  t.mediaID = "m-" + id;
  t.title = title;
  t.artist = std::move(artist);
  t.durationMs = durationMs;
  return t;
}

ChatThread chat(const std::string& id, ThreadKind kind, const std::string& title) {
  ChatThread t;
  t.id = ThreadID(id);
  t.kind = kind;
  t.title = title;
  return t;
}

}  // namespace

TEST(MusicSheetRules, PlaylistTitleIsTrimmedOfSpacesAndCutByCharacters) {
  // Leading and trailing tabs and no-break spaces go along with plain spaces.
  EXPECT_EQ(playlistName(QStringLiteral(" \t\u00A0Вечер  ")), "Вечер");
  // A line break is not trimmed.
  EXPECT_EQ(playlistName(QStringLiteral("Вечер\n")), "Вечер\n");
  // 200 characters keep their first 120; a family emoji counts as one.
  EXPECT_EQ(playlistName(QString(200, QLatin1Char('a'))).size(), 120);
  // One family is three emoji held together by two joiners, which is 8 QString units. The 120 that
  // are kept therefore span 960 units; a plain cut at 120 units would leave only 15 families.
  const QString family = QStringLiteral("👨‍👩‍👧");
  EXPECT_EQ(playlistName(family.repeated(130)), family.repeated(120));

  // The arguments read as busy, typed name, creating, and key present. A name of spaces alone
  // counts as empty, so it blocks saving even when the other conditions hold.
  EXPECT_FALSE(playlistSaveEnabled(false, QStringLiteral("   "), false, true));
  EXPECT_TRUE(playlistSaveEnabled(false, QStringLiteral(" a "), false, true));
  EXPECT_FALSE(playlistSaveEnabled(true, QStringLiteral("a"), false, true));
  // Creating needs the wrap key; editing does not.
  EXPECT_FALSE(playlistSaveEnabled(false, QStringLiteral("a"), true, false));
  EXPECT_TRUE(playlistSaveEnabled(false, QStringLiteral("a"), false, false));
}

TEST(MusicSheetRules, PlaylistPatchCarriesOnlyWhatChanged) {
  Playlist opened = listed("p", "Вечер");
  opened.isOwner = true;
  opened.showOnProfile = true;
  opened.allowSaveTracks = true;

  // An empty patch means there is nothing to send, which is what lets an unchanged edit sheet
  // close without a request.
  EXPECT_TRUE(isEmpty(playlistPatch(opened, "Вечер", true, true)));
  // A canonically equal title (decomposed й) is no change.
  EXPECT_TRUE(isEmpty(playlistPatch(listed("p", "Мой"), QStringLiteral("Мои\u0306"), false, false)));

  // The whole JSON object is compared, so an unchanged switch slipping into the patch would fail
  // here as surely as a wrong title.
  const PlaylistPatch renamed = playlistPatch(opened, "Ночь", true, true);
  EXPECT_EQ(renamed.toJson(), (Json{{"title", "Ночь"}}));
  const PlaylistPatch hidden = playlistPatch(opened, "Вечер", false, true);
  EXPECT_EQ(hidden.toJson(), (Json{{"show_on_profile", false}}));

  // Someone else's playlist: the switches never travel.
  opened.isOwner = false;
  // Both switches differ from the opened values (true to false), yet the patch stays empty because
  // ownership is checked before they are compared or sent.
  EXPECT_TRUE(isEmpty(playlistPatch(opened, "Вечер", false, false)));

  // Resetting needs both the "image" kind and a media id. A kind without an id has nothing to
  // reset, and an id left beside a gradient does not count.
  Playlist cover = listed("p", "c");
  cover.coverKind = "image";
  EXPECT_FALSE(coverResettable(cover));
  cover.coverMediaID = "m";
  EXPECT_TRUE(coverResettable(cover));
  cover.coverKind = "gradient";
  EXPECT_FALSE(coverResettable(cover));
}

TEST(MusicSheetRules, TrackPatchAlwaysSendsThreeKeys) {
  // Blank artist and lyrics are sent as explicit nulls instead of being left out, and a line break
  // counts as blank here, unlike in a playlist title. A blank title becomes the untitled text, so
  // the title is never empty.
  EXPECT_EQ(trackPatch("", " \n", "").toJson(), (Json{{"title", "Без названия"}, {"artist", nullptr}, {"lyrics", nullptr}}));
  // Blank lines around the lyrics go, those inside stay.
  const TrackPatch patch = trackPatch(" Песня ", "Группа", "\n\nраз\n\nдва\n\n");
  EXPECT_EQ(patch.title, "Песня");
  EXPECT_EQ(patch.artist, "Группа");
  EXPECT_EQ(patch.lyrics, "раз\n\nдва");
  // Sizes are measured after converting back to QString, so the limits count characters and not
  // UTF-8 bytes: 300 become 240 for a title, and 50010 become 50000 for lyrics.
  EXPECT_EQ(QString::fromStdString(trackPatch(QString(300, 'x'), QString(300, 'y'), "").title).size(), 240);
  EXPECT_EQ(QString::fromStdString(*trackPatch("t", "", QString(50010, 'z')).lyrics).size(), 50000);
}

TEST(MusicSheetRules, PickerSearchIsTrimmedLowerCasedAndCanonical) {
  // "t1" sits in both p1 and p2 on purpose, so a track id alone cannot identify a row. p3 has no
  // entry in the track map, so the search must also cope with a playlist whose tracks are not
  // loaded.
  const std::vector<Playlist> playlists{listed("p1", "Рок вечер", 3), listed("p2", "Джаз", 1), listed("p3", "Пусто")};
  const std::map<std::string, std::vector<PlaylistTrack>> tracks{
      {"p1", {track("t1", "Старый рок", "Кино", 185'400), track("t2", "Тишина")}},
      {"p2", {track("t1", "Рокот", std::nullopt, 3'725'000), track("t3", "Ночь", "Йорш")}}};

  // The key is prepared once and then handed to both searches, which expect it already trimmed and
  // lower-cased.
  const QString key = searchKey(QStringLiteral("  РОК\t"));
  EXPECT_EQ(key, "рок");
  std::vector<std::string> hits;
  for (const PickerHit& hit : trackHits(key, playlists, tracks)) hits.push_back(hit.rowID());
  // The match is by substring: "рок" is found in "Старый рок" and in "Рокот". Hits follow the
  // playlist order, and the playlist prefix keeps the two "t1" rows apart.
  EXPECT_EQ(hits, (std::vector<std::string>{"p1:t1", "p2:t1"}));
  ASSERT_EQ(playlistHits(key, playlists).size(), 1u);
  EXPECT_EQ(playlistHits(key, playlists)[0].id.rawValue(), "p1");

  // The artist is searched too, and a decomposed й finds the composed one.
  EXPECT_EQ(trackHits(searchKey(QStringLiteral("и\u0306орш")), playlists, tracks).size(), 1u);
  EXPECT_TRUE(searchKey(QStringLiteral("   ")).isEmpty());
  // An empty key finds nothing instead of matching every track, although an empty string is
  // contained in any title.
  EXPECT_TRUE(trackHits(searchKey(" "), playlists, tracks).empty());

  // 185,400 ms is 185 whole seconds, hence 3:05. 3,725,000 ms is one hour, two minutes and five
  // seconds, so the hour appears and the minutes gain a leading zero. Without an artist the
  // playlist title steps in, and a zero duration drops the separator too.
  EXPECT_EQ(trackSubtitle(track("a", "A", "Кино", 185'400), playlists[0]), "Кино · 3:05");
  EXPECT_EQ(trackSubtitle(track("a", "A", std::nullopt, 3'725'000), playlists[0]), "Рок вечер · 1:02:05");
  EXPECT_EQ(trackSubtitle(track("a", "A"), playlists[0]), "Рок вечер");
}

TEST(MusicSheetRules, TrackCountsAndLowerCasedLookups) {
  // The last digit picks the Russian plural form unless the number ends in 11 to 14: 112 takes the
  // form of 5 despite its final 2, while 122 takes the form of 3.
  for (const auto& [n, text] : std::vector<std::pair<int, std::string>>{{1, "1 трек"},     {3, "3 трека"},
                                                                     {5, "5 треков"},   {11, "11 треков"},
                                                                     {21, "21 трек"},   {112, "112 треков"},
                                                                     {122, "122 трека"}})
    EXPECT_EQ(tracksCount(n), text);
  const std::map<std::string, std::vector<PlaylistTrack>> tracks{{"abc", {track("t", "T")}}};
  // The map is keyed by lower-cased ids and the lookup lowers the id it is given, so "ABC" finds
  // "abc". A miss returns a null pointer that callers have to check.
  EXPECT_NE(tracksOf(tracks, "ABC"), nullptr);
  EXPECT_EQ(tracksOf(tracks, "abd"), nullptr);
}

TEST(MusicSheetRules, SendSheetListsChatsByKindAndTitle) {
  const std::vector<ChatThread> threads{chat("notes", ThreadKind::notes, "Избранное"), chat("anna", ThreadKind::peer, "Анна"),
                                        chat("team", ThreadKind::group, "Команда"),
                                        chat("news", ThreadKind::channel, "Новости")};
  // Reducing the chats to ids lets one comparison check both which chats are listed and their
  // order.
  const auto ids = [](const std::vector<ChatThread>& list) {
    std::vector<std::string> out;
    for (const ChatThread& t : list) out.push_back(t.id.rawValue());
    return out;
  };
  EXPECT_EQ(ids(listedChats(threads, false, "")), (std::vector<std::string>{"notes", "anna", "team"}));
  // The direct-only flag drops the notes chat as well as the group, and a query of spaces filters
  // nothing.
  EXPECT_EQ(ids(listedChats(threads, true, "  ")), (std::vector<std::string>{"anna"}));
  EXPECT_EQ(ids(listedChats(threads, false, "КОМ")), (std::vector<std::string>{"team"}));
  EXPECT_TRUE(listedChats(threads, false, "новости").empty());  // channels never
}

}  // namespace plimo::music_sheet_rules_test
