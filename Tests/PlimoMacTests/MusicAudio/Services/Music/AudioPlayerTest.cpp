// The real audio output on a private sound server: lengths, progress, the
// end of a file, seeking, volume as heard on the sink, broken files, the
// player on top of it reporting a corrupt track instead of playing noise, and
// a sound server that is gone (or goes away) reported as such, never as a
// broken file nor as playing.

#include "Harness/Await.h"
#include "Harness/SoundServer.h"
#include "PlimoMac/Room/SoundDevice.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/AudioPlayer.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "Support/StateWorld.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using plimo::AudioError;
using plimo::AudioPlayer;
using plimo::test::await;
using plimo::test::loudness;
using plimo::test::SoundServer;
using plimo::test::waitUntil;

// Heard sound is far above this; a silent sink records exact zeros.
constexpr double kAudible = 0.05;
constexpr double kSilent = 0.001;

class StopSoundServer : public ::testing::Environment {
 public:
  void TearDown() override { SoundServer::stopShared(); }
};
const auto* const stopSoundServer = ::testing::AddGlobalTestEnvironment(new StopSoundServer);

// The process's sound clients look for a sound server that is not there, as
// on a desktop whose server has gone, until this ends.
class SoundServerGone {
 public:
  SoundServerGone() : previous_(qgetenv("PULSE_SERVER")) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/plimo-no-sound-server");
  }
  ~SoundServerGone() { qputenv("PULSE_SERVER", previous_); }
  SoundServerGone(const SoundServerGone&) = delete;
  SoundServerGone& operator=(const SoundServerGone&) = delete;

  // A machine with a sound card of its own still plays without the server.
  static bool otherDevice() {
    gst_init(nullptr, nullptr);
    GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!sink) return false;
    gst_object_ref_sink(sink);
    const bool reached = plimo::room::openDevice(sink);
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return reached;
  }

 private:
  QByteArray previous_;
};

std::optional<AudioError::Kind> loadFailure(AudioPlayer& player, const QString& path) {
  try {
    await(player.loadFile(path));
  } catch (const AudioError& error) {
    return error.kind();
  }
  return std::nullopt;
}

class AudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    server = SoundServer::shared(&why);
    if (!server) GTEST_SKIP() << "no private sound server: " << why.toStdString();
    const auto made = plimo::test::makeTone(folder.path(), QStringLiteral("tone.mp3"), 3.0,
                                            QStringLiteral("lamemp3enc ! id3v2mux"),
                                            QStringLiteral("title=Tone,artist=Generator"), &why);
    if (!made) GTEST_SKIP() << why.toStdString();
    tone = *made;
  }

  QString junk(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
  }

  SoundServer* server = nullptr;
  QTemporaryDir folder;
  QString tone;
};

TEST_F(AudioOutputTest, PlaysAFileToItsEndWithProgressAndOneFinish) {
  QString why;
  const auto wav = plimo::test::makeTone(folder.path(), QStringLiteral("tone.wav"), 3.0, QStringLiteral("wavenc"),
                                         QString(), &why);
  ASSERT_TRUE(wav) << why.toStdString();
  AudioPlayer player;
  std::vector<std::int64_t> ticks;
  int finishes = 0;
  std::size_t ticksAtFinish = 0;
  player.onProgress = [&](std::int64_t ms) { ticks.push_back(ms); };
  player.onFinish = [&] {
    ++finishes;
    ticksAtFinish = ticks.size();
  };
  await(player.loadFile(*wav));
  EXPECT_NEAR(static_cast<double>(player.durationMs()), 3000, 50);  // known as soon as it is loaded
  EXPECT_FALSE(player.isPlaying());

  player.play();
  EXPECT_TRUE(waitUntil([&] { return player.isPlaying(); }));
  ASSERT_TRUE(waitUntil([&] { return finishes > 0; }, 15000));
  EXPECT_FALSE(player.isPlaying());
  ASSERT_GE(ticks.size(), 5u);
  EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
  EXPECT_GT(ticks.back(), 2000);

  // Played again after its end, it starts from the beginning: from the
  // press on, neither the position nor a tick shows the end again. Its
  // return to the start settles after everything the first play posted,
  // which by then has been handled: one finish.
  QSignalSpy settled(&player, &AudioPlayer::seekSettled);
  player.play();
  EXPECT_TRUE(player.isPlaying());
  EXPECT_LT(player.positionMs(), 2000);
  ASSERT_TRUE(waitUntil([&] { return settled.count() == 1; }));
  EXPECT_EQ(finishes, 1);
  ASSERT_TRUE(waitUntil([&] { return ticks.size() > ticksAtFinish + 2; }));
  for (std::size_t i = ticksAtFinish; i < ticks.size(); ++i) EXPECT_LT(ticks[i], 2000) << "tick " << i;
  player.stop();
  EXPECT_EQ(player.positionMs(), 0);
  EXPECT_EQ(player.durationMs(), 0);
}

// The end of a file is posted by the pipeline's threads while the main thread
// waits for it: every play to the end is reported, however the two threads
// meet (a drain that ran before the end was on the bus left the file playing
// at its end, about one play in two in the desktop run).
TEST_F(AudioOutputTest, EveryPlayToTheEndIsReported) {
  QString why;
  const auto wav = plimo::test::makeTone(folder.path(), QStringLiteral("short.wav"), 0.4, QStringLiteral("wavenc"),
                                         QString(), &why);
  ASSERT_TRUE(wav) << why.toStdString();
  AudioPlayer player;
  int finishes = 0;
  // The main thread sleeps in its event loop, as the app's does, and wakes
  // the moment anything is handed to it.
  QEventLoop idle;
  QTimer limit;
  limit.setSingleShot(true);
  limit.setInterval(5000);
  QObject::connect(&limit, &QTimer::timeout, &idle, &QEventLoop::quit);
  player.onFinish = [&] {
    ++finishes;
    idle.quit();
  };
  for (int play = 1; play <= 30; ++play) {
    if (play % 5 == 1) await(player.loadFile(*wav));
    player.play();
    limit.start();
    if (finishes < play) idle.exec();
    ASSERT_EQ(finishes, play) << "play " << play << " was not reported";
    EXPECT_FALSE(player.isPlaying());
  }
}

// An MP3 without a length header tells its length only once it plays; the
// output reports it then, and the tags were read at the load.
TEST_F(AudioOutputTest, AnMp3ReportsItsTagsAtOnceAndItsLengthOnceKnown) {
  AudioPlayer player;
  std::vector<std::int64_t> lengths;
  player.onDuration = [&](std::int64_t ms) { lengths.push_back(ms); };
  await(player.loadFile(tone));
  EXPECT_EQ(player.tags().title, QStringLiteral("Tone"));
  EXPECT_EQ(player.tags().artist, QStringLiteral("Generator"));
  EXPECT_TRUE(player.tags().image.isEmpty());
  if (player.durationMs() == 0) {
    player.play();
    ASSERT_TRUE(waitUntil([&] { return !lengths.empty(); }));
    EXPECT_EQ(lengths.back(), player.durationMs());
  }
  EXPECT_NEAR(static_cast<double>(player.durationMs()), 3000, 150);
}

TEST_F(AudioOutputTest, SeekingWhilePausedReportsAtOnceAndStaysPaused) {
  AudioPlayer player;
  std::vector<std::int64_t> ticks;
  player.onProgress = [&](std::int64_t ms) { ticks.push_back(ms); };
  await(player.loadFile(tone));
  QSignalSpy settled(&player, &AudioPlayer::seekSettled);
  player.seek(1500);
  EXPECT_EQ(ticks, std::vector<std::int64_t>{1500});
  // Settled there, paused: the place holds and nothing ticked.
  ASSERT_TRUE(waitUntil([&] { return settled.count() == 1; }));
  EXPECT_FALSE(player.isPlaying());
  EXPECT_NEAR(static_cast<double>(player.positionMs()), 1500, 30);
  EXPECT_EQ(ticks.size(), 1u);
  player.play();
  ASSERT_TRUE(waitUntil([&] { return ticks.size() > 2; }));
  EXPECT_GE(ticks.back(), 1500);
}

TEST_F(AudioOutputTest, TheSinkHearsFullVolumeAndSilenceAtZero) {
  for (const float volume : {1.0f, 0.0f}) {
    SCOPED_TRACE(volume);
    AudioPlayer player;
    player.setVolume(volume);
    await(player.loadFile(tone));
    const QByteArray heard = server->record([&] {
      player.play();
      waitUntil([&] { return player.positionMs() > 1500; }, 10000);
    });
    ASSERT_GT(heard.size(), 8000);  // at least half a second was recorded
    if (volume > 0) EXPECT_GT(loudness(heard), kAudible);
    else EXPECT_LT(loudness(heard), kSilent);
  }
}

TEST_F(AudioOutputTest, AFileThatIsNotAudioLeavesTheOutputEmpty) {
  struct Case {
    const char* name;
    QString path;
  };
  QByteArray noise(64 * 1024, '\0');
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  const std::vector<Case> cases = {
      {"text", junk(QStringLiteral("notes.mp3"), "это не музыка\n")},
      {"random bytes behind an audio header", junk(QStringLiteral("noise.mp3"), "ID3" + noise)},
      {"missing", folder.filePath(QStringLiteral("absent.mp3"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioPlayer player;
    std::vector<std::int64_t> ticks;
    player.onProgress = [&](std::int64_t ms) { ticks.push_back(ms); };
    await(player.loadFile(tone));
    EXPECT_THROW(await(player.loadFile(c.path)), AudioError);
    EXPECT_EQ(player.positionMs(), 0);
    EXPECT_EQ(player.durationMs(), 0);
    // Pressed play: only the ticks start, and they report nothing over the
    // next 600 ms of what the sink plays.
    const QByteArray heard = server->record([&] { player.play(); }, 600);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(ticks.empty());
    EXPECT_LT(loudness(heard), kSilent);
  }
}

// A player over the real output, with the files it resolves items to.
struct RealPlayer {
  struct Files final : plimo::TrackSource {
    std::map<std::string, QString> files;
    QCoro::Task<QString> localFile(plimo::PlaybackItem item) override {
      // A copy: QCoro moves from a co_returned lvalue, which would empty
      // the entry for the next press.
      QString file = files.at(item.id);
      co_return file;
    }
  };

  RealPlayer() {
    world.makePlayback = [&] {
      plimo::PlaybackServices services;
      auto made = std::make_unique<AudioPlayer>();
      output = made.get();
      services.output = std::move(made);
      services.tracks = files;
      services.controls = &world.playback.controls;
      services.spaceKey = false;
      return services;
    };
    state = &world.bootSignedIn();
    QObject::connect(state->navigation(), &plimo::NavigationState::toastChanged, [this] {
      if (const auto& toast = state->navigation()->toast()) notices.push_back(toast->subtitle.value_or(""));
    });
  }

  plimo::PlaybackController& playback() { return *state->player()->playback(); }
  bool playing() const { return state->player()->isPlaying() || output->isPlaying(); }

  plimo::test::StateWorld world;
  std::shared_ptr<Files> files = std::make_shared<Files>();
  AudioPlayer* output = nullptr;
  plimo::AppState* state = nullptr;
  std::vector<std::string> notices;  // the subtitles of the notices shown
};

constexpr const char* kNoDevice = "Устройство вывода звука недоступно.";

// The player over the real output: a corrupt track is reported and the sink
// stays silent; a good one is heard.
TEST_F(AudioOutputTest, ThePlayerReportsACorruptTrackAndPlaysAGoodOne) {
  const QString corrupt = junk(QStringLiteral("corrupt.mp3"), "ID3" + QByteArray(32 * 1024, '\x5a'));
  RealPlayer player;
  player.files->files = {{"bad", corrupt}, {"good", tone}};
  plimo::AppState& state = *player.state;
  AudioPlayer* output = player.output;

  plimo::PlaybackItem bad;
  bad.id = "bad";
  bad.title = "Битый";
  bad.audioMediaID = "m-bad";
  plimo::PlaybackItem good = bad;
  good.id = "good";
  good.title = "Тон";
  good.audioMediaID = "m-good";

  // The sink stays silent through the failure and half a second after it.
  const QByteArray silence = server->record(
      [&] {
        state.player()->setQueue({bad, good}, 0);
        ASSERT_TRUE(waitUntil([&] { return state.navigation()->toast().has_value(); }));
      },
      500);
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось воспроизвести трек");
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_LT(loudness(silence), kSilent);

  const QByteArray sound = server->record([&] {
    state.player()->play(good);
    ASSERT_TRUE(waitUntil([&] { return output->isPlaying(); }));
    waitUntil([&] { return output->positionMs() > 1000; });
  });
  EXPECT_GT(loudness(sound), kAudible);
  // The length the file told while playing reached the queue.
  EXPECT_TRUE(waitUntil([&] { return std::abs(state.player()->nowPlaying()->durationMs - 3000) < 150; }));
  state.unlink();
  EXPECT_FALSE(output->isPlaying());
}

}  // namespace

// The sound server gone: a fine file fails for want of a device, in the
// output and in the player's words, and every press says so again without
// ever showing it playing; with the server back the same press plays it.
TEST_F(AudioOutputTest, WithoutASoundServerAFineFileSaysSoAndNeverPlays) {
  RealPlayer player;
  player.files->files = {{"tone", tone}};
  plimo::PlaybackItem item;
  item.id = "tone";
  item.title = "Тон";
  item.audioMediaID = "m-tone";
  {
    SoundServerGone gone;
    if (SoundServerGone::otherDevice()) GTEST_SKIP() << "this machine plays without a sound server";
    AudioPlayer bare;
    EXPECT_EQ(loadFailure(bare, tone), AudioError::Kind::noOutput);
    bare.play();
    EXPECT_FALSE(bare.isPlaying());
    EXPECT_EQ(bare.durationMs(), 0);

    player.state->player()->setQueue({item}, 0);
    ASSERT_TRUE(waitUntil([&] { return player.notices.size() == 1; }));
    EXPECT_EQ(player.state->navigation()->toast()->title, "Не удалось воспроизвести трек");
    EXPECT_EQ(player.notices.back(), kNoDevice);
    EXPECT_FALSE(player.playing());

    player.playback().togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return player.notices.size() == 2; }));
    EXPECT_EQ(player.notices.back(), kNoDevice);
    EXPECT_FALSE(player.playing());
  }
  const QByteArray heard = server->record([&] {
    player.playback().togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return player.output->isPlaying(); }));
    waitUntil([&] { return player.output->positionMs() > 1000; });
  });
  EXPECT_TRUE(player.state->player()->isPlaying());
  EXPECT_GT(loudness(heard), kAudible);
  EXPECT_EQ(player.notices.size(), 2u);
  player.state->unlink();
}

// A sound server that goes away mid-track stops the track with the same
// words; nothing goes on looking as if it played. Once the sound is back,
// play goes on from where the track stopped, not from its start.
TEST_F(AudioOutputTest, ASoundServerThatGoesAwayMidTrackIsReportedAndPlayGoesOnWhereItStopped) {
  QString why;
  const auto longer = plimo::test::makeTone(folder.path(), QStringLiteral("long.wav"), 20.0, QStringLiteral("wavenc"),
                                            QString(), &why);
  ASSERT_TRUE(longer) << why.toStdString();
  RealPlayer player;
  player.files->files = {{"long", *longer}};
  plimo::PlaybackItem item;
  item.id = "long";
  item.title = "Долгий тон";
  item.audioMediaID = "m-long";
  {
    // A server of its own, so the shared one stays for the other tests;
    // stopping it leaves the shared one as the process's sound server, as a
    // device that comes back.
    plimo::test::PrivateSoundServer own({QStringLiteral("module-null-sink sink_name=own")});
    ASSERT_TRUE(own.start(&why)) << why.toStdString();
    player.state->player()->setQueue({item}, 0);
    ASSERT_TRUE(waitUntil([&] { return player.output->positionMs() > 300; }));
    // Far into the track, as the seek bar takes it there.
    player.playback().seek(12000);
    ASSERT_TRUE(waitUntil([&] { return player.output->positionMs() > 12300; }));
    own.stop();
  }
  ASSERT_TRUE(waitUntil([&] { return !player.notices.empty(); }, 15000));
  EXPECT_EQ(player.notices.back(), kNoDevice);
  EXPECT_FALSE(player.playing());
  const std::int64_t stopped = plimo::PlaybackClock::shared().positionMs();
  EXPECT_GE(stopped, 12000);  // the last tick shown before the sound went

  player.playback().togglePlayPause();
  ASSERT_TRUE(waitUntil([&] { return player.output->isPlaying(); }));
  EXPECT_GE(player.output->positionMs(), stopped);
  // And it plays on from there.
  const QByteArray heard = server->record([&] {
    ASSERT_TRUE(waitUntil([&] { return player.output->positionMs() > stopped + 500; }));
  });
  EXPECT_GT(loudness(heard), kAudible);
  EXPECT_TRUE(player.state->player()->isPlaying());
  EXPECT_EQ(player.notices.size(), 1u);
  player.state->unlink();
}
