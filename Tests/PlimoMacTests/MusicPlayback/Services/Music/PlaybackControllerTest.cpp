// The player against a silent output: how it moves through the queue, what
// it does with loads that overlap, fail or arrive after a sign-out, and what
// it tells the desktop's media controls.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <limits>

namespace {

using plimo::AppState;
using plimo::AudioError;
using plimo::NowPlayingInfo;
using plimo::PlaybackClock;
using plimo::PlaybackController;
using plimo::PlaybackItem;
using plimo::RepeatMode;
using plimo::test::FakeAudioOutput;
using plimo::test::StateWorld;
using plimo::test::drainPostedEvents;
using plimo::test::waitUntil;
using Command = plimo::RemoteCommands::Command;

PlaybackItem song(const std::string& id, std::int64_t durationMs = 0, std::optional<std::string> artist = {}) {
  PlaybackItem item;
  item.id = "pl:p1:" + id;
  item.title = "Песня " + id;
  item.artist = std::move(artist);
  item.durationMs = durationMs;
  item.audioMediaID = "m-" + id;
  return item;
}

std::vector<PlaybackItem> songs(std::initializer_list<const char*> ids) {
  std::vector<PlaybackItem> items;
  for (const char* id : ids) items.push_back(song(id));
  return items;
}

std::string fileOf(const std::string& id) { return "/music/m-" + id + ".mp3"; }

// A failure whose sentence is its own text, as the library's errors are.
struct SpelledError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Player : public ::testing::Test {
 public:
  Player() : state(world.bootSignedIn()) {}

  PlaybackController& player() { return *state.player()->playback(); }
  FakeAudioOutput& output() { return *world.playback.output; }

  // The file of `id` is loaded and nothing is still on its way.
  bool loaded(const std::string& id) {
    return waitUntil([&] { return !state.player()->loadingAudioID() && output().loaded == fileOf(id); });
  }
  // The track source has answered for the item, and what the player posted
  // on taking the answer up has run.
  bool answered(const std::string& item) {
    const auto& answers = world.playback.tracks->answered;
    const bool came =
        waitUntil([&] { return std::find(answers.begin(), answers.end(), item) != answers.end(); });
    drainPostedEvents();
    return came;
  }
  std::string current() const { return state.player()->nowPlaying() ? state.player()->nowPlaying()->id.substr(6) : "-"; }

  void start(std::vector<PlaybackItem> queue, std::int64_t at) {
    const std::string id = queue[static_cast<std::size_t>(at)].id.substr(6);
    state.player()->setQueue(std::move(queue), at);
    ASSERT_TRUE(loaded(id));
  }
  // Lets posted work (the output's reports, remote commands) run.
  void settle() { world.settle(); }

  // The output plays the current file to its end, and what follows has loaded.
  void finishTrack() {
    output().finish();
    settle();
    waitUntil([&] { return !state.player()->loadingAudioID(); });
    settle();
  }

  const NowPlayingInfo& shown() { return world.playback.controls.published.back(); }

  StateWorld world;
  AppState& state;
};

TEST_F(Player, PreviousRestartsPastThreeSecondsElseStepsBack) {
  struct Case {
    std::int64_t positionMs;
    bool paused;
    std::string expected;  // the current item afterwards
    bool restarted;
  };
  for (const Case& c : {Case{3000, false, "a", false}, Case{3001, false, "b", true}, Case{60000, true, "b", true}}) {
    SCOPED_TRACE(c.positionMs);
    start(songs({"a", "b", "c"}), 1);
    if (c.paused) player().togglePlayPause();
    output().position = c.positionMs;
    output().log.clear();
    player().previous();
    ASSERT_TRUE(loaded(c.expected));
    EXPECT_EQ(current(), c.expected);
    if (c.restarted) {
      EXPECT_EQ(output().log, std::vector<std::string>{"seek 0"});
      EXPECT_EQ(PlaybackClock::shared().positionMs(), 0);
      EXPECT_EQ(state.player()->isPlaying(), !c.paused);  // play/pause is left alone
    }
  }

  // On the first item it plays the first item again.
  start(songs({"a", "b"}), 0);
  output().log.clear();
  player().previous();
  ASSERT_TRUE(loaded("a"));
  EXPECT_EQ(output().log.front(), "stop");
  EXPECT_EQ(world.playback.tracks->asked.back(), "pl:p1:a");
}

TEST_F(Player, NextAndTheEndOfATrackFollowTheRepeatMode) {
  struct Case {
    RepeatMode repeat;
    bool automatic;
    std::string expected;
    bool playing;
  };
  const std::vector<Case> cases = {
      {RepeatMode::off, true, "c", false},  // the queue has ended: the last item stays shown
      {RepeatMode::all, true, "a", true},
      {RepeatMode::one, true, "c", true},
      {RepeatMode::off, false, "a", true},  // the next button wraps whatever the mode
      {RepeatMode::one, false, "a", true},  // and does not hold the user on the track
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.repeat)) + (c.automatic ? " end" : " next"));
    state.player()->setRepeatMode(c.repeat);
    start(songs({"a", "b", "c"}), 2);
    const std::size_t asked = world.playback.tracks->asked.size();
    PlaybackClock::shared().setPositionMs(1234);
    if (c.automatic) finishTrack();
    else player().advance(false);
    ASSERT_TRUE(waitUntil([&] { return !state.player()->loadingAudioID(); }));
    settle();
    EXPECT_EQ(current(), c.expected);
    EXPECT_EQ(state.player()->isPlaying(), c.playing);
    EXPECT_EQ(world.playback.tracks->asked.size(), asked + (c.playing ? 1 : 0));
    if (!c.playing) {
      EXPECT_EQ(PlaybackClock::shared().positionMs(), 0);
      EXPECT_EQ(state.player()->queue().size(), 3u);
      EXPECT_EQ(shown().state, NowPlayingInfo::State::paused);
    }
  }
}

TEST_F(Player, ShufflePlaysEveryOtherItemOnceThenEndsOrStartsOver) {
  state.player()->setShuffle(true);
  state.player()->setRepeatMode(RepeatMode::off);
  // Picks are indexes into the items not yet played, in queue order.
  world.playback.picks = {1, 0};
  start(songs({"a", "b", "c"}), 0);
  finishTrack();
  EXPECT_EQ(current(), "c");
  finishTrack();
  EXPECT_EQ(current(), "b");
  finishTrack();
  EXPECT_EQ(current(), "b");
  EXPECT_FALSE(state.player()->isPlaying());

  // With repeat all, the history starts over with anything but the current item.
  state.player()->setRepeatMode(RepeatMode::all);
  world.playback.picks = {1};
  player().played = {"pl:p1:a", "pl:p1:c"};
  finishTrack();
  EXPECT_EQ(current(), "c");
  EXPECT_TRUE(player().played.empty());

  // A queue of one item plays on sequentially.
  state.player()->setRepeatMode(RepeatMode::all);
  start(songs({"solo"}), 0);
  finishTrack();
  EXPECT_EQ(current(), "solo");
  EXPECT_TRUE(player().played.empty());
}

TEST_F(Player, ShuffledPreviousWalksBackThroughTheHistory) {
  state.player()->setShuffle(true);
  world.playback.picks = {2, 0};
  start(songs({"a", "b", "c", "d"}), 0);
  player().advance(false);
  ASSERT_TRUE(loaded("d"));
  player().advance(false);
  ASSERT_TRUE(loaded("b"));
  player().previous();
  ASSERT_TRUE(loaded("d"));
  player().previous();
  ASSERT_TRUE(loaded("a"));
  EXPECT_TRUE(player().played.empty());
  // With the history used up it steps back in queue order.
  player().previous();
  ASSERT_TRUE(loaded("a"));
}

TEST_F(Player, AnItemOutsideTheQueueKeepsThePlaceInIt) {
  start(songs({"a", "b", "c"}), 1);
  state.player()->play(song("x"));
  ASSERT_TRUE(loaded("x"));
  player().advance(false);
  ASSERT_TRUE(loaded("c"));
}

TEST_F(Player, OnlyTheLastOfOverlappingLoadsPlays) {
  auto& tracks = *world.playback.tracks;
  tracks.held = {"pl:p1:a"};
  tracks.failures["pl:p1:a"] = std::make_exception_ptr(SpelledError("Нет связи с сервером."));
  state.player()->setQueue(songs({"a", "b"}), 0);
  state.player()->play(song("b"));
  ASSERT_TRUE(loaded("b"));
  tracks.held.clear();  // a's failure arrives after b has started
  ASSERT_TRUE(answered("pl:p1:a"));
  EXPECT_EQ(current(), "b");
  EXPECT_TRUE(state.player()->isPlaying());
  EXPECT_FALSE(state.navigation()->toast());
  EXPECT_EQ(std::count(output().log.begin(), output().log.end(), "load " + fileOf("a")), 0);
}

TEST_F(Player, PlayAndPauseDuringALoadNeverResumeThePreviousTrack) {
  start(songs({"a", "b"}), 0);
  world.playback.tracks->held = {"pl:p1:b"};
  player().advance(false);
  EXPECT_EQ(state.player()->loadingAudioID(), "m-b");
  player().togglePlayPause();
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_EQ(shown().state, NowPlayingInfo::State::paused);
  output().log.clear();
  player().togglePlayPause();
  player().togglePlayPause();
  EXPECT_FALSE(output().playing);  // a's file was let go when b was asked for
  EXPECT_FALSE(output().loaded);

  // Paused when the file arrives: it is loaded, not started.
  world.playback.tracks->held.clear();
  ASSERT_TRUE(loaded("b"));
  EXPECT_FALSE(output().playing);
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_EQ(shown().state, NowPlayingInfo::State::paused);
  player().togglePlayPause();
  EXPECT_TRUE(output().playing);
}

TEST_F(Player, AFailedTrackIsReportedAndNothingPlays) {
  struct Case {
    const char* name;
    std::function<void(Player&)> spoil;
    std::string subtitle;
  };
  const std::vector<Case> cases = {
      {"a wrong key",
       [](Player& t) {
         t.world.playback.tracks->failures["pl:p1:a"] =
             std::make_exception_ptr(plimo::MusicError(plimo::MusicError::Kind::wrongKey));
       },
       plimo::MusicLibrary::describe(plimo::MusicError(plimo::MusicError::Kind::wrongKey))},
      {"a file the output cannot open", [](Player& t) { t.output().broken.insert(fileOf("a")); },
       "Файл трека повреждён или в неизвестном формате."},
      {"a fine file without a sound device", [](Player& t) { t.output().noDevice = true; },
       "Устройство вывода звука недоступно."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.playback.tracks->failures.clear();
    output().broken.clear();
    output().noDevice = false;
    c.spoil(*this);
    state.player()->setQueue(songs({"a", "b"}), 0);
    ASSERT_TRUE(
        waitUntil([&] { return state.navigation()->toast() && state.navigation()->toast()->subtitle == c.subtitle; }));
    EXPECT_EQ(state.navigation()->toast()->title, "Не удалось воспроизвести трек");
    EXPECT_EQ(current(), "a");  // still shown, the user can pick another one
    EXPECT_FALSE(state.player()->isPlaying());
    EXPECT_FALSE(state.player()->loadingAudioID());
    EXPECT_FALSE(output().playing);
    EXPECT_FALSE(output().loaded);
    EXPECT_EQ(shown().state, NowPlayingInfo::State::paused);
  }

  // A file that breaks while it plays stops and says so once.
  output().noDevice = false;
  start(songs({"b"}), 0);
  player().togglePlayPause();
  player().togglePlayPause();
  output().onFailure(AudioError("decoding error"));
  settle();
  EXPECT_FALSE(state.player()->isPlaying());
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->subtitle, "Файл трека повреждён или в неизвестном формате.");
}

// Without a sound device nothing may look as if it played: every press
// tries the file again and says why it cannot, and once a device is back
// the same press plays, from where the sound stopped. Queue items and chat
// audio alike, at the start and when the device goes away mid-track.
TEST_F(Player, WithoutASoundDeviceEveryPressTriesAgainAndNothingShowsPlaying) {
  const auto loads = [&] {
    return std::count_if(output().log.begin(), output().log.end(), [](const std::string& l) { return l.starts_with("load "); });
  };
  // The notices shown that name the missing device, under `title`.
  std::map<std::string, int> notices;
  QObject::connect(state.navigation(), &plimo::NavigationState::toastChanged, [&] {
    const auto& toast = state.navigation()->toast();
    if (toast && toast->subtitle == "Устройство вывода звука недоступно.") ++notices[toast->title];
  });
  struct Case {
    const char* name;
    std::function<void()> begin;  // leaves the item failed for want of a device
    std::string title;
    std::string file;
    std::int64_t resumesAt;
  };
  PlaybackItem voice = song("v");
  voice.id = "blob-v";
  const std::vector<Case> cases = {
      {"a track that never opened",
       [&] {
         output().noDevice = true;
         state.player()->setQueue(songs({"a", "b"}), 0);
       },
       "Не удалось воспроизвести трек", fileOf("a"), 0},
      {"a track whose device went away at 0:26",
       [&] {
         start(songs({"a", "b"}), 0);
         PlaybackClock::shared().setPositionMs(26000);
         output().noDevice = true;
         output().onFailure(AudioError("disconnected", AudioError::Kind::noOutput));
       },
       "Не удалось воспроизвести трек", fileOf("a"), 26000},
      {"a voice message",
       [&] {
         output().noDevice = true;
         player().playLocalFile(voice, QStringLiteral("file:///chat/v.ogg"));
       },
       "Не удалось воспроизвести звук", "/chat/v.ogg", 0},
      {"a voice message whose device went away at 0:07",
       [&] {
         player().playLocalFile(voice, QStringLiteral("file:///chat/v.ogg"));
         ASSERT_TRUE(waitUntil([&] { return output().playing; }));
         PlaybackClock::shared().setPositionMs(7000);
         output().noDevice = true;
         output().onFailure(AudioError("disconnected", AudioError::Kind::noOutput));
       },
       "Не удалось воспроизвести звук", "/chat/v.ogg", 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    c.begin();
    ASSERT_TRUE(waitUntil([&] { return notices[c.title] == 1; }));
    settle();
    EXPECT_FALSE(state.player()->isPlaying());
    EXPECT_FALSE(output().loaded);

    // The second press opens the file again, and says so again.
    const auto before = loads();
    player().togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return notices[c.title] == 2; }));
    settle();
    EXPECT_EQ(loads(), before + 1);
    EXPECT_EQ(output().log.back(), "load " + c.file);
    EXPECT_FALSE(state.player()->isPlaying());
    EXPECT_FALSE(output().playing);
    EXPECT_EQ(shown().state, NowPlayingInfo::State::paused);

    // The device is back: the next press plays it, from where it stopped.
    output().noDevice = false;
    player().togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return output().playing; }));
    settle();
    EXPECT_EQ(output().loaded, c.file);
    EXPECT_TRUE(state.player()->isPlaying());
    EXPECT_EQ(output().position, c.resumesAt);
    EXPECT_EQ(PlaybackClock::shared().positionMs(), c.resumesAt);
    EXPECT_EQ(notices[c.title], 2);
    // And a press now pauses it as ever.
    player().togglePlayPause();
    EXPECT_FALSE(output().playing);
    EXPECT_FALSE(state.player()->isPlaying());
    EXPECT_EQ(output().loaded, c.file);
    player().stop();
  }
}

// One length everywhere, the best known: the library's stands over the
// output's guesses (a header-less MP3 is guessed seconds short at the load,
// and the guess moves as it plays); an item without one takes the output's
// measure and each better one, in what plays and in the queue alike.
TEST_F(Player, TheLibrarysLengthStandsAndTheOutputOnlyFillsAMissingOne) {
  struct Case {
    const char* name;
    std::int64_t library;
    std::int64_t atLoad, whilePlaying;  // what the output measures
  };
  for (const Case& c : {Case{"known to the library", 30000, 30000, 30000}, Case{"unknown", 0, 27000, 29000}}) {
    SCOPED_TRACE(c.name);
    output().durations[fileOf("a")] = 27000;
    start({song("a", c.library), song("b", 41000)}, 0);
    const auto lengths = [&] {
      return std::pair(state.player()->nowPlaying()->durationMs, state.player()->queue().front().durationMs);
    };
    EXPECT_EQ(lengths(), std::pair(c.atLoad, c.atLoad));
    output().onDuration(29000);
    settle();
    EXPECT_EQ(lengths(), std::pair(c.whilePlaying, c.whilePlaying));
    EXPECT_EQ(state.player()->queue().back().durationMs, 41000);
    player().stop();
  }
}

TEST_F(Player, SigningOutStopsPlaybackAndNothingLateLands) {
  start(songs({"a", "b"}), 0);
  world.playback.tracks->held = {"pl:p1:b"};
  world.playback.tracks->failures["pl:p1:b"] = std::make_exception_ptr(SpelledError("late"));
  player().advance(false);
  state.unlink();
  EXPECT_FALSE(state.player()->nowPlaying());
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_FALSE(state.player()->loadingAudioID());
  EXPECT_TRUE(state.player()->queue().empty());
  EXPECT_FALSE(output().loaded);
  EXPECT_EQ(shown().state, NowPlayingInfo::State::stopped);

  // The pending answer arrives after the sign-out, as a failure and as a file.
  world.playback.tracks->held.clear();
  ASSERT_TRUE(answered("pl:p1:b"));
  world.playback.tracks->failures.clear();
  EXPECT_FALSE(state.navigation()->toast());
  EXPECT_FALSE(output().loaded);
  EXPECT_FALSE(state.player()->nowPlaying());
}

TEST_F(Player, ALateFileAfterStopDoesNotLoad) {
  world.playback.tracks->held = {"pl:p1:a"};
  state.player()->setQueue(songs({"a"}), 0);
  state.player()->stopPlayback();
  world.playback.tracks->held.clear();
  ASSERT_TRUE(answered("pl:p1:a"));
  EXPECT_FALSE(output().loaded);
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_FALSE(state.player()->nowPlaying());
}

TEST_F(Player, VolumeIsClampedWhenSetAndWhenRead) {
  struct Case {
    double set;
    float expected;
  };
  for (const Case& c : {Case{1.5, 1}, Case{-0.2f, 0}, Case{std::nan(""), 0}, Case{0.25, 0.25f}}) {
    SCOPED_TRACE(c.set);
    player().setVolume(c.set);
    EXPECT_EQ(player().volume(), c.expected);
    EXPECT_EQ(output().level, c.expected);
    EXPECT_EQ(world.defaults.string("music.volume")->toDouble(), c.expected);
  }

  struct Stored {
    const char* text;
    float expected;
  };
  for (const Stored& s : {Stored{"0.3", 0.3f}, Stored{"7", 1}, Stored{"-1", 0}, Stored{"nan", 1}, Stored{"loud", 1}}) {
    SCOPED_TRACE(s.text);
    world.quit();
    world.defaults.setString("music.volume", QString::fromLatin1(s.text));
    AppState& next = world.bootSignedIn();
    EXPECT_EQ(next.player()->playback()->volume(), s.expected);
  }
}

TEST_F(Player, MediaKeysActOnlyOnWhatIsCurrent) {
  auto send = [&](Command command) {
    world.playback.controls.client.handle(command);
    settle();
  };
  // Nothing current: every command is ignored.
  for (Command::Kind kind : {Command::Kind::play, Command::Kind::toggle, Command::Kind::next})
    send(Command{kind});
  EXPECT_FALSE(state.player()->nowPlaying());
  EXPECT_TRUE(world.playback.tracks->asked.empty());

  start(songs({"a", "b"}), 0);
  output().log.clear();
  send(Command{Command::Kind::play});  // already playing
  send(Command{Command::Kind::pause});
  send(Command{Command::Kind::pause});  // already paused
  EXPECT_EQ(output().log, std::vector<std::string>{"pause"});
  send(Command{Command::Kind::toggle});
  EXPECT_TRUE(state.player()->isPlaying());

  send(Command{Command::Kind::seek, 12.3456});
  EXPECT_EQ(output().position, 12345);
  EXPECT_EQ(PlaybackClock::shared().positionMs(), 12345);
  EXPECT_EQ(world.playback.controls.seeks.back(), 12345);
  send(Command{Command::Kind::seek, 12.001});  // whole microseconds lose no millisecond
  EXPECT_EQ(output().position, 12001);
  for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    send(Command{Command::Kind::seek, bad});
  EXPECT_EQ(output().position, 12001);

  send(Command{Command::Kind::next});
  ASSERT_TRUE(loaded("b"));
  output().position = 1000;
  send(Command{Command::Kind::previous});
  ASSERT_TRUE(loaded("a"));
}

TEST_F(Player, TheDisplayShowsTheCurrentItemAsASnapshot) {
  output().durations[fileOf("a")] = 183500;
  start({song("a", 0)}, 0);
  EXPECT_EQ(shown().state, NowPlayingInfo::State::playing);
  EXPECT_EQ(shown().itemID, "pl:p1:a");
  EXPECT_EQ(shown().title, "Песня a");
  EXPECT_FALSE(shown().artist);
  EXPECT_EQ(shown().durationSeconds, 183.5);  // the item did not know its length
  EXPECT_EQ(shown().rate, 1.0);
  EXPECT_FALSE(shown().artworkFile);  // no cover was shown large
  player().togglePlayPause();
  EXPECT_EQ(shown().state, NowPlayingInfo::State::paused);
  EXPECT_EQ(shown().rate, 0.0);
  player().seek(5000);
  EXPECT_EQ(shown().elapsedSeconds, 5.0);
  EXPECT_EQ(PlaybackClock::shared().positionMs(), 5000);
  EXPECT_FALSE(output().playing);  // seeking keeps it paused
  state.player()->stopPlayback();
  EXPECT_EQ(shown(), NowPlayingInfo{});
}

TEST(NowPlayingInfo, TakesTheLongerLengthTheArtistAndTheShownCover) {
  FakeAudioOutput output;
  output.durations["/f.mp3"] = 183500;
  plimo::test::await(output.loadFile(QStringLiteral("/f.mp3")));
  output.position = 2500;
  const plimo::ArtworkLookup covers = [](const std::string& media) -> std::optional<QString> {
    if (media == "m-a") return QStringLiteral("/covers/a.png");
    return std::nullopt;
  };
  const NowPlayingInfo longer = plimo::nowPlayingInfo(song("a", 200000, "Исполнитель"), false, output, covers);
  EXPECT_EQ(longer.durationSeconds, 200.0);
  EXPECT_EQ(longer.elapsedSeconds, 2.5);
  EXPECT_EQ(longer.artist, "Исполнитель");
  EXPECT_EQ(longer.artworkFile, QStringLiteral("/covers/a.png"));
  EXPECT_EQ(longer.state, NowPlayingInfo::State::paused);
  const NowPlayingInfo shorter = plimo::nowPlayingInfo(song("b", 1000), true, output, covers);
  EXPECT_EQ(shorter.durationSeconds, 183.5);
  EXPECT_FALSE(shorter.artworkFile);
  EXPECT_EQ(plimo::nowPlayingInfo(std::nullopt, true, output, covers), NowPlayingInfo{});
}

TEST_F(Player, ChatAudioPlaysOutsideTheQueue) {
  start(songs({"a", "b"}), 0);
  PlaybackItem voice = song("v");
  voice.id = "blob-v";
  output().broken.insert("/chat/broken.ogg");
  player().playLocalFile(voice, QStringLiteral("file:///chat/broken.ogg"));
  ASSERT_TRUE(waitUntil([&] { return !state.player()->isPlaying(); }));
  EXPECT_FALSE(state.navigation()->toast());  // no notice for chat audio

  player().playLocalFile(voice, QStringLiteral("/chat/v.ogg"));
  ASSERT_TRUE(waitUntil([&] { return state.player()->isPlaying(); }));
  EXPECT_EQ(output().loaded, "/chat/v.ogg");
  // The queue's steps wait while chat audio is current.
  const std::size_t asked = world.playback.tracks->asked.size();
  player().advance(false);
  player().previous();
  EXPECT_EQ(world.playback.tracks->asked.size(), asked);

  // At its end the music does not resume by itself.
  output().finish();
  settle();
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_FALSE(state.player()->nowPlaying());
  EXPECT_EQ(world.playback.tracks->asked.size(), asked);
  EXPECT_EQ(state.player()->queue().size(), 2u);
}

// The output reports the end (or the failure) of a file in a turn of its
// own: by then the user may have started something else, which the report
// about the previous file must leave playing.
TEST_F(Player, ALateReportOfThePreviousFileLeavesTheNextOnePlaying) {
  PlaybackItem first = song("v1");
  first.id = "blob-v1";
  PlaybackItem second = song("v2");
  second.id = "blob-v2";
  struct Case {
    const char* what;
    std::function<void()> before;  // what plays when the report is made
    std::function<void()> report;
    std::function<void()> next;  // what the user starts before the report's turn
    std::string playing;         // the output's file afterwards
    std::string current;         // the id of nowPlaying afterwards
  };
  const std::vector<Case> cases = {
      {"a voice message ends, the next one clicked",
       [&] { player().playLocalFile(first, QStringLiteral("/chat/v1.ogg")); }, [&] { output().finish(); },
       [&] { player().playLocalFile(second, QStringLiteral("/chat/v2.ogg")); }, "/chat/v2.ogg", "blob-v2"},
      {"a voice message breaks, the next one clicked",
       [&] { player().playLocalFile(first, QStringLiteral("/chat/v1.ogg")); },
       [&] { output().onFailure(AudioError("decoding failed")); },
       [&] { player().playLocalFile(second, QStringLiteral("/chat/v2.ogg")); }, "/chat/v2.ogg", "blob-v2"},
      {"a track ends, the next button", [&] { start(songs({"a", "b", "c"}), 0); }, [&] { output().finish(); },
       [&] { player().advance(false); }, fileOf("b"), "pl:p1:b"},
      {"a voice message ends, music started", [&] { player().playLocalFile(first, QStringLiteral("/chat/v1.ogg")); },
       [&] { output().finish(); }, [&] { start(songs({"a", "b"}), 1); }, fileOf("b"), "pl:p1:b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    ASSERT_TRUE(waitUntil([&] { return output().playing; }));
    c.report();
    c.next();
    ASSERT_TRUE(waitUntil([&] { return output().playing; }));
    settle();
    EXPECT_EQ(output().loaded, c.playing);
    EXPECT_TRUE(output().playing);
    EXPECT_TRUE(state.player()->isPlaying());
    EXPECT_EQ(state.player()->nowPlaying() ? state.player()->nowPlaying()->id : "nothing", c.current);
    EXPECT_FALSE(state.navigation()->toast());
    player().stop();
  }

  // The end of what plays now still counts.
  player().playLocalFile(second, QStringLiteral("/chat/v2.ogg"));
  ASSERT_TRUE(waitUntil([&] { return output().playing; }));
  output().finish();
  settle();
  EXPECT_FALSE(state.player()->nowPlaying());
  EXPECT_FALSE(state.player()->isPlaying());
}

TEST_F(Player, AReplacedPlayerNoLongerTakesCommands) {
  const void* first = &player();
  EXPECT_EQ(world.playback.controls.owner, first);
  world.quit();
  EXPECT_EQ(world.playback.controls.owner, nullptr);
  EXPECT_FALSE(world.playback.controls.client.handle);
  AppState& next = world.bootSignedIn();
  EXPECT_EQ(world.playback.controls.owner, next.player()->playback());
}

TEST_F(Player, TheOutputsProgressDrivesTheClock) {
  start(songs({"a"}), 0);
  output().onProgress(4321);
  EXPECT_EQ(PlaybackClock::shared().positionMs(), 4321);
}

}  // namespace
