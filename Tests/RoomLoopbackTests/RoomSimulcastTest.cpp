// A camera sent in several sizes at once (simulcast) through the forwarding
// fake media server: each layer is an encrypted RTP stream of its own that
// the server tells apart by its stream id and reads the picture size of from
// the clear part of its key frames, and each subscriber decodes the layer the
// server passes it, switching when the server picks another. The publisher
// sends a key frame of its own accord only every ten minutes here, so every
// picture a subscriber decodes, and every switch, starts at a key frame that
// was asked of the one layer it is for. Every wait is bounded; nothing here
// asserts on time.

#include "LoopbackParticipants.h"

#include <map>
#include <set>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::loopback;

namespace sig = plimo::room::signal;

namespace {

CameraCapture hd() {
  CameraCapture capture;
  capture.width = 1280;
  capture.height = 720;
  capture.framesPerSecond = 15;
  return capture;
}

// The last picture a subscriber decoded of the others is `size` and red.
bool seesRedPictureOf(Participant& p, PictureSize size) {
  p.watchPictures();
  const auto picture = p.received->lastPicture();
  return picture && picture->r > 180 && picture->b < 80 && p.received->lastPictureSize() == size;
}

std::string describe(Participant& p) {
  const auto size = p.received->lastPictureSize();
  return "last picture " + std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
         std::to_string(p.received->pictures) + " in all";
}

}  // namespace

TEST(RoomSimulcast, EachLayerIsAnEncryptedStreamOfItsOwnAndEachSubscriberGetsTheOneTheServerPicks) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red", rareKeyFrames);
  Participant bob(880, "blue");
  Participant eve(660, "green");
  alice.join(server, "token-alice", kKeyText, true, hd());
  bob.join(server, "token-bob", kKeyText, false);
  eve.join(server, "token-eve", kKeyText, false);
  ASSERT_TRUE(waitUntil([&] { return bob.hasSubscribedVideo() && eve.hasSubscribedVideo(); }, kWaitMs));

  // Both get the largest layer first.
  ASSERT_TRUE(waitUntil(
      [&] {
        return seesRedPictureOf(bob, {1280, 720}) && seesRedPictureOf(eve, {1280, 720});
      },
      kWaitMs))
      << "bob: " << describe(bob) << "; eve: " << describe(eve);

  std::string aliceSid;
  for (const auto& track : server.traffic())
    if (track.video) aliceSid = track.participantSid;
  std::string bobSid, eveSid;
  for (const auto& sid : server.participantSids()) {
    if (sid == aliceSid) continue;
    // The one that receives first of the two is told apart by a switch.
    (bobSid.empty() ? bobSid : eveSid) = sid;
  }
  ASSERT_FALSE(eveSid.empty());
  // Which of the two sids is Bob's: move one of them to the smallest layer
  // and see who gets it.
  // Who got it is noted when it is seen: a later look may meet a picture of
  // another moment.
  server.forwardQuality(bobSid, sig::LOW);
  bool eveMoved = false;
  ASSERT_TRUE(waitUntil(
      [&] {
        eveMoved = seesRedPictureOf(eve, {320, 180});
        return eveMoved || seesRedPictureOf(bob, {320, 180});
      },
      kWaitMs))
      << "bob: " << describe(bob) << "; eve: " << describe(eve);
  if (eveMoved) {
    // The guess was Eve's: the names change places, and so do the layers,
    // Bob down to the smallest and Eve back up to the largest.
    std::swap(bobSid, eveSid);
    server.forwardQuality(bobSid, sig::LOW);
    server.forwardQuality(eveSid, sig::HIGH);
  }

  // Each subscriber gets its own layer: Bob the smallest, Eve still the
  // largest; then Bob the middle one while Eve goes down to the smallest.
  EXPECT_TRUE(waitUntil(
      [&] {
        return seesRedPictureOf(bob, {320, 180}) && seesRedPictureOf(eve, {1280, 720});
      },
      kWaitMs))
      << "bob: " << describe(bob) << "; eve: " << describe(eve);
  server.forwardQuality(bobSid, sig::MEDIUM);
  server.forwardQuality(eveSid, sig::LOW);
  EXPECT_TRUE(waitUntil(
      [&] {
        return seesRedPictureOf(bob, {640, 360}) && seesRedPictureOf(eve, {320, 180});
      },
      kWaitMs))
      << "bob: " << describe(bob) << "; eve: " << describe(eve);

  // The camera's track came as three streams, a quarter, a half and the
  // whole picture, each named by its stream id and SSRC, each with the key
  // frames that were asked of it.
  std::vector<FakeMediaServer::LayerTraffic> layers;
  for (const auto& track : server.traffic())
    if (track.video) layers = track.layers;
  ASSERT_EQ(layers.size(), 3u);
  std::map<std::string, std::pair<int, int>> sizes;
  std::set<std::uint32_t> ssrcs;
  for (const auto& layer : layers) {
    sizes[layer.rid] = {layer.width, layer.height};
    ssrcs.insert(layer.ssrc);
    EXPECT_GE(layer.switchesIn, 1u) << layer.rid;
  }
  EXPECT_EQ(sizes,
            (std::map<std::string, std::pair<int, int>>{{"q", {320, 180}}, {"h", {640, 360}}, {"f", {1280, 720}}}));
  EXPECT_EQ(ssrcs.size(), 3u);
  EXPECT_GE(alice.room->media()->sentVideo()->keyFrameRequests.load(), 3u);
  expectOnlyEncryptedFrames(server);
}
