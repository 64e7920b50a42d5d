// Our room client and a room client none of us wrote (@livekit/rtc-node, run
// by Node) in one call on the local media server. With the same shared key,
// each must hear the other's tone and see the other's picture, which only
// works when both speak the same signalling, the same frame encryption and
// the same key derivation; with different keys, neither may decode anything.
// The package comes from the npm registry (scripts/interop-client.sh puts it
// into the build folder, where the test finds it; PLIMO_INTEROP_NODE_MODULES
// names another node_modules folder). Without Node or the package the check
// is skipped, which fails a CI run.

#include "../RoomLoopbackTests/LoopbackParticipants.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::loopback;

namespace sig = plimo::room::signal;

namespace {

constexpr int kInteropWaitMs = 40000;
// Node's tone and picture; ours are 440 Hz and red.
constexpr int kNodeFrequency = 660;
constexpr int kOurFrequency = 440;
const char* const kNodeColour = "0,200,0";
// The root mean square of a heard tone is far above this (it is sent at 0.4
// of full scale); silence and comfort noise stay below it.
constexpr double kAudible = 0.05;
// A tone holds most of its window's energy at its frequency; the noise a
// decoder makes of frames it cannot read, loud as it may be, does not.
constexpr double kPure = 0.5;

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
  bool subscribed(const QString& kind) const {
    return std::any_of(lines.begin(), lines.end(), [&](const QJsonObject& o) {
      return o["event"].toString() == "subscribed" && o["kind"].toString() == kind;
    });
  }
  static bool isTone(const QJsonObject& o) {
    return o.contains("heard") && o["level"].toDouble() >= kAudible && o["purity"].toDouble() >= kPure;
  }
  // The last frequency heard loud and pure enough to be a tone.
  std::optional<double> lastTone() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (isTone(*it)) return (*it)["heard"].toDouble();
    return std::nullopt;
  }
  // Whether a tone within 10 Hz of `frequency` was ever heard.
  bool heardTone(double frequency) const {
    return std::any_of(lines.begin(), lines.end(), [&](const QJsonObject& o) {
      return isTone(o) && std::abs(o["heard"].toDouble() - frequency) <= 10;
    });
  }
  // How many sound samples and pictures Node's streams delivered so far.
  std::int64_t samples() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->contains("samples")) return (*it)["samples"].toInteger();
    return 0;
  }
  // The size of the last picture Node saw; zero before any.
  PictureSize lastPictureSize() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->contains("picture")) return {(*it)["width"].toInt(), (*it)["height"].toInt()};
    return {};
  }
  std::optional<Colour> lastPicture() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->contains("picture")) {
        const QJsonArray rgb = (*it)["picture"].toArray();
        return Colour{rgb[0].toDouble(), rgb[1].toDouble(), rgb[2].toDouble()};
      }
    return std::nullopt;
  }
  QStringList errors() const {
    QStringList out;
    for (const auto& o : lines)
      if (o.contains("error")) out << o["error"].toString();
    return out;
  }
  // The last sound report: frequency, level and purity.
  std::string lastHeard() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->contains("heard"))
        return std::to_string((*it)["heard"].toDouble()) + "/" + std::to_string((*it)["level"].toDouble()) + "/" +
               std::to_string((*it)["purity"].toDouble());
    return "none";
  }
  std::string summary() const {
    const auto picture = lastPicture();
    return "node: audio=" + std::to_string(subscribed("audio")) + " video=" + std::to_string(subscribed("video")) +
           " tone=" + std::to_string(lastTone().value_or(-1)) + " last heard=" + lastHeard() +
           " samples=" + std::to_string(samples()) + " picture=" +
           (picture ? std::to_string(picture->r) + "," + std::to_string(picture->g) + "," + std::to_string(picture->b)
                    : std::string("none")) +
           " size=" + std::to_string(lastPictureSize().width) + "x" + std::to_string(lastPictureSize().height) +
           " errors=" + errors().join("; ").toStdString();
  }
};

// Each layer of our camera at the server: its id, size, key frames and how
// often a subscriber was switched to it.
std::string layerSummary(const FakeMediaServer& server) {
  std::string out;
  for (const auto& track : server.traffic())
    for (const auto& layer : track.layers)
      out += "; layer " + layer.rid + " " + std::to_string(layer.width) + "x" + std::to_string(layer.height) +
             " key frames " + std::to_string(layer.keyFrames) + " switched to " + std::to_string(layer.switchesIn);
  return out;
}

bool isRed(const Colour& c) { return c.r > 150 && c.g < 90 && c.b < 90; }
bool isGreen(const Colour& c) { return c.g > 130 && c.r < 90 && c.b < 90; }

// The third-party client in a Node process of its own, killed with the test.
class NodeParticipant {
 public:
  NodeParticipant(const QString& node, const QString& modules, const FakeMediaServer& server, const std::string& key) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("NODE_PATH", modules);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                     [this] { reports.feed(process_.readAllStandardOutput()); });
    process_.start(node, {QStringLiteral(PLIMO_INTEROP_SCRIPT), QString::fromStdString(server.url()), "token-node",
                          QString::fromStdString(key), QString::number(kNodeFrequency), "60", kNodeColour});
  }
  ~NodeParticipant() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  bool started() { return process_.waitForStarted(30000); }

  NodeReports reports;

 private:
  QProcess process_;
};

FakeMediaServer::Script interopScript() {
  FakeMediaServer::Script script;
  script.media = true;
  script.identities = {{"token-ours", "u-me:device-1"}, {"token-node", "u-node:device-n"}};
  script.lifetime = std::chrono::milliseconds(120000);
  // As a real server does: clients may not accept a join without pings.
  script.pingInterval = 5;
  script.pingTimeout = 15;
  return script;
}

class RoomInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    modules = qEnvironmentVariable("PLIMO_INTEROP_NODE_MODULES", QStringLiteral(PLIMO_INTEROP_MODULES));
    node = QStandardPaths::findExecutable("node");
    if (node.isEmpty()) GTEST_SKIP() << "Node is not installed (Debian packages nodejs, npm)";
    if (!QFileInfo::exists(modules + "/@livekit/rtc-node/package.json"))
      GTEST_SKIP() << "no @livekit/rtc-node in " << modules.toStdString() << ": run scripts/interop-client.sh";
  }

  QString modules;
  QString node;
};

}  // namespace

TEST_F(RoomInterop, OurRoomAndAThirdPartyClientHearAndSeeEachOtherThroughTheLocalServer) {
  FakeMediaServer server(interopScript());
  Participant ours(kOurFrequency, "red");
  ours.join(server, "token-ours", kKeyText);
  NodeParticipant theirs(node, modules, server, kKeyText);
  ASSERT_TRUE(theirs.started());

  const NodeReports& reports = theirs.reports;
  const bool crossed = waitUntil(
      [&] {
        ours.watchPictures();
        const auto tone = reports.lastTone();
        const auto picture = reports.lastPicture();
        const auto ourPicture = ours.received->lastPicture();
        return ours.received->soundSamples() >= 48000 &&
               std::abs(dominantFrequency(ours.received->lastSound()) - kNodeFrequency) <= 10 && ourPicture &&
               isGreen(*ourPicture) && tone && std::abs(*tone - 440) <= 10 && picture && isRed(*picture);
      },
      kInteropWaitMs);
  const auto total = ours.received->soundSamples();
  const auto ourPicture = ours.received->lastPicture();
  EXPECT_TRUE(crossed) << reports.summary() << "; ours: samples=" << total
                       << " dominant=" << (total ? dominantFrequency(ours.received->lastSound()) : -1)
                       << " picture=" << (ourPicture ? std::to_string(ourPicture->r) + "," +
                                                           std::to_string(ourPicture->g) + "," +
                                                           std::to_string(ourPicture->b)
                                                     : std::string("none"))
                       << " subscribed=" << ours.room->media()->subscribed().size()
                       << " passed=" << ours.room->media()->received()->passed.load()
                       << " dropped=" << ours.room->media()->received()->dropped.load();
  // Every frame that crossed the server was encrypted, in both directions,
  // sound and pictures.
  const auto traffic = server.traffic();
  EXPECT_EQ(std::count_if(traffic.begin(), traffic.end(), [](const auto& t) { return t.video; }), 2);
  for (const auto& track : traffic) {
    SCOPED_TRACE(track.participantSid + "|" + track.trackSid);
    EXPECT_GT(track.frames, 0u);
    EXPECT_EQ(track.encryptedFrames + track.emptyFrames, track.frames);
  }
}

TEST_F(RoomInterop, UnderAnotherKeyNeitherSideDecodesAnything) {
  FakeMediaServer server(interopScript());
  Participant ours(kOurFrequency, "red");
  ours.join(server, "token-ours", kKeyText);
  NodeParticipant theirs(node, modules, server, kOtherKeyText);
  ASSERT_TRUE(theirs.started());
  const NodeReports& reports = theirs.reports;

  // Both sides receive the other's frames: ours throws hundreds of them
  // away, and Node's streams run (on what its decoder makes of nothing).
  const auto dropped = [&] { return ours.room->media()->received()->dropped.load(); };
  ASSERT_TRUE(waitUntil([&] { return dropped() >= 300 && reports.samples() >= 3 * 48000; }, kInteropWaitMs))
      << reports.summary() << "; ours dropped " << dropped();
  ours.watchPictures();
  const auto droppedBefore = dropped();
  ASSERT_TRUE(waitUntil([&] { return dropped() >= droppedBefore + 100; }, kInteropWaitMs));

  EXPECT_EQ(ours.room->media()->received()->passed.load(), 0u);
  EXPECT_EQ(ours.received->soundSamples(), 0u);
  EXPECT_FALSE(ours.received->lastPicture().has_value());
  // Node's decoder makes loud noise of what it cannot read; no tone of ours
  // may be in it.
  EXPECT_FALSE(reports.heardTone(kOurFrequency)) << reports.summary();
  EXPECT_FALSE(reports.lastPicture().has_value()) << reports.summary();
  for (const auto& track : server.traffic()) EXPECT_EQ(track.encryptedFrames + track.emptyFrames, track.frames);
}

TEST_F(RoomInterop, TheThirdPartyClientSeesOurCameraInEachSizeTheServerPassesOn) {
  FakeMediaServer server(interopScript());
  Participant ours(kOurFrequency, "red");
  CameraCapture capture;
  capture.width = 1280;
  capture.height = 720;
  capture.framesPerSecond = 15;
  ours.join(server, "token-ours", kKeyText, true, capture);
  NodeParticipant theirs(node, modules, server, kKeyText);
  ASSERT_TRUE(theirs.started());
  const NodeReports& reports = theirs.reports;

  // Our camera goes out in three sizes, each layer an encrypted stream of
  // its own.
  std::string ourSid;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& track : server.traffic())
          if (track.video && track.layers.size() == 3) ourSid = track.participantSid;
        return !ourSid.empty() && server.participantSids().size() == 2;
      },
      kInteropWaitMs));
  std::string theirSid;
  for (const auto& sid : server.participantSids())
    if (sid != ourSid) theirSid = sid;
  ASSERT_FALSE(theirSid.empty());

  // Node gets the largest first, then each size the server picks for it,
  // always our red picture.
  const std::vector<std::pair<sig::VideoQuality, PictureSize>> steps{
      {sig::HIGH, {1280, 720}}, {sig::LOW, {320, 180}}, {sig::MEDIUM, {640, 360}}};
  for (const auto& [quality, size] : steps) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    server.forwardQuality(theirSid, quality);
    EXPECT_TRUE(waitUntil(
        [&] {
          const auto picture = reports.lastPicture();
          return picture && isRed(*picture) && reports.lastPictureSize() == size;
        },
        kInteropWaitMs))
        << reports.summary() << layerSummary(server);
  }
  for (const auto& track : server.traffic()) {
    SCOPED_TRACE(track.participantSid + "|" + track.trackSid);
    EXPECT_EQ(track.encryptedFrames + track.emptyFrames, track.frames);
  }
}
