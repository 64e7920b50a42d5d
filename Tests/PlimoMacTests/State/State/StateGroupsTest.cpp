// Group administration and reports: loading a group's members, details,
// requests and reports; member titles and counts; the administrators'
// decisions; leaving; and reports with their texts and optional block.

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Exercises the directory part of the app state: loading group data, deciding on requests,
// leaving, and sending reports. Some tests fetch from the test server, others put members,
// requests or reports straight into the state, and both then read the result back through the
// directory, the names, the chat list and the navigation. Seeding comes before the call under
// test, so that a kept value can be told from one that was never there. Clearing the request log
// between steps ties each request check to the step just before it.
ChatThread groupChat(const std::string& id) {
  return ChatThread{.id = ThreadID("group:" + id), .kind = ThreadKind::group, .title = "Group"};
}

// Builds a member for seeding the state without a server. A badge left out stays unset, which is
// not the same as a blank one; the defaults describe an offline member without a badge.
GroupMemberDTO member(std::string id, std::string role, std::optional<std::string> badge = std::nullopt,
                      bool online = false) {
  GroupMemberDTO m;
  m.user_id = std::move(id);
  m.role = std::move(role);
  m.badge = std::move(badge);
  m.is_online = online;
  return m;
}

}  // namespace

TEST(GroupAdmin, AdministratorsLoadRequestsAndReportsAndDecide) {
  ServerSession s;
  s.server.createUser("anna", "Анна");
  s.server.createUser("petr", "");
  s.server.createUser("asker", "Asker");
  // Anna's badge is padded with spaces and a tab to show that titles are trimmed. Petr has neither
  // a name nor a badge, so his known name must survive and his title must be absent.
  s.server.hook("POST", "/test/groups",
                Json{{"group_id", "fam"}, {"name", "Family"}, {"is_verified", true},
                     {"members", Json::array({Json{{"user_id", s.me.userId}, {"role", "admin"}},
                                              Json{{"user_id", "anna"}, {"badge", "  мама\t"}},
                                              Json{{"user_id", "petr"}}})}});
  s.server.hook("POST", "/test/groups/fam/join-requests", Json{{"user_id", "asker"}});
  s.forget();
  AppState& state = s.state();
  state.names()->setKnownNames({{"petr", "Пётр"}});
  state.chatList()->setThreads({groupChat("fam")});

  await(state.directory()->loadGroupMembers(groupChat("fam")));
  ASSERT_EQ(state.directory()->groupMembers().at("fam").size(), 3u);
  // Follows from the "admin" role in the loaded member list. The admin lists checked below are
  // asked for only in this case.
  EXPECT_TRUE(state.directory()->isGroupAdmin("fam"));
  EXPECT_EQ(state.names()->knownNames().at("anna"), "Анна");
  EXPECT_EQ(state.names()->knownNames().at("petr"), "Пётр");  // an empty name does not overwrite
  EXPECT_TRUE(state.names()->verified().count("group:fam"));
  ASSERT_EQ(state.directory()->joinRequests().at("fam").size(), 1u);
  // Nobody has reported anything, so this checks that the key is there: a loaded but empty list is
  // recorded as such.
  EXPECT_EQ(state.directory()->groupReports().count("fam"), 1u);
  // User ids match without regard to case: "ANNA" finds the member "anna".
  EXPECT_EQ(state.directory()->memberTitle(ThreadID("group:fam"), std::string("ANNA")), "мама");
  // Without a badge the title falls back to the role, and a plain member such as Petr gets none.
  EXPECT_EQ(state.directory()->memberTitle(ThreadID("group:fam"), s.me.userId), "админ");
  EXPECT_FALSE(state.directory()->memberTitle(ThreadID("group:fam"), std::string("petr")));
  EXPECT_EQ(state.directory()->memberCountText(groupChat("fam")), "3 участника");

  // Approving everyone empties the list at once, sends one request for all
  // and reloads the group.
  s.forget();
  // No user id means everybody who is waiting. The list is emptied before the server answers,
  // which is why the next line checks it without waiting.
  state.directory()->decideJoin("fam", std::nullopt, true);
  EXPECT_TRUE(state.directory()->joinRequests().at("fam").empty());
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("GET", "groups/fam/join-requests").empty(); }));
  EXPECT_EQ(s.sent("POST", "groups/fam/join-requests/approve-all").size(), 1u);
  // The three members plus the approved asker make four, and that number arrives only with the
  // reloaded list.
  ASSERT_TRUE(s.settleUntil([&] { return state.directory()->groupMembers().at("fam").size() == 4u; }));

  // A leave the server refuses keeps the chat, its selection and the
  // inspector, and says so.
  s.server.injectFault("POST", "/v1/groups/*/leave", 500);
  // Selection and inspector are set first, so that both keeping them after the refusal and
  // clearing them after the success can be seen.
  state.navigation()->setSelectedThreadID(ThreadID("group:fam"));
  state.navigation()->setInspectorVisible(true);
  state.directory()->leaveGroup(groupChat("fam"));
  // Waits for the first notice of the test, so the approval above must not have raised one.
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось покинуть группу");
  EXPECT_EQ(state.chatList()->threadRows().size(), 1u);
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("group:fam"));
  EXPECT_TRUE(state.navigation()->inspectorVisible());

  // Once the server agrees, the chat, the selection and the inspector go.
  s.forget();
  state.directory()->leaveGroup(groupChat("fam"));
  // Unlike approving, leaving does not act ahead of the server: the row stays until the answer is
  // in.
  EXPECT_EQ(state.chatList()->threadRows().size(), 1u);  // not before the answer
  ASSERT_TRUE(s.settleUntil([&] { return state.chatList()->threadRows().empty(); }));
  EXPECT_EQ(s.sent("POST", "groups/fam/leave").size(), 1u);
  EXPECT_FALSE(state.navigation()->selectedThreadID());
  EXPECT_FALSE(state.navigation()->inspectorVisible());
}

TEST(GroupAdmin, MembersAskNoAdminListsAndFailedFetchesKeepTheOldState) {
  ServerSession s;
  s.server.createUser("owner", "Owner");
  s.server.hook("POST", "/test/groups",
                Json{{"group_id", "club"}, {"is_verified", true},
                     {"members", Json::array({Json{{"user_id", "owner"}}, Json{{"user_id", s.me.userId}}})}});
  s.forget();
  AppState& state = s.state();
  // Seeds both lists with values the server doesn't have, so their survival shows that nothing was
  // overwritten.
  state.directory()->setJoinRequests({{"club", {JoinRequestDTO{.user_id = "earlier"}}}});
  state.directory()->setGroupMembers({{"club", {member("old", "member")}}});

  // Only the member list fails. The group's details still load, which is how the verified mark
  // gets set below.
  s.server.injectFault("GET", "/v1/groups/club/members", 500);
  await(state.directory()->loadGroupMembers(groupChat("club")));
  EXPECT_EQ(state.directory()->groupMembers().at("club").at(0).user_id, "old");
  EXPECT_TRUE(state.names()->verified().count("group:club"));
  // The kept list holds just "old", so the user isn't found in it as an administrator and the
  // admin lists are not requested.
  EXPECT_FALSE(state.directory()->isGroupAdmin("club"));
  EXPECT_TRUE(s.sent("GET", "groups/club/join-requests").empty());
  EXPECT_EQ(state.directory()->joinRequests().at("club").at(0).user_id, "earlier");
}

TEST(GroupAdmin, TitlesCountsAndStatusLines) {
  StateWorld world;
  AppState& state = world.make();
  // Member "A" has a badge of spaces only, which counts as no badge, so the role's title is used.
  // The "Boss" badge, in contrast, wins over the admin role.
  state.directory()->setGroupMembers({{"g",
                                       {member("A", "owner", "   "), member("b", "admin", "Boss"),
                                        member("c", "member", {}, true), member("d", "member", {}, true)}}});
  EXPECT_EQ(state.directory()->memberTitle(ThreadID("group:g"), std::string("a")), "владелец");
  EXPECT_EQ(state.directory()->memberTitle(ThreadID("group:g"), std::string("B")), "Boss");
  // The same id "g" behind a peer prefix gives no title: members are looked up for group threads
  // only.
  EXPECT_FALSE(state.directory()->memberTitle(ThreadID("peer:g"), std::string("a")));
  EXPECT_FALSE(state.directory()->memberTitle(ThreadID("group:g"), std::nullopt));
  // Four members, of whom "c" and "d" are online.
  EXPECT_EQ(state.directory()->groupStatusText(groupChat("g")), "4 участника, 2 в сети");
  // A group whose members were never loaded has no count text, whereas a loaded group with no
  // members reads "0 участников".
  EXPECT_FALSE(state.directory()->memberCountText(groupChat("never")));
  EXPECT_FALSE(state.directory()->memberCountText(ChatThread{.id = ThreadID("peer:g")}));

  // Russian plural forms depend on the last digits: 101 ends in 1 and takes the singular, but 111
  // ends in 11 and takes the same form as 5.
  const std::vector<std::pair<std::size_t, std::string>> counts = {
      {1, "1 участник"},    {2, "2 участника"},    {5, "5 участников"},
      {101, "101 участник"}, {111, "111 участников"}, {0, "0 участников"}};
  for (const auto& [n, text] : counts) {
    state.directory()->setGroupMembers({{"n", std::vector<GroupMemberDTO>(n, member("x", "member"))}});
    EXPECT_EQ(state.directory()->memberCountText(groupChat("n")), text);
    // The members made here are all offline, and then the status line is the count alone, with no
    // "0 в сети" added.
    EXPECT_EQ(state.directory()->groupStatusText(groupChat("n")), text);
  }

  // Reports are resolved by their exact id.
  state.directory()->setGroupReports({{"g", {GroupReportDTO{.id = "R1"}, GroupReportDTO{.id = "r1"}}}});
  state.directory()->resolveReport("g", "r1");
  ASSERT_EQ(state.directory()->groupReports().at("g").size(), 1u);
  EXPECT_EQ(state.directory()->groupReports().at("g").at(0).id, "R1");
}

TEST(Reports, TextsEndpointsBlocksAndFailures) {
  ServerSession s;
  s.server.createUser("bad", "Bad");
  s.server.hook("POST", "/test/groups",
                Json{{"group_id", "fam"},
                     {"members", Json::array({Json{{"user_id", s.me.userId}}, Json{{"user_id", "bad"}}})}});
  s.forget();
  AppState& state = s.state();
  // The request is stored as "BAD" while the message's sender is "bad", so removing it after the
  // block has to ignore case.
  state.directory()->setRequests({RosterEntryDTO{.peer_user_id = "BAD"}});

  ChatThread direct{.id = ThreadID("peer:bad"), .kind = ThreadKind::peer, .title = "Bad"};
  ChatMessage spam = message("m-1", "peer:bad", 1, false, "buy now", std::string("bad"));
  // After the comment come two switches: the first blocks the user, the second notifies the
  // group's administrators.
  EXPECT_TRUE(await(state.directory()->sendReport(ReportTarget::ofMessage(spam, direct, std::nullopt),
                                                  ReportReason::spam, "", true, false)));
  auto sent = s.sent("POST", "contacts/reports");
  ASSERT_EQ(sent.size(), 1u);
  // With an empty comment the details are just the message text in quotation marks. The whole body
  // is compared, so an extra field would fail too.
  EXPECT_EQ(sent[0].json(), (Json{{"target_kind", "message"}, {"target_id", "m-1"}, {"target_user_id", "bad"},
                                  {"reason", "spam"}, {"details", "«buy now»"}, {"block", true}}));
  EXPECT_TRUE(state.directory()->blockedIDs().count("bad"));
  EXPECT_TRUE(state.directory()->requests().empty());
  EXPECT_EQ(state.navigation()->toast()->subtitle, "Пользователь заблокирован");

  // A photo is reported with the comment alone; the message id still goes.
  s.forget();
  // An empty body leaves nothing to quote, so no empty quotation marks may appear before the
  // comment.
  ChatMessage photo = message("m-2", "peer:bad", 1, false, "", std::string("bad"));
  photo.kind = MessageKind::image;
  EXPECT_TRUE(await(state.directory()->sendReport(ReportTarget::ofMessage(photo, direct, std::nullopt),
                                                  ReportReason::other, "гадость", false, false)));
  EXPECT_EQ(s.sent("POST", "contacts/reports").at(0).json()["details"], "гадость");
  // Neither switch was on, so the notice has nothing to add.
  EXPECT_FALSE(state.navigation()->toast()->subtitle);

  // A message without a sender outside a direct chat has no user; the
  // service's report still names its (empty) target user.
  s.forget();
  ChatThread notes{.id = ThreadID("notes"), .kind = ThreadKind::notes, .title = "Заметки"};
  ChatMessage unsigned_ = message("m-4", "notes", 1, false, "текст", std::nullopt);
  EXPECT_TRUE(await(state.directory()->sendReport(ReportTarget::ofMessage(unsigned_, notes, std::nullopt),
                                                  ReportReason::other, "", false, false)));
  EXPECT_EQ(s.sent("POST", "contacts/reports").at(0).json(),
            (Json{{"target_kind", "message"}, {"target_id", "m-4"}, {"target_user_id", ""},
                  {"reason", "other"}, {"details", "«текст»"}, {"block", false}}));

  // A group report quotes the message before the comment, cut to 500.
  s.forget();
  ChatThread group{.id = ThreadID("group:fam"), .kind = ThreadKind::group, .title = "Fam"};
  // The 600 characters exceed the limit on their own, so both the closing quotation mark and the
  // comment "злой" fall away.
  ChatMessage longOne = message("m-3", "group:fam", 1, false, std::string(600, 'x'), std::string("bad"));
  EXPECT_TRUE(await(state.directory()->sendReport(ReportTarget::ofMessage(longOne, group, std::string("Bad")),
                                                  ReportReason::harassment, "злой", false, true)));
  const Json groupReport = s.sent("POST", "groups/fam/reports").at(0).json();
  // The opening mark takes one of the 500 places, leaving 499 for the text. The limit counts
  // characters: in UTF-8 that mark is two bytes, so this string is 501 bytes long.
  EXPECT_EQ(groupReport["comment"], "«" + std::string(499, 'x'));
  // Group reports go to the group's own endpoint with its own vocabulary: harassment is sent as
  // "abuse", and the message id travels as "message_key".
  EXPECT_EQ(groupReport["reason"], "abuse");
  EXPECT_EQ(groupReport["message_key"], "m-3");
  EXPECT_EQ(groupReport["notify_admins"], true);
  EXPECT_EQ(state.navigation()->toast()->subtitle, "Админы группы тоже получат её");

  // A whole group: no target user, no local block even with the switch on.
  s.forget();
  // The first report blocked "bad". Without this reset the check for an empty block list would
  // fail whatever the group report did.
  state.directory()->setBlockedIDs({});
  EXPECT_TRUE(
      await(state.directory()->sendReport(ReportTarget::group("fam", "Fam"), ReportReason::scam, "", true, false)));
  EXPECT_FALSE(s.sent("POST", "groups/fam/reports").at(0).json().contains("target_user_id"));
  EXPECT_TRUE(state.directory()->blockedIDs().empty());
  // Nobody was blocked, so the notice does not say so.
  EXPECT_EQ(state.navigation()->toast()->title, "Жалоба отправлена");
  EXPECT_FALSE(state.navigation()->toast()->subtitle);

  // A refused report changes nothing and says so.
  s.server.injectFault("POST", "/v1/contacts/reports", 500);
  // Puts back a request the first report had removed. With the block switch on, a success would
  // drop it and block the user, so both checks below show that the local changes wait for the
  // server's consent.
  state.directory()->setRequests({RosterEntryDTO{.peer_user_id = "bad"}});
  EXPECT_FALSE(
      await(state.directory()->sendReport(ReportTarget::person("bad", "Bad"), ReportReason::spam, "", true, false)));
  EXPECT_TRUE(state.directory()->blockedIDs().empty());
  EXPECT_EQ(state.directory()->requests().size(), 1u);
}
