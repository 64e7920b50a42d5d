// The rules the music library views decide by: cover sizes and colours, the
// library's search and sections, the playlist screen's texts and rights,
// track rows, the chat cards and the chat audio strip.

#include "PlimoMac/Views/Music/MusicAudioStrip.h"
#include "PlimoMac/Views/Music/MusicCards.h"
#include "PlimoMac/Views/Music/MusicCovers.h"
#include "PlimoMac/Views/Music/MusicLibraryScreen.h"
#include "PlimoMac/Views/Music/MusicPlaylistScreen.h"
#include "PlimoMac/Views/Music/MusicTrackRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plimo;

namespace {

// Builds the playlist most of these tests start from: private, titled "Лето", with a gradient
// cover and the remaining fields left as Playlist{} sets them. `role` and `isOwner` are set
// separately and neither follows from the other, so a test that wants an owner has to pass both. A
// test then changes just the fields it is about.
Playlist rulesPlaylist(std::string id, std::optional<PlaylistRole> role, bool isOwner = false) {
  Playlist p;
  p.id = PlaylistID(std::move(id));
  p.title = "Лето";
  p.role = role;
  p.isOwner = isOwner;
  p.coverKind = "gradient";
  p.visibility = "private";
  return p;
}

}  // namespace

TEST(MusicCoverRules, PixelSizesFollowTheSideWithTheBoundsIncluded) {
  const struct {
    double points;
    int cover;
    int tile;
  } cases[] = {{36, 128, 64}, {64, 128, 64}, {64.5, 320, 160}, {160, 320, 160}, {161, 640, 320}, {290, 640, 320}};
  // The sizes stand on both sides of each bound: 64 points still take the smallest pair and 64.5
  // the next, 160 the middle pair and 161 the largest. In each row the tile is half the cover's
  // pixels, as two tiles span one side.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    EXPECT_EQ(MusicCover::coverPixels(c.points), c.cover);
    EXPECT_EQ(MusicCover::tilePixels(c.points), c.tile);
  }
}

TEST(MusicCoverRules, GradientColoursAndSymbolSize) {
  // The empty seed has the hues 0 and 38; "abc" 234 and 272.
  const auto [first, second] = MusicCover::gradientColors(QString());
  // hsvHueF() runs from 0 to 1, so the first hue is compared as a fraction, and 0.01 allows 3.6
  // degrees. The later hues are multiplied by 360 and compared in degrees.
  EXPECT_NEAR(first.hsvHueF(), 0.0, 0.01);
  EXPECT_NEAR(second.hsvHueF() * 360, 38, 0.5);
  EXPECT_NEAR(first.hsvSaturationF(), 0.684, 0.005);
  EXPECT_NEAR(first.valueF(), 0.638, 0.005);
  EXPECT_NEAR(second.valueF(), 0.474, 0.005);
  const auto abc = MusicCover::gradientColors(QStringLiteral("abc"));
  EXPECT_NEAR(abc.first.hsvHueF() * 360, 234, 0.5);
  // The second hue stands 38 degrees past the first for this seed too: 234 + 38 = 272.
  EXPECT_NEAR(abc.second.hsvHueF() * 360, 272, 0.5);
  // Both sizes fit 0.36 of the side, rounded: 44 gives 15.84, so 16, and 156 gives 56.16, so 56.
  EXPECT_EQ(MusicCover::iconPoints(44), 16);
  EXPECT_EQ(MusicCover::iconPoints(156), 56);
}

TEST(MusicCoverRules, MosaicRepeatsTilesInReadingOrder) {
  // Cells: top-leading, top-trailing, bottom-leading, bottom-trailing.
  const auto cells = [](int n) {
    return std::vector<int>{MusicCover::mosaicTile(0, 0, n), MusicCover::mosaicTile(0, 1, n),
                            MusicCover::mosaicTile(1, 0, n), MusicCover::mosaicTile(1, 1, n)};
  };
  EXPECT_EQ(cells(4), (std::vector<int>{0, 1, 2, 3}));
  // Tiles run out before cells do, and the count starts again: with three, the fourth cell (index
  // 3) takes tile 3 % 3 = 0. With two, the bottom row repeats the top one.
  EXPECT_EQ(cells(3), (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(cells(2), (std::vector<int>{0, 1, 0, 1}));
}

TEST(MusicCoverRules, LoadKeysChangeOnlyWithWhatTheCoverShows) {
  Playlist p = rulesPlaylist("p1", PlaylistRole::owner, true);
  p.previewMediaIDs = {"a", "b"};
  const QString key = MusicCover::playlistKey(p, 3);
  // Each variation is a fresh copy of `p`, so a changed key can be put down to the one field
  // changed in it. This copy changes two fields at once because neither may alter the key.
  Playlist renamed = p;
  renamed.title = "Другое";
  renamed.coverSeed = "seed";
  EXPECT_EQ(MusicCover::playlistKey(renamed, 3), key);
  Playlist covered = p;
  covered.coverMediaID = "img";
  EXPECT_NE(MusicCover::playlistKey(covered, 3), key);
  Playlist more = p;
  more.previewMediaIDs.push_back("c");
  EXPECT_NE(MusicCover::playlistKey(more, 3), key);
  // The same playlist under another number needs another key; trackKey below likewise carries its
  // number, after the bar.
  EXPECT_NE(MusicCover::playlistKey(p, 4), key);
  EXPECT_EQ(MusicCover::trackKey("m", 2), "m|2");
}

TEST(MusicLibraryRules, SearchTrimsSpacesAndTabsButNotLineBreaks) {
  // The no-break space is trimmed along with the ordinary ones, and the text is lowered in case,
  // which lets the needle find "Лето" inside a title further down.
  EXPECT_EQ(LibraryRules::needle(QStringLiteral("  \tЛЕТО\u00a0 ")), "лето");
  EXPECT_EQ(LibraryRules::needle(QStringLiteral("   ")), "");
  EXPECT_EQ(LibraryRules::needle(QStringLiteral("лето\n")), "лето\n");
  EXPECT_TRUE(LibraryRules::matches("Моё Лето 2026", LibraryRules::needle(QStringLiteral(" лето "))));
  EXPECT_FALSE(LibraryRules::matches("Зима", LibraryRules::needle(QStringLiteral("лето"))));
  // An empty needle matches every title, so a library with nothing typed in its search shows in
  // full.
  EXPECT_TRUE(LibraryRules::matches("Зима", QString()));
  // A decomposed "й" finds the composed one.
  EXPECT_TRUE(LibraryRules::matches("Мой плейлист", LibraryRules::needle(QString::fromUtf8("мои\u0306"))));
}

TEST(MusicLibraryRules, SectionsFollowTheRoleAndKeepTheOrder) {
  // An editor's playlist stands between the two owned ones, so the sections have to pick theirs
  // out of a mixed list without reordering it.
  const std::vector<Playlist> all{rulesPlaylist("own1", PlaylistRole::owner, true),
                                  rulesPlaylist("ed", PlaylistRole::editor),
                                  rulesPlaylist("own2", PlaylistRole::owner, true),
                                  rulesPlaylist("view", PlaylistRole::viewer), rulesPlaylist("none", std::nullopt)};
  const auto found = LibraryRules::sections(all, QString());
  // The sizes are asserted, not just expected: a shorter vector ends the test here, before the [1]
  // below would read past its end.
  ASSERT_EQ(found.mine.size(), 2u);
  EXPECT_EQ(found.mine[1].id.rawValue(), "own2");
  ASSERT_EQ(found.collaborative.size(), 1u);
  // A playlist without a role is kept, not dropped: it joins the viewer's one in the shared
  // section.
  ASSERT_EQ(found.shared.size(), 2u);
  EXPECT_EQ(found.shared[1].id.rawValue(), "none");
  // All five playlists are titled "Лето", so this needle has to empty all three sections.
  const auto none = LibraryRules::sections(all, QStringLiteral("зима"));
  EXPECT_TRUE(none.mine.empty() && none.collaborative.empty() && none.shared.empty());
}

TEST(MusicLibraryRules, CountWordsBadgeAndSymbols) {
  // The word follows the last digit: 1 takes "трек", 2 to 4 "трека", the rest "треков". Numbers
  // ending in 11 to 14 are the exception and take "треков", hence 21 against 11, 22 against 12,
  // and 112.
  const std::pair<std::int64_t, const char*> counts[] = {
      {1, "1 трек"},   {21, "21 трек"},   {2, "2 трека"},   {4, "4 трека"},   {22, "22 трека"},
      {0, "0 треков"}, {5, "5 треков"},   {11, "11 треков"}, {12, "12 треков"}, {14, "14 треков"},
      {112, "112 треков"}};
  for (const auto& [n, text] : counts) EXPECT_EQ(LibraryRules::countText(n), QString::fromUtf8(text));
  // `done` counts finished files while the badge names the one under way, so 0 done of 3 reads as
  // 1 of 3.
  EXPECT_EQ(LibraryRules::uploadBadge({.done = 0, .total = 3, .name = "a.mp3"}), "Загрузка 1 из 3");
  Playlist p = rulesPlaylist("p", PlaylistRole::owner, true);
  EXPECT_EQ(LibraryRules::visibilitySymbol(p), "");
  p.visibility = "public";
  EXPECT_EQ(LibraryRules::visibilitySymbol(p), "globe");
  p.visibility = "shared";
  EXPECT_EQ(LibraryRules::visibilitySymbol(p), "person.2.fill");
  EXPECT_NE(LibraryRules::emptyText(true), LibraryRules::emptyText(false));
}

TEST(MusicPlaylistRules, KindLineAndSummary) {
  Playlist p = rulesPlaylist("p", PlaylistRole::viewer);
  p.visibility = "shared";
  EXPECT_EQ(PlaylistRules::kindLine(p), "ПЛЕЙЛИСТ · СОВМЕСТНЫЙ · ТОЛЬКО ПРОСМОТР");
  p.visibility = "public";
  // `isOwner` is still false here, yet the view-only ending goes once the role is owner.
  p.role = PlaylistRole::owner;
  EXPECT_EQ(PlaylistRules::kindLine(p), "ПЛЕЙЛИСТ · ПУБЛИЧНЫЙ");
  p.visibility = "private";
  EXPECT_EQ(PlaylistRules::kindLine(p), "ПЛЕЙЛИСТ");

  // Time is cut down to whole minutes, never rounded up. 59'999 ms make no full minute, so that
  // part is left out; 3'599'999 ms stay at 59 minutes. From one hour on the minutes are written
  // even when they are 0, and 5'430'000 ms (90.5 minutes) give 1 hour 30.
  const struct {
    std::int64_t count;
    std::int64_t ms;
    const char* text;
  } summaries[] = {{1, 59'999, "1 трек"},
                   {2, 60'000, "2 трека · 1 мин"},
                   {5, 3'599'999, "5 треков · 59 мин"},
                   {5, 3'600'000, "5 треков · 1 ч 0 мин"},
                   {5, 5'430'000, "5 треков · 1 ч 30 мин"},
                   {12, 47 * 60'000, "12 треков · 47 мин"},
                   {0, 0, "0 треков"}};
  for (const auto& c : summaries) {
    p.trackCount = c.count;
    p.totalDurationMs = c.ms;
    EXPECT_EQ(PlaylistRules::summary(p), QString::fromUtf8(c.text)) << c.ms;
  }
}

TEST(MusicPlaylistRules, RightsByRole) {
  const auto owner = PlaylistRules::controls(rulesPlaylist("p", PlaylistRole::owner, true));
  EXPECT_TRUE(owner.addTracks && owner.invite && owner.visibility && owner.editItems && owner.deleteItem &&
              owner.coverClick);
  // The helper's cover is a gradient, so even an owner has no picture to reset.
  EXPECT_FALSE(owner.resetCover);
  const auto editor = PlaylistRules::controls(rulesPlaylist("p", PlaylistRole::editor));
  EXPECT_TRUE(editor.addTracks && editor.editItems && editor.coverClick);
  EXPECT_FALSE(editor.invite || editor.visibility || editor.deleteItem);
  // No role at all grants as little as a viewer's.
  for (const auto role : {std::optional(PlaylistRole::viewer), std::optional<PlaylistRole>()}) {
    const auto viewer = PlaylistRules::controls(rulesPlaylist("p", role));
    EXPECT_FALSE(viewer.addTracks || viewer.editItems || viewer.coverClick || viewer.invite || viewer.deleteItem);
  }
  Playlist image = rulesPlaylist("p", PlaylistRole::editor);
  image.coverKind = "image";
  // The kind "image" is not enough: the reset is offered once there is also a cover media ID, and
  // an editor may use it.
  EXPECT_FALSE(PlaylistRules::controls(image).resetCover);
  image.coverMediaID = "cover";
  EXPECT_TRUE(PlaylistRules::controls(image).resetCover);
}

TEST(MusicPlaylistRules, BannersAndAlerts) {
  EXPECT_EQ(PlaylistRules::uploadBanner({.done = 0, .total = 3, .name = "a.mp3"}), "Загрузка 1 из 3 · a.mp3");
  EXPECT_EQ(PlaylistRules::keyBanner(true), "Нет ключа плейлиста: откройте его на телефоне, и ключ появится здесь.");
  EXPECT_EQ(PlaylistRules::keyBanner(false), "Нет ключа музыки: войдите на этом компьютере заново с телефона.");
  // An owner deletes the playlist for everybody, anyone else only leaves it, so title, message and
  // button all differ between the two.
  const auto own = PlaylistRules::removeAlert(rulesPlaylist("p", PlaylistRole::owner, true));
  EXPECT_EQ(own.title, "Удалить плейлист?");
  EXPECT_EQ(own.message, "«Лето» и его треки исчезнут у всех, у кого он есть.");
  EXPECT_EQ(own.button, "Удалить");
  const auto other = PlaylistRules::removeAlert(rulesPlaylist("p", PlaylistRole::editor));
  EXPECT_EQ(other.title, "Выйти из плейлиста?");
  EXPECT_EQ(other.message, "Вы больше не увидите «Лето» в библиотеке.");
  EXPECT_EQ(other.button, "Выйти");
}

TEST(MusicTrackRowRules, NumberCellAndCurrentRow) {
  EXPECT_EQ(TrackRowRules::numberSymbol(false, true, false), "");
  EXPECT_EQ(TrackRowRules::numberSymbol(false, true, true), "play.fill");
  EXPECT_EQ(TrackRowRules::numberSymbol(true, true, false), "waveform");
  EXPECT_EQ(TrackRowRules::numberSymbol(true, false, true), "pause.fill");
  // The item's ID joins the playlist's and the track's IDs with colons, and both have to agree for
  // a row to be the current one.
  const PlaybackItem item{.id = "pl:p1:t1", .title = "x", .audioMediaID = "m"};
  EXPECT_TRUE(TrackRowRules::isCurrent(item, "p1", "t1"));
  // The same track in another playlist is not the one playing.
  EXPECT_FALSE(TrackRowRules::isCurrent(item, "p2", "t1"));
  EXPECT_FALSE(TrackRowRules::isCurrent(std::nullopt, "p1", "t1"));
}

TEST(MusicTrackRowRules, SaveTargetsAreOtherEditablePlaylists) {
  const std::vector<Playlist> library{rulesPlaylist("mine", PlaylistRole::owner, true),
                                      rulesPlaylist("coop", PlaylistRole::editor),
                                      rulesPlaylist("seen", PlaylistRole::viewer)};
  Playlist source = rulesPlaylist("mine", PlaylistRole::owner, true);
  // "mine" is left out as the source itself and "seen" because a viewer cannot add to it. The
  // source is a separate object from the library's entry, so it has to be recognised by its value,
  // not its address.
  const auto targets = TrackRowRules::saveTargets(source, library);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].id.rawValue(), "coop");
  // A playlist that forbids saving offers nothing to anyone but its owner.
  Playlist forbidding = rulesPlaylist("seen", PlaylistRole::viewer);
  forbidding.allowSaveTracks = false;
  EXPECT_TRUE(TrackRowRules::saveTargets(forbidding, library).empty());
  forbidding.allowSaveTracks = true;
  // With saving allowed and "seen" as the source, both "mine" and "coop" remain.
  EXPECT_EQ(TrackRowRules::saveTargets(forbidding, library).size(), 2u);
}

TEST(MusicCardRules, CaptionsProgressAndInviteLine) {
  EXPECT_EQ(CardRules::trackCaption(std::string("A"), 185'000, std::nullopt), "A · 3:05");
  // The position goes before the duration: 62'000 ms are 1:02 and 185'000 ms are 3:05. A duration
  // of 0 takes its part out of the caption, as the next line shows.
  EXPECT_EQ(CardRules::trackCaption(std::string("A"), 185'000, 62'000), "A · 1:02 / 3:05");
  EXPECT_EQ(CardRules::trackCaption(std::nullopt, 0, std::nullopt), "");
  // An empty artist still takes its part.
  EXPECT_EQ(CardRules::trackCaption(std::string(), 185'000, std::nullopt), " · 3:05");
  // A position past the end is held at 1.0; 400'000 / 318'000 would be about 1.26.
  EXPECT_EQ(CardRules::trackProgress(400'000, 318'000), 1.0);
  EXPECT_DOUBLE_EQ(CardRules::trackProgress(159'000, 318'000), 0.5);
  // Without a duration there is nothing to divide by, and the progress is 0.
  EXPECT_EQ(CardRules::trackProgress(10, 0), 0.0);
  EXPECT_EQ(CardRules::inviteSubtitle(12, std::string("Анна")), "12 треков · Анна");
  EXPECT_EQ(CardRules::inviteSubtitle(std::nullopt, std::string("Анна")), "Анна");
  EXPECT_EQ(CardRules::inviteSubtitle(std::nullopt, std::nullopt), "");
}

TEST(MusicStripRules, WhichStripAndItsTexts) {
  EXPECT_EQ(StripRules::mode(true, true, true), "circle");
  EXPECT_EQ(StripRules::mode(false, true, false), "voice");
  // The third flag silences the voice strip, but not the circle's, which showed above with all
  // three flags set.
  EXPECT_EQ(StripRules::mode(false, true, true), "");
  EXPECT_EQ(StripRules::mode(false, false, false), "");
  EXPECT_EQ(StripRules::circlePosition(20'000, 0.85), 17'000);
  // NaN and infinity have no integer value, and converting them to one is undefined in C++, so
  // they have to be caught before the conversion.
  EXPECT_EQ(StripRules::circlePosition(20'000, std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(StripRules::circlePosition(20'000, std::numeric_limits<double>::infinity()), 0);
  // 3'000 ms before the end the hint is up; 3'200 ms before it, not yet. With the first flag false
  // it stays away even 1 ms before the end.
  EXPECT_TRUE(StripRules::showsNext(true, 20'000, 17'000));
  EXPECT_FALSE(StripRules::showsNext(true, 20'000, 16'800));
  EXPECT_FALSE(StripRules::showsNext(false, 20'000, 19'999));
  // No stored duration: the hint shows from the start.
  EXPECT_TRUE(StripRules::showsNext(true, 0, 0));
  // "Вы" wins over both names given. Otherwise a missing first name falls back to the second, and
  // with neither the text is empty.
  EXPECT_EQ(StripRules::circleName(true, std::string("Анна"), std::string("Чат")), "Вы");
  EXPECT_EQ(StripRules::circleName(false, std::nullopt, std::string("Чат")), "Чат");
  EXPECT_EQ(StripRules::circleName(false, std::nullopt, std::nullopt), "");
  EXPECT_EQ(StripRules::nextBadge(true, 7'000), "Далее: голосовое · 0:07");
  // Unlike the track caption, the badge keeps a zero duration and writes it as 0:00.
  EXPECT_EQ(StripRules::nextBadge(false, 0), "Далее: кружок · 0:00");
  // A voice message without a duration fills the line, never beyond it.
  EXPECT_EQ(StripRules::voiceFraction(1, 0), 1.0);
  EXPECT_DOUBLE_EQ(StripRules::voiceFraction(500, 1000), 0.5);
  // A position before the start is held at 0, so the line never gets a negative width.
  EXPECT_EQ(StripRules::voiceFraction(-5, 1000), 0.0);
}
