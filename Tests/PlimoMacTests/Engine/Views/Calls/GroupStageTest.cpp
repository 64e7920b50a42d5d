// What the group call screen's stage decides: grid or speaker stage, who is
// enlarged, the grid's shape, and what each tile's chip, plate, tooltip and
// tap say and do.

#include "PlimoMac/Views/Calls/GroupCallPrejoinSheet.h"
#include "PlimoMac/Views/Calls/GroupCallStartSheet.h"
#include "PlimoMac/Views/Calls/GroupStage.h"
#include "PlimoMac/Views/Calls/InvitePanelView.h"

#include <gtest/gtest.h>

namespace plimo::group_stage_test {
namespace {

using namespace GroupStage;

// One id serves as both the tile's and the user's id, so pins, speakers and expected results can
// all use the same short string. Without a name the id is shown in its place.
CallTile person(std::string id, std::string name = {}) {
  CallTile t;
  t.id = t.userID = id;
  t.name = name.empty() ? id : name;
  return t;
}
// Has a full name on purpose: the chip and plate tests expect "Вы", which shows that the self flag
// overrides the name.
CallTile self() {
  CallTile t = person("me", "Алиса Смирнова");
  t.isSelf = true;
  return t;
}
CallTile invited(std::string id, CallInviteState state) {
  CallTile t = person(std::move(id));
  t.invite = state;
  return t;
}
// The track is a bare object that carries no picture; having one at all is what makes a tile count
// as showing video.
CallTile withVideo(CallTile t) {
  t.video = std::make_shared<RoomVideoTrack>();
  return t;
}
// The user is included in n, so people(7) is the user and p1 to p6.
std::vector<CallTile> people(int n) {
  std::vector<CallTile> tiles{self()};
  for (int i = 1; i < n; ++i) tiles.push_back(person("p" + std::to_string(i)));
  return tiles;
}

// The switch lies between six and seven tiles, the user's own counted. The grid wish holds back
// only the switch by number: three tiles with a pin on p1 still go to the speaker stage.
TEST(GroupStage, ManyPeopleOrAPinGoToTheSpeakerStageAPinWinningOverTheGrid) {
  EXPECT_FALSE(speakerMode(people(6), std::nullopt, false));
  EXPECT_TRUE(speakerMode(people(7), std::nullopt, false));
  EXPECT_FALSE(speakerMode(people(7), std::nullopt, true)) << "the user asked for the grid";
  EXPECT_TRUE(speakerMode(people(3), "p1", true)) << "a pin wins over the grid";
  EXPECT_FALSE(speakerMode(people(3), "gone", false)) << "a pin of nobody on the stage is ignored";
  EXPECT_FALSE(speakerMode({}, std::nullopt, false));
}

TEST(GroupStage, FocusIsThePinnedElseTheSpeakerElseVideoElseAnyoneWhoJoined) {
  // The order sets the rules against each other: the user and a ringing invitee stand before
  // everyone who joined, and "a" without video stands before "b" with it. Picking simply the first
  // tile would fail most of the cases below.
  const std::vector<CallTile> tiles = {self(), invited("ring", CallInviteState::ringing), person("a"),
                                       withVideo(person("b")), person("c")};
  struct Case {
    const char* label;
    std::vector<CallTile> tiles;
    std::optional<std::string> pinned;
    std::optional<std::string> speaker;
    std::optional<std::string> focus;
  };
  const std::vector<Case> cases = {
      {"no tiles", {}, std::nullopt, std::nullopt, std::nullopt},
      {"pinned, even the ringing", tiles, "ring", "c", "ring"},
      {"pin of nobody: the speaker", tiles, "gone", "c", "c"},
      {"speaker", tiles, std::nullopt, "c", "c"},
      {"the user speaking is no candidate", tiles, std::nullopt, "me", "b"},
      {"video", tiles, std::nullopt, std::nullopt, "b"},
      {"first who joined", {self(), person("a"), person("c")}, std::nullopt, std::nullopt, "a"},
      {"only the user and the invited: the first tile",
       {invited("x", CallInviteState::noAnswer), self()}, std::nullopt, std::nullopt, "x"},
  };
  for (const auto& c : cases) {
    // Both sides are compared as optional user ids, so an empty stage, which has no focus tile, is
    // checked in the same way as the others.
    const auto tile = focusTile(c.tiles, c.pinned, c.speaker);
    EXPECT_EQ(tile ? std::optional(tile->userID) : std::nullopt, c.focus) << c.label;
  }
}

TEST(GroupStage, GridSharesTheStageOutInUpToFourColumns) {
  // n → columns × rows, empty cells in the last row.
  const std::vector<std::tuple<int, int, int, int>> shapes = {
      {0, 1, 1, 1}, {1, 1, 1, 0}, {2, 2, 1, 0}, {3, 2, 2, 1},  {4, 2, 2, 0},  {5, 3, 2, 1},
      {6, 3, 2, 0}, {7, 3, 3, 2}, {8, 3, 3, 1}, {9, 3, 3, 0},  {10, 4, 3, 2}, {11, 4, 3, 1},
      {12, 4, 3, 0}, {13, 4, 4, 3}, {16, 4, 4, 0}, {20, 4, 5, 0},
  };
  for (const auto& [n, columns, rows, empty] : shapes) {
    const Grid g = grid(n, 1000, 600);
    EXPECT_EQ(std::tie(g.columns, g.rows, g.empty), std::tie(columns, rows, empty)) << n << " tiles";
  }
  // Cells share what the 8-point gaps leave: three columns have two gaps, (1000 - 16) / 3 = 328
  // wide, and two rows have one, (600 - 8) / 2 = 296 high.
  EXPECT_EQ(grid(6, 1000, 600), (Grid{3, 2, 0, (1000 - 16) / 3.0, (600 - 8) / 2.0}));
  // Two columns need a gap of 8 on a stage only 4 wide, which would make each cell (4 - 8) / 2 =
  // -2, so the width is held at 0.
  EXPECT_EQ(grid(2, 4, 4).cellWidth, 0) << "never negative on a tiny stage";
}

TEST(GroupStage, ChipsNameByFirstNameAndSayWhoIsStillRingingOrHasNoCamera) {
  // Muted and ringing at once, and shown in a video call without a camera: the ringing text must
  // win over both other marks.
  CallTile mutedRinging = invited("r", CallInviteState::ringing);
  mutedRinging.micMuted = true;
  CallTile muted = person("m", "  Мария Иванова");
  muted.micMuted = true;
  struct Case {
    const char* label;
    CallTile tile;
    bool videoCall;
    bool small;
    Chip chip;
  };
  // The invitation state is said at either size, while a missing camera is said only on a large
  // tile of a video call. The muted mark is a separate flag, so it can stand beside a name without
  // any suffix.
  const std::vector<Case> cases = {
      {"the user", self(), false, false, {"Вы", "", SuffixColour::none, false}},
      {"muted, leading spaces", muted, false, false, {"Мария", "", SuffixColour::none, true}},
      {"spaces only", person("s", "   "), false, false, {"   ", "", SuffixColour::none, false}},
      {"ringing shows no muted mark", mutedRinging, true, false, {"r", " · звоним…", SuffixColour::accentText, false}},
      {"no answer", invited("n", CallInviteState::noAnswer), false, true,
       {"n", " · не отвечает", SuffixColour::warning, false}},
      {"video call, camera off", person("c", "Катя Морозова"), true, false,
       {"Катя", " · без камеры", SuffixColour::secondary, false}},
      {"in the strip it goes unsaid", person("c", "Катя Морозова"), true, true, {"Катя", "", SuffixColour::none, false}},
      {"a voice call never says it", person("c", "Катя"), false, false, {"Катя", "", SuffixColour::none, false}},
      {"with a picture", withVideo(person("c", "Катя")), true, false, {"Катя", "", SuffixColour::none, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(chip(c.tile, c.videoCall, c.small), c.chip) << c.label;
}

// The plate uses the first name while someone speaks and the full name otherwise. The tile is
// reused for both, so speaking is cleared before the microphone is muted; that leaves the muted
// state on its own.
TEST(GroupStage, PlateTooltipAndTapFollowTheTile) {
  CallTile speaking = person("k", "Катя Морозова");
  speaking.speaking = true;
  EXPECT_EQ(plate(speaking), (Plate{true, false, "Катя говорит"}));
  speaking.speaking = false;
  speaking.micMuted = true;
  EXPECT_EQ(plate(speaking), (Plate{false, true, "Катя Морозова"}));
  CallTile me = self();
  me.speaking = true;
  EXPECT_EQ(plate(me).text, "Вы говорите");
  EXPECT_EQ(plate(self()).text, "Вы");

  const std::vector<std::tuple<CallTile, std::string, Tap>> cases = {
      {self(), "", Tap::pin},
      {person("a"), "Крупно", Tap::pin},
      {invited("r", CallInviteState::ringing), "Звоним…", Tap::nothing},
      {invited("n", CallInviteState::noAnswer), "Позвонить ещё раз", Tap::ringAgain},
  };
  for (const auto& [tile, help, action] : cases) {
    EXPECT_EQ(tooltip(tile), help) << tile.userID;
    EXPECT_EQ(tap(tile), action) << tile.userID;
  }
  // The user counts as being in the call and the ringing invitee does not: the user, a and b make
  // 3.
  EXPECT_EQ(joinedText({self(), person("a"), person("b"), invited("r", CallInviteState::ringing)}), "· 3 в звонке");
}

TEST(InvitePanel, SearchFindsNamesInAnyCaseTrimmedAndInviteAllSkipsTheRinging) {
  using Candidate = CallManager::InviteCandidate;
  // The three candidates cover each invitation state: not yet asked, being rung, and rung without
  // an answer. Only the second is left out of inviting all, so someone who did not answer is rung
  // again.
  const std::vector<Candidate> all = {
      {{"a", "Анна Ли"}, true, std::nullopt},
      {{"b", "Борис"}, false, CallInviteState::ringing},
      {{"c", "ЛИЛИЯ"}, false, CallInviteState::noAnswer},
  };
  auto ids = [](const std::vector<Candidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.person.id);
    return out;
  };
  // Trimming touches only the ends of the query. The doubled space inside the last one stays and
  // matches no name, since the candidate has a single space there.
  const std::vector<std::pair<QString, std::vector<std::string>>> cases = {
      {"", {"a", "b", "c"}},
      {" \t ", {"a", "b", "c"}},
      {"  ли\t", {"a", "c"}},  // any letter case, anywhere in the name
      {"БОР", {"b"}},
      {"b", {}},                 // ids are not searched
      {"Анна  Ли", {}},
  };
  for (const auto& [query, expected] : cases)
    EXPECT_EQ(ids(InvitePanelRules::search(all, query)), expected) << query.toStdString();
  EXPECT_EQ(InvitePanelRules::inviteAll(all), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(InvitePanelRules::inviteAll({all[1]}).empty()) << "everyone left is being rung";
}

// The name is optional so that a member without one can be built, the case in which a search has
// nothing to match against.
GroupMemberDTO member(std::string id, std::optional<std::string> name) {
  GroupMemberDTO m;
  m.user_id = std::move(id);
  m.display_name = std::move(name);
  return m;
}

TEST(GroupCallStartSheet, RingValuesMembersSearchChipsAndHeights) {
  using namespace GroupCallStart;
  // Goes from raw string to value and back, which pins the exact spelling; the line after it shows
  // that neither letter case nor stray spaces are forgiven.
  for (const char* raw : {"all", "selected", "none"}) EXPECT_EQ(rawValue(*ringFromRaw(raw)), std::string(raw));
  for (const char* raw : {"All", " all", "all ", "", "some"}) EXPECT_FALSE(ringFromRaw(raw)) << raw;

  // The user's own id is written "Me" here and passed as "me" below, so leaving the user out
  // depends on comparing ids regardless of case.
  const std::vector<GroupMemberDTO> group = {member("Me", "Алиса"), member("B", "Борис Ли"), member("c", std::nullopt),
                                             member("d", "ДИНА")};
  const auto shown = members(group, "me");
  auto ids = [](const std::vector<GroupMemberDTO>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.user_id);
    return out;
  };
  EXPECT_EQ(ids(shown), (std::vector<std::string>{"B", "c", "d"})) << "the user is never listed";
  EXPECT_EQ(ids(visible(shown, " \t")), (std::vector<std::string>{"B", "c", "d"}));
  EXPECT_EQ(ids(visible(shown, "дин")), (std::vector<std::string>{"d"}));
  EXPECT_EQ(ids(visible(shown, "c")), std::vector<std::string>{}) << "no id search; no name never matches";
  // Both "B" and "b" are in the selection, but the member appears once: its id is lowered before
  // the lookup, so only "b" finds it. "gone" matches nobody and is skipped.
  EXPECT_EQ(ids(chosen(shown, {"d", "gone", "B", "b"})), (std::vector<std::string>{"d", "B"}))
      << "picked order; an id matches its member only in lower case";

  // A row is 46 high and the list is held between one and five rows: 3 rows give 138, none still
  // gives 46, and a sixth leaves it at 230, the height of five.
  const std::vector<std::pair<std::size_t, double>> heights = {{0, 46}, {1, 46}, {5, 230}, {6, 230}, {3, 138}};
  for (const auto& [n, height] : heights) EXPECT_EQ(listHeight(n), height) << n;
  // Only a ring of selected members puts the number in the title; for the other two choices the
  // number passed in has no effect.
  EXPECT_EQ(startTitle(Ring::all, 2), "Позвонить всем");
  EXPECT_EQ(startTitle(Ring::selected, 3), "Позвонить · 3");
  EXPECT_EQ(startTitle(Ring::none, 3), "Начать звонок");
}

TEST(GroupCallPrejoinSheet, CameraLabelFollowsThePickThenTheRememberedThenTheFirst) {
  using GroupCallPrejoin::cameraName;
  // "built-in" stands second, so a result of "Встроенная" can only come from a pick, a memory or a
  // default, never from falling back to the first camera.
  const std::vector<CameraDevice> cameras = {{"usb-1", "USB"}, {"built-in", "Встроенная"}};
  // With no cameras listed a fixed name is returned, even though a pick is given.
  EXPECT_EQ(cameraName({}, "usb-1", std::nullopt), "FaceTime HD Camera");
  EXPECT_EQ(cameraName(cameras, std::nullopt, std::nullopt), "USB");
  // The remembered camera is matched by id and its stored name is ignored; the label comes from
  // the camera as it is listed now.
  EXPECT_EQ(cameraName(cameras, std::nullopt, CameraDevice{"built-in", "old name"}), "Встроенная");
  EXPECT_EQ(cameraName(cameras, "built-in", CameraDevice{"usb-1", "USB"}), "Встроенная");
  EXPECT_EQ(cameraName(cameras, "unplugged", std::nullopt), "USB") << "a camera that went away";
  // The system's default comes after the pick and the remembered camera.
  EXPECT_EQ(cameraName(cameras, std::nullopt, std::nullopt, "built-in"), "Встроенная");
  EXPECT_EQ(cameraName(cameras, std::nullopt, CameraDevice{"usb-1", "USB"}, "built-in"), "USB");
  EXPECT_EQ(cameraName(cameras, "usb-1", std::nullopt, "built-in"), "USB");

  using GroupCallPrejoin::presenceLine;
  EXPECT_EQ(presenceLine(std::nullopt), "В звонке пока никого");
  LiveGroupCall live;
  EXPECT_EQ(presenceLine(live), "В звонке пока никого") << "a call without people named";
  // Up to three people are all named. A fourth shortens the line to two names and a count, 4 - 2 =
  // 2, so the count is never just one.
  live.people = {{"a", "Анна Ли"}, {"b", "Борис"}, {"c", "Вера"}};
  EXPECT_EQ(presenceLine(live), "Анна, Борис, Вера уже в звонке");
  live.people.push_back({"e", "Ева"});
  EXPECT_EQ(presenceLine(live), "Анна, Борис и ещё 2 уже в звонке");
}

}  // namespace
}  // namespace plimo::group_stage_test
