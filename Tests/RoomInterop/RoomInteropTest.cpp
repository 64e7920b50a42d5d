// Our room client and a room client none of us wrote (@livekit/rtc-node, run
// by Node) in one call on the local media server, with the same shared key:
// each must hear the other's tone, which only works when both speak the same
// signalling, the same frame encryption and the same key derivation. The
// package is not a Debian package, so this runs only when
// PLIMO_INTEROP_NODE_MODULES names a node_modules folder that holds it
// (scripts/interop.sh sets that up); otherwise it is skipped.

#include "../RoomLoopbackTests/LoopbackParticipants.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::loopback;

namespace {

constexpr int kInteropWaitMs = 40000;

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

  // Audio only: the check is about the frame format, not the picture.
  Participant ours(440, "red");
  ours.join(server, "token-ours", kKeyText, false);

  NodeReports reports;
  QProcess nodeProcess;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("NODE_PATH", modules);
  nodeProcess.setProcessEnvironment(env);
  nodeProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(&nodeProcess, &QProcess::readyReadStandardOutput,
                   [&] { reports.feed(nodeProcess.readAllStandardOutput()); });
  nodeProcess.start(node, {QStringLiteral(PLIMO_INTEROP_SCRIPT), QString::fromStdString(server.url()), "token-node",
                           QString::fromStdString(kKeyText), "660", "30"});
  ASSERT_TRUE(nodeProcess.waitForStarted(10000));

  const bool bothHeard = waitUntil(
      [&] {
        const auto theirs = reports.lastHeard();
        return ours.received->soundSamples() >= 48000 &&
               std::abs(dominantFrequency(ours.received->lastSound()) - 660) <= 10 && theirs &&
               std::abs(*theirs - 440) <= 10;
      },
      kInteropWaitMs);
  const auto total = ours.received->soundSamples();
  EXPECT_TRUE(bothHeard) << "node: connected=" << reports.has("connected") << " subscribed=" << reports.has("subscribed")
                         << " heard=" << reports.lastHeard().value_or(-1) << " errors="
                         << reports.errors().join("; ").toStdString() << "; ours: samples=" << total
                         << " dominant=" << (total ? dominantFrequency(ours.received->lastSound()) : -1);
  // Every frame that crossed the server was encrypted, in both directions.
  for (const auto& track : server.traffic()) EXPECT_EQ(track.encryptedFrames + track.emptyFrames, track.frames);

  nodeProcess.kill();
  nodeProcess.waitForFinished(5000);
}
