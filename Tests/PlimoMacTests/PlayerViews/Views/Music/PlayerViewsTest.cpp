// The player dock's logic on a signed-in state with a silent output: the
// transport and volume go to the player; the seek bar moves the clock
// before it seeks; the now-playing screen's queue, lyrics and save notices.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/Views/Inspector/ContentPages.h"
#include "PlimoMac/Views/Music/MusicAudioStrip.h"
#include "PlimoMac/Views/Music/MusicCovers.h"
#include "PlimoMac/Views/Music/PlayerScreenView.h"
#include "PlimoMac/Views/Music/PlayerViews.h"
#include "PlimoModels/ShownText.h"
#include "Support/StateWorld.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace plimo::player_views_test {

using test::StateWorld;
using test::waitUntil;

namespace {

PlaybackItem song(const std::string& id, std::optional<std::string> playlistID = std::nullopt,
                  std::optional<std::string> lyrics = std::nullopt) {
  PlaybackItem item;
  item.id = "pl:p1:" + id;
  item.title = "Песня " + id;
  item.durationMs = 200'000;
  item.audioMediaID = "m-" + id;
  item.playlistID = std::move(playlistID);
  item.lyrics = std::move(lyrics);
  return item;
}

class PlayerViews : public ::testing::Test {
 public:
  PlayerViews() : state(world.bootSignedIn()) {}
  ~PlayerViews() override { MusicLibrary::shared().setPlaylists({}); }

  void start(std::vector<PlaybackItem> queue, std::int64_t at) {
    const std::string audio = queue[static_cast<std::size_t>(at)].audioMediaID;
    state.player()->setQueue(std::move(queue), at);
    ASSERT_TRUE(waitUntil(
        [&] { return !state.player()->loadingAudioID() && world.playback.output->loaded == "/music/" + audio + ".mp3"; }));
  }

  StateWorld world;
  AppState& state;
};

}  // namespace

TEST_F(PlayerViews, TransportGoesToThePlayerAndTheFlags) {
  PlayerControlsLogic controls;
  controls.setState(&state);
  EXPECT_FALSE(controls.hasItem());
  start({song("a"), song("b")}, 0);
  EXPECT_TRUE(controls.hasItem());
  EXPECT_EQ(controls.artist(), "Музыка");
  // The library's length (3:20) stands; the output's measure (the fake's
  // 3:00) only fills in for a track without one.
  EXPECT_EQ(controls.totalText(), "3:20");
  EXPECT_EQ(controls.playSymbol(), "pause.fill");
  EXPECT_EQ(controls.playHelp(), "Пауза");

  controls.togglePlayPause();
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_EQ(controls.playSymbol(), "play.fill");
  controls.next();
  ASSERT_TRUE(waitUntil([&] { return state.player()->nowPlaying()->id == "pl:p1:b"; }));

  // Repeat clicked three times from off: all, one, off.
  state.player()->setRepeatMode(RepeatMode::off);
  std::vector<std::pair<QString, QString>> looks;
  for (int i = 0; i < 3; ++i) {
    controls.cycleRepeat();
    looks.push_back({controls.repeatSymbol(), controls.repeatTone()});
  }
  EXPECT_EQ(looks, (std::vector<std::pair<QString, QString>>{{"repeat", "on"}, {"repeat.1", "on"}, {"repeat", "off"}}));
  controls.toggleShuffle();
  EXPECT_EQ(controls.shuffleTone(), "on");

  EXPECT_EQ(controls.trackHelp(), "Открыть плеер");
  controls.toggleShowingPlayer();
  EXPECT_TRUE(state.player()->showingPlayer());
  EXPECT_EQ(controls.trackHelp(), "Свернуть плеер");
  controls.close();
  EXPECT_FALSE(controls.hasItem());
  EXPECT_FALSE(state.player()->showingPlayer());
}

// The inspector's arrows are the player's: next wraps from the last track,
// previous past the first 3 seconds starts the track over, and with shuffle
// previous goes back to the track played before.
TEST_F(PlayerViews, TheInspectorsArrowsFollowThePlayersRules) {
  NowPlayingLogic page;
  page.setState(&state);
  start({song("a"), song("b"), song("c")}, 2);
  EXPECT_EQ(page.coverId(), "m-c");

  page.next();
  ASSERT_TRUE(waitUntil([&] {
    return state.player()->nowPlaying()->id == "pl:p1:a" && !state.player()->loadingAudioID() &&
           world.playback.output->loaded == "/music/m-a.mp3";
  }));

  world.playback.output->position = 5000;
  world.playback.output->log.clear();
  page.previous();
  EXPECT_EQ(state.player()->nowPlaying()->id, "pl:p1:a");
  EXPECT_EQ(world.playback.output->log, std::vector<std::string>{"seek 0"});
  // Within the first seconds of the first track, it starts anew.
  world.playback.output->log.clear();
  page.previous();
  ASSERT_TRUE(waitUntil([&] {
    const auto& log = world.playback.output->log;
    return std::find(log.begin(), log.end(), "load /music/m-a.mp3") != log.end();
  }));

  state.player()->setShuffle(true);
  page.next();
  ASSERT_TRUE(waitUntil([&] { return state.player()->nowPlaying()->id != "pl:p1:a" && !state.player()->loadingAudioID(); }));
  const std::string shuffled = state.player()->nowPlaying()->id;
  page.previous();
  ASSERT_TRUE(waitUntil([&] { return state.player()->nowPlaying()->id == "pl:p1:a"; })) << "from " << shuffled;
}

TEST_F(PlayerViews, VolumeIsReadOnceAndUnmutesToFull) {
  start({song("a")}, 0);
  state.player()->playback()->setVolume(0.3);
  PlayerVolumeLogic volume;
  volume.setState(&state);
  EXPECT_FLOAT_EQ(static_cast<float>(volume.volume()), 0.3f);
  EXPECT_EQ(volume.symbol(), "speaker.wave.1.fill");
  volume.toggleMute();
  EXPECT_EQ(volume.volume(), 0);
  EXPECT_EQ(state.player()->playback()->volume(), 0);
  EXPECT_EQ(volume.symbol(), "speaker.slash.fill");
  volume.toggleMute();
  EXPECT_EQ(volume.volume(), 1);
  EXPECT_EQ(state.player()->playback()->volume(), 1);
  // A change made elsewhere shows only in a control made afterwards.
  state.player()->playback()->setVolume(0.6);
  EXPECT_EQ(volume.volume(), 1);
  PlayerVolumeLogic later;
  later.setState(&state);
  EXPECT_FLOAT_EQ(static_cast<float>(later.volume()), 0.6f);
  volume.reload();  // shown again
  EXPECT_FLOAT_EQ(static_cast<float>(volume.volume()), 0.6f);
}

TEST_F(PlayerViews, AReleasedDragSetsTheClockThenSeeks) {
  start({song("a")}, 0);
  PlayerSeekLogic seek;
  seek.setState(&state);
  seek.setDurationMs(200'000);
  seek.setBarWidth(400);
  EXPECT_FALSE(seek.knobShown());
  seek.dragTo(150);  // 37.5 %
  EXPECT_TRUE(seek.knobShown());
  EXPECT_DOUBLE_EQ(seek.fraction(), 0.375);
  // The bar follows the pointer, not the clock, until the release.
  PlaybackClock::shared().setPositionMs(10'000);
  EXPECT_DOUBLE_EQ(seek.fraction(), 0.375);
  EXPECT_EQ(world.playback.output->log.back().rfind("seek", 0), std::string::npos);
  seek.release();
  EXPECT_EQ(PlaybackClock::shared().positionMs(), 75'000);
  EXPECT_EQ(world.playback.output->log.back(), "seek 75000");
  EXPECT_FALSE(seek.dragging());

  // Without a duration a drag shows but seeks nothing.
  seek.setDurationMs(0);
  seek.dragTo(-40);
  EXPECT_DOUBLE_EQ(seek.fraction(), 0);
  seek.release();
  EXPECT_EQ(world.playback.output->log.back(), "seek 75000");
  EXPECT_DOUBLE_EQ(seek.playedWidth(), 4);
}

TEST_F(PlayerViews, ScreenQueueHighlightsEveryCopyOfTheCurrentItem) {
  PlayerScreenLogic screen;
  screen.setState(&state);
  EXPECT_FALSE(screen.hasItem());
  start({song("a"), song("b"), song("a")}, 1);
  const auto& rows = screen.queue()->rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(screen.queueCount(), 3);
  EXPECT_FALSE(rows[0]["current"].toBool());
  EXPECT_TRUE(rows[1]["current"].toBool());
  EXPECT_EQ(rows[0]["duration"].toString(), "3:20");

  screen.playEntry(0);
  ASSERT_TRUE(waitUntil([&] { return state.player()->nowPlaying()->id == "pl:p1:a"; }));
  EXPECT_TRUE(screen.queue()->rows()[0]["current"].toBool());
  EXPECT_TRUE(screen.queue()->rows()[2]["current"].toBool());
}

// Titles, artists and lyrics come from whoever shared the playlist: the
// dock, the chat strip, the screen and its queue draw them without
// directional overrides, with at most eight accents on a letter, one line
// for a name however long it is.
TEST_F(PlayerViews, TitlesAndArtistsFromPeersAreDrawnAsNames) {
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\u0301";
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "\u0301";
  PlaybackItem hostile = song("x", std::nullopt, "Куплет\u202E1\na" + accents);
  hostile.title = "Песня\u202Eppa.exe a" + accents;
  hostile.artist = "Анна\u2067\u200Fкто-то\u2069\n" + std::string(3000, 'z');
  start({hostile, song("b")}, 0);

  PlayerControlsLogic dock;
  dock.setState(&state);
  MusicAudioStripLogic strip;
  strip.setState(&state);
  PlayerScreenLogic screen;
  screen.setState(&state);
  const QString title = QString::fromStdString("Песняppa.exe a" + eight);
  // The artist: the isolate and the mark gone, the line break a space, and
  // cut where a name ends, with "…".
  const auto isArtist = [](const QString& shown) {
    return shown.startsWith(QStringLiteral("Аннакто-то zzz")) && shown.endsWith(QStringLiteral("z…")) &&
           shown.size() == static_cast<qsizetype>(shown::kNameCharacters) + 1 && !shown.contains(QLatin1Char('\n'));
  };
  EXPECT_EQ(dock.title(), title);
  EXPECT_PRED1(isArtist, dock.artist());
  EXPECT_EQ(strip.title(), title);
  EXPECT_EQ(strip.artistLine(), "— " + dock.artist());
  EXPECT_EQ(screen.title(), title);
  EXPECT_EQ(screen.artist(), dock.artist());
  EXPECT_EQ(screen.queue()->rows()[0]["title"].toString(), title);
  EXPECT_EQ(screen.queue()->rows()[0]["artist"].toString(), dock.artist());
  EXPECT_EQ(screen.lyrics(), QString::fromStdString("Куплет1\na" + eight));
}

TEST_F(PlayerViews, LyricsPaneFollowsTheTracks) {
  start({song("a", std::nullopt, "раз\nдва"), song("b", std::nullopt, "три"), song("c")}, 0);
  PlayerScreenLogic screen;
  screen.setState(&state);
  EXPECT_FALSE(screen.lyricsShown());  // the cover comes first
  EXPECT_EQ(screen.lyricsToggleText(), "Текст");
  screen.toggleLyrics();
  EXPECT_TRUE(screen.lyricsShown());
  EXPECT_EQ(screen.lyricsToggleText(), "Скрыть текст");
  state.player()->play(state.player()->queue()[1]);  // another track with lyrics keeps the pane
  EXPECT_TRUE(screen.lyricsShown());
  state.player()->play(state.player()->queue()[2]);  // one without closes it
  EXPECT_FALSE(screen.lyricsShown());
  EXPECT_FALSE(screen.hasLyrics());
  state.player()->play(state.player()->queue()[0]);
  EXPECT_FALSE(screen.lyricsShown());
}

TEST_F(PlayerViews, ASaveEndsWithItsNoticeAfterTheScreenHasGone) {
  Playlist own;
  own.id = PlaylistID("p1");
  own.title = "Мой";
  own.isOwner = true;
  own.role = PlaylistRole::owner;
  Playlist team = own;
  team.id = PlaylistID("p2");
  team.title = "Команда";
  team.isOwner = false;
  team.role = PlaylistRole::editor;
  MusicLibrary::shared().setPlaylists({own, team});
  start({song("a", "p1")}, 0);
  {
    PlayerScreenLogic screen;
    screen.setState(&state);
    ASSERT_EQ(screen.saveTargets().size(), 1);
    EXPECT_EQ(screen.saveTargets()[0].toMap()["title"].toString(), "Команда");
    EXPECT_TRUE(screen.canOpenPlaylist());
    screen.save("p2");
  }
  // The server is unreachable: the copy fails and says so.
  ASSERT_TRUE(waitUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось сохранить трек");
  EXPECT_TRUE(state.navigation()->toast()->subtitle.has_value());
}

// The desktop's now-playing display shows a track's artwork only once a
// cover view has shown it large; a small cover (the dock's) does not count,
// and nothing is loaded for the display's sake.
TEST_F(PlayerViews, DesktopNowPlayingShowsArtworkOnceTheCoverWasShownLarge) {
  Thumbnails::clear();
  MusicFiles& files = MusicLibrary::shared().files();
  ASSERT_TRUE(QDir().mkpath(files.folder()));
  QImage picture(800, 800, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(files.folder() + "/m-a.art", "PNG"));
  QFile(files.folder() + "/m-b.art").open(QIODevice::WriteOnly);  // empty: not artwork
  const auto cleanUp = qScopeGuard([&] {
    QFile::remove(files.folder() + "/m-a.art");
    QFile::remove(files.folder() + "/m-b.art");
    Thumbnails::clear();
  });
  const auto shown = [&] { return world.playback.controls.published.back().artworkFile; };

  start({song("a"), song("b")}, 0);
  ASSERT_FALSE(world.playback.controls.published.empty());
  EXPECT_EQ(shown(), std::nullopt) << "the cover was never shown";

  // The dock's cover, 44 points.
  ASSERT_FALSE(test::await(MusicCover::trackArt(MusicLibrary::shared(), "m-a", MusicCover::coverPixels(44))).isNull());
  state.player()->playback()->togglePlayPause();
  EXPECT_EQ(shown(), std::nullopt) << "a small cover is not the large one";

  // The now-playing screen's cover, 340 points: the next publication has it.
  ASSERT_FALSE(test::await(MusicCover::trackArt(MusicLibrary::shared(), "m-a", MusicCover::coverPixels(340))).isNull());
  EXPECT_EQ(shown(), std::nullopt) << "published only with the next change";
  state.player()->playback()->togglePlayPause();
  EXPECT_EQ(shown(), files.folder() + "/m-a.art");

  state.player()->play(state.player()->queue()[1]);
  ASSERT_TRUE(waitUntil([&] { return !state.player()->loadingAudioID(); }));
  EXPECT_EQ(shown(), std::nullopt);
}

}  // namespace plimo::player_views_test
