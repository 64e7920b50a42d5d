// The user's own picture in a call: the camera's capture split off before
// the encoder, small and slow, into the track the self tile draws. It stops
// with the camera, follows a switch to another camera and comes back on the
// same track. Every wait is bounded; nothing here asserts on time.

#include "LoopbackParticipants.h"

#include "PlimoMac/Services/Calls/RoomVideoFeed.h"

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::loopback;

namespace {

// What the self-view outlet was handed: how many pictures, the last one's
// size, and the mean colour of its leftmost and rightmost columns.
struct SelfView {
  struct Picture {
    int width = 0;
    int height = 0;
    Colour mean{}, left{}, right{};
  };
  std::mutex mutex;
  std::uint64_t count = 0;
  std::optional<Picture> last;

  void add(const room::VideoFrame& frame) {
    Picture picture{frame.width, frame.height};
    const auto at = [&](int x, int y) { return frame.rgba + (static_cast<std::size_t>(y) * frame.width + x) * 4; };
    const auto addTo = [](Colour& c, const std::uint8_t* p) {
      c.r += p[0];
      c.g += p[1];
      c.b += p[2];
    };
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) addTo(picture.mean, at(x, y));
      addTo(picture.left, at(0, y));
      addTo(picture.right, at(frame.width - 1, y));
    }
    const double pixels = double(frame.width) * frame.height;
    for (Colour* c : {&picture.mean, &picture.left, &picture.right}) {
      const double n = c == &picture.mean ? pixels : frame.height;
      c->r /= n;
      c->g /= n;
      c->b /= n;
    }
    std::lock_guard guard(mutex);
    ++count;
    last = picture;
  }
  std::uint64_t pictures() {
    std::lock_guard guard(mutex);
    return count;
  }
  std::optional<Picture> lastPicture() {
    std::lock_guard guard(mutex);
    return last;
  }
};

CameraCapture captureOf(const std::string& camera) {
  CameraCapture capture;
  capture.device = {camera, camera};
  capture.width = 640;
  capture.height = 360;
  capture.framesPerSecond = 30;
  return capture;
}

// A participant whose cameras are test patterns named by their ids.
Participant withPatternCameras() {
  return Participant(440, "red", [](room::RoomMediaOptions& media) {
    media.videoSourceOverride.reset();
    media.makeCamera = [](const std::string& id) {
      return room::elementFromDescription("videotestsrc is-live=true pattern=" + (id.empty() ? "red" : id));
    };
  });
}

std::shared_ptr<RoomVideoTrack> cameraOn(Participant& p, const std::string& camera) {
  auto turning = p.room->setCameraEnabled(true, captureOf(camera));
  const auto publication = await(std::move(turning), kWaitMs);
  return publication ? publication->track : nullptr;
}

void joinWithoutCamera(Participant& p, FakeMediaServer& server) {
  RoomSettings settings;
  settings.encryption.sharedKey = kKeyText;
  await(p.room->connect(server.url(), "token-alice", settings), kWaitMs);
  await(p.room->setMicrophoneEnabled(true), kWaitMs);
}

}  // namespace

TEST(RoomSelfView, TheOwnTrackShowsTheCameraSmallAndUnmirroredAndStopsWithIt) {
  FakeMediaServer server(mediaScript());
  Participant alice = withPatternCameras();
  joinWithoutCamera(alice, server);
  const auto track = cameraOn(alice, "smpte");
  ASSERT_NE(track, nullptr);
  const auto* feed = dynamic_cast<const RoomVideoFeed*>(track.get());
  ASSERT_NE(feed, nullptr);
  auto view = std::make_shared<SelfView>();
  alice.room->media()->localPreview()->setSink([view](const room::VideoFrame& f) { view->add(f); });
  ASSERT_TRUE(waitUntil([&] { return view->pictures() >= 5; }, kWaitMs))
      << view->pictures() << " shown, " << feed->frames() << " handed on, "
      << alice.room->media()->sentVideo()->passed.load() << " sent";

  // A small picture of the 640×360 capture, in the same proportions.
  const auto picture = *view->lastPicture();
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 180);
  // The track is the camera as it is (the tile mirrors it): the colour bars
  // begin grey-white on the left and end blue on the right.
  EXPECT_GT(picture.left.r, 150);
  EXPECT_GT(picture.left.g, 150);
  EXPECT_LT(picture.right.r, 60);
  EXPECT_GT(picture.right.b, 150);
  // It is drawn from the capture the call sends, not only for the tile (the
  // encoder's first frame may come after the first small pictures).
  EXPECT_TRUE(waitUntil([&] { return alice.room->media()->sentVideo()->passed.load() > 0; }, kWaitMs));
  const auto shown = view->pictures();
  EXPECT_GE(feed->frames(), shown);

  // Camera off: no picture after the capture stopped, and none is published.
  auto turningOff = alice.room->setCameraEnabled(false, std::nullopt);
  EXPECT_FALSE(await(std::move(turningOff), kWaitMs).has_value());
  const auto stoppedAt = view->pictures();
  // The call goes on: half a second of sound leaves (25 packets), in which
  // a running camera would have drawn several pictures.
  const auto soundBefore = alice.room->media()->sentAudio()->passed.load();
  ASSERT_TRUE(waitUntil([&] { return alice.room->media()->sentAudio()->passed.load() >= soundBefore + 25; }, kWaitMs));
  EXPECT_EQ(view->pictures(), stoppedAt);

  // On again: the same track, drawing again.
  EXPECT_EQ(cameraOn(alice, "smpte"), track);
  EXPECT_TRUE(waitUntil([&] { return view->pictures() > stoppedAt + 3; }, kWaitMs));
}

TEST(RoomSelfView, TheOwnTrackFollowsASwitchToAnotherCamera) {
  FakeMediaServer server(mediaScript());
  Participant alice = withPatternCameras();
  joinWithoutCamera(alice, server);
  const auto track = cameraOn(alice, "red");
  ASSERT_NE(track, nullptr);
  auto view = std::make_shared<SelfView>();
  alice.room->media()->localPreview()->setSink([view](const room::VideoFrame& f) { view->add(f); });
  const auto mean = [&] { return view->lastPicture().value_or(SelfView::Picture{}).mean; };
  ASSERT_TRUE(waitUntil([&] { return mean().r > 180 && mean().b < 80; }, kWaitMs));

  auto switching = alice.room->setCameraCapture(captureOf("blue"));
  await(std::move(switching), kWaitMs);
  EXPECT_TRUE(waitUntil([&] { return mean().b > 180 && mean().r < 80; }, kWaitMs))
      << mean().r << "," << mean().g << "," << mean().b;
}
