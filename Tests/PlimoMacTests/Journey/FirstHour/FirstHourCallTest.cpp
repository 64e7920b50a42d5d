// A call to Анна on a machine whose microphone and speakers cannot be opened
// (its sound server refuses, as on the README's machine without one): the
// call still connects, her picture reaches the window, the user's camera is
// sent, and the call screen says which devices are missing and what that
// costs both ways.

#include "Support/FirstHour.h"
#include "Harness/MeanColour.h"
#include "Harness/SmallCameraRoom.h"

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Rooms whose microphone and speakers are the sound server's, and that
// server is not there; the camera is a test picture.
class NoSoundServerRooms final : public CallRoomFactory {
 public:
  std::shared_ptr<CallRoom> makeRoom(RoomEventHandler events) override {
    SignalledRoom::Options options;
    room::RoomMediaOptions media;
    media.audioSource = "pulsesrc server=unix:/nonexistent/plimo-no-sound-server";
    media.output.audioSink = "pulsesink server=unix:/nonexistent/plimo-no-sound-server";
    media.videoSourceOverride = "videotestsrc is-live=true pattern=red";
    options.media = media;
    return std::make_shared<SmallCameraRoom>(std::make_shared<SignalledRoom>(std::move(events), Clock::system(), options));
  }
  std::vector<CameraDevice> cameras() const override { return {}; }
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
  NoSoundServerRooms rooms;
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
