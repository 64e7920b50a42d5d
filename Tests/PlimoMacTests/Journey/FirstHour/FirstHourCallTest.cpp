// Calls in the README's world, from the window and to it:
// - a call to Анна on a machine whose microphone and speakers cannot be
//   opened (its sound server refuses, as on the README's machine without
//   one): the call still connects, her picture reaches the window, the
//   user's camera is sent, and the call screen says which devices are
//   missing and what that costs both ways;
// - Анна calling the user, as she does when asked in her chat, one-to-one
//   and into a group: the ring says who calls, and a refusal or an answer
//   reaches the server;
// - a group call that ends because the user leaves the group, is removed
//   from it, loses it, or signs out: the room is left and the server hears
//   of it.

#include "Support/FirstHour.h"
#include "Support/QuietSourceRooms.h"
#include "Harness/MeanColour.h"
#include "Harness/SmallCameraRoom.h"

#include "PlimoCrypto/Primitives.h"
#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

// Rooms whose microphone and speakers are the sound server's, and that
// server is not there; the camera is a test picture.
class NoSoundServerRooms final : public MediaRooms {
 public:
  NoSoundServerRooms() : MediaRooms(media()) {}

 private:
  static room::RoomMediaOptions media() {
    room::RoomMediaOptions media;
    media.audioSource = "pulsesrc server=unix:/nonexistent/plimo-no-sound-server";
    media.output.audioSink = "pulsesink server=unix:/nonexistent/plimo-no-sound-server";
    media.videoSourceOverride = "videotestsrc is-live=true pattern=red";
    return media;
  }
};

// Rooms that capture a test tone and a test picture and keep what they hear.
class TestSourceRooms final : public MediaRooms {
 public:
  TestSourceRooms() : MediaRooms(media()) {}

 private:
  static room::RoomMediaOptions media() {
    room::RoomMediaOptions media;
    media.audioSource = "audiotestsrc is-live=true wave=sine volume=0.3 freq=440";
    media.videoSourceOverride = "videotestsrc is-live=true pattern=red";
    media.output.onAudio = [](const std::string&, const float*, std::size_t) {};
    return media;
  }
};

class FirstHourCall : public FirstHour {
 protected:
  // The picture the tile of the other person in the window was handed last.
  std::optional<Colour> tilePicture() {
    for (QQuickItem* tile : shownOfType(QStringLiteral("CallTileView")))
      for (QQuickItem* picture : shownOfType(QStringLiteral("CallVideoPicture"), tile))
        if (auto* sink = picture->property("videoSink").value<QVideoSink*>()) return meanColour(sink->videoFrame().toImage());
    return std::nullopt;
  }

  // The README's world with calls on the test server's media server and
  // rooms on test sources.
  void startWithTestRooms() {
    ASSERT_NO_FATAL_FAILURE(start({.localMedia = true,
                                   .people = {},
                                   .adjust = [this](AppEnvironment& env) { env.callRooms = &testRooms; }}));
  }

  // Only reads what the window's call shows.
  const CallManager& calls() const { return *state().callState()->calls(); }
  std::string phase() const { return calls().property("phase").toString().toStdString(); }

  // A group of the user and Анна, in the chat list once she has written
  // to it.
  void groupWithAnna(const std::string& groupId, const std::string& name) {
    const std::string me = world().people().userId;
    const std::string anna = world().people().contactId;
    server().hook("POST", QStringLiteral("/test/groups"),
                  Json{{"group_id", groupId},
                       {"name", name},
                       {"members", Json::array({Json{{"user_id", me}}, Json{{"user_id", anna}}})}});
    await(world().contact().authorGroupKey(groupId));
    await(world().contact().sendGroupMessage(groupId, MessagePayload::text("Созвонимся?")));
    ASSERT_NE(waitShown(QString::fromStdString("row-group:" + groupId), 20000), nullptr);
  }

  // From the group's chat: a voice call rung to everyone, running once its
  // room is joined (nobody answers unless the world takes turns).
  void startGroupCall(const std::string& groupId) {
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QString::fromStdString("row-group:" + groupId)));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("audioCallButton")));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("startSheetStart")));
    ASSERT_TRUE(waitUntil([&] { return phase() == "active" && calls().callID(); }, 30000)) << phase();
  }

  // A call's state on the server, as the user's phone reads it in the call log.
  std::string serverStatus(const std::string& callId) {
    for (const CallHistoryDTO& row : await(world().phone().api().callHistory(20)))
      if (row.call_id == callId) return row.status;
    return "<none>";
  }

  // Where in the server's record of requests the first one of `method` on a
  // path starting with `path` stands; the record's size when there is none.
  std::size_t requestIndex(const std::string& method, const std::string& path) {
    const auto all = server().requests();
    const auto found = std::find_if(all.begin(), all.end(), [&](const RecordedRequest& r) {
      return r.method == method && r.path.starts_with(path);
    });
    return static_cast<std::size_t>(found - all.begin());
  }

  // The row of that name among the rows the chat list holds now (a row the
  // list keeps aside for reuse is no longer among them).
  QQuickItem* listedRow(const QString& name) const {
    QQuickItem* list = shown(QStringLiteral("chatList"));
    if (!list) return nullptr;
    for (int i = 0; i < list->property("count").toInt(); ++i) {
      QQuickItem* row = nullptr;
      QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
      if (row && row->objectName() == name) return row;
    }
    return nullptr;
  }

  // A shown text of exactly `text` inside `root`.
  QQuickItem* textIn(QQuickItem* root, const QString& text) const {
    if (!root) return nullptr;
    for (QQuickItem* found : shownOfType(QString(), root))
      if (found->inherits("QQuickText") && found->property("text").toString() == text) return found;
    return nullptr;
  }

  std::string log() const {
    std::string all;
    for (const auto& line : worldLog) all += line + "\n";
    return all;
  }

  NoSoundServerRooms rooms;
  TestSourceRooms testRooms;
};

}  // namespace

TEST_F(FirstHourCall, WithoutASoundServerTheCallConnectsAndSaysWhatIsMissing) {
  LocalWorldPeople people;
  people.contactMedia.videoSource = "videotestsrc is-live=true pattern=green";
  ASSERT_NO_FATAL_FAILURE(start({.localMedia = true,
                                 .people = people,
                                 .adjust = [this](AppEnvironment& env) { env.callRooms = &rooms; }}));
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("videoCallButton")));

  // She picks up; the call runs, without sound either way, and says so.
  ASSERT_TRUE(stepUntil([&] { return shown(QStringLiteral("callActive")) && world().contactCalls().publishing(); }, 120))
      << "the call did not connect";
  EXPECT_TRUE(waitUntil(
      [&] {
        return text(QStringLiteral("callDeviceNoticeText")) ==
               "Нет микрофона и динамиков: вас не слышно, и вы никого не слышите";
      },
      10000))
      << text(QStringLiteral("callDeviceNoticeText"));
  // Her picture reaches her tile; the microphone button shows it off.
  std::optional<Colour> seen;
  EXPECT_TRUE(waitUntil([&] { return (seen = tilePicture()) && seen->g > 150 && seen->r < 90; }, 30000))
      << (seen ? std::to_string(seen->r) + "," + std::to_string(seen->g) + "," + std::to_string(seen->b) : "none");
  EXPECT_NE(shown(QStringLiteral("callButton-Выключен")), nullptr);
  // And she sees the user's camera.
  EXPECT_TRUE(waitUntil([&] {
    const CallRoom* room = world().contactCalls().room();
    if (!room) return false;
    for (const RoomParticipant& p : room->snapshot().remoteParticipants)
      if (p.video.size() == 1 && !p.video[0].muted) return true;
    return false;
  }, 20000));
  snap("19-call-without-sound-server");

  // Hanging up from the window ends it for both.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("callButton-Завершить")));
  EXPECT_TRUE(stepUntil([&] { return !world().contactCalls().callId(); }, 60));
}

TEST_F(FirstHourCall, AnnaCallsWhenAskedHerRingNamesHerAndTheAnswerReachesTheServer) {
  ASSERT_NO_FATAL_FAILURE(startWithTestRooms());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());

  // Asked in her chat, she calls; the window rings with her name. Declined,
  // the server hears the refusal and she stops calling.
  ASSERT_NO_FATAL_FAILURE(send(QString::fromUtf8(LocalWorld::kCallMe)));
  ASSERT_TRUE(stepUntil([&] { return shown(QStringLiteral("callIncoming")) != nullptr; }, 40)) << log();
  EXPECT_NE(textIn(shown(QStringLiteral("callIncoming")), QStringLiteral("Анна")), nullptr) << calls().title();
  snap("20-anna-calls");
  const std::string refused = world().contactCalls().callId().value_or("");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("callButton-Отклонить")));
  EXPECT_TRUE(waitUntil([&] { return serverStatus(refused) == "rejected"; }, 10000)) << serverStatus(refused);
  EXPECT_TRUE(stepUntil([&] { return !world().contactCalls().callId(); }, 20)) << log();
  EXPECT_EQ(shown(QStringLiteral("callIncoming")), nullptr);

  // Asked again, she calls again; answered, the call runs in the window, on
  // the server and in her room, until the user hangs up.
  ASSERT_NO_FATAL_FAILURE(send(QString::fromUtf8(LocalWorld::kCallMe)));
  ASSERT_TRUE(stepUntil([&] { return shown(QStringLiteral("callIncoming")) != nullptr; }, 40)) << log();
  const std::string answered = world().contactCalls().callId().value_or("");
  ASSERT_NE(answered, refused);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("callButton-Принять")));
  ASSERT_TRUE(stepUntil([&] {
    const CallRoom* room = world().contactCalls().room();
    return shown(QStringLiteral("callActive")) && room && !room->snapshot().remoteParticipants.empty();
  }, 60)) << phase() << "\n" << log();
  EXPECT_EQ(serverStatus(answered), "active");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("callButton-Завершить")));
  EXPECT_TRUE(stepUntil([&] { return !world().contactCalls().callId(); }, 40)) << log();
  EXPECT_EQ(serverStatus(answered), "ended");
}

TEST_F(FirstHourCall, AnnasGroupCallRingsWithTheGroupAndHerNameAndTheAnswerReachesTheServer) {
  ASSERT_NO_FATAL_FAILURE(startWithTestRooms());
  ASSERT_NO_FATAL_FAILURE(groupWithAnna("g-dacha", "Дача"));
  const std::string me = world().people().userId;
  PhoneDouble& anna = world().contact();

  // Her phone starts a call of the group that rings everyone, and seals the
  // call's key to the user's devices.
  const CallStartDTO start = await(anna.api().startGroupCall("g-dacha", false, "all", {}));
  await(anna.sealCallKey(start.call_id, me, crypto::randomBytes(32)));
  const auto inviteOfUser = [&]() -> std::string {
    const auto live = await(anna.api().activeGroupCall("g-dacha"));
    if (!live || !live->invites) return "<none>";
    for (const auto& invite : *live->invites)
      if (invite.user_id == me) return invite.status;
    return "<none>";
  };

  // The ring names the group and her; declined, the server hears it.
  ASSERT_NE(waitShown(QStringLiteral("groupRing"), 15000), nullptr) << phase();
  EXPECT_EQ(text(QStringLiteral("ringTitle")), "Дача");
  EXPECT_EQ(text(QStringLiteral("ringInvitation")), "Анна зовёт вас в звонок");
  snap("21-anna-group-ring");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("callButton-Отклонить")));
  EXPECT_TRUE(waitUntil([&] { return inviteOfUser() == "declined"; }, 10000)) << inviteOfUser();
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("groupRing")) == nullptr; }, 5000));

  // Rung again, the user goes in: the server counts the user in the call.
  await(anna.api().inviteToGroupCall(start.call_id, {me}));
  ASSERT_NE(waitShown(QStringLiteral("groupRing"), 15000), nullptr) << phase();
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("callButton-Войти")));
  ASSERT_TRUE(waitUntil([&] { return phase() == "active"; }, 30000)) << phase();
  const auto live = await(anna.api().activeGroupCall("g-dacha"));
  ASSERT_TRUE(live && live->participants);
  EXPECT_TRUE(std::any_of(live->participants->begin(), live->participants->end(),
                          [&](const auto& p) { return p.user_id == me; }));
}

TEST_F(FirstHourCall, LeavingTheGroupDuringItsCallLeavesTheCallFirst) {
  ASSERT_NO_FATAL_FAILURE(startWithTestRooms());
  ASSERT_NO_FATAL_FAILURE(groupWithAnna("g-dacha", "Дача"));
  const QString groupRow = QStringLiteral("row-group:g-dacha");

  // A call of the group with Анна in it, shrunk to its card.
  ASSERT_NO_FATAL_FAILURE(startGroupCall("g-dacha"));
  const std::string callId = *calls().callID();
  ASSERT_TRUE(stepUntil([&] { return world().contactCalls().publishing(); }, 60)) << log();
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("minimizeButton")));
  ASSERT_NE(waitShown(QStringLiteral("miniCallCard")), nullptr);

  // «Инфо» → «Покинуть группу» → «Покинуть».
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("rowLeave")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("answer-leave")));

  // The group goes, and its call with it: the card goes, and nothing of the
  // call captures any more.
  EXPECT_TRUE(waitUntil([&] { return listedRow(groupRow) == nullptr; }, 15000));
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("miniCallCard")) == nullptr && phase() == "idle"; }, 10000))
      << phase();
  EXPECT_TRUE(waitUntil([&] { return testRooms.nothingCaptures(); }, 10000));
  // The server heard the call left, while the user was still a member.
  const std::size_t callLeft = requestIndex("POST", "/v1/calls/" + callId + "/leave");
  const std::size_t groupLeft = requestIndex("POST", "/v1/groups/g-dacha/leave");
  EXPECT_LT(groupLeft, server().requests().size()) << "the group was not left";
  EXPECT_LT(callLeft, groupLeft) << "the call was not left before the group";
  // Анна, alone, leaves too: the call is over.
  EXPECT_TRUE(stepUntil([&] { return !world().contactCalls().callId(); }, 30)) << log();
  EXPECT_EQ(serverStatus(callId), "ended");
}

TEST_F(FirstHourCall, RemovedFromTheGroupOrLosingItEndsItsCallInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(startWithTestRooms());
  const std::string me = world().people().userId;
  struct Case {
    const char* what;
    std::string groupId;
    QString hook;
  };
  const Case cases[] = {
      {"removed by an administrator elsewhere", "g-club", QString::fromStdString("/test/groups/g-club/members/" + me)},
      {"deleted by its owner elsewhere", "g-dacha", QStringLiteral("/test/groups/g-dacha")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(groupWithAnna(c.groupId, c.groupId));
    ASSERT_NO_FATAL_FAILURE(startGroupCall(c.groupId));
    const std::string callId = *calls().callID();
    server().hook("DELETE", c.hook);
    // The call ends in the window, its room is left and the server no
    // longer has the user in it.
    EXPECT_TRUE(waitUntil([&] { return phase() == "idle"; }, 10000)) << phase();
    EXPECT_TRUE(waitUntil([&] { return testRooms.nothingCaptures(); }, 10000));
    EXPECT_EQ(serverStatus(callId), "ended");
  }
}

TEST_F(FirstHourCall, SigningOutDuringACallEndsItOnTheServerBeforeTheUnlink) {
  ASSERT_NO_FATAL_FAILURE(startWithTestRooms());
  ASSERT_NO_FATAL_FAILURE(groupWithAnna("g-dacha", "Дача"));
  ASSERT_NO_FATAL_FAILURE(startGroupCall("g-dacha"));
  const std::string callId = *calls().callID();
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("minimizeButton")));
  ASSERT_NE(waitShown(QStringLiteral("miniCallCard")), nullptr);

  // Out, from the account menu, with the call running.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("accountMenuButton")));
  QQuickItem* entry = menuEntry(QStringLiteral("Выйти из аккаунта на этом компьютере"));
  ASSERT_NE(entry, nullptr);
  click(entry);
  ASSERT_NE(waitShown(QStringLiteral("qrImage"), 15000), nullptr);

  // The server heard the call left while the session was still valid, and
  // then the unlink; the call is over there.
  ASSERT_TRUE(waitUntil([&] { return requestIndex("DELETE", "/v1/devices/") < server().requests().size(); }, 10000));
  EXPECT_LT(requestIndex("POST", "/v1/calls/" + callId + "/leave"), requestIndex("DELETE", "/v1/devices/"));
  EXPECT_TRUE(waitUntil([&] { return serverStatus(callId) == "ended"; }, 10000)) << serverStatus(callId);
  EXPECT_TRUE(waitUntil([&] { return testRooms.nothingCaptures(); }, 10000));
}
