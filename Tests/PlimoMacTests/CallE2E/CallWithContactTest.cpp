// Calls from the real window through the real call manager, the test server
// and the media server it hosts, to the local contact, whose phone answers
// with a test tone and a test picture. The user's rooms capture test sources
// too, so no real device is touched. Every wait is bounded; nothing here
// asserts on time.

#include "../E2E/Support/WindowApp.h"
#include "Harness/SoundCheck.h"
#include "Harness/MeanColour.h"
#include "Harness/SmallCameraRoom.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Services/Calls/RoomVideoFeed.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "TestMain/TestPaths.h"

#include <QTextDocumentFragment>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

constexpr double kUserTone = 440;
constexpr double kContactTone = 660;

// The user's rooms: a tone and a red picture for microphone and camera, the
// sound received kept for the test, and every room made remembered (weakly)
// so the test can see what still captures.
class TestCallRooms final : public CallRoomFactory {
 public:
  std::shared_ptr<CallRoom> makeRoom(RoomEventHandler events) override {
    SignalledRoom::Options options;
    room::RoomMediaOptions media;
    media.audioSource = "audiotestsrc is-live=true wave=sine volume=0.3 freq=" + std::to_string(int(kUserTone));
    media.videoSourceOverride = "videotestsrc is-live=true pattern=red";
    media.output.onAudio = [heard = heard](const std::string&, const float* samples, std::size_t count) {
      heard->add(samples, count);
    };
    options.media = media;
    auto room = std::make_shared<SignalledRoom>(std::move(events), Clock::system(), options);
    made.push_back(room);
    return std::make_shared<SmallCameraRoom>(room);
  }
  std::vector<CameraDevice> cameras() const override { return {}; }

  // The newest room while it lives.
  std::shared_ptr<SignalledRoom> latest() const { return made.empty() ? nullptr : made.back().lock(); }
  // No room made is left with media connections, and so with a capture.
  bool nothingCaptures() const {
    return std::all_of(made.begin(), made.end(), [](const std::weak_ptr<SignalledRoom>& weak) {
      const auto room = weak.lock();
      return !room || room->media() == nullptr;
    });
  }

  std::shared_ptr<HeardSound> heard = std::make_shared<HeardSound>();
  std::vector<std::weak_ptr<SignalledRoom>> made;
};

// The contact as the user's room sees her; none before she joined.
std::optional<RoomParticipant> participantOf(const CallRoom* room, const std::string& userId) {
  if (!room) return std::nullopt;
  for (const RoomParticipant& p : room->snapshot().remoteParticipants)
    if (p.identity && userIDFromIdentity(*p.identity) == userId) return p;
  return std::nullopt;
}

class CallWithContact : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalWorldPeople people;
    people.contactMedia.audioSource =
        "audiotestsrc is-live=true wave=sine volume=0.3 freq=" + std::to_string(int(kContactTone));
    people.contactMedia.videoSource = "videotestsrc is-live=true pattern=green";
    world = std::make_unique<LocalWorld>(server, people);
    world->report = [this](const std::string& line) { worldLog.push_back(line); };
    await(world->seed());
    const TestDevice computer = server.createDevice(world->people().userId);
    app = std::make_unique<WindowApp>(server, folder, computer, QSize(1180, 760),
                                      [this](AppEnvironment& env) { env.callRooms = &rooms; });
    ASSERT_NE(app->window, nullptr);
    app->window->show();
    ASSERT_TRUE(
        waitUntil([&] { return app->window->isExposed() && app->state->callState()->calls() != nullptr; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return app->item("sidebar") != nullptr; }, 15000));
    // The computer seals the call's key to her once its own keys are published.
    ASSERT_TRUE(server.keysPublished(computer.deviceId));
    app->state->chatList()->openChat(RosterEntryDTO{.peer_user_id = world->people().contactId,
                                        .display_name = world->people().contactName});
    // Every change of the call is noted, also the ended notice that shows
    // for a moment only.
    QObject::connect(calls(), &CallManager::changed, calls(), [this] {
      if (calls()->phase().kind == CallManager::Phase::Case::ended) endedTexts.push_back(calls()->phase().text);
    });
  }

  void TearDown() override {
    app.reset();
    world.reset();
  }

  CallManager* calls() const { return app->state->callState()->calls(); }
  std::string phase() const { return calls()->property("phase").toString().toStdString(); }

  // Lets the world take turns (the contact looks at the server once a turn)
  // until `condition` holds.
  bool stepUntil(const std::function<bool()>& condition, int turns = 120) {
    for (int i = 0; i < turns; ++i) {
      if (condition()) return true;
      await(world->step(), 45000);
      spin(150);
    }
    return condition();
  }

  // The user rings the contact from the chat's header; she answers, and both
  // send sound and picture.
  void startVideoCall() {
    ASSERT_TRUE(waitUntil([&] { return app->shown("videoCallButton") != nullptr; }, 10000));
    ASSERT_TRUE(app->click("videoCallButton"));
    ASSERT_TRUE(stepUntil([&] { return phase() == "active" && world->contactCalls().publishing(); }))
        << "phase " << phase();
    ASSERT_TRUE(world->contactCalls().callId().has_value());
  }

  // The picture the contact's tile in the window was handed last.
  std::optional<Colour> contactTilePicture() const {
    for (const CallTile& tile : calls()->tiles()) {
      if (tile.isSelf || !tile.video) continue;
      const auto* feed = dynamic_cast<const RoomVideoFeed*>(tile.video.get());
      if (!feed || !feed->videoSink()) continue;
      return meanColour(feed->videoSink()->videoFrame().toImage());
    }
    return std::nullopt;
  }

  // The picture the self preview in the window's corner was handed last.
  std::optional<Colour> selfPreviewPicture() const {
    const auto* feed = dynamic_cast<const RoomVideoFeed*>(calls()->localVideo().get());
    if (!feed || !feed->videoSink()) return std::nullopt;
    return meanColour(feed->videoSink()->videoFrame().toImage());
  }

  std::optional<RoomParticipant> userAsContactSeesHim() const {
    return participantOf(world->contactCalls().room(), world->people().userId);
  }

  // The call's state on the server, as the contact's phone reads it.
  std::string serverStatus(const std::string& callId) {
    for (const CallHistoryDTO& row : await(world->contact().api().callHistory(10)))
      if (row.call_id == callId) return row.status;
    return "<none>";
  }

  TestServer server{TestServerOptions{.localMedia = true}};
  QTemporaryDir folder{outputDir() + QStringLiteral("/e2e-call-XXXXXX")};
  TestCallRooms rooms;
  std::unique_ptr<LocalWorld> world;
  std::unique_ptr<WindowApp> app;
  std::vector<std::string> endedTexts;
  std::vector<std::string> worldLog;
};

}  // namespace

TEST_F(CallWithContact, AVideoCallCarriesBothPicturesAndSoundsAndTheControlsReachTheRoom) {
  ASSERT_NO_FATAL_FAILURE(startVideoCall());

  // The contact's green picture reaches her tile in the window, her tone the
  // user's speaker; his tone reaches her.
  std::optional<Colour> seen;
  ASSERT_TRUE(waitUntil([&] { return (seen = contactTilePicture()) && seen->g > 150; }, 20000))
      << "tile " << (seen ? std::to_string(seen->r) + "," + std::to_string(seen->g) + "," + std::to_string(seen->b)
                          : std::string("none"));
  EXPECT_LT(seen->r, 90);
  EXPECT_LT(seen->b, 90);
  // The user's own red camera shows in the self preview.
  std::optional<Colour> own;
  EXPECT_TRUE(waitUntil([&] { return (own = selfPreviewPicture()) && own->r > 150; }, 20000))
      << "self " << (own ? std::to_string(own->r) + "," + std::to_string(own->g) + "," + std::to_string(own->b)
                         : std::string("none"));
  EXPECT_NE(app->shown(QStringLiteral("selfPreview")), nullptr);
  // Her tile is named as the chat is, not by her device's identity.
  ASSERT_EQ(calls()->tiles().size(), 1u);
  EXPECT_EQ(calls()->tiles()[0].name, "Анна");
  ASSERT_TRUE(waitUntil([&] { return rooms.heard->total() >= 48000 && world->contactCalls().heard().total() >= 48000; },
                        20000));
  EXPECT_NEAR(dominantFrequency(rooms.heard->lastSecond()), kContactTone, 10);
  EXPECT_NEAR(dominantFrequency(world->contactCalls().heard().lastSecond()), kUserTone, 10);
  app->window->grabWindow().save(outputDir() + "/e2e-call-active.png");

  // Muting in the window mutes the user's microphone in the room: the
  // contact sees it, and sees it come back.
  ASSERT_TRUE(app->click(QStringLiteral("callButton-Микрофон")));
  ASSERT_TRUE(waitUntil([&] {
    const auto user = userAsContactSeesHim();
    return user && user->audioMuted == std::vector<bool>{true};
  }, 15000));
  EXPECT_FALSE(calls()->micOn());
  ASSERT_TRUE(app->click(QStringLiteral("callButton-Выключен")));
  ASSERT_TRUE(waitUntil([&] {
    const auto user = userAsContactSeesHim();
    return user && user->audioMuted == std::vector<bool>{false};
  }, 15000));
  const std::size_t heardBefore = world->contactCalls().heard().total();
  EXPECT_TRUE(waitUntil([&] { return world->contactCalls().heard().total() > heardBefore + 24000; }, 15000));

  // The camera off stops the user's picture and the contact sees the video
  // paused; on again, it is sent anew.
  const auto sentVideo = [&] { return rooms.latest()->media()->sentVideo()->passed.load(); };
  ASSERT_TRUE(app->click(QStringLiteral("callButton-Камера")));
  ASSERT_TRUE(waitUntil([&] {
    const auto user = userAsContactSeesHim();
    return user && user->video.size() == 1 && user->video[0].muted;
  }, 15000));
  EXPECT_FALSE(calls()->cameraOn());
  EXPECT_TRUE(waitUntil([&] { return app->shown(QStringLiteral("selfPreview")) == nullptr; }, 5000));
  // The microphone's frames go on through the same pipeline: while a quarter
  // of a second of them leaves, and then half a second more, no picture does.
  const auto sentAudio = [&] { return rooms.latest()->media()->sentAudio()->passed.load(); };
  const auto settledFrom = sentAudio();
  ASSERT_TRUE(waitUntil([&] { return sentAudio() >= settledFrom + 12; }, 15000));
  const auto stoppedAt = sentVideo();
  const auto audioAt = sentAudio();
  ASSERT_TRUE(waitUntil([&] { return sentAudio() >= audioAt + 25; }, 15000));
  EXPECT_EQ(sentVideo(), stoppedAt);
  ASSERT_TRUE(app->click(QStringLiteral("callButton-Камера")));
  ASSERT_TRUE(waitUntil([&] {
    const auto user = userAsContactSeesHim();
    return user && user->video.size() == 1 && !user->video[0].muted;
  }, 15000));
  EXPECT_TRUE(waitUntil([&] { return sentVideo() > stoppedAt + 5; }, 15000));
  EXPECT_TRUE(waitUntil([&] { return app->shown(QStringLiteral("selfPreview")) != nullptr; }, 5000));

  // The user hangs up: the call ends on the server and the contact leaves.
  const std::string callId = *world->contactCalls().callId();
  ASSERT_TRUE(app->click(QStringLiteral("callButton-Завершить")));
  ASSERT_TRUE(stepUntil([&] { return !world->contactCalls().callId(); }, 60));
  EXPECT_EQ(serverStatus(callId), "ended");
  EXPECT_EQ(world->contactCalls().room(), nullptr);

  // The world's log tells the story of the call and gives away no access
  // token (they all begin "lk.").
  const auto logged = [&](const std::string& part) {
    return std::any_of(worldLog.begin(), worldLog.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(logged("Анна отвечает на звонок."));
  EXPECT_TRUE(logged("Анна в звонке"));
  EXPECT_TRUE(logged("Анна вышла из звонка"));
  EXPECT_FALSE(logged("lk."));
}

TEST_F(CallWithContact, ThePeerLeavingEndsTheCallOnTheServerAndInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(startVideoCall());
  const std::string callId = *world->contactCalls().callId();

  // Her room goes without a word to the server: the user's call manager
  // sees her leave and ends the call itself.
  await(world->contactCalls().dropOut());
  ASSERT_TRUE(waitUntil([&] { return !endedTexts.empty(); }, 20000)) << "phase " << phase();
  EXPECT_EQ(endedTexts.front(), "Звонок завершён");
  EXPECT_TRUE(waitUntil([&] { return serverStatus(callId) == "ended"; }, 10000));
  EXPECT_TRUE(waitUntil([&] { return rooms.nothingCaptures(); }, 10000));
}

TEST_F(CallWithContact, ALostServerEndsTheCallAndReleasesCameraAndMicrophone) {
  ASSERT_NO_FATAL_FAILURE(startVideoCall());
  ASSERT_TRUE(waitUntil([&] { return rooms.latest() && rooms.latest()->media()->sentVideo()->passed.load() > 3; },
                        15000));

  // The test server goes, and the media server it hosts with it.
  server.kill();
  bool noticeShown = false;
  ASSERT_TRUE(waitUntil([&] {
    noticeShown = noticeShown || app->text(QStringLiteral("callEnded")) == "Соединение потеряно";
    return !endedTexts.empty() && noticeShown;
  }, 30000)) << "phase " << phase();
  EXPECT_EQ(endedTexts.front(), "Соединение потеряно");
  // Nothing of the call captures any more: every room the call made is gone
  // or has let go of its media, and with it the microphone and the camera.
  EXPECT_TRUE(waitUntil([&] { return rooms.nothingCaptures(); }, 10000));
}

// A group call that rings the contact, placed by the user's phone with a
// room of its own: she joins, sends her tone into the group's room, and
// leaves once the one who rang her has gone, which ends the call.
TEST(ContactInAGroupCall, SheJoinsWhenRungAndLeavesOnceTheCallerHasGone) {
  TestServer server(TestServerOptions{.localMedia = true});
  LocalWorldPeople people;
  people.contactMedia.audioSource =
      "audiotestsrc is-live=true wave=sine volume=0.3 freq=" + std::to_string(int(kContactTone));
  LocalWorld world(server, people);
  await(world.seed());
  const std::string groupId = "g-call";
  server.hook("POST", QStringLiteral("/test/groups"),
              nlohmann::json{{"group_id", groupId},
                             {"members", nlohmann::json::array({nlohmann::json{{"user_id", people.userId}},
                                                                nlohmann::json{{"user_id", people.contactId}}})}});
  PhoneDouble user(server, server.createDevice(people.userId, nlohmann::json{{"is_companion", false}}));
  await(user.registerDevice());
  await(user.api().registerCallCapabilities());

  const CallStartDTO start = await(user.api().startGroupCall(groupId, false, "selected", {people.contactId}));
  ASSERT_TRUE(start.media.has_value());
  const Bytes key = crypto::randomBytes(32);
  await(user.sealCallKey(start.call_id, people.contactId, key));
  auto heard = std::make_shared<HeardSound>();
  SignalledRoom::Options options;
  room::RoomMediaOptions media;
  media.audioSource = "audiotestsrc is-live=true wave=sine volume=0.3 freq=" + std::to_string(int(kUserTone));
  media.output.onAudio = [heard](const std::string&, const float* samples, std::size_t count) {
    heard->add(samples, count);
  };
  options.media = media;
  SignalledRoom room([](RoomEvent) {}, Clock::system(), options);
  RoomSettings settings;
  settings.encryption.sharedKey = base64UrlEncodeUnpadded(key);
  await(room.connect(start.media->server_url, start.media->access_token, settings));
  await(room.setMicrophoneEnabled(true));

  const auto stepUntil = [&](const std::function<bool()>& condition) {
    for (int i = 0; i < 120 && !condition(); ++i) {
      await(world.step(), 45000);
      spin(150);
    }
    return condition();
  };
  ASSERT_TRUE(stepUntil([&] { return world.contactCalls().publishing(); }));
  EXPECT_TRUE(world.contactCalls().inGroupCall());
  EXPECT_EQ(world.contactCalls().callId(), start.call_id);
  ASSERT_TRUE(waitUntil([&] { return heard->total() >= 48000; }, 20000));
  EXPECT_NEAR(dominantFrequency(heard->lastSecond()), kContactTone, 10);
  ASSERT_TRUE(waitUntil([&] { return world.contactCalls().heard().total() >= 48000; }, 20000));
  EXPECT_NEAR(dominantFrequency(world.contactCalls().heard().lastSecond()), kUserTone, 10);

  // The user leaves; she does not stay on her own, and the call is over.
  await(room.disconnect());
  await(user.api().leaveGroupCall(start.call_id));
  ASSERT_TRUE(stepUntil([&] { return !world.contactCalls().callId(); }));
  EXPECT_EQ(world.contactCalls().room(), nullptr);
  EXPECT_FALSE(await(user.api().activeGroupCall(groupId)).has_value());
}

// A group video call started from the group's chat in the window: the
// contact, rung, joins with her green picture. Minimised, the mini card
// draws her video, which her tile hands over to it; back to the screen, her
// tile takes it again.
TEST(GroupCallInTheWindow, TheMiniCardDrawsTheFeaturedPersonsVideo) {
  TestServer server(TestServerOptions{.localMedia = true});
  LocalWorldPeople people;
  people.contactMedia.audioSource =
      "audiotestsrc is-live=true wave=sine volume=0.3 freq=" + std::to_string(int(kContactTone));
  people.contactMedia.videoSource = "videotestsrc is-live=true pattern=green";
  LocalWorld world(server, people);
  await(world.seed());
  const std::string groupId = "g-mini";
  server.hook("POST", QStringLiteral("/test/groups"),
              nlohmann::json{{"group_id", groupId},
                             {"name", "Дача"},
                             {"members", nlohmann::json::array({nlohmann::json{{"user_id", people.userId}},
                                                                nlohmann::json{{"user_id", people.contactId}}})}});
  const TestDevice computer = server.createDevice(people.userId);
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-call-XXXXXX"));
  TestCallRooms rooms;
  WindowApp app(server, folder, computer, QSize(1360, 860), [&](AppEnvironment& env) { env.callRooms = &rooms; });
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  ASSERT_TRUE(waitUntil([&] { return app.window->isExposed() && app.state->callState()->calls() != nullptr; }, 15000));
  CallManager* calls = app.state->callState()->calls();
  const auto stepUntil = [&](const std::function<bool()>& condition) {
    for (int i = 0; i < 120 && !condition(); ++i) {
      await(world.step(), 45000);
      spin(150);
    }
    return condition();
  };

  // She greets the group, which brings its chat into the list; its video
  // call button, and the start sheet's start.
  ASSERT_TRUE(waitUntil([&] { return app.state->session()->connection() == ConnectionState::online; }, 15000));
  // Her phone seals the group's key only to devices with published keys.
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  await(world.contact().authorGroupKey(groupId));
  await(world.contact().sendGroupMessage(groupId, MessagePayload::text("Созвонимся?")));
  ASSERT_TRUE(app.clickWhenStill(QString::fromStdString("row-group:" + groupId)));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("videoCallButton")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("startSheetStart")));
  ASSERT_TRUE(stepUntil([&] {
    return world.contactCalls().publishing() && calls->property("phase").toString() == "active";
  })) << calls->property("phase").toString().toStdString();

  // Her picture, as the tile on the screen has it.
  const auto herFeed = [&]() -> const RoomVideoFeed* {
    for (const CallTile& tile : calls->tiles())
      if (!tile.isSelf && tile.userID == people.contactId && tile.video)
        return dynamic_cast<const RoomVideoFeed*>(tile.video.get());
    return nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return herFeed() && herFeed()->videoSink(); }, 20000));
  ASSERT_NE(app.shown(QString::fromStdString("groupTile-" + people.contactId)), nullptr);

  // Minimised: the card, featuring her, draws her green picture.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("minimizeButton")));
  QQuickItem* picture = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* card = app.shown(QStringLiteral("miniCallCard"));
    picture = card ? findShownItem(card, "miniCallVideo") : nullptr;
    return picture && herFeed() && herFeed()->videoSink() == picture->property("videoSink").value<QVideoSink*>();
  }, 10000)) << app.text(QStringLiteral("miniCaption")) << " picture " << (picture != nullptr) << " speaker "
             << calls->lastSpeakerID().value_or("-");
  EXPECT_EQ(app.text(QStringLiteral("miniCaption")), "Анна · 2");
  std::optional<Colour> seen;
  ASSERT_TRUE(waitUntil([&] {
    auto* sink = picture->property("videoSink").value<QVideoSink*>();
    return sink && (seen = meanColour(sink->videoFrame().toImage())) && seen->g > 150;
  }, 20000));
  EXPECT_LT(seen->r, 90);
  spin(400);
  app.window->grabWindow().save(outputDir() + "/e2e-call-mini-card.png");

  // Back to the screen: her tile draws her again.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("miniExpand")));
  const std::function<bool(QQuickItem*, QVideoSink*)> draws = [&](QQuickItem* item, QVideoSink* sink) {
    if (item->inherits("QQuickVideoOutput") && item->property("videoSink").value<QVideoSink*>() == sink) return true;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem* child) { return draws(child, sink); });
  };
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* tile = app.shown(QString::fromStdString("groupTile-" + people.contactId));
    return tile && herFeed() && herFeed()->videoSink() && draws(tile, herFeed()->videoSink());
  }, 10000));
  EXPECT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("miniCallCard")) == nullptr; }, 5000));
}

// The user starts a group call that rings the contact, minimises it to its
// card and signs out from the account menu while her phone still rings. The
// server hears him leave before it signs this computer out: the call, with
// nobody left in it, ends, and her phone stops ringing, rather than ringing
// on until the server gives up on a call it still holds him in.
TEST(GroupCallInTheWindow, SigningOutWhileItRingsLeavesTheCallOnTheServerFirst) {
  TestServer server(TestServerOptions{.localMedia = true});
  LocalWorld world(server);
  await(world.seed());
  const std::string groupId = "g-out";
  server.hook("POST", QStringLiteral("/test/groups"),
              nlohmann::json{{"group_id", groupId},
                             {"name", "Дача"},
                             {"members", nlohmann::json::array({nlohmann::json{{"user_id", world.people().userId}},
                                                                nlohmann::json{{"user_id", world.people().contactId}}})}});
  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-call-XXXXXX"));
  TestCallRooms rooms;
  WindowApp app(server, folder, computer, QSize(1360, 860), [&](AppEnvironment& env) {
    env.callRooms = &rooms;
    // Signed in by the phone's grant, whose session is this device.
    env.secrets.setString(computer.deviceId, Keychain::Account::sessionID);
  });
  ASSERT_TRUE(app.showWithSidebar());
  ASSERT_TRUE(waitUntil([&] { return app.state->session()->connection() == ConnectionState::online; }, 15000));
  ASSERT_TRUE(server.keysPublished(computer.deviceId));
  await(world.contact().authorGroupKey(groupId));
  await(world.contact().sendGroupMessage(groupId, MessagePayload::text("Созвонимся?")));

  // The call, started from the group's chat; the world takes no turn, so her
  // phone rings unanswered.
  ASSERT_TRUE(app.clickWhenStill(QString::fromStdString("row-group:" + groupId)));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("videoCallButton")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("startSheetStart")));
  const auto callOnServer = [&](const std::string& id) {
    return server.hook("GET", QString::fromStdString("/test/calls/" + id));
  };
  const auto herRing = [&](const nlohmann::json& call) {
    for (const auto& invite : call.value("invites", nlohmann::json::array()))
      if (invite.value("user_id", "") == world.people().contactId) return invite.value("status", "");
    return std::string("<none>");
  };
  std::string callId;
  ASSERT_TRUE(waitUntil([&] {
    CallManager* calls = app.state->callState()->calls();
    callId = calls ? calls->callID().value_or("") : "";
    return !callId.empty() && rooms.latest() && rooms.latest()->media() && app.shown("minimizeButton");
  }, 20000));
  ASSERT_EQ(herRing(callOnServer(callId)), "ringing") << callOnServer(callId).dump();

  // Minimised to its card, the window's account menu is in reach.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("minimizeButton")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("miniCallCard")) != nullptr; }, 10000));
  ASSERT_TRUE(app.signOut());

  nlohmann::json call;
  EXPECT_TRUE(waitUntil([&] {
    call = callOnServer(callId);
    return call.value("status", "") == "ended" && herRing(call) == "no_answer";
  }, 10000)) << call.dump();
  EXPECT_TRUE(waitUntil([&] { return !server.requests("DELETE", "/v1/devices/" + computer.deviceId).empty(); }, 10000))
      << "the computer was not signed out on the server";
  EXPECT_TRUE(waitUntil([&] { return rooms.nothingCaptures(); }, 10000));
}


namespace {

// The user's group "Дача" with the contact, open in the window: she has
// greeted it, which brings its chat into the list, and the user has clicked
// its row.
struct GroupChatInTheWindow {
  explicit GroupChatInTheWindow(const std::string& groupId) : groupId(groupId), world(server) {
    await(world.seed());
    server.hook("POST", QStringLiteral("/test/groups"),
                nlohmann::json{{"group_id", groupId},
                               {"name", "Дача"},
                               {"members", nlohmann::json::array({nlohmann::json{{"user_id", world.people().userId}},
                                                                  nlohmann::json{{"user_id", world.people().contactId}}})}});
    computer = server.createDevice(world.people().userId);
    app = std::make_unique<WindowApp>(server, folder, computer, QSize(1360, 860),
                                      [&](AppEnvironment& env) { env.callRooms = &rooms; });
  }
  ~GroupChatInTheWindow() {
    app.reset();
  }

  // False, with the reason in `failure`, when the chat did not open.
  bool open() {
    if (!app->showWithSidebar()) return fail("no window");
    if (!waitUntil([&] { return app->state->session()->connection() == ConnectionState::online; }, 15000))
      return fail("not online");
    // Her phone seals the group's key only to devices with published keys.
    if (!server.keysPublished(computer.deviceId)) return fail("no keys published");
    await(world.contact().authorGroupKey(groupId));
    await(world.contact().sendGroupMessage(groupId, MessagePayload::text("Созвонимся?")));
    if (!app->clickWhenStill(QString::fromStdString("row-group:" + groupId))) return fail("no row of the group");
    return true;
  }

  bool stepUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 120 && !condition(); ++i) {
      await(world.step(), 45000);
      spin(150);
    }
    return condition();
  }

  CallManager* calls() const { return app->state->callState()->calls(); }
  std::string phase() const { return calls() ? calls()->property("phase").toString().toStdString() : "<none>"; }
  nlohmann::json callOnServer(const std::string& callId) {
    return server.hook("GET", QString::fromStdString("/test/calls/" + callId));
  }
  // What the chat list's row of the group shows of a running call.
  bool rowShowsALiveCall() const {
    QQuickItem* row = app->shown(QString::fromStdString("row-group:" + groupId));
    return row && (findShownItem(row, "liveCallPill") || findShownItem(row, "liveCallPreview"));
  }

  bool fail(std::string why) {
    failure = std::move(why);
    return false;
  }

  std::string groupId;
  TestServer server{TestServerOptions{.localMedia = true}};
  LocalWorld world;
  TestDevice computer;
  QTemporaryDir folder{outputDir() + QStringLiteral("/e2e-call-XXXXXX")};
  TestCallRooms rooms;
  std::unique_ptr<WindowApp> app;
  std::string failure;
};

}  // namespace

// The user starts a group call from the group's chat and the contact, rung,
// joins. He leaves it with «Завершить для всех»: the server ends the call and
// tells her phone, but not this computer, which asked for it. The window
// still shows the call over: its card in the chat says it ended, no bar,
// card or list row offers to join it any more, and nothing of it captures.
TEST(GroupCallInTheWindow, EndingTheCallForEveryoneLeavesNothingOfItRunningInTheWindow) {
  GroupChatInTheWindow chat("g-end");
  ASSERT_TRUE(chat.open()) << chat.failure;
  WindowApp& app = *chat.app;
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("videoCallButton")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("startSheetStart")));
  ASSERT_TRUE(chat.stepUntil([&] { return chat.world.contactCalls().publishing() && chat.phase() == "active"; }))
      << chat.phase();
  const std::string callId = chat.calls()->callID().value_or("");
  ASSERT_FALSE(callId.empty());

  // Minimised, the chat shows the call running, as the list does.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("minimizeButton")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("miniCallCard")) != nullptr; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return chat.rowShowsALiveCall(); }, 10000));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("miniExpand")));

  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("callButton-Выйти")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("leaveEndForAll")));
  nlohmann::json call;
  ASSERT_TRUE(waitUntil([&] { return (call = chat.callOnServer(callId)).value("status", "") == "ended"; }, 10000))
      << call.dump();

  // The call's card in the chat turns to the ended call once the ended
  // screen has gone.
  const QString card = QString::fromStdString("groupCallCard-" + callId);
  std::string subtitle;
  EXPECT_TRUE(waitUntil([&] {
    QQuickItem* shown = app.shown(card);
    QQuickItem* line = shown ? findShownItem(shown, "groupCallCardSubtitle") : nullptr;
    subtitle = line ? line->property("text").toString().toStdString() : "";
    return subtitle.starts_with("Звонок завершён") && chat.phase() == "idle";
  }, 15000)) << subtitle << "; " << chat.phase();
  app.window->grabWindow().save(outputDir() + "/e2e-call-ended-for-all.png");
  EXPECT_EQ(app.shown(QStringLiteral("groupCallBar")), nullptr);
  EXPECT_EQ(app.shown(QStringLiteral("groupCallCardButton")), nullptr);
  EXPECT_FALSE(chat.rowShowsALiveCall());
  EXPECT_EQ(app.shown(QStringLiteral("groupCallScreen")), nullptr);
  EXPECT_EQ(app.shown(QStringLiteral("miniCallCard")), nullptr);
  EXPECT_TRUE(waitUntil([&] { return chat.rooms.nothingCaptures(); }, 10000));
  // Her phone heard it from the server and left.
  EXPECT_TRUE(chat.stepUntil([&] { return !chat.world.contactCalls().callId(); }));
}

// A frame that tells the group someone was rung into a call, with a name
// that is null and an id that is a number among the lists: the chat's line
// names every person with their own name, and the entry without an id with
// none.
TEST(GroupCallInTheWindow, AnInvitationLineNamesEachPersonWhateverElseItsListsHold) {
  GroupChatInTheWindow chat("g-lines");
  ASSERT_TRUE(chat.open()) << chat.failure;
  ASSERT_TRUE(chat.server.socketOpen(chat.computer.deviceId));
  const nlohmann::json payload{
      {"group_id", chat.groupId},
      {"event",
       {{"kind", "call_invited"},
        {"actor_id", chat.world.people().userId},
        {"data", {{"user_ids", {"stranger", 7, "dave"}}, {"names", {nullptr, "Лишний", "Денис Петров"}}}}}}};
  chat.server.hook("POST", QStringLiteral("/test/ws/frame"),
                   nlohmann::json{{"device_id", chat.computer.deviceId},
                                  {"type", "group_event"},
                                  {"payload_json", payload.dump()}});
  std::string shown;
  EXPECT_TRUE(waitUntil([&] {
    QQuickItem* line = chat.app->shown(QStringLiteral("groupCallLine"));
    QQuickItem* text = line ? findShownItem(line, "groupCallLineText") : nullptr;
    shown = text ? QTextDocumentFragment::fromHtml(text->property("text").toString()).toPlainText().toStdString() : "";
    return !shown.empty();
  }, 15000));
  EXPECT_EQ(shown, "Вы позвали в звонок @участник и @Денис");
}
