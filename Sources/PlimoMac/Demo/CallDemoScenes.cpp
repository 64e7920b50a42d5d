/*
 * Puts a CallManager and the app state into one fixed picture for each call scene.
 * makeCallDemoScene chooses by the scene's name: the two plain scenes set up the manager and
 * return early, while for the others fillGroup first writes the group chat, its people, messages
 * and call board into the app, and then the manager gets its preview, sheet or dialog. The small
 * builders at the top turn the demo people into tiles, records and requests. The group id and the
 * call id "gc-call" tie the manager's side to the app's side, so they have to agree in both.
 */
#include "PlimoMac/Demo/CallDemoScenes.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Calls/CallText.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Services/Demo/MockTime.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Uuid.h"

#include <QTimeZone>

namespace plimo {

namespace {

using Phase = CallManager::Phase;
using MockPeople::Person;

// The group of the call scenes and its people besides the user, by their
// part in the scenes: A starts the call and speaks, B is muted, C is in the
// call, D is rung, E did not answer, F shows only on the speaker stage, G is
// only a member.
constexpr std::string_view kGroupID = "friends";
// This is kGroupID with "group:" in front, written out by hand; change the two together.
constexpr std::string_view kGroupChat = "group:friends";
constexpr std::string_view kGroupTitle = "Друзья · Питер";
constexpr const Person& personA = MockPeople::contactA;
constexpr const Person& personB = MockPeople::contactB;
constexpr const Person& personC = MockPeople::contactC;
constexpr const Person& personD = MockPeople::contactD;
constexpr const Person& personE = MockPeople::contactE;
constexpr const Person& personF = MockPeople::fifthMember;
constexpr const Person& personG = MockPeople::designer;

std::string id(const Person& p) { return std::string(p.id); }
std::string name(const Person& p) { return std::string(p.name); }
CallPerson callPerson(const Person& p) { return {id(p), name(p)}; }

CallTile selfTile() {
  CallTile tile;
  tile.id = tile.userID = std::string(MockPeople::selfID);
  tile.name = "Вы";
  tile.isSelf = true;
  return tile;
}

// No invite state means a person shown as being in the call; gridTiles passes one for the people
// who are still rung or did not answer.
CallTile tile(const Person& p, bool speaking = false, bool muted = false,
              std::optional<CallInviteState> invite = std::nullopt) {
  CallTile tile;
  tile.id = tile.userID = id(p);
  tile.name = name(p);
  tile.speaking = speaking;
  tile.micMuted = muted;
  tile.invite = invite;
  return tile;
}

// Six tiles that cover the different looks side by side: the user, one speaking, one muted, one
// plain, one ringing and one without an answer.
std::vector<CallTile> gridTiles() {
  return {selfTile(), tile(personA, true), tile(personB, false, true), tile(personC),
          tile(personD, false, false, CallInviteState::ringing), tile(personE, false, false, CallInviteState::noAnswer)};
}

// D and E carry no invite state here, unlike in the grid, so all seven tiles stand for people in
// the call.
std::vector<CallTile> speakerTiles() {
  return {selfTile(), tile(personA, true), tile(personB, false, true), tile(personD), tile(personC), tile(personE),
          tile(personF)};
}

std::vector<CallTile> leaveTiles() { return {selfTile(), tile(personA), tile(personB), tile(personC)}; }

GroupCallInfoDTO callRecord(const std::string& selfName) {
  GroupCallInfoDTO info;
  info.call_id = "gc-call";
  info.group_id = std::string(kGroupID);
  info.status = "active";
  info.call_type = "audio";
  info.starter_user_id = std::string(MockPeople::selfID);
  info.starter_display_name = selfName;
  info.participant_count = 4;
  std::vector<GroupCallInfoDTO::Participant> participants;
  for (const Person* p : {&personA, &personB, &personC, &personE}) participants.push_back({id(*p), name(*p), {}, {}});
  info.participants = std::move(participants);
  info.invites = std::vector<GroupCallInfoDTO::Invite>{{id(personD), "ringing", {}}, {id(personE), "no_answer", {}}};
  return info;
}

// Each request gets a fresh id. Without a call id it asks for a new call, as in "gcstart"; with
// one it refers to a call already running, as in "gcprejoin".
GroupCallRequest request(bool video, std::optional<std::string> callID, std::vector<std::string> preselected) {
  return {Uuid::random().uppercased(), std::string(kGroupID), std::string(kGroupTitle), video, std::move(callID),
          std::move(preselected)};
}

// The members as the server would list them, read back through the member
// record's own decoder; nothing when that fails.
std::optional<std::vector<GroupMemberDTO>> members(const std::string& selfName) {
  std::vector<GroupMemberDTO> list;
  const auto add = [&](const std::string& userID, const std::string& displayName, const char* role, bool online) {
    Json object = {{"user_id", userID}, {"display_name", displayName}, {"role", role}, {"is_online", online}};
    auto member = mock::decode<GroupMemberDTO>(object);
    if (member) list.push_back(std::move(*member));
    return member.has_value();
  };
  bool ok = add(std::string(MockPeople::selfID), selfName, "owner", true);
  // add stands before ok in the condition, so it runs for every person even after an earlier one
  // failed.
  for (const auto& [p, online] : std::vector<std::pair<const Person*, bool>>{
           {&personA, true}, {&personB, true}, {&personC, true}, {&personD, false}, {&personE, true},
           {&personF, false}, {&personG, true}})
    ok = add(id(*p), name(*p), "member", online) && ok;
  // All or nothing: one record that does not decode drops the whole list, and fillGroup then
  // leaves the group's members as they were.
  if (!ok) return std::nullopt;
  return list;
}

// The group chat with its members, messages and call board.
void fillGroup(const std::string& scene, AppState& app, const MockTime& time) {
  // startDemonstration sets this name before it applies the scene; the member list and the known
  // names below take whatever it is at this moment.
  const std::string selfName = app.session()->selfDisplayName();
  if (auto list = members(selfName)) {
    // The map is copied, changed and set back whole, so the members of the other demo groups stay.
    // The names, the threads and the call board below are handled the same way.
    auto all = app.directory()->groupMembers();
    all[std::string(kGroupID)] = std::move(*list);
    app.directory()->setGroupMembers(std::move(all));
  }
  auto names = app.names()->knownNames();
  names[std::string(MockPeople::selfID)] = selfName;
  for (const Person* p : {&personA, &personB, &personC, &personD, &personE, &personF, &personG}) names[id(*p)] = name(*p);
  app.names()->setKnownNames(std::move(names));

  const ThreadID chat{std::string(kGroupChat)};
  ChatThread thread;
  thread.id = chat;
  thread.kind = ThreadKind::group;
  thread.title = std::string(kGroupTitle);
  thread.lastMessagePreview = std::string(personA.firstName) + ": Созвонимся минут через 5?";
  thread.lastActivity = time.at(18, 21);
  auto threads = app.threads();
  // The group goes in front of the chats that loadDemoContent has already put in the list.
  threads.insert(threads.begin(), thread);
  app.chatList()->setThreads(std::move(threads));
  app.navigation()->setSelectedThreadID(chat);

  const std::string thread_ = std::string(kGroupChat);
  std::vector<ChatMessage> messages;
  // The minimized call gets its own pair of messages, dated 18:44 and 18:45; the other group
  // scenes show the pair from 18:20 and 18:21.
  if (scene == "gcmini") {
    messages = {mock::message("gc-3", thread_, personD.id, MessageKind::text, "Скиньте ссылку на бар сюда, пока говорим",
                              time.at(18, 44), DeliveryState::sent),
                mock::own("gc-4", thread_, MessageKind::text, "https://example.org/bar-na-fontanke", time.at(18, 45),
                          DeliveryState::read)};
  } else {
    messages = {mock::message("gc-1", thread_, personA.id, MessageKind::text,
                              "Созвонимся минут через 5? Надо обсудить пятницу", time.at(18, 20), DeliveryState::sent),
                mock::own("gc-2", thread_, MessageKind::text, "Давай, я пока доеду", time.at(18, 21),
                          DeliveryState::read)};
  }
  // Messages go in one at a time through the live path instead of replacing the chat's list. Each
  // is moved out, so the vector must not be read after this loop.
  for (ChatMessage& m : messages) app.messageState()->upsertLive({{std::move(m), std::string(kGroupTitle), std::nullopt}}, false);

  LiveGroupCall live;
  live.callID = "gc-call";
  live.groupID = std::string(kGroupID);
  live.starterID = id(personA);
  live.starterName = name(personA);
  // 724 seconds, or 12 min 4 s, is also the number the "gcgrid" and "gcinvite" previews are given;
  // keep them equal, or the chat's board and the call screen disagree about the length.
  live.startedAt = time.ago(724);
  live.count = 4;
  live.people = {callPerson(personA), callPerson(personB), callPerson(personC), callPerson(personE)};

  GroupCallBoard board = app.callState()->groupCalls();
  board.history[std::string(kGroupID)] = {
      GroupCallRecord{"gc-past", std::string(MockPeople::selfID), true, time.at(18, 19), 1450, false}};
  // "gcstart" shows the sheet for starting a call, so its group has none running; every other
  // group scene finds one on the board.
  if (scene != "gcstart") board.live[std::string(kGroupID)] = live;
  board.lines[std::string(kGroupID)] = {CallServiceLine{
      Uuid::random().uppercased(), std::string(personA.firstName),
      {std::string(personB.firstName), std::string(personD.firstName)}, true}};
  app.callState()->setGroupCalls(std::move(board));
}

}  // namespace

// The test for "gc" is a bare prefix and applyDemoScene asks it before most of its own branches,
// so a scene of another kind must not get a name that begins this way: its branch would not be
// reached. "groupadmin" begins with "gr" and passes by.
bool isCallDemoScene(const std::string& scene) {
  return scene == "incoming" || scene == "call" || scene.starts_with("gc");
}

std::unique_ptr<CallManager> makeCallDemoScene(const std::string& scene, AppState& app, Clock& clock,
                                               MediaDevices* devices) {
  // A client without a device token: every server step of a button fails
  // before anything leaves the computer.
  auto api = std::make_shared<APIClient>(ServerConfig::production());
  CallServices services = CallServices::standard();
  services.clock = &clock;
  // The pointer is captured as it is and not owned, so the devices have to live as long as the
  // services may ask for them. Without it the standard devices stay.
  if (devices) services.devices = [devices] { return devices; };
  auto calls = std::make_unique<CallManager>(std::move(api), std::string(MockPeople::selfID), &app, services);
  CallManager& m = *calls;

  if (scene == "incoming") {
    m.mockPreview(Phase::incoming(), std::string(MockPeople::lead.name), false, {}, std::nullopt, std::nullopt,
                  std::nullopt, false, 94);
    return calls;
  }
  if (scene == "call") {
    m.mockPreview(Phase::active(), std::string(MockPeople::teamTitle), true,
                  {tile(MockPeople::lead, true), tile(MockPeople::contactA), tile(MockPeople::contactB),
                   [] {
                     // The user's own tile goes into this scene as an ordinary one: same id and
                     // name, but without the self mark that the group scenes keep.
                     CallTile own = selfTile();
                     own.isSelf = false;
                     return own;
                   }()},
                  std::nullopt, std::nullopt, std::nullopt, false, 94);
    return calls;
  }

  // One MockTime serves the whole group scene, so its times of day and its "ago" times are counted
  // from the same moment and zone.
  const MockTime time(clock.wallNow(), appTimeZone());
  fillGroup(scene, app, time);
  const std::string title(kGroupTitle);
  const std::string group(kGroupID);
  const GroupCallInfoDTO record = callRecord(app.session()->selfDisplayName());

  if (scene == "gcstart") {
    // Only the sheet is set and no preview is made. B, D and E come already picked.
    m.setStartSheet(request(false, std::nullopt, {id(personB), id(personD), id(personE)}));
  } else if (scene == "gcring") {
    // The ring carries its own list of people and their count, 4, as this scene passes neither
    // tiles nor a call record; change the list and the number together.
    RingInfo ring{name(personA), {callPerson(personA), callPerson(personB), callPerson(personC), callPerson(personE)},
                  4};
    m.mockPreview(Phase::incoming(), title, true, {}, group, std::nullopt, ring, false, 0);
  } else if (scene == "gcprejoin") {
    // The id is that of the live call fillGroup has put on the board, so the request points at a
    // call the group really shows.
    m.setPrejoin(request(true, "gc-call", {}));
  } else if (scene == "gcgrid" || scene == "gcinvite" || scene == "gcmini") {
    // Three scenes share one picture of the call and differ in the time passed and in the two
    // flags set after it.
    m.mockPreview(Phase::active(), title, true, gridTiles(), group, record, std::nullopt, false,
                  scene == "gcmini" ? 532 : 724);
    // Both flags are written in all three scenes, so plain "gcgrid" sets each of them to false.
    m.setShowInvite(scene == "gcinvite");
    m.setMinimized(scene == "gcmini");
  } else if (scene == "gcspeaker") {
    m.mockPreview(Phase::active(), title, true, speakerTiles(), group, record, std::nullopt, true, 523);
  } else if (scene == "gcleave") {
    m.mockPreview(Phase::active(), title, true, leaveTiles(), group, record, std::nullopt, true, 1450);
    m.setLeaveConfirm(true);
    // The toast's text is set directly and does not follow from the state: it says the call is
    // full at 16 while the scene has four tiles.
    m.mockToast("Групповой звонок заполнен (макс. 16)");
  }
  return calls;
}

}  // namespace plimo
