// Who speaks, as the rooms learn it from the media server: each microphone's
// level travels beside its encrypted Opus frames, the server reads only that
// level and tells the room who speaks.

#include "LoopbackParticipants.h"

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::loopback;

namespace {

bool remoteSpeaking(const Participant& p) {
  const auto others = p.room->snapshot().remoteParticipants;
  return others.size() == 1 && others[0].speaking;
}

// The fewest packets any published audio track has sent (0 until two have).
std::uint64_t audioPacketsOfEach(const FakeMediaServer& server) {
  std::vector<std::uint64_t> counts;
  for (const auto& track : server.traffic())
    if (!track.video) counts.push_back(track.packets);
  return counts.size() < 2 ? 0 : *std::min_element(counts.begin(), counts.end());
}

}  // namespace

TEST(RoomSpeakers, TheToneSenderSpeaksTheSilentOneDoesNotAndTheToneStoppingEndsIt) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red");
  Participant bob(0, "blue", [](room::RoomMediaOptions& media) {
    media.audioSource = "audiotestsrc is-live=true wave=silence";
  });
  alice.join(server, "token-alice", kKeyText, false);
  bob.join(server, "token-bob", kKeyText, false);

  // Both rooms agree: Alice speaks, Bob does not.
  ASSERT_TRUE(waitUntil([&] { return remoteSpeaking(bob) && alice.room->snapshot().localSpeaking; }, kWaitMs));
  // Bob's silence has been reaching the server all along.
  ASSERT_TRUE(waitUntil([&] { return audioPacketsOfEach(server) >= 20; }, kWaitMs));
  EXPECT_FALSE(remoteSpeaking(alice));
  EXPECT_FALSE(bob.room->snapshot().localSpeaking);
  EXPECT_NE(std::find(bob.events.begin(), bob.events.end(), RoomEvent::speakersChanged), bob.events.end());

  // The server read a level from every audio packet, and nothing else of them.
  std::size_t audioTracks = 0;
  for (const auto& track : server.traffic()) {
    if (track.video) continue;
    ++audioTracks;
    SCOPED_TRACE(track.participantSid);
    EXPECT_GT(track.packets, 0u);
    EXPECT_EQ(track.levelPackets, track.packets);
  }
  EXPECT_EQ(audioTracks, 2u);
  expectOnlyEncryptedFrames(server);

  // The tone stops: once the hold is over, nobody speaks.
  bob.events.clear();
  await(alice.room->setMicrophoneEnabled(false), kWaitMs);
  ASSERT_TRUE(waitUntil([&] { return !remoteSpeaking(bob) && !alice.room->snapshot().localSpeaking; }, kWaitMs));
  EXPECT_NE(std::find(bob.events.begin(), bob.events.end(), RoomEvent::speakersChanged), bob.events.end());
  EXPECT_FALSE(remoteSpeaking(alice));

  // And it starts again with the microphone.
  await(alice.room->setMicrophoneEnabled(true), kWaitMs);
  EXPECT_TRUE(waitUntil([&] { return remoteSpeaking(bob); }, kWaitMs));
}

// Speaker messages name only changes, so someone who joins while another
// speaks is told the speakers as they stand.
TEST(RoomSpeakers, ALateJoinerLearnsWhoIsAlreadySpeaking) {
  FakeMediaServer server(mediaScript());
  Participant alice(440, "red");
  alice.join(server, "token-alice", kKeyText, false);
  ASSERT_TRUE(waitUntil([&] { return alice.room->snapshot().localSpeaking; }, kWaitMs));

  Participant bob(0, "blue", [](room::RoomMediaOptions& media) {
    media.audioSource = "audiotestsrc is-live=true wave=silence";
  });
  bob.join(server, "token-bob", kKeyText, false);
  EXPECT_TRUE(waitUntil([&] { return remoteSpeaking(bob); }, kWaitMs));
  EXPECT_FALSE(bob.room->snapshot().localSpeaking);
}

// Alone with the echo, a room hears itself speak through the echo too.
TEST(RoomSpeakers, InEchoModeTheEchoSpeaksWithTheRoom) {
  auto script = mediaScript();
  script.echo = true;
  FakeMediaServer server(script);
  Participant alice(520, "red");
  alice.join(server, "token-alice", kKeyText, false);
  ASSERT_TRUE(waitUntil([&] { return remoteSpeaking(alice) && alice.room->snapshot().localSpeaking; }, kWaitMs));
  EXPECT_EQ(alice.room->snapshot().remoteParticipants[0].identity, "echo");
}
