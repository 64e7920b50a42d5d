// Our room client and a room client none of us wrote (@livekit/rtc-node, run
// by Node) in one call on the local media server, with the same shared key:
// each must hear the other's tone, which only works when both speak the same
// signalling, the same frame encryption and the same key derivation. The
// package is not a Debian package, so this runs only when
// PLIMO_INTEROP_NODE_MODULES names a node_modules folder that holds it
// (scripts/interop.sh sets that up); otherwise it is skipped.

#include "FakeMediaServer/FakeMediaServer.h"
#include "Harness/Await.h"
#include "PlimoMac/Calls/SignalledRoom.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

using namespace plimo;
using namespace plimo::test;

namespace {

const std::string kSharedKey = "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA";
constexpr int kWaitMs = 40000;

double interopPowerAt(const std::vector<float>& samples, double frequency) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 48000);
  double s1 = 0, s2 = 0;
  for (const float x : samples) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

double interopDominantFrequency(const std::vector<float>& samples) {
  double best = 0, bestPower = -1;
  for (double f = 200; f <= 2000; f += 2) {
    const double power = interopPowerAt(samples, f);
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

// The last second of what our room decoded.
struct Heard {
  std::mutex mutex;
  std::vector<float> sound;
  std::size_t total = 0;
  void add(const float* samples, std::size_t count) {
    std::lock_guard guard(mutex);
    sound.insert(sound.end(), samples, samples + count);
    total += count;
    if (sound.size() > 48000) sound.erase(sound.begin(), sound.end() - 48000);
  }
  std::pair<std::vector<float>, std::size_t> read() {
    std::lock_guard guard(mutex);
    return {sound, total};
  }
};

// The Node participant's report lines.
struct NodeReports {
  std::vector<QJsonObject> lines;
  QByteArray pending;
  void feed(const QByteArray& bytes) {
    pending += bytes;
    for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      const QByteArray line = pending.left(end);
      pending.remove(0, end + 1);
      const auto doc = QJsonDocument::fromJson(line);
      if (doc.isObject()) lines.push_back(doc.object());
    }
  }
  bool has(const QString& event) const {
    return std::any_of(lines.begin(), lines.end(), [&](const QJsonObject& o) { return o["event"].toString() == event; });
  }
  std::optional<double> lastHeard() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->contains("heard")) return (*it)["heard"].toDouble();
    return std::nullopt;
  }
  QStringList errors() const {
    QStringList out;
    for (const auto& o : lines)
      if (o.contains("error")) out << o["error"].toString();
    return out;
  }
};

}  // namespace

TEST(RoomInterop, OurRoomAndAThirdPartyClientHearEachOtherThroughTheLocalServer) {
  const QString modules = qEnvironmentVariable("PLIMO_INTEROP_NODE_MODULES");
  const QString node = QStandardPaths::findExecutable("node");
  if (modules.isEmpty() || node.isEmpty() || !QFileInfo::exists(modules + "/@livekit/rtc-node/package.json"))
    GTEST_SKIP() << "no Node or no @livekit/rtc-node: run scripts/interop.sh";

  FakeMediaServer::Script script;
  script.media = true;
  script.identities = {{"token-ours", "u-me:device-1"}, {"token-node", "u-node:device-n"}};
  script.lifetime = std::chrono::milliseconds(120000);
  // As a real server does: clients may not accept a join without pings.
  script.pingInterval = 5;
  script.pingTimeout = 15;
  FakeMediaServer server(script);

  auto heard = std::make_shared<Heard>();
  SignalledRoom::Options options;
  room::RoomMediaOptions media;
  media.audioSource = "audiotestsrc is-live=true wave=sine volume=0.5 freq=440";
  media.loopbackOnly = true;
  media.output.onAudio = [heard](const std::string&, const float* samples, std::size_t count) {
    heard->add(samples, count);
  };
  options.media = media;
  SignalledRoom ours([](RoomEvent) {}, Clock::system(), options);
  RoomSettings settings;
  settings.encryption.sharedKey = kSharedKey;
  await(ours.connect(server.url(), "token-ours", settings), kWaitMs);
  await(ours.setMicrophoneEnabled(true), kWaitMs);

  NodeReports reports;
  QProcess nodeProcess;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("NODE_PATH", modules);
  nodeProcess.setProcessEnvironment(env);
  nodeProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(&nodeProcess, &QProcess::readyReadStandardOutput,
                   [&] { reports.feed(nodeProcess.readAllStandardOutput()); });
  nodeProcess.start(node, {QStringLiteral(PLIMO_INTEROP_SCRIPT), QString::fromStdString(server.url()), "token-node",
                           QString::fromStdString(kSharedKey), "660", "30"});
  ASSERT_TRUE(nodeProcess.waitForStarted(10000));

  const bool bothHeard = waitUntil(
      [&] {
        const auto [sound, total] = heard->read();
        const auto theirs = reports.lastHeard();
        return total >= 48000 && std::abs(interopDominantFrequency(sound) - 660) <= 10 && theirs &&
               std::abs(*theirs - 440) <= 10;
      },
      kWaitMs);
  const auto [sound, total] = heard->read();
  EXPECT_TRUE(bothHeard) << "node: connected=" << reports.has("connected") << " subscribed=" << reports.has("subscribed")
                         << " heard=" << reports.lastHeard().value_or(-1) << " errors="
                         << reports.errors().join("; ").toStdString() << "; ours: samples=" << total
                         << " dominant=" << (total ? interopDominantFrequency(sound) : -1);
  // Every frame that crossed the server was encrypted, in both directions.
  for (const auto& track : server.traffic()) EXPECT_EQ(track.encryptedFrames + track.emptyFrames, track.frames);

  nodeProcess.kill();
  nodeProcess.waitForFinished(5000);
}
