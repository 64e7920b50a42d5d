// Key frames on request: a subscriber that cannot start a picture asks for a
// key frame, the media server passes the request on to the publisher, and the
// publisher's encoder answers with one. The publishers here send a key frame
// of their own accord only every ten minutes, so every picture a late
// subscriber decodes starts at a key frame it asked for.

#include "LoopbackParticipants.h"

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::loopback;

namespace {

std::uint64_t keyFrameRequestsAtServer(const FakeMediaServer& server) {
  std::uint64_t requests = 0;
  for (const auto& track : server.traffic())
    if (track.video) requests += track.keyFrameRequests;
  return requests;
}

// Every picture a participant decoded of the others so far.
std::uint64_t decodedPictures(const Participant& p) {
  std::uint64_t pictures = 0;
  for (const auto& [sid, track] : p.room->media()->subscribed())
    if (track.video) pictures += track.video->frames();
  return pictures;
}

}  // namespace

TEST(RoomKeyFrames, ALateSubscriberAsksForAKeyFrameAndSeesThePicture) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red", rareKeyFrames);
  alice.join(server, "token-alice", kKeyText);
  const auto sent = alice.room->media()->sentVideo();
  // Well past the camera's first key frame, with nobody watching yet.
  ASSERT_TRUE(waitUntil([&] { return sent->passed.load() >= 30; }, kWaitMs));
  EXPECT_EQ(sent->keyFrames.load(), 1u);
  EXPECT_EQ(sent->keyFrameRequests.load(), 0u);

  Participant bob(880, "blue");
  bob.join(server, "token-bob", kKeyText, false);
  ASSERT_TRUE(waitUntil([&] { return bob.hasSubscribedVideo(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] {
    bob.watchPictures();
    return bob.received->lastPicture().has_value();
  }, kWaitMs));
  EXPECT_GT(bob.received->lastPicture()->r, 180);  // Alice's red

  EXPECT_GE(keyFrameRequestsAtServer(server), 1u);
  EXPECT_GE(sent->keyFrameRequests.load(), 1u);
  EXPECT_GE(sent->keyFrames.load(), 2u);
  expectOnlyEncryptedFrames(server);
}

// Both directions at once, and a camera turned off and on again: each
// restart begins with a key frame, and the watcher keeps its picture.
TEST(RoomKeyFrames, EachSideGetsTheKeyFramesItAsksForAndARestartedCameraStartsWithOne) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red", rareKeyFrames);
  Participant bob(880, "blue", rareKeyFrames);
  alice.join(server, "token-alice", kKeyText);
  ASSERT_TRUE(waitUntil([&] { return alice.room->media()->sentVideo()->passed.load() >= 20; }, kWaitMs));
  bob.join(server, "token-bob", kKeyText);
  ASSERT_TRUE(waitUntil([&] { return receivedToneAndPicture(alice) && receivedToneAndPicture(bob); }, kWaitMs))
      << whatArrived("alice", alice) << "\n" << whatArrived("bob", bob)
      << "\nkey frame requests through the server: " << keyFrameRequestsAtServer(server);
  EXPECT_GT(alice.received->lastPicture()->b, 180);
  EXPECT_GT(bob.received->lastPicture()->r, 180);

  const auto aliceSent = alice.room->media()->sentVideo();
  await(alice.room->setCameraEnabled(false, std::nullopt), kWaitMs);
  const auto keyFramesBefore = aliceSent->keyFrames.load();
  await(alice.room->setCameraEnabled(true, std::nullopt), kWaitMs);
  ASSERT_TRUE(waitUntil([&] { return aliceSent->keyFrames.load() > keyFramesBefore; }, kWaitMs));
  const auto picturesAfterRestart = decodedPictures(bob);
  EXPECT_TRUE(waitUntil([&] { return decodedPictures(bob) >= picturesAfterRestart + 10; }, kWaitMs));
  expectOnlyEncryptedFrames(server);
}
