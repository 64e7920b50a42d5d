// The player views' decisions: transport sizes, the repeat and volume
// looks, the now-playing screen's sizes, save targets and lyrics reset.

#include "PlimoMac/Views/Music/PlayerRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plimo::player_rules_test {

using namespace PlayerRules;

namespace {

// The role and the allowSave flag are independent: the role decides whether a playlist can receive
// tracks, the flag whether its own tracks may be saved elsewhere.
Playlist playlist(const std::string& id, std::optional<PlaylistRole> role, bool allowSave = true, bool owner = false) {
  Playlist p;
  p.id = PlaylistID(id);
  p.title = "T " + id;
  p.role = role;
  p.isOwner = owner;
  p.allowSaveTracks = allowSave;
  return p;
}

// Only the playlist and the lyrics vary, since the save and lyrics rules tested here turn on those
// two fields.
PlaybackItem item(std::optional<std::string> playlistID, std::optional<std::string> lyrics = std::nullopt) {
  PlaybackItem i;
  i.id = "pl:x:1";
  i.title = "Песня";
  i.playlistID = std::move(playlistID);
  i.lyrics = std::move(lyrics);
  return i;
}

}  // namespace

TEST(PlayerRules, TransportScalesWithTheDisc) {
  struct Case {
    double size, spacing, glyph, square, play;
  };
  // The square is 0.85 of the disc in both cases: 30 gives 25.5 and 52 gives 44.2. Spacing and
  // glyph sizes come out as whole numbers.
  for (const Case& c : {Case{30, 11, 13, 25.5, 12}, Case{52, 19, 22, 44.2, 21}}) {
    SCOPED_TRACE(c.size);
    const TransportMetrics m = transportMetrics(c.size);
    EXPECT_EQ(m.spacing, c.spacing);
    EXPECT_EQ(m.glyphPoints, c.glyph);
    // 44.2 has no exact binary form, so this comparison allows for the last bits, while the
    // whole-number sizes are compared exactly.
    EXPECT_DOUBLE_EQ(m.square, c.square);  // not made whole
    EXPECT_EQ(m.playPoints, c.play);
  }
  // Rounding halves to even would give 2 and -2 here, so the two cases tell the methods apart.
  EXPECT_EQ(whole(2.5), 3);  // halves away from zero
  EXPECT_EQ(whole(-2.5), -3);
}

TEST(PlayerRules, RepeatCyclesThroughItsThreeLooks) {
  // Off and all share one symbol, so only the glyph state and the help text distinguish them;
  // repeating one track has a symbol of its own.
  EXPECT_EQ(repeatLook(RepeatMode::off), (RepeatLook{"repeat", "Повтор выключен", Glyph::off}));
  EXPECT_EQ(repeatLook(RepeatMode::all), (RepeatLook{"repeat", "Повтор очереди", Glyph::on}));
  EXPECT_EQ(repeatLook(RepeatMode::one), (RepeatLook{"repeat.1", "Повтор трека", Glyph::on}));
  EXPECT_EQ(glyphTone(Glyph::neutral), "neutral");
}

TEST(PlayerRules, SpinnerOnlyForTheCurrentItemsAudio) {
  PlaybackItem current = item("p");
  current.audioMediaID = "m-1";
  // The spinner needs a current item and a loading id equal to that item's audio. Audio being
  // loaded for some other track must not show it.
  EXPECT_TRUE(loading(current, std::string("m-1")));
  EXPECT_FALSE(loading(current, std::string("m-2")));
  EXPECT_FALSE(loading(current, std::nullopt));
  EXPECT_FALSE(loading(std::nullopt, std::string("m-1")));
}

TEST(PlayerRules, VolumeSymbolsAndMute) {
  struct Case {
    double volume;
    const char* symbol;
    const char* help;
  };
  // Only exactly 0 counts as muted, and the second wave starts at 0.5 inclusive. The help text
  // names what a click will do, so it offers to unmute only at 0.
  for (const Case& c : {Case{0, "speaker.slash.fill", "Включить звук"}, Case{0.3, "speaker.wave.1.fill", "Выключить звук"},
                        Case{0.49, "speaker.wave.1.fill", "Выключить звук"},
                        Case{0.5, "speaker.wave.2.fill", "Выключить звук"}, Case{1, "speaker.wave.2.fill", "Выключить звук"}}) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(volumeSymbol(c.volume), c.symbol);
    EXPECT_EQ(volumeHelp(c.volume), c.help);
  }
  // Unmuting restores full volume, not the level before.
  EXPECT_EQ(afterMuteClick(0.3), 0);
  EXPECT_EQ(afterMuteClick(0), 1);
  EXPECT_EQ(clampVolume(1.5), 1);
  EXPECT_EQ(clampVolume(-0.2), 0);
  // NaN compares false with both bounds, so an ordinary clamp would let it through; the rule turns
  // it into full volume.
  EXPECT_EQ(clampVolume(std::numeric_limits<double>::quiet_NaN()), 1);
}

TEST(PlayerRules, ScreenSizes) {
  // Between the limits the cover is the given size less 330: 500 gives 170. Results below 140 or
  // above 340 are held at those bounds, so 200 still gives 140 and 900 gives 340.
  EXPECT_EQ(coverSize(470), 140);
  EXPECT_EQ(coverSize(200), 140);
  EXPECT_EQ(coverSize(500), 170);
  EXPECT_EQ(coverSize(670), 340);
  EXPECT_EQ(coverSize(900), 340);
  // 320 is a lower bound: a cover of 200 is widened to it, while 340 passes unchanged.
  EXPECT_EQ(lyricsWidth(200), 320);
  EXPECT_EQ(lyricsWidth(340), 340);
  // The queue appears from 760 inclusive.
  EXPECT_FALSE(showsQueue(759));
  EXPECT_TRUE(showsQueue(760));
  EXPECT_EQ(artistLine(std::nullopt), "Музыка");
  EXPECT_EQ(artistLine(std::string("Кино")), "Кино");
}

TEST(PlayerRules, BackdropIsTheGradientCoverPair) {
  // The same seed always gives the same pair; an empty seed is allowed.
  const BackdropColors a = backdropColors("Песня");
  EXPECT_EQ(a.a, backdropColors("Песня").a);
  EXPECT_NE(a.a, a.b);
  // The tolerance absorbs rounding, because QColor stores its channels as integers. The second
  // colour is the darker of the pair, 0.474 against 0.638.
  EXPECT_NEAR(a.a.hsvSaturationF(), 0.684, 0.01);
  EXPECT_NEAR(a.a.valueF(), 0.638, 0.01);
  EXPECT_NEAR(a.b.valueF(), 0.474, 0.01);
  EXPECT_TRUE(backdropColors("").a.isValid());
}

TEST(PlayerRules, SaveTargetsWithholdOnlyWhereTheOwnerTurnedSavingOff) {
  // Only "own" and "team" have a role that can edit, so they are the most any case can return.
  // "closed" is the one playlist with saving turned off.
  const std::vector<Playlist> library{playlist("own", PlaylistRole::owner, true, true),
                                      playlist("team", PlaylistRole::editor), playlist("heard", PlaylistRole::viewer),
                                      playlist("closed", PlaylistRole::viewer, false)};
  const auto ids = [](const std::vector<Playlist>& list) {
    std::vector<std::string> out;
    for (const Playlist& p : list) out.push_back(p.id.rawValue());
    return out;
  };
  const std::vector<std::string> all{"own", "team"};
  // An empty result has three causes: the link forbids saving, the item has no playlist, or its
  // listed playlist forbids it. The link's flag wins even over a listed playlist that allows
  // saving, as "heard" shows. Otherwise the editable playlists remain, less the track's own, so
  // playing from "own" leaves just "team".
  const struct {
    const char* name;
    std::optional<std::string> playlistID;
    bool linkForbidsSaving;
    std::vector<std::string> targets;
  } cases[] = {
      // Editable playlists other than the track's own, in library order.
      {"a listed playlist", "heard", false, all},
      {"the user's own playlist", "own", false, {"team"}},
      // Played from a link: its playlist is not in the library, and the
      // track may still be saved.
      {"a link's playlist", "gone", false, all},
      // The owner turned saving off: for the listed playlist, as its rows
      // do; for the link, as its card does.
      {"a listed playlist without saving", "closed", false, {}},
      {"a link sent with saving off", "gone", true, {}},
      {"a listed playlist reached by such a link", "heard", true, {}},
      {"no playlist", std::nullopt, false, {}},
  };
  // The trace adds the case name to a failure, since all cases share one assertion.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(saveTargets(item(c.playlistID), library, c.linkForbidsSaving)), c.targets);
  }
}

TEST(PlayerRules, LyricsStayOpenOnlyForAnotherTrackWithLyrics) {
  // The first argument says whether lyrics are open now. The rule can keep them open but never
  // opens them, and lyrics made only of spaces and line breaks count as missing.
  EXPECT_TRUE(keepLyrics(true, item("p", "слова")));
  EXPECT_FALSE(keepLyrics(true, item("p", " \n ")));
  EXPECT_FALSE(keepLyrics(true, item("p")));
  EXPECT_FALSE(keepLyrics(true, std::nullopt));
  EXPECT_FALSE(keepLyrics(false, item("p", "слова")));
}

}  // namespace plimo::player_rules_test
