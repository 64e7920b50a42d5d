// What the call screens decide and do: the wording, the elapsed-time text,
// the one-to-one grid, which screen shows for which state, the mini card's
// featured person, the chat list's call marks, and the overlay logic's
// actions on a real call manager (over the fake room and the test server).

#include "Support/CallWorld.h"

#include "PlimoMac/Services/Calls/CallText.h"
#include "PlimoMac/Views/Calls/CallOverlayView.h"
#include "PlimoMac/Views/Calls/CallPalette.h"
#include "PlimoMac/Views/Calls/CallViewRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plimo::test {
namespace {

using namespace CallViewRules;

// Braced initialisers are evaluated left to right, so the ID is built from the name before the
// name is moved away.
CallPerson person(std::string name) { return {"id-" + name, std::move(name)}; }

// The ID serves as user ID too, and as the name unless one is given. A bare track object stands
// for video, since these tests only look at whether a tile has one.
CallTile tile(std::string id, bool self = false, bool video = false, std::optional<CallInviteState> invite = {},
              bool speaking = false, std::string name = {}) {
  CallTile t;
  t.id = t.userID = id;
  t.name = name.empty() ? id : name;
  t.isSelf = self;
  if (video) t.video = std::make_shared<RoomVideoTrack>();
  t.invite = invite;
  t.speaking = speaking;
  return t;
}

// The group is always "g1"; the call ID and the starter vary. The starter matters in the overlay
// tests, where the local user is "alice": her own calls ask before leaving, those started by "bob"
// do not.
GroupCallInfoDTO record(const std::string& callID, const std::string& starter) {
  GroupCallInfoDTO info;
  info.call_id = callID;
  info.group_id = "g1";
  info.starter_user_id = starter;
  return info;
}

// Each person is cut to a first name at the first space, after leading spaces; a tab does not
// split, and a name of spaces alone stays whole. One person beyond the limit is named rather than
// counted: with a limit of 2, three people are all listed, while four give two names and "и ещё
// 2". With a limit of 0, one person is still named, but two leave only the count.
TEST(CallWording, NamesNameOneBeyondShownAndCountTheRest) {
  struct Case {
    std::vector<std::string> names;
    int shown;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, 2, ""},
      {{"Анна Ли", "Борис"}, 2, "Анна, Борис"},
      {{"Анна", "Борис", "Вера"}, 2, "Анна, Борис, Вера"},
      {{"Анна", "Борис", "Вера", "Глеб"}, 2, "Анна, Борис и ещё 2"},
      {{"  Анна  Ли"}, 2, "Анна"},
      {{"   "}, 2, "   "},
      {{"", "Икс Игрек"}, 2, ", Икс"},
      {{"Анна\tЛи"}, 2, "Анна\tЛи"},
      {{"Анна"}, 0, "Анна"},
      {{"Анна", "Борис"}, 0, " и ещё 2"},
      {{"Анна", "Борис", "Вера"}, 0, " и ещё 3"},
  };
  for (const auto& c : cases) {
    std::vector<CallPerson> people;
    for (const auto& n : c.names) people.push_back(person(n));
    EXPECT_EQ(CallText::names(people, c.shown), c.text) << c.names.size() << " shown " << c.shown;
  }
}

// The last digit picks the form, except that 11 to 14 take the third one at the end of any number:
// 21 is singular but 11 and 111 are not, 22 and 24 take the second form but 12 and 14 do not. Zero
// and negative counts use the third form as well.
TEST(CallWording, ParticipantsTakeTheRussianPluralOfTheirLastDigits) {
  for (std::int64_t n : {1, 21, 101, 1001}) EXPECT_EQ(CallText::people(n), std::to_string(n) + " участник");
  for (std::int64_t n : {2, 4, 22, 24, 102, 104}) EXPECT_EQ(CallText::people(n), std::to_string(n) + " участника");
  for (std::int64_t n : {0, 5, 11, 12, 14, 20, 25, 111, 114, 1000, -1, -2, -21})
    EXPECT_EQ(CallText::people(n), std::to_string(n) + " участников");
}

// Fractions are dropped, not rounded, so 3599.5 does not tip over into an hour. Hours appear only
// from 3600 on, and then the minutes get two digits: 4000 is 1 hour, 6 minutes and 40 seconds,
// written "1:06:40".
TEST(CallWording, ClockCutsToSecondsAndTreatsNegativeOrNonFiniteAsZero) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0:00"},        {59.9, "0:59"},       {60, "1:00"},     {61, "1:01"},
      {3599, "59:59"},    {3599.5, "59:59"},    {3600, "1:00:00"}, {4000, "1:06:40"},
      {36000, "10:00:00"}, {36125, "10:02:05"}, {-5, "0:00"},     {-0.4, "0:00"},
      {std::nan(""), "0:00"}, {-std::numeric_limits<double>::infinity(), "0:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(CallText::clock(seconds), text) << seconds;
  // Huge values stay defined and capped rather than overflowing.
  EXPECT_EQ(CallText::clock(std::numeric_limits<double>::infinity()), CallText::clock(1e7));
  EXPECT_EQ(CallText::clock(1e300), CallText::clock(1e7));
}

TEST(CallScreens, PaletteIsFixedWithItsTranslucentMembers) {
  EXPECT_EQ(CallPalette::surface(), CallPalette::bottom());
  EXPECT_EQ(CallPalette::groupTile(), CallPalette::top());
  EXPECT_EQ(CallPalette::dialog(), CallPalette::tile());
  // rgb() leaves the alpha out, so this compares the hue alone; the next line checks the
  // transparency.
  EXPECT_EQ(CallPalette::accentSoft().rgb(), CallPalette::accent().rgb());
  // The tolerance leaves room for alpha kept in 255 steps: 0.16 becomes 41/255, about 0.1608.
  EXPECT_NEAR(CallPalette::accentSoft().alphaF(), 0.16, 0.003);
  EXPECT_NEAR(CallPalette::hairline().alphaF(), 0.08, 0.003);
  EXPECT_NEAR(CallPalette::button().alphaF(), 0.12, 0.003);
  EXPECT_NEAR(CallPalette::control().alphaF(), 0.14, 0.003);
  EXPECT_EQ(CallPalette::decline().name(), "#e04f47");
}

// Idle shows nothing, whatever the other two flags say. Minimising counts only for a group call
// that is neither ringing nor ended: a one-to-one call keeps its full screen, and a group ring or
// ended notice is shown even when minimised.
TEST(CallScreens, RouteFollowsPhaseGroupAndMinimised) {
  using C = CallManager::Phase;
  struct Case {
    C phase;
    bool group;
    bool minimized;
    Route route;
  };
  const std::vector<Case> cases = {
      {C::idle(), false, false, Route::none},           {C::idle(), true, true, Route::none},
      {C::incoming(), false, false, Route::incoming},   {C::outgoing(), false, false, Route::waiting},
      {C::connecting(), false, true, Route::waiting},   {C::active(), false, true, Route::active},
      {C::ended("x"), false, false, Route::ended},      {C::incoming(), true, true, Route::groupRing},
      {C::ended("x"), true, true, Route::groupEnded},   {C::connecting(), true, false, Route::groupScreen},
      {C::active(), true, false, Route::groupScreen},   {C::active(), true, true, Route::groupMini},
      {C::outgoing(), true, true, Route::groupMini},
  };
  for (const auto& c : cases)
    EXPECT_EQ(route(c.phase, c.group, c.minimized), c.route) << routeName(c.route) << " " << c.phase.text;
  EXPECT_EQ(waitingText(CallManager::Phase::Case::outgoing), "Вызов…");
  EXPECT_EQ(waitingText(CallManager::Phase::Case::connecting), "Соединение…");
  EXPECT_EQ(subtitle("Входящий", true), "Входящий видеозвонок");
  EXPECT_EQ(subtitle("Входящий", false), "Входящий звонок");
}

// The expected sizes follow from a gap of 10 between cells and the tighter of the two sides. Five
// people take 3 columns and 2 rows: a cell is (1000 - 20) / 3 = 326.67 wide and 295 high, so width
// decides and the height is 326.67 / 1.6 = 204.17. Seven take 3 by 3, where the height of (600 -
// 20) / 3 = 193.33 decides and gives a width of 309.33. Zero people are laid out as one.
TEST(CallScreens, OneToOneGridKeepsSixteenByTenInEqualCells) {
  struct Case {
    int n;
    double w, h;
    Grid grid;
  };
  const std::vector<Case> cases = {
      {1, 1000, 600, {1, 1, 960, 600}},
      {4, 1000, 600, {2, 2, 472, 295}},
      {0, 1000, 600, {1, 1, 960, 600}},
      {3, 1000, 600, {2, 2, 472, 295}},
      {5, 1000, 600, {3, 2, 326.6666666666667, 204.16666666666669}},
      {7, 1000, 600, {3, 3, 309.3333333333333, 193.33333333333334}},
      // A very wide stage leaves room beside the tile, a tall one above it.
      {1, 3000, 500, {1, 1, 800, 500}},
      {1, 400, 2000, {1, 1, 400, 250}},
  };
  for (const auto& c : cases) {
    const Grid g = oneToOneGrid(c.n, c.w, c.h);
    EXPECT_EQ(g.columns, c.grid.columns) << c.n;
    EXPECT_EQ(g.rows, c.grid.rows) << c.n;
    EXPECT_NEAR(g.tileWidth, c.grid.tileWidth, 0.01) << c.n;
    EXPECT_NEAR(g.tileHeight, c.grid.tileHeight, 0.01) << c.n;
    // The ratio is checked far more tightly than the sizes, as it must hold whichever side was the
    // limit.
    EXPECT_NEAR(g.tileWidth / g.tileHeight, 1.6, 1e-9) << c.n;
  }
}

TEST(CallScreens, ControlsShowTheirStateInTheirLooks) {
  // White marks opposite states on the two buttons: a microphone that is off, but a camera that is
  // on.
  EXPECT_EQ(microphoneButton(false), (ButtonLook{"mic.slash.fill", Qt::white, Qt::black, "Выключен", {}}));
  EXPECT_EQ(microphoneButton(true).label, "Микрофон");
  EXPECT_EQ(cameraButton(true), (ButtonLook{"video.fill", Qt::white, Qt::black, "Камера", {}}));
  EXPECT_EQ(cameraButton(false).fill, CallPalette::control());
  // The tooltip names what a click will do, not the present state, so a muted microphone offers to
  // switch it on.
  EXPECT_EQ(barMicrophoneButton(false).tooltip, "Включить микрофон");
  EXPECT_EQ(barMicrophoneButton(true).tooltip, "Выключить микрофон");
  EXPECT_EQ(barCameraButton(true).fill, CallPalette::primary());
  EXPECT_EQ(barCameraButton(false).tooltip, "Включить камеру");
  EXPECT_EQ(barLeaveButton().tooltip, "Выйти из звонка");
}

TEST(CallScreens, RingLinesWaitForTheRingsDetails) {
  EXPECT_EQ(invitationLine(std::nullopt, false), "Вас зовёт вас в звонок");
  const RingInfo ring{"Катя Морозова", {person("A"), person("B")}, 0};
  EXPECT_EQ(invitationLine(ring, true), "Катя Морозова зовёт вас в видеозвонок");
  EXPECT_FALSE(showsRingPeople(ring)) << "a zero count hides the row even with people";
  EXPECT_FALSE(showsRingPeople(std::nullopt));
  // The count alone decides here too: seven people whose names are not known yet still show the
  // row.
  EXPECT_TRUE(showsRingPeople(RingInfo{"x", {}, 7}));
}

TEST(CallScreens, MiniCardFeaturesTheSpeakerElseVideoElseAnyoneNeverTheInvited) {
  using S = CallInviteState;
  // The local user has video and stands first in the list, so the cases below also show that
  // others are preferred to oneself.
  const std::vector<CallTile> tiles = {tile("me", true, true), tile("a"), tile("b", false, true),
                                       tile("d", false, true, S::ringing)};
  // The speaker wins even without video, over "b" who has it.
  EXPECT_EQ(featuredTile(tiles, "a")->id, "a");
  EXPECT_EQ(featuredTile(tiles, "d")->id, "b") << "an invited speaker id falls back to video";
  EXPECT_EQ(featuredTile(tiles, std::nullopt)->id, "b");
  // A speaker ID that matches no tile is ignored; with no video among the others, the first of
  // them is taken.
  EXPECT_EQ(featuredTile({tile("me", true), tile("a"), tile("c")}, "zz")->id, "a");
  // Oneself is featured only when nobody else has joined.
  EXPECT_EQ(featuredTile({tile("me", true, true)}, std::nullopt)->id, "me");
  EXPECT_FALSE(featuredTile({tile("d", false, true, S::noAnswer)}, "d"));
  // Three are "me", "a" and "b"; "d" is still ringing and does not count.
  EXPECT_EQ(joinedCount(tiles), 3);

  EXPECT_EQ(miniCaption(tile("me", true), "T", 1), "Вы · 1");
  EXPECT_EQ(miniCaption(tile("a", false, false, {}, false, "  Катя Морозова"), "T", 4), "Катя · 4");
  EXPECT_EQ(miniCaption(std::nullopt, "Друзья", 0), "Друзья · 0");
  EXPECT_EQ(toastBottom(true, false), 138);
  EXPECT_EQ(toastBottom(true, true), 84);
  EXPECT_EQ(toastBottom(false, false), 84);
  EXPECT_EQ(miniTrailing(true), 341);
  EXPECT_EQ(miniTrailing(false), 20);
}

TEST(CallScreens, ChatListMarksCountAtLeastOneAndOfferReturnOnlyInsideThisCall) {
  // Counts below one are raised to one, so a call shown as live never claims to be empty.
  EXPECT_EQ(livePreview(0), "Идёт звонок · 1 участник");
  EXPECT_EQ(livePreview(-3), "Идёт звонок · 1 участник");
  EXPECT_EQ(livePreview(2), "Идёт звонок · 2 участника");
  EXPECT_EQ(livePreview(5), "Идёт звонок · 5 участников");

  CallWorld w;
  LiveGroupCall live;
  live.callID = "c1";
  live.groupID = "g1";
  EXPECT_EQ(pillLabel(nullptr, live), "Войти");
  EXPECT_EQ(pillLabel(w.calls.get(), live), "Войти");
  // The manager is now in the group call with the same ID as the listed one, which is what turns
  // "join" into "return".
  w.calls->mockPreview(Phase::active(), "T", true, {}, "g1", record("c1", "bob"), std::nullopt, false, 5);
  EXPECT_EQ(pillLabel(w.calls.get(), live), "Вернуться");
  // A minimised call is still one the user is in, so the label must not change.
  w.calls->setMinimized(true);
  EXPECT_EQ(pillLabel(w.calls.get(), live), "Вернуться");
  // The group stays "g1" and only the call ID differs, so matching by group alone would fail here.
  live.callID = "c2";
  EXPECT_EQ(pillLabel(w.calls.get(), live), "Войти") << "another group's call";
  live.callID = "c1";
  w.calls->mockPreview(Phase::incoming(), "T", true, {}, "g1", record("c1", "bob"), std::nullopt, false, 0);
  EXPECT_EQ(pillLabel(w.calls.get(), live), "Войти") << "a ring is not being in the call";
  // The record still carries "c1", so a match on the call ID is not enough: the current call must
  // be a group call as well.
  w.calls->mockPreview(Phase::active(), "Bob", false, {}, std::nullopt, record("c1", "bob"), std::nullopt, false, 0);
  EXPECT_EQ(pillLabel(w.calls.get(), live), "Войти") << "a one-to-one call";
}

TEST(CallOverlayLogic, LeaveDialogLeavesEndsOrStaysAndTheEndedCallLeavesTheScreen) {
  CallWorld w;
  CallManager& m = *w.calls;
  // Declared after the world, the view is destroyed first and never outlives the manager it reads
  // from.
  CallOverlayView view;
  view.setCalls(&m);
  int changes = 0;
  QObject::connect(&view, &CallOverlayView::changed, [&] { ++changes; });

  // The user started the call, so leaving asks first.
  m.mockPreview(Phase::active(), "Team", true, {tile("alice", true), tile("bob")}, "g1", record("c1", "alice"),
                std::nullopt, false, 30);
  EXPECT_EQ(view.route(), "groupScreen");
  EXPECT_GT(changes, 0);
  view.requestLeave();
  EXPECT_TRUE(view.leaveConfirm());
  view.cancelLeave();
  EXPECT_FALSE(view.leaveConfirm());
  EXPECT_EQ(m.phase(), Phase::active()) << "cancel keeps the call";

  // The dialog was cancelled above, so it has to be asked for again before the choice to leave is
  // tried.
  view.requestLeave();
  view.leave();
  EXPECT_FALSE(m.leaveConfirm());
  // The ended screen is there at once; the request to the server is only waited for further down.
  EXPECT_EQ(view.route(), "groupEnded");
  EXPECT_EQ(view.endedText(), "Звонок завершён");
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/c1/leave") == 1; }));
  // This zero means something only after the wait above: by then the request that leaving makes
  // has reached the server.
  EXPECT_EQ(w.count("POST", "/v1/calls/c1/end"), 0) << "leaving alone does not end it for the others";
  // Nothing is pressed here: the ended notice has to go by itself within the time given.
  EXPECT_TRUE(w.run([&] { return view.route() == "none"; }, 3s));

  // A new call ID gives this half its own request path, so the requests of the first half cannot
  // satisfy its check.
  m.mockPreview(Phase::active(), "Team", true, {tile("alice", true)}, "g1", record("c2", "alice"), std::nullopt,
                false, 30);
  view.requestLeave();
  view.endForAll();
  EXPECT_FALSE(view.leaveConfirm());
  EXPECT_EQ(view.route(), "groupEnded");
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/c2/end") == 1; }));
}

// The two halves differ in who started the call. In the first it is the local user, who gets the
// choice between leaving and ending; in the second it is "bob", so the same button ends the call
// here and sends only a leave.
TEST(CallOverlayLogic, MiniCardHangUpBringsTheDialogBackOnlyForWhoMayEndForAll) {
  CallWorld w;
  CallManager& m = *w.calls;
  CallOverlayView view;
  view.setCalls(&m);

  m.mockPreview(Phase::active(), "Team", true, {tile("alice", true)}, "g1", record("c1", "alice"), std::nullopt,
                false, 30);
  view.minimize();
  EXPECT_EQ(view.route(), "groupMini");
  // Alone in the call, the user's own tile is featured and captioned "Вы", with one person joined.
  EXPECT_EQ(view.miniCaption(), "Вы · 1");
  EXPECT_TRUE(view.miniSpeaking() == false);
  view.miniHangUp();
  EXPECT_TRUE(m.leaveConfirm());
  EXPECT_FALSE(m.minimized()) << "the full screen returns with the dialog";
  EXPECT_EQ(view.route(), "groupScreen");

  // A member who did not start it hangs up at once.
  m.setLeaveConfirm(false);
  m.mockPreview(Phase::active(), "Team", true, {tile("alice", true), tile("bob", false, false, {}, true)}, "g1",
                record("c3", "bob"), std::nullopt, false, 30);
  m.setMinimized(true);
  // The tile of "bob" is marked as speaking, so the card shows him and counts both people.
  EXPECT_EQ(view.miniCaption(), "bob · 2");
  EXPECT_TRUE(view.miniSpeaking());
  view.miniHangUp();
  EXPECT_FALSE(m.leaveConfirm());
  // The phase changes without waiting for the server; the leave request may arrive later.
  EXPECT_EQ(m.phase(), Phase::ended("Звонок завершён"));
  EXPECT_TRUE(waitUntil([&] { return w.count("POST", "/v1/calls/c3/leave") == 1; }));
}

TEST(CallOverlayLogic, LaterSilencesTheRingHereOnlyAndReturnAcceptsAsRung) {
  CallWorld w;
  CallManager& m = *w.calls;
  CallOverlayView view;
  view.setCalls(&m);
  const RingInfo ring{"Боб", {person("Боб")}, 1};

  m.mockPreview(Phase::incoming(), "Team", true, {}, "g1", std::nullopt, ring, false, 0);
  // The preview above was given no call record, so the call and group IDs are set by hand. The
  // request path checked below is built on "c1".
  Access::setCall(m, "c1", "g1");
  EXPECT_EQ(view.route(), "groupRing");
  EXPECT_EQ(view.ringAvatarKey(), "group:g1");
  EXPECT_EQ(view.invitationLine(), "Боб зовёт вас в звонок");
  EXPECT_EQ(view.acceptSymbol(), "phone.fill");
  view.dismissRing();
  EXPECT_EQ(view.route(), "none");
  // Pending work has to get its turn before the count, or a request still on its way would be
  // missed and the zero would prove nothing.
  w.settle();
  EXPECT_EQ(w.count("POST", "/v1/calls/c1/decline-group"), 0) << "nothing reaches the server";

  // Outside a ring, a late "later" changes nothing.
  m.mockPreview(Phase::active(), "Team", true, {}, "g1", record("c1", "bob"), std::nullopt, false, 0);
  view.dismissRing();
  EXPECT_EQ(m.phase(), Phase::active());

  // Return on a video ring opens the pre-join sheet instead of joining.
  m.mockPreview(Phase::incoming(), "Team", true, {}, "g1", std::nullopt, ring, true, 0);
  // The IDs are set again for the second ring, since the pre-join sheet must carry "c1" over from
  // it.
  Access::setCall(m, "c1", "g1");
  EXPECT_EQ(view.acceptSymbol(), "video.fill");
  view.acceptRing();
  // The ring is gone but no call screen follows: the sheet is held by the manager and is not one
  // of the view's routes.
  EXPECT_EQ(view.route(), "none");
  // An assertion that stops the test, because the lines below read through the result.
  ASSERT_TRUE(m.prejoin());
  EXPECT_EQ(m.prejoin()->callID, "c1");
  EXPECT_TRUE(m.prejoin()->video);
}

TEST(CallOverlayLogic, OneToOneScreensReadTheManager) {
  CallWorld w;
  CallManager& m = *w.calls;
  CallOverlayView view;
  // Before setCalls the view has to answer with defaults instead of reaching for a manager.
  EXPECT_EQ(view.route(), "none") << "no manager, no screen";
  EXPECT_EQ(view.clockText(), "0:00");
  view.setCalls(&m);
  m.mockPreview(Phase::incoming(), "<b>Bob</b>", false, {}, std::nullopt, std::nullopt, std::nullopt, true, 0);
  EXPECT_EQ(view.title(), "<b>Bob</b>") << "names are passed on as they stand";
  EXPECT_EQ(view.incomingSubtitle(), "Входящий видеозвонок");
  // A ringing call has no elapsed time to show; the clock appears once the phase is active.
  EXPECT_FALSE(view.hasClock());
  m.mockPreview(Phase::active(), "Bob", false, {tile("bob:dev", false, true)}, std::nullopt, std::nullopt,
                std::nullopt, false, 0);
  EXPECT_TRUE(view.hasClock());
  const QVariantList tiles = view.tiles();
  // The size must be certain before the first element is read, so a mismatch ends the test here.
  ASSERT_EQ(tiles.size(), 1);
  EXPECT_TRUE(tiles[0].toMap()["hasVideo"].toBool());
  EXPECT_EQ(view.micButton()["symbol"].toString(), "mic.fill");
  m.hangUp();  // no call id: straight back to idle
  EXPECT_EQ(view.route(), "none");
}

}  // namespace
}  // namespace plimo::test
