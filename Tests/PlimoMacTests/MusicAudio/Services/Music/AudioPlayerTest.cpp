// The real audio output on a private sound server: lengths, progress, the
// end of a file, seeking, volume as heard on the sink, broken files, and the
// player on top of it reporting a corrupt track instead of playing noise.

#include "Harness/Await.h"
#include "Harness/SoundServer.h"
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

// The player over the real output: a corrupt track is reported and the sink
// stays silent; a good one is heard.
TEST_F(AudioOutputTest, ThePlayerReportsACorruptTrackAndPlaysAGoodOne) {
  const QString corrupt = junk(QStringLiteral("corrupt.mp3"), "ID3" + QByteArray(32 * 1024, '\x5a'));
  struct Files final : plimo::TrackSource {
    std::map<std::string, QString> files;
    QCoro::Task<QString> localFile(plimo::PlaybackItem item) override { co_return files.at(item.id); }
  };
  auto files = std::make_shared<Files>();
  files->files = {{"bad", corrupt}, {"good", tone}};
  plimo::test::StateWorld world;
  AudioPlayer* output = nullptr;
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
  plimo::AppState& state = world.bootSignedIn();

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
