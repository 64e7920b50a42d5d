// What the call sheets and the call screens' buttons send: the pre-join
// sheet's join for each microphone and camera choice (seen by the fake room
// and the test server), and the server requests of starting, declining,
// leaving, ending and inviting, as the test server recorded them.

#include "Support/CallWorld.h"

#include "PlimoMac/Views/Calls/CallOverlayView.h"
#include "PlimoMac/Views/Calls/GroupCallPrejoinSheet.h"
#include "PlimoMac/Views/Calls/InvitePanelView.h"

#include "PlimoCrypto/Primitives.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// Built anew inside every test or case, so the request counts and the fake rooms of one case don't
// carry over into the next.
struct SheetWorld : CallWorld {
  SheetWorld() {
    // The pointer is kept while two more peers are added, so it relies on addPeer returning a
    // reference that stays valid.
    bob = &addPeer("bob");
    addPeer("carol");
    addPeer("dan");
    createGroup(world.server, "g1", {"bob", "alice", "carol", "dan"});  // bob owns it
    rooms.cameraList = {{"cam-front", "Front"}, {"cam-usb", "USB Camera"}};
  }
  // Bob's phone starts a call in the group and seals its key to this user.
  std::string bobStarts() {
    const std::string callID = await(bob->phone->api().startGroupCall("g1", false, "none", {})).call_id;
    // Waiting for the key as well as the start means both are done before a test lets the user
    // join.
    await(bob->phone->sealCallKey(callID, "alice", crypto::randomBytes(32)));
    return callID;
  }
  // The bodies of the recorded requests to `path`.
  std::vector<nlohmann::json> bodies(const std::string& method, const std::string& path) {
    // Keeps the order of recording, so back() is the latest request. Without a match the result is
    // empty, so check the size or count before indexing.
    std::vector<nlohmann::json> out;
    for (const auto& r : world.server.requests())
      if (r.method == method && r.path == path) out.push_back(r.json());
    return out;
  }
  TestUser* bob = nullptr;
};

TEST(CallSheetRequests, PrejoinJoinsOrStartsWithTheSwitchesAndTheCameraPicked) {
  struct Case {
    const char* what;
    bool withCamera;  // "Войти с камерой" (else "Войти без видео")
    bool cameraOn;
    bool micOn;
    bool running;  // a call runs in the group (the request has its id)
    bool video;    // camera published
    bool micPublished;
  };
  // Video needs both the camera button and the camera switch: true with false gives no video, and
  // so does false with true. The microphone switch counts when joining, while a start publishes
  // the microphone even with micOn false.
  const std::vector<Case> cases = {
      {"camera, both on, joining", true, true, true, true, true, true},
      {"camera button, camera off, joining", true, false, true, true, false, true},
      {"without video, muted, joining", false, true, false, true, false, false},
      {"camera, muted, starting: the microphone is on anyway", true, true, false, false, true, true},
      {"without video, muted, starting", false, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetWorld w;
    // Left empty, the id makes the sheet start a call; filled in, it makes the sheet join that
    // one.
    std::optional<std::string> callID;
    if (c.running) callID = w.bobStarts();
    // Bob's phone's start is on the record too.
    const int startsBefore = w.count("POST", "/v1/groups/g1/calls");
    // The request is set before the sheet gets the calls object, so the sheet has to pick up one
    // that is already waiting. The devices test below covers the opposite order.
    w.calls->setPrejoin(GroupCallRequest{"r1", "g1", "Team", true, callID, {}});
    GroupCallPrejoinSheetLogic sheet;
    sheet.setCalls(w.calls.get());
    ASSERT_TRUE(sheet.shown());
    sheet.setCameraOn(c.cameraOn);
    sheet.setMicOn(c.micOn);
    // Picked in the cases without video too: choosing a camera must not publish it by itself.
    sheet.pickCamera("cam-usb");
    EXPECT_EQ(sheet.cameraName(), "USB Camera");
    sheet.join(c.withCamera);
    EXPECT_FALSE(w.calls->prejoin()) << "the sheet closes first";
    EXPECT_FALSE(sheet.shown());
    // The phase is waited for because joining goes on after join() returns, whereas the closed
    // sheet was checked above without any wait.
    ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));

    FakeRoom& room = w.rooms.last();
    // Comparing the whole list checks that the microphone was switched on exactly once, or not
    // touched at all when it should stay unpublished.
    EXPECT_EQ(room.microphone, c.micPublished ? std::vector<bool>{true} : std::vector<bool>{});
    // An assertion that stops the test, since camera[0] is read below.
    ASSERT_EQ(room.camera.size(), c.video ? 1u : 0u);
    if (c.video) {
      EXPECT_TRUE(room.camera[0].first);
      ASSERT_TRUE(room.camera[0].second);
      EXPECT_EQ(room.camera[0].second->device.id, "cam-usb") << "the camera picked in the sheet";
    }
    EXPECT_EQ(w.calls->micOn(), c.micPublished);
    if (c.running) {
      EXPECT_EQ(w.count("POST", "/v1/calls/" + *callID + "/join"), 1);
      EXPECT_EQ(w.count("POST", "/v1/groups/g1/calls"), startsBefore);
    } else {
      const auto started = w.bodies("POST", "/v1/groups/g1/calls");
      // Counted from startsBefore, so exactly one new start is expected whatever was recorded
      // earlier; back() is then the sheet's own.
      ASSERT_EQ(started.size(), startsBefore + 1u);
      EXPECT_EQ(started.back()["call_type"], c.video ? "video" : "audio");
      EXPECT_EQ(started.back()["ring"], "all");
      EXPECT_EQ(started.back()["invitee_ids"], nlohmann::json::array());
    }
  }
}

// The sheet is made with the window; the device monitor it reads from starts
// only once the sheet comes up.
TEST(CallSheetRequests, PrejoinAsksForTheDevicesOnlyWhileItIsUp) {
  SheetWorld w;
  GroupCallPrejoinSheetLogic sheet;
  sheet.setCalls(w.calls.get());
  EXPECT_FALSE(sheet.shown());
  EXPECT_TRUE(sheet.cameras().isEmpty());
  EXPECT_EQ(sheet.devices(), nullptr);
  (void)sheet.cameraName();
  // The reads above, including the camera name whose result is dropped, must not have asked for
  // the devices while no request was set.
  EXPECT_EQ(w.devicesAsked, 0);

  w.calls->setPrejoin(GroupCallRequest{"r1", "g1", "Team", true, std::nullopt, {}});
  ASSERT_TRUE(sheet.shown());
  // The two entries are the fake cameras listed in SheetWorld.
  EXPECT_EQ(sheet.cameras().size(), 2) << "the cameras once it is up";
  EXPECT_GT(w.devicesAsked, 0);
}

TEST(CallSheetRequests, JoiningWhileInAnotherCallClosesTheSheetAndDoesNothingElse) {
  SheetWorld w;
  const std::string callID = w.bobStarts();
  // The user is in a call of another group.
  createGroup(w.world.server, "g2", {"alice", "dan"});
  w.calls->startGroupCall("g2", "Other", false, "none", {});
  // The other call has to be active before the sheet's join, or the test would not cover a user
  // who is already in a call.
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  w.calls->setPrejoin(GroupCallRequest{"r2", "g1", "Team", true, callID, {}});
  GroupCallPrejoinSheetLogic sheet;
  sheet.setCalls(w.calls.get());
  sheet.join(true);
  // Gives a wrongly sent join time to reach the server, so that the zero count below means
  // something.
  w.settle();
  EXPECT_FALSE(w.calls->prejoin());
  EXPECT_EQ(w.count("POST", "/v1/calls/" + callID + "/join"), 0);
  // The single room is that of the g2 call.
  EXPECT_EQ(w.rooms.rooms.size(), 1u);
  EXPECT_EQ(w.calls->title(), "Other");
}

TEST(CallSheetRequests, StartWithSelectedPeopleSendsTheRingAndTheInvitees) {
  SheetWorld w;
  w.calls->startGroupCall("g1", "Team", false, "selected", {"carol", "dan"});
  ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
  const auto started = w.bodies("POST", "/v1/groups/g1/calls");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["ring"], "selected");
  EXPECT_EQ(started[0]["invitee_ids"], (nlohmann::json{"carol", "dan"}));
  EXPECT_EQ(started[0]["call_type"], "audio");
  EXPECT_EQ(started[0]["media_transports"], (nlohmann::json{"livekit_v1"}));
}

TEST(CallSheetRequests, RingButtonsLaterSendsNothingDeclineRefusesOnTheServer) {
  for (const bool later : {true, false}) {
    SheetWorld w;
    const std::string callID = w.bobStarts();
    w.calls->handle("group_call_started",
                    Json{{"call_id", callID}, {"group_id", "g1"}, {"ring", true}, {"group_name", "Team"},
                         {"call_type", "audio"}},
                    std::nullopt);
    ASSERT_EQ(w.calls->phase(), Phase::incoming());
    CallOverlayView overlay;
    overlay.setCalls(w.calls.get());
    w.settle();
    // Counts any POST below this call's path, not just a decline, so an unexpected kind of request
    // would show up as well.
    const auto callRequests = [&] {
      int n = 0;
      for (const auto& r : w.world.server.requests())
        if (r.method == "POST" && r.path.starts_with("/v1/calls/" + callID + "/")) ++n;
      return n;
    };
    // Taken after settling, so requests caused by the ring itself don't count against the button.
    const int before = callRequests();
    if (later) overlay.dismissRing();
    else overlay.decline();
    // Checked before anything is waited for: both buttons put the ring away without waiting for
    // the server.
    EXPECT_EQ(w.calls->phase(), Phase::idle());
    w.settle();
    if (later) {
      EXPECT_EQ(callRequests(), before) << "«Позже» stays on this computer";
    } else {
      EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + "/decline-group") == 1; }));
      EXPECT_EQ(w.bodies("POST", "/v1/calls/" + callID + "/decline-group")[0], nlohmann::json::object());
    }
  }
}

TEST(CallSheetRequests, LeaveDialogEndsForAllOrLeavesAndTheInvitePanelRings) {
  for (const bool endForAll : {true, false}) {
    SheetWorld w;
    w.calls->startGroupCall("g1", "Team", false, "none", {});
    ASSERT_TRUE(w.run([&] { return w.calls->phase() == Phase::active(); }));
    const std::string callID = *w.calls->callID();
    CallOverlayView overlay;
    overlay.setCalls(w.calls.get());

    InvitePanelView panel;
    // The panel has no calls object of its own here; it reaches the call through the overlay.
    panel.setOverlayObject(&overlay);
    panel.invite("carol");
    ASSERT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + "/invite") == 1; }));
    // Braces around one string make a JSON array with one element, so this compares with a list
    // and not with a bare string.
    EXPECT_EQ(w.bodies("POST", "/v1/calls/" + callID + "/invite")[0]["user_ids"], (nlohmann::json{"carol"}));

    // Asking to leave just raises the question; the request goes out after one of the two answers
    // below.
    overlay.requestLeave();
    ASSERT_TRUE(w.calls->leaveConfirm()) << "the starter is asked";
    if (endForAll) overlay.endForAll();
    else overlay.leave();
    // With endForAll true, one /end and no /leave are expected; with false it is the other way
    // round.
    const std::string sent = endForAll ? "/end" : "/leave";
    const std::string other = endForAll ? "/leave" : "/end";
    EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/" + callID + sent) == 1; }));
    // Settling after the expected request has arrived leaves room for a stray second one to be
    // recorded before it is ruled out.
    w.settle();
    EXPECT_EQ(w.count("POST", "/v1/calls/" + callID + other), 0);
    EXPECT_EQ(w.bodies("POST", "/v1/calls/" + callID + sent)[0], nlohmann::json::object());
  }
}

}  // namespace
}  // namespace plimo::test
