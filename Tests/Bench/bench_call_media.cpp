// A one-to-one call's media cost: one room with a 640×360 test picture at
// 30 frames per second and a test tone, talking to itself through the
// forwarding fake media server in echo mode for a fixed time. Prints the
// frames sent (in each simulcast layer), forwarded and decoded per second,
// and the process's CPU time per second of call (the server's forwarding
// included, so an upper bound for the client).
//
//   bench_call_media [seconds] [plain]   (plain: simulcast off, one layer)

#include "FakeMediaServer/FakeMediaServer.h"
#include "Harness/Await.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <string>

using namespace plimo;
using namespace plimo::test;

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const bool plain = argc > 2 && std::string(argv[2]) == "plain";

  FakeMediaServer::Script script;
  script.media = true;
  script.echo = true;
  script.lifetime = std::chrono::milliseconds((seconds + 30) * 1000);
  FakeMediaServer server(script);

  std::atomic<std::uint64_t> pictures{0};
  SignalledRoom::Options options;
  room::RoomMediaOptions media;
  media.audioSource = "audiotestsrc is-live=true wave=sine freq=440";
  media.videoSourceOverride = "videotestsrc is-live=true pattern=ball";
  media.loopbackOnly = true;
  media.output.onAudio = [](const std::string&, const float*, std::size_t) {};
  options.media = media;
  SignalledRoom room([](RoomEvent) {}, Clock::system(), options);
  RoomSettings settings;
  settings.encryption.sharedKey = "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA";
  settings.videoSimulcast = !plain;
  await(room.connect(server.url(), script.token, settings));
  await(room.setMicrophoneEnabled(true));
  CameraCapture capture;
  capture.width = 640;
  capture.height = 360;
  capture.framesPerSecond = 30;
  await(room.setCameraEnabled(true, capture));
  waitUntil(
      [&] {
        for (const auto& [sid, track] : room.media()->subscribed())
          if (track.video) return true;
        return false;
      },
      20000);
  for (const auto& [sid, track] : room.media()->subscribed())
    if (track.video) track.video->setSink([&](const room::VideoFrame&) { ++pictures; });

  // Settle, then measure.
  spin(2000);
  const auto sent0 = room.media()->sentVideo()->passed.load();
  const auto decoded0 = pictures.load();
  const double cpu0 = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  spin(seconds * 1000);
  const double elapsed = wall.elapsed() / 1000.0;
  const double cpu = cpuSeconds() - cpu0;
  const auto sent = room.media()->sentVideo()->passed.load() - sent0;
  const auto decoded = pictures.load() - decoded0;

  std::uint64_t forwardedVideo = 0, encrypted = 0, frames = 0;
  std::size_t layers = 1;
  for (const auto& track : server.traffic()) {
    if (track.video) {
      forwardedVideo += track.frames;
      layers = std::max<std::size_t>(1, track.layers.size());
    }
    frames += track.frames;
    encrypted += track.encryptedFrames + track.emptyFrames;
  }
  std::printf("640x360@30 echo call, %.1f s: video sent %.1f fps in each of %zu layers, decoded %.1f fps; CPU %.0f%% "
              "of one core (client and server); forwarded frames with the trailer %llu of %llu (video %llu)\n",
              elapsed, sent / elapsed / static_cast<double>(layers), layers, decoded / elapsed, 100.0 * cpu / elapsed,
              static_cast<unsigned long long>(encrypted), static_cast<unsigned long long>(frames),
              static_cast<unsigned long long>(forwardedVideo));
  await(room.disconnect());
  return 0;
}
