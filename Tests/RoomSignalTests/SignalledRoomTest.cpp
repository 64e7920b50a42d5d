// The call room over the signalling, as the call manager sees it through the
// room seam: what it publishes and with which fields (pinned to the wire's
// field numbers), the participants and their events in order, how it leaves,
// and that neither the token nor the key text reaches a log.

#include "RoomSignalTestSupport.h"

#include "PlimoMac/Services/Calls/SignalledRoom.h"
#include "PlimoModels/Base64.h"

#include <google/protobuf/unknown_field_set.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// The call key as the call manager hands it over.
const std::string kKeyText = "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA";

// Each test makes its own rooms as locals, so they are gone before the clock, the server and the
// event list that they use. What a room does is checked from two sides: the events and snapshots
// it gives its caller, and the requests the server received.
class SignalledRoomTest : public ::testing::Test {
 protected:
  std::shared_ptr<SignalledRoom> makeRoom() {
    return std::make_shared<SignalledRoom>([this](RoomEvent event) { events.push_back(event); }, clock);
  }

  // Sets the call key first and then lets the test change the settings. The check on adjust is
  // needed, as calling an empty std::function throws.
  void connect(CallRoom& room, const std::function<void(RoomSettings&)>& adjust = {}) {
    RoomSettings settings;
    settings.encryption.sharedKey = kKeyText;
    if (adjust) adjust(settings);
    await(room.connect(server.url(), server.script().token, settings));
  }

  // Copies the add-track requests in the order the server received them, across all rooms of the
  // test, so the newest is at the back.
  std::vector<sig::AddTrackRequest> addTracks() const {
    std::vector<sig::AddTrackRequest> out;
    for (const auto& r : server.requestsOf(sig::SignalRequest::kAddTrack)) out.push_back(r.add_track());
    return out;
  }

  VirtualClock clock{QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)};
  FakeMediaServer server;
  // Shared by every room a test makes, so a test that runs several rounds has to clear it.
  std::vector<RoomEvent> events;
};

// The wire form of a message without our own message definitions: field
// number to value, so a wrong number in the .proto cannot hide behind a
// server double built from the same file.
std::unique_ptr<google::protobuf::UnknownFieldSet> wireFields(const std::string& bytes) {
  // An UnknownFieldSet parses bytes without a message definition and keeps each field under its
  // number. The caller owns the result, and pointers from wireField reach into it, so it has to
  // outlive them.
  auto fields = std::make_unique<google::protobuf::UnknownFieldSet>();
  EXPECT_TRUE(fields->ParseFromString(bytes));
  return fields;
}

// Finds the first field with this number, or null if there is none. A repeated field, such as the
// camera's layers, needs a loop of its own.
const google::protobuf::UnknownField* wireField(const google::protobuf::UnknownFieldSet& fields, int number) {
  for (int i = 0; i < fields.field_count(); ++i)
    if (fields.field(i).number() == number) return &fields.field(i);
  return nullptr;
}

// Gives nullopt both for an absent field and for one of another wire type. Since proto3 omits
// zeros, a missing field may also stand for the value 0.
std::optional<std::uint64_t> wireVarint(const google::protobuf::UnknownFieldSet& fields, int number) {
  const auto* field = wireField(fields, number);
  if (!field || field->type() != google::protobuf::UnknownField::TYPE_VARINT) return std::nullopt;
  return field->varint();
}

}  // namespace

TEST_F(SignalledRoomTest, PublishesEncryptedTracksTheCameraInThreeLayersAndNoRedundantAudio) {
  auto room = makeRoom();
  // Redundant audio is asked for, as the call manager does, and stays off:
  // the frames are encrypted.
  connect(*room, [](RoomSettings& settings) {
    settings.audioRed = true;
    settings.videoSimulcast = true;
  });
  // Awaited before the camera is turned on, which fixes the order: the microphone is request 0 and
  // the camera request 1.
  await(room->setMicrophoneEnabled(true));
  // Width and height are left at their defaults, which the checks below expect to be 1280 by 720.
  CameraCapture capture;
  capture.device = {"/dev/video0", "Камера"};
  const auto camera = await(room->setCameraEnabled(true, capture));
  EXPECT_TRUE(camera.has_value());

  const auto tracks = addTracks();
  ASSERT_EQ(tracks.size(), 2u);
  const auto& mic = tracks[0];
  EXPECT_EQ(mic.type(), sig::AUDIO);
  EXPECT_EQ(mic.source(), sig::MICROPHONE);
  EXPECT_EQ(mic.encryption(), sig::Encryption::GCM);
  EXPECT_TRUE(mic.disable_red());
  EXPECT_FALSE(mic.muted());
  EXPECT_FALSE(mic.cid().empty());
  EXPECT_EQ(mic.layers_size(), 0);
  const auto& cam = tracks[1];
  EXPECT_EQ(cam.type(), sig::VIDEO);
  EXPECT_EQ(cam.source(), sig::CAMERA);
  EXPECT_EQ(cam.encryption(), sig::Encryption::GCM);
  EXPECT_EQ(cam.width(), 1280u);
  EXPECT_EQ(cam.height(), 720u);
  // Each track needs its own client id, and the simulcast codec below has to repeat the camera's.
  EXPECT_NE(cam.cid(), mic.cid());
  // The 720p capture goes out as a quarter, a half and the whole, each with
  // the bits a second it is encoded at; the codec they share names them too.
  struct Layer {
    sig::VideoQuality quality;
    std::uint32_t width, height, bitrate;
  };
  // Bitrates are three bits a pixel: 320 * 180 * 3 = 172800, 640 * 360 * 3 = 691200 and 1280 * 720
  // * 3 = 2764800.
  const std::vector<Layer> expected{
      {sig::LOW, 320, 180, 172800}, {sig::MEDIUM, 640, 360, 691200}, {sig::HIGH, 1280, 720, 2764800}};
  ASSERT_EQ(cam.layers_size(), 3);
  ASSERT_EQ(cam.simulcast_codecs_size(), 1);
  const auto& codec = cam.simulcast_codecs(0);
  EXPECT_EQ(codec.codec(), "vp8");
  EXPECT_EQ(codec.cid(), cam.cid());
  ASSERT_EQ(codec.layers_size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The track and its codec each carry a list of layers, and both must match the same row.
    for (const auto& layer : {cam.layers(i), codec.layers(i)}) {
      EXPECT_EQ(layer.quality(), expected[static_cast<std::size_t>(i)].quality);
      EXPECT_EQ(layer.width(), expected[static_cast<std::size_t>(i)].width);
      EXPECT_EQ(layer.height(), expected[static_cast<std::size_t>(i)].height);
      EXPECT_EQ(layer.bitrate(), expected[static_cast<std::size_t>(i)].bitrate);
    }
  }

  // The same requests as the server reads them, by field number: add_track 4
  // carrying type 3, source 8, disable_red 13 and encryption 14; the camera's
  // layers 9 (quality 1, width 2, height 3) and its simulcast codec 10 (codec
  // 1, client id 2, layers 4).
  ASSERT_EQ(server.rawRequests().size(), 2u);  // one request for each track
  // Held in a variable because addTrack points into it; a temporary would be gone by the next
  // line.
  const auto outer = wireFields(server.rawRequests()[0].toStdString());
  const auto* addTrack = wireField(*outer, 4);
  ASSERT_NE(addTrack, nullptr);
  ASSERT_EQ(addTrack->type(), google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED);
  const auto inner = wireFields(addTrack->length_delimited());
  EXPECT_EQ(wireVarint(*inner, 3), std::nullopt);  // AUDIO is 0, which proto3 leaves out
  // MICROPHONE is 2 on the wire, and the two ones below are disable_red set to true and GCM.
  EXPECT_EQ(wireVarint(*inner, 8), 2u);
  EXPECT_EQ(wireVarint(*inner, 13), 1u);
  EXPECT_EQ(wireVarint(*inner, 14), 1u);
  ASSERT_NE(wireField(*inner, 1), nullptr);
  EXPECT_EQ(wireField(*inner, 1)->length_delimited(), mic.cid());

  // Picks the request whose track type is 1, VIDEO, rather than relying on its position. The null
  // check skips a request that adds no track.
  const auto cameraRequest = std::find_if(server.rawRequests().begin(), server.rawRequests().end(),
                                          [](const auto& raw) {
                                            const auto fields = wireFields(raw.toStdString());
                                            const auto* add = wireField(*fields, 4);
                                            return add && wireVarint(*wireFields(add->length_delimited()), 3) == 1u;
                                          });
  ASSERT_NE(cameraRequest, server.rawRequests().end());
  // The inner field set is a temporary that lives until the end of this statement, long enough for
  // its bytes to be parsed again. Splitting the line would need a variable to hold it.
  const auto cameraFields = wireFields(wireField(*wireFields(cameraRequest->toStdString()), 4)->length_delimited());
  std::vector<std::uint64_t> widths;
  // Each layer is a separate occurrence of field 9, so all fields are walked. A layer without a
  // width counts as 0 and fails the comparison, which also fixes the order from smallest to
  // largest.
  for (int i = 0; i < cameraFields->field_count(); ++i)
    if (cameraFields->field(i).number() == 9)
      widths.push_back(wireVarint(*wireFields(cameraFields->field(i).length_delimited()), 2).value_or(0));
  EXPECT_EQ(widths, (std::vector<std::uint64_t>{320, 640, 1280}));
  const auto* simulcastCodec = wireField(*cameraFields, 10);
  ASSERT_NE(simulcastCodec, nullptr);
  const auto codecFields = wireFields(simulcastCodec->length_delimited());
  ASSERT_NE(wireField(*codecFields, 1), nullptr);
  EXPECT_EQ(wireField(*codecFields, 1)->length_delimited(), "vp8");
  ASSERT_NE(wireField(*codecFields, 2), nullptr);
  EXPECT_EQ(wireField(*codecFields, 2)->length_delimited(), cam.cid());
  // Presence is enough here, since the values of these layers were compared above.
  ASSERT_NE(wireField(*codecFields, 4), nullptr);
}

TEST_F(SignalledRoomTest, ACameraWithoutSimulcastOrTooSmallToHalveIsOnePlainLayer) {
  struct Case {
    bool simulcast;
    int width, height;
  };
  // The first case is large enough to halve but has simulcast off; the second has it on, but half
  // of 320 would be 160 wide, below the 320 limit.
  for (const Case c : {Case{false, 1280, 720}, Case{true, 320, 180}}) {
    SCOPED_TRACE(std::to_string(c.width) + (c.simulcast ? " simulcast" : " plain"));
    auto room = makeRoom();
    connect(*room, [&](RoomSettings& settings) { settings.videoSimulcast = c.simulcast; });
    CameraCapture capture;
    capture.width = c.width;
    capture.height = c.height;
    await(room->setCameraEnabled(true, capture));
    // The server still has the request from the round before, so the current camera is the last
    // one. It is copied because addTracks returns a temporary.
    const auto cam = addTracks().back();
    ASSERT_EQ(cam.layers_size(), 1);
    EXPECT_EQ(cam.layers(0).quality(), sig::HIGH);
    EXPECT_EQ(cam.layers(0).width(), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(cam.layers(0).height(), static_cast<std::uint32_t>(c.height));
    // The codec entry goes with simulcast only; a single layer is described by the track alone.
    EXPECT_EQ(cam.simulcast_codecs_size(), 0);
    await(room->disconnect());
  }
}

TEST_F(SignalledRoomTest, MutesAndUnmutesTheTrackItPublished) {
  auto room = makeRoom();
  connect(*room);
  await(room->setMicrophoneEnabled(false));  // nothing published yet: nothing to mute
  EXPECT_TRUE(server.requests().empty());
  // The first enabling publishes the track; the two calls after it only mute and unmute that
  // track, so there are two mute requests and a single add-track.
  await(room->setMicrophoneEnabled(true));
  await(room->setMicrophoneEnabled(false));
  await(room->setMicrophoneEnabled(true));
  ASSERT_TRUE(waitUntil([&] { return server.requestsOf(sig::SignalRequest::kMute).size() == 2; }));
  const auto mutes = server.requestsOf(sig::SignalRequest::kMute);
  // Mutes name the track by the sid the server gave it, not by the client id it was published
  // under.
  EXPECT_EQ(mutes[0].mute().sid(), "TR_1");
  EXPECT_TRUE(mutes[0].mute().muted());
  EXPECT_EQ(mutes[1].mute().sid(), "TR_1");
  EXPECT_FALSE(mutes[1].mute().muted());
  EXPECT_EQ(addTracks().size(), 1u);
}

TEST_F(SignalledRoomTest, ATrackTheServerNeverAcceptsFailsToPublish) {
  // The request is received but gets no answer, so the publish can end only by running out of
  // time.
  server.script().acceptTracks = false;
  auto room = makeRoom();
  connect(*room);
  auto publishing = room->setMicrophoneEnabled(true);
  // Time moves only once the request has arrived, so it is the wait for the server's answer that
  // runs out.
  ASSERT_TRUE(waitUntil([&] { return addTracks().size() == 1; }));
  clock.advance(std::chrono::seconds(10));
  try {
    await(std::move(publishing));
    ADD_FAILURE() << "the publish did not fail";
  } catch (const RoomError& error) {
    EXPECT_EQ(error.kind(), RoomError::Kind::media);
  }
}

TEST_F(SignalledRoomTest, ReportsParticipantsAndSpeakersInOrder) {
  server.script().others = {participant("PA_anna", "u-anna:d1", "Анна", {trackInfo("TR_a1", sig::AUDIO)})};
  auto room = makeRoom();
  connect(*room);
  {
    // Those already in the room arrive with the join and appear in the snapshot, but raise no
    // participantConnected. Anna's one audio track gives one entry in audioMuted.
    const RoomSnapshot joined = room->snapshot();
    ASSERT_EQ(joined.remoteParticipants.size(), 1u);
    EXPECT_EQ(joined.remoteParticipants[0].identity, "u-anna:d1");
    EXPECT_EQ(joined.remoteParticipants[0].name, "Анна");
    EXPECT_EQ(joined.remoteParticipants[0].audioMuted, std::vector<bool>{false});
  }
  EXPECT_TRUE(events.empty());

  // A participant who arrives with two tracks is still a single event.
  server.push(update({participant("PA_boris", "u-boris:d7", "",
                                  {trackInfo("TR_b1", sig::AUDIO), trackInfo("TR_b2", sig::VIDEO)})}));
  // The second sid is our own, so it sets localSpeaking instead of marking a remote participant.
  // Both changes come in one message and make one event.
  server.push(speakers({{"PA_anna", true}, {"PA_self", true}}));
  server.push(speakers({{"PA_anna", true}}));  // no change: no event
  // The same participant is described again in full, and the only difference, the muted flag,
  // decides the event.
  server.push(update({participant("PA_anna", "u-anna:d1", "Анна", {trackInfo("TR_a1", sig::AUDIO, true)})}));
  sig::SignalResponse unpublished;
  // Names only the track, so the room has to know from its own state that it was one of Boris's.
  unpublished.mutable_track_unpublished()->set_track_sid("TR_b2");
  server.push(unpublished);
  server.push(update({participant("PA_boris", "u-boris:d7", "", {}, sig::ParticipantInfo::DISCONNECTED)}));
  // This participant was never in the room, so its departure must not be reported.
  server.push(update({participant("PA_ghost", "u-ghost:d1", "", {}, sig::ParticipantInfo::DISCONNECTED)}));

  // Seven messages make five events: the repeated speaker and the unknown participant add none.
  const std::vector<RoomEvent> expected{RoomEvent::participantConnected, RoomEvent::speakersChanged,
                                        RoomEvent::trackMutedChanged, RoomEvent::trackUnsubscribed,
                                        RoomEvent::participantDisconnected};
  ASSERT_TRUE(waitUntil([&] { return events.size() >= expected.size(); }));
  EXPECT_EQ(events, expected);

  const RoomSnapshot now = room->snapshot();
  EXPECT_TRUE(now.localSpeaking);
  ASSERT_EQ(now.remoteParticipants.size(), 1u);
  // Anna is still speaking after the update that muted her, since participant updates leave the
  // speaking state alone.
  EXPECT_TRUE(now.remoteParticipants[0].speaking);
  EXPECT_EQ(now.remoteParticipants[0].audioMuted, std::vector<bool>{true});
}

// A server sends the room's state right behind the join; the room applies it
// after the join itself, whatever arrived in the same read.
TEST_F(SignalledRoomTest, WhatComesRightBehindTheJoinIsNotLost) {
  // Anna has to be part of the join, because the speaker change sent behind it refers to her sid.
  server.script().others = {participant("PA_anna", "u-anna:d1", "Анна", {trackInfo("TR_a1", sig::AUDIO)})};
  server.script().behindJoin = {
      speakers({{"PA_anna", true}}),
      update({participant("PA_boris", "u-boris:d7", "Борис", {trackInfo("TR_b1", sig::AUDIO)})})};
  auto room = makeRoom();
  connect(*room);
  // Anna has no connected event, and the speaker change stays ahead of Boris's arrival, as sent.
  const std::vector<RoomEvent> expected{RoomEvent::speakersChanged, RoomEvent::participantConnected};
  ASSERT_TRUE(waitUntil([&] { return events.size() >= expected.size(); }));
  EXPECT_EQ(events, expected);
  const RoomSnapshot now = room->snapshot();
  ASSERT_EQ(now.remoteParticipants.size(), 2u);
  // Participants keep the order in which they came: Anna from the join, then Boris from the
  // update.
  EXPECT_TRUE(now.remoteParticipants[0].speaking);
  EXPECT_EQ(now.remoteParticipants[1].name, "Борис");
}

TEST_F(SignalledRoomTest, ALostConnectionOrAServerLeaveIsReportedAsDisconnected) {
  // Both endings look the same to the caller: one disconnected event that does not say which it
  // was.
  for (const bool byLeave : {true, false}) {
    SCOPED_TRACE(byLeave ? "leave" : "dropped");
    events.clear();
    auto room = makeRoom();
    connect(*room);
    if (byLeave) {
      sig::SignalResponse leave;
      leave.mutable_leave();
      server.push(leave);
    } else {
      server.dropClients();
    }
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<RoomEvent>{RoomEvent::disconnected});
  }
}

TEST_F(SignalledRoomTest, ARoomLetGoLeavesTheServer) {
  auto room = makeRoom();
  connect(*room);
  await(room->setMicrophoneEnabled(true));
  // Releasing the test's reference is all it does: the room has to send its leave and close the
  // socket without a call to disconnect().
  room.reset();
  ASSERT_TRUE(waitUntil([&] { return !server.requestsOf(sig::SignalRequest::kLeave).empty(); }));
  ASSERT_TRUE(waitUntil([&] { return server.openClients() == 0; }));
  EXPECT_TRUE(events.empty());  // nobody is told any more
}

TEST_F(SignalledRoomTest, ConnectFailsAsARoomErrorOnARefusedUpgrade) {
  auto room = makeRoom();
  RoomSettings settings;
  settings.encryption.sharedKey = kKeyText;
  try {
    await(room->connect(server.url(), "not-the-token", settings));
    ADD_FAILURE() << "connect did not fail";
  } catch (const RoomError& error) {
    // The caller sees a RoomError of kind connection, not the signalling client's own SignalError.
    EXPECT_EQ(error.kind(), RoomError::Kind::connection);
  }
  EXPECT_EQ(server.refusedUpgrades(), 1);
  // Without a connection, publishing fails at once instead of waiting for an answer that cannot
  // come.
  EXPECT_THROW(await(room->setMicrophoneEnabled(true)), RoomError);
}

TEST_F(SignalledRoomTest, TheRoomHoldsTheCallKeyForItsFrames) {
  auto room = makeRoom();
  connect(*room);
  const auto key = room->frameKeys()->key(0);
  ASSERT_TRUE(key);
  // The key is derived from the bytes of the text as it stands. Decoding the text first would give
  // different frame keys.
  EXPECT_EQ(key->aesKey, deriveFrameKey(toBytes(kKeyText)));
}

TEST_F(SignalledRoomTest, NeitherTheTokenNorTheKeyReachesALog) {
  const LogCapture log;
  server.script().token = "secret-token-77aa01";
  server.script().pingInterval = 1;
  server.script().answerPings = false;
  auto room = makeRoom();
  RoomSettings settings;
  settings.encryption.sharedKey = kKeyText;
  // The rejected token contains the real one, so the search below covers this attempt as well.
  EXPECT_THROW(await(room->connect(server.url(), "wrong-secret-token-77aa01", settings)), RoomError);
  room = makeRoom();
  await(room->connect(server.url(), server.script().token, settings));
  await(room->setMicrophoneEnabled(true));
  clock.advance(std::chrono::seconds(3));  // pings go unanswered: the connection ends
  ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
  // Released before the lines are read, so that whatever it logs while going is searched too.
  room.reset();

  const Bytes key = base64Any(kKeyText).value_or(Bytes{});
  // The key is looked for in each form it could take: the text, its first 16 characters in case it
  // was shortened, the decoded bytes in hex and the derived frame key in hex.
  const std::vector<std::string> secrets{"secret-token", kKeyText, kKeyText.substr(0, 16), hexLower(key),
                                         hexLower(deriveFrameKey(toBytes(kKeyText)))};
  const auto lines = log.lines();
  // With nothing captured, the loop below would pass without having checked a line.
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines)
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}
