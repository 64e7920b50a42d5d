// From the press of the record button to the microphone's first recorded
// moment: the composer starts a voice message, and the time is taken from the
// press until the recording's clock starts, read back from the recorder's
// elapsed time at its first level (capture_ms). press_ms is how long the
// press held the window's thread.
//
// FirstPress is the first press of a run: the process is new, its caches
// folder too (as in the README's run: GStreamer has no registry yet), and
// the press comes once the pointer has come to the record button and what
// that loads in the background is loaded, as a user's press comes a while
// after the pointer reaches the button. Press presses again and again after
// that. They run on the system's microphone (pulsesrc) of a private sound
// server without sound cards set up as the README's run sets its own up (a
// silent microphone), and Press also on the monitor of its silent speaker
// (the only input such a server has without that microphone: it delivers
// its first sound up to two seconds after it is opened) and on a test tone
// that delivers at once, which leaves only the application's own part.
// The goal is capture within 150 ms of the press.

#include "Harness/Await.h"
#include "Harness/PrivateSoundServer.h"
#include "PlimoMac/Views/Conversation/ComposerRecording.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace plimo;
using namespace plimo::test;

// The sound server of the run, as the README's run makes one on a machine
// without sound cards: a silent speaker, and a silent microphone as the
// default input.
PrivateSoundServer* soundServer(QString* why) {
  static std::unique_ptr<PrivateSoundServer> server;
  if (!server) {
    server = std::make_unique<PrivateSoundServer>(QStringList{
        QStringLiteral("module-null-sink sink_name=room"), QStringLiteral("module-null-source source_name=silent_microphone")});
    if (!server->start(why) ||
        !server->pactl({QStringLiteral("set-default-source"), QStringLiteral("silent_microphone")})) {
      if (why && why->isEmpty()) *why = QStringLiteral("the silent microphone is not the default input");
      return nullptr;
    }
  }
  return server.get();
}

// What the composer loads in the background is loaded.
void waitUntilLoaded() {
  waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60000);
}

// One press: the milliseconds until capture started and those the press
// itself took; nothing when the recording never started.
struct Timed {
  double captureMs = 0;
  double pressMs = 0;
};
std::optional<Timed> press(ComposerRecording& recording) {
  std::optional<double> captured;
  QElapsedTimer clock;
  const QMetaObject::Connection watch =
      QObject::connect(&recording.voice(), &VoiceRecorder::levelsChanged, [&] {
        const double elapsed = recording.voice().elapsed();
        // The recording's clock started `elapsed` seconds before this level.
        if (!captured && elapsed > 0) captured = static_cast<double>(clock.nsecsElapsed()) / 1e6 - elapsed * 1000;
      });
  clock.start();
  recording.startVoice();
  const double pressMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  waitUntil([&] { return captured.has_value() || !recording.voiceShowing(); }, 30000);
  QObject::disconnect(watch);
  recording.cancelVoice();
  if (!captured) return std::nullopt;
  return Timed{*captured, pressMs};
}

// The sources pressed on: the system's microphone, the silent speaker's
// monitor, a tone.
const QString kSources[] = {QString(), QStringLiteral("pulsesrc device=room.monitor"),
                            QStringLiteral("audiotestsrc is-live=true volume=0.1")};

void FirstPress(benchmark::State& bench) {
  QString why;
  if (!soundServer(&why)) {
    bench.SkipWithError(why.toStdString().c_str());
    return;
  }
  QTemporaryDir media;
  for (auto _ : bench) {
    ComposerRecording recording;
    recording.setSources({.microphone = kSources[bench.range(0)], .camera = {}, .root = media.path()});
    recording.prepare();  // the pointer on the button
    waitUntilLoaded();
    const std::optional<Timed> timed = press(recording);
    if (!timed) {
      bench.SkipWithError("the microphone did not start");
      break;
    }
    bench.SetIterationTime(timed->captureMs / 1000.0);
    bench.counters["capture_ms"] = timed->captureMs;
    bench.counters["press_ms"] = timed->pressMs;
  }
}
BENCHMARK(FirstPress)->ArgName("source")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void Press(benchmark::State& bench) {
  QString why;
  if (!soundServer(&why)) {
    bench.SkipWithError(why.toStdString().c_str());
    return;
  }
  QTemporaryDir media;
  ComposerRecording recording;
  recording.setSources({.microphone = kSources[bench.range(0)], .camera = {}, .root = media.path()});
  recording.prepare();  // the pointer on the button
  waitUntilLoaded();
  double captureTotal = 0;
  double pressTotal = 0;
  double worst = 0;
  for (auto _ : bench) {
    const std::optional<Timed> timed = press(recording);
    if (!timed) {
      bench.SkipWithError("the microphone did not start");
      break;
    }
    bench.SetIterationTime(timed->captureMs / 1000.0);
    captureTotal += timed->captureMs;
    pressTotal += timed->pressMs;
    worst = std::max(worst, timed->captureMs);
  }
  bench.counters["capture_ms"] = captureTotal / static_cast<double>(bench.iterations());
  bench.counters["worst_ms"] = worst;
  bench.counters["press_ms"] = pressTotal / static_cast<double>(bench.iterations());
}
BENCHMARK(Press)->ArgName("source")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
  return 0;
}
