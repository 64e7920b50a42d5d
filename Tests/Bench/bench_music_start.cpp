// From the click to sound: a track already in the decrypted cache is started
// through the player (the application state's play, the track source, the
// real audio output on a private sound server) and timed until the output
// plays (playing_ms) and until its position has moved, that is, until audio
// flows (moving_ms). The goal is 150 ms to sound.

#include "Harness/Await.h"
#include "Harness/SoundServer.h"
#include "PlimoMac/Services/Music/AudioPlayer.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "Support/StateWorld.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace plimo;
using namespace plimo::test;

// The cache already holds every track: the source answers at once.
class CachedTracks final : public TrackSource {
 public:
  explicit CachedTracks(QString file) : file_(std::move(file)) {}
  // A copy: the coroutine library moves from a non-const lvalue handed to
  // co_return, which emptied the member after the first start.
  QCoro::Task<QString> localFile(PlaybackItem) override { co_return QString(file_); }

 private:
  QString file_;
};

void StartCachedTrack(benchmark::State& bench) {
  QString why;
  SoundServer* server = SoundServer::shared(&why);
  QTemporaryDir folder;
  const auto tone = server ? makeTone(folder.path(), QStringLiteral("tone.mp3"), 30.0, QStringLiteral("lamemp3enc"),
                                      QString(), &why)
                           : std::nullopt;
  if (!tone) {
    bench.SkipWithError(why.toStdString().c_str());
    return;
  }
  StateWorld world;
  AudioPlayer* output = nullptr;
  world.makePlayback = [&] {
    PlaybackServices services;
    auto made = std::make_unique<AudioPlayer>();
    output = made.get();
    services.output = std::move(made);
    services.tracks = std::make_shared<CachedTracks>(*tone);
    services.controls = &world.playback.controls;
    services.spaceKey = false;
    return services;
  };
  AppState& state = world.bootSignedIn();
  std::vector<PlaybackItem> queue;
  for (int i = 0; i < 2; ++i) {
    PlaybackItem item;
    item.id = "pl:p:t" + std::to_string(i);
    item.title = "Тон";
    item.audioMediaID = "m" + std::to_string(i);
    queue.push_back(item);
  }
  state.player()->setQueue(queue, 0);  // warms the media framework up, as the first track of a session does
  if (!waitUntil([&] { return output->positionMs() > 0; })) {
    bench.SkipWithError("the first track did not play");
    return;
  }

  double playingTotal = 0;
  double movingTotal = 0;
  int index = 0;
  for (auto _ : bench) {
    index = 1 - index;
    QElapsedTimer clock;
    clock.start();
    state.player()->play(queue[static_cast<std::size_t>(index)]);
    // A start that never comes is reported, not timed as five seconds.
    if (!waitUntil([&] { return output->isPlaying(); }, 5000)) {
      bench.SkipWithError("the cached track did not start");
      break;
    }
    const double playing = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (!waitUntil([&] { return output->isPlaying() && output->positionMs() > 0; }, 5000)) {
      bench.SkipWithError("the cached track started but its position did not move");
      break;
    }
    const double moving = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    bench.SetIterationTime(moving / 1000.0);
    playingTotal += playing;
    movingTotal += moving;
  }
  bench.counters["playing_ms"] = playingTotal / static_cast<double>(bench.iterations());
  bench.counters["moving_ms"] = movingTotal / static_cast<double>(bench.iterations());
  state.player()->stopPlayback();
}
BENCHMARK(StartCachedTrack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
    qputenv(name, (home.path() + QLatin1Char('/') + QString::fromLatin1(name)).toLocal8Bit());
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SoundServer::stopShared();
  return 0;
}
