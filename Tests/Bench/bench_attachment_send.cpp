// A large file sent from the window: the signed-in window (offscreen, on the
// test server) sends a file of random bytes to the local contact while a
// timer asks for a new frame every 16 ms. The figures are the intervals
// between the frames the window actually swapped during the send (the main
// thread renders them, so a long interval is a main thread held up) and the
// lateness of that timer. The contact then fetches the blob and decrypts it,
// and the bytes are compared with the file.
//
// Memory: the process's resident size at the start of the send and its peak
// during it, and the same for receiving that blob again on this computer,
// once into a fresh attachment cache (download and decryption, as a bubble
// opens it), and through the client's plain downloads into memory and into a
// file. The peak is read from the kernel's high-water mark, reset before
// each phase.
//
//   bench_attachment_send [megabytes=100]
//
// Prints one line per figure; exit status 1 when the send or the comparison
// fails. Times are printed, never judged: the reader compares them with the
// 50 ms a frame may take.

#include "../PlimoMacTests/E2E/Support/WindowApp.h"
#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Services/Media/MediaLoader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace plimo;
using namespace plimo::test;

// Frame swaps and timer turns of the window, as intervals in milliseconds.
class FrameRecorder {
 public:
  explicit FrameRecorder(QQuickWindow* window) : window_(window) {
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
      if (!recording_) return;
      const qint64 now = clock_.nsecsElapsed();
      if (lastFrame_ >= 0) {
        const double ms = static_cast<double>(now - lastFrame_) / 1e6;
        frames_.push_back(ms);
        if (ms > 50) longFrames_.push_back({static_cast<double>(now - started_) / 1e6, ms, phase ? phase() : ""});
      }
      lastFrame_ = now;
    });
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(16);
    QObject::connect(&ticker_, &QTimer::timeout, window, [this] {
      window_->update();
      if (!recording_) return;
      const qint64 now = clock_.nsecsElapsed();
      if (lastTick_ >= 0) ticks_.push_back(static_cast<double>(now - lastTick_) / 1e6);
      lastTick_ = now;
    });
    ticker_.start();
    clock_.start();
  }

  void start() {
    frames_.clear();
    ticks_.clear();
    longFrames_.clear();
    lastFrame_ = lastTick_ = -1;
    started_ = clock_.nsecsElapsed();
    recording_ = true;
  }
  void stop() { recording_ = false; }

  static void print(const char* what, std::vector<double> intervals) {
    if (intervals.empty()) {
      std::printf("%s: none\n", what);
      return;
    }
    std::sort(intervals.begin(), intervals.end());
    const auto at = [&](double q) { return intervals[static_cast<std::size_t>(q * (intervals.size() - 1))]; };
    const auto over = std::count_if(intervals.begin(), intervals.end(), [](double ms) { return ms > 50; });
    std::printf("%s: count=%zu median_ms=%.1f p99_ms=%.1f max_ms=%.1f over_50ms=%td\n", what, intervals.size(),
                at(0.5), at(0.99), intervals.back(), over);
  }
  void print() const {
    print("frame_intervals", frames_);
    print("timer_intervals", ticks_);
    for (const LongFrame& frame : longFrames_)
      std::printf("  long frame at %.0f ms: %.0f ms (%s)\n", frame.atMs, frame.ms, frame.phase.c_str());
  }

  // What the app is doing, named for the long frames.
  std::function<std::string()> phase;

 private:
  QQuickWindow* window_;
  QTimer ticker_;
  QElapsedTimer clock_;
  struct LongFrame {
    double atMs;
    double ms;
    std::string phase;
  };
  bool recording_ = false;
  qint64 started_ = 0;
  std::vector<LongFrame> longFrames_;
  qint64 lastFrame_ = -1;
  qint64 lastTick_ = -1;
  std::vector<double> frames_;
  std::vector<double> ticks_;
};

bool writeRandomFile(const QString& path, qint64 size) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray block(4 << 20, Qt::Uninitialized);
  QRandomGenerator generator(100);
  for (qint64 done = 0; done < size;) {
    generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    const qint64 n = std::min<qint64>(block.size(), size - done);
    if (file.write(block.constData(), n) != n) return false;
    done += n;
  }
  return true;
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Resident memory of this process in MiB: now, and the largest since the
// last resetPeak().
struct Resident {
  double nowMb = 0;
  double peakMb = 0;
};

Resident resident() {
  Resident r;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    double kb = 0;
    if (key == "VmRSS:" && status >> kb) r.nowMb = kb / 1024;
    else if (key == "VmHWM:" && status >> kb) r.peakMb = kb / 1024;
    else status.ignore(1 << 10, '\n');
  }
  return r;
}

// Starts the kernel's high-water mark again from the present size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs one phase and prints its memory figures.
void measured(const char* what, const std::function<void()>& phase) {
  spin(300);
  const double start = resident().nowMb;
  resetPeak();
  phase();
  const Resident after = resident();
  std::printf("memory %s: start_mb=%.0f peak_mb=%.0f peak_above_start_mb=%.0f\n", what, start, after.peakMb,
              after.peakMb - start);
}

// The sent message once it has left the sending state, if it has.
std::optional<DeliveryState> settledState(const AppState& state, const ThreadID& chat) {
  for (const ChatMessage& m : state.messageState()->messages(chat))
    if (m.isMine && m.media && m.state != DeliveryState::sending) return m.state;
  return std::nullopt;
}

int run(qint64 megabytes) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir folder;
  const ThreadID chat("peer:" + world.people().contactId);

  const QString path = folder.filePath(QStringLiteral("Архив.bin"));
  if (!writeRandomFile(path, megabytes << 20)) {
    std::fprintf(stderr, "could not write the file to send\n");
    return 1;
  }

  WindowApp app(server, folder, computer);
  if (!app.window) return 1;
  app.window->show();
  if (!waitUntil([&] { return app.window->isExposed() && app.state->api() != nullptr; }, 15000) ||
      !waitUntil([&] { return app.item("sidebar") != nullptr; }, 15000)) {
    std::fprintf(stderr, "the window did not sign in\n");
    return 1;
  }
  app.state->openChat(RosterEntryDTO{.peer_user_id = world.people().contactId,
                                     .display_name = world.people().contactName});

  FrameRecorder recorder(app.window);
  spin(500);
  // The same window with nothing to send: on a busy machine the scheduler
  // alone stretches some frames, and this tells how many.
  recorder.start();
  spin(5000);
  recorder.stop();
  std::printf("idle (5 s before the send)\n");
  recorder.print();

  recorder.phase = [&] {
    for (const ChatMessage& m : app.state->messageState()->messages(chat))
      if (m.isMine && m.media)
        return std::string(m.state == DeliveryState::sending ? "shown, sending" : "sent");
    return std::string("reading");
  };
  QElapsedTimer sendClock;
  measured("send", [&] {
    sendClock.start();
    recorder.start();
    app.state->sending()->sendFiles({path.toStdString()}, chat, std::nullopt);
    waitUntil([&] { return settledState(*app.state, chat).has_value(); }, 600000);
    recorder.stop();
  });
  const std::optional<DeliveryState> settled = settledState(*app.state, chat);
  const bool sent = settled && *settled != DeliveryState::failed;
  std::printf("send of %lld MB: sent=%d seconds=%.2f\n", static_cast<long long>(megabytes), sent,
              static_cast<double>(sendClock.elapsed()) / 1000);
  recorder.print();
  if (!sent) {
    std::printf("send error: %s\n", app.state->sending()->sendError().value_or("").c_str());
    return 1;
  }

  std::optional<MediaRef> sentMedia;
  for (const ChatMessage& m : app.state->messageState()->messages(chat))
    if (m.isMine && m.media) sentMedia = m.media;
  if (!sentMedia) return 1;
  const std::int64_t expectedSize = static_cast<std::int64_t>(megabytes) << 20;
  // Received again on this computer: into an empty attachment cache, as a
  // bubble of someone else's message would open it.
  measured("receive into the attachment cache", [&] {
    MediaLoader loader(folder.filePath(QStringLiteral("received")));
    loader.setApi(app.state->api());
    const std::optional<QString> file = await(loader.localURL(*sentMedia), 600000);
    const bool whole = file && QFileInfo(*file).size() == expectedSize;
    std::printf("received into the cache: whole=%d\n", whole);
  });
  measured("download into memory", [&] {
    const Bytes blob = await(app.state->api()->download("attachments/" + APIClient::pathSegment(sentMedia->blobID)), 600000);
    std::printf("downloaded into memory: bytes=%zu\n", blob.size());
  });
  measured("download into a file", [&] {
    const std::int64_t written =
        await(app.state->api()->downloadToFile("attachments/" + APIClient::pathSegment(sentMedia->blobID),
                                               folder.filePath(QStringLiteral("downloaded.bin"))),
              600000);
    std::printf("downloaded into a file: bytes=%lld\n", static_cast<long long>(written));
  });

  // The contact's phone fetches and decrypts what was sent.
  bool received = false;
  for (int i = 0; i < 80 && !received; ++i) {
    await(world.step());
    for (const MessagePayload& payload : world.payloadsFromUser()) {
      if (!payload.media) continue;
      const Bytes content = await(world.attachmentContent(*payload.media));
      const QByteArray expected = fileBytes(path);
      received = content.size() == static_cast<std::size_t>(expected.size()) &&
                 std::equal(content.begin(), content.end(), reinterpret_cast<const std::uint8_t*>(expected.data()));
      std::printf("received by the contact: identical=%d\n", received);
      return received ? 0 : 1;
    }
    spin(150);
  }
  std::printf("received by the contact: no\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", "Europe/Moscow");
  QTemporaryDir home;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
    qputenv(name, (home.path() + QLatin1Char('/') + QString::fromLatin1(name)).toLocal8Bit());
  QGuiApplication app(argc, argv);
  const qint64 megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100;
  return run(megabytes);
}
