// Profiles and group administration against the test server: each request as
// received, what the administration changes, the group report body and the
// strict replies.

#include "RecordedRows.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Alice (this Mac) owns g1, Bob administers it, Carol is a member; Dave and
// Erin have asked to join.
class GroupAdminTest : public RecordingTest {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts from this state and may
  // change it freely.
  GroupAdminTest() {
    for (const char* user : {"bob", "carol", "dave", "erin"}) server.createUser(user);
    // Bob gets no profile here; the first test relies on that to see `is_verified` come back as
    // false.
    server.hook("POST", QStringLiteral("/test/users/alice/profile"),
                Json{{"display_name", "Алиса"}, {"avatar_hash", "a1"}, {"is_verified", true}});
    server.hook("POST", QStringLiteral("/test/users/dave/profile"), Json{{"display_name", "Дэйв"}, {"handle", "dave"}});
    // Carol is listed without a role and is expected back as "member". The order of the list
    // matters too, as the tests compare member ids in sequence.
    server.hook("POST", QStringLiteral("/test/groups"),
                Json{{"group_id", "g1"},
                     {"name", "Книжный клуб"},
                     {"description", "По четвергам"},
                     {"members",
                      {{{"user_id", "alice"}, {"role", "owner"}},
                       {{"user_id", "bob"}, {"role", "admin"}, {"badge", "Модератор"}},
                       {{"user_id", "carol"}}}}});
    // Dave asks first and Erin second, and only Dave leaves a message; the tests index the
    // requests in this order.
    server.hook("POST", QStringLiteral("/test/groups/g1/join-requests"), Json{{"user_id", "dave"}, {"message", "пустите"}});
    server.hook("POST", QStringLiteral("/test/groups/g1/join-requests"), Json{{"user_id", "erin"}});
  }

  // Reads the group from the server's test hook and not through the client, so it still works once
  // Alice has left the group.
  Json groupState() { return server.hook("GET", QStringLiteral("/test/groups/g1")); }

  // Keeps the order of the reply, so comparing the result checks the sequence as well as the
  // membership.
  static std::vector<std::string> userIds(const std::vector<GroupMemberDTO>& members) {
    std::vector<std::string> out;
    for (const auto& m : members) out.push_back(m.user_id);
    return out;
  }
};

using Ids = std::vector<std::string>;

}  // namespace

TEST_F(GroupAdminTest, EveryOperationSendsItsRowAndTakesEffect) {
  // Requests are checked from this point on, which keeps anything sent during setup out of the
  // expected rows.
  mark();
  // The reads come before any change, and the checks further down depend on it: 3 members, 2
  // pending requests, 0 reports. Read after the verdicts, the requests would be gone and Erin
  // would count as a member.
  const MeDTO mine = await(client.me());
  const UserProfileDTO bobProfile = await(client.userProfile("bob"));
  const auto groups = await(client.myGroups());
  const auto members = await(client.groupMembers("g1"));
  const GroupDetailsDTO details = await(client.groupDetails("g1"));
  const auto requests = await(client.joinRequests("g1"));
  // Dave must be declined by name first, because the next call, with no user, approves whoever is
  // left. In the other order he would be admitted along with Erin.
  await(client.decideJoinRequest("g1", "dave", false));
  await(client.decideJoinRequest("g1", std::nullopt, true));
  // The two flags are `notify_admins` and `block`, in that order. The comment goes out without its
  // surrounding spaces and newline.
  await(client.reportGroup("g1", ReportReason::harassment, "  грубит \n", "carol", "m-1", true, false));
  const auto reports = await(client.groupReports("g1"));
  // Stops the test here if the report is missing, since its id is used in the next call and in the
  // expected path.
  ASSERT_EQ(reports.size(), 1u);
  await(client.resolveGroupReport("g1", reports[0].id));
  const std::string token = await(client.createGroupInvite("g1"));
  // Leaving comes last because the calls above act with Alice's role in the group.
  await(client.leaveGroup("g1"));

  // Rows are listed in call order. The resolve path is built from the id the server assigned, and
  // the limit of 100 uses is supplied by the client, as the caller passes only the group id.
  expectRows({
      {"GET", "/v1/auth/me", std::nullopt},
      {"GET", "/v1/users/bob/profile", std::nullopt},
      {"GET", "/v1/groups", std::nullopt},
      {"GET", "/v1/groups/g1/members", std::nullopt},
      {"GET", "/v1/groups/g1", std::nullopt},
      {"GET", "/v1/groups/g1/join-requests", std::nullopt},
      {"POST", "/v1/groups/g1/join-requests/dave/decline", std::nullopt},
      {"POST", "/v1/groups/g1/join-requests/approve-all", std::nullopt},
      {"POST", "/v1/groups/g1/reports",
       Json{{"reason", "abuse"},
            {"notify_admins", true},
            {"block", false},
            {"comment", "грубит"},
            {"target_user_id", "carol"},
            {"message_key", "m-1"}}},
      {"GET", "/v1/groups/g1/reports", std::nullopt},
      {"POST", "/v1/groups/g1/reports/" + reports[0].id + "/resolve", std::nullopt},
      {"POST", "/v1/groups/g1/invites", Json{{"max_uses", 100}}},
      {"POST", "/v1/groups/g1/leave", std::nullopt},
  });

  EXPECT_EQ(mine.user_id, "alice");
  EXPECT_EQ(mine.display_name, "Алиса");
  EXPECT_EQ(mine.avatar_hash, "a1");
  EXPECT_EQ(mine.is_verified, true);
  EXPECT_EQ(bobProfile.is_verified, false);

  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].group_id, "g1");
  EXPECT_EQ(groups[0].name, "Книжный клуб");
  EXPECT_EQ(groups[0].member_count, 3);

  EXPECT_EQ(userIds(members), (Ids{"alice", "bob", "carol"}));
  EXPECT_EQ(members[0].role, "owner");
  EXPECT_EQ(members[1].role, "admin");
  EXPECT_EQ(members[1].badge, "Модератор");
  EXPECT_EQ(members[2].role, "member");
  EXPECT_EQ(members[0].display_name, "Алиса");
  EXPECT_EQ(members[2].is_online, false);

  EXPECT_EQ(details.role, "owner");
  EXPECT_EQ(details.member_count, 3);
  EXPECT_EQ(details.description, "По четвергам");
  EXPECT_EQ(details.pending_join_requests, 2);
  EXPECT_EQ(details.pending_reports, 0);

  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].user_id, "dave");
  EXPECT_EQ(requests[0].message, "пустите");
  // The handle comes from Dave's profile, as the join request was made with only his id and a
  // message.
  EXPECT_EQ(requests[0].handle, "dave");
  EXPECT_FALSE(requests[1].message.has_value());

  EXPECT_EQ(reports[0].reason, "abuse");
  EXPECT_EQ(reports[0].comment, "грубит");
  EXPECT_EQ(reports[0].reporter_id, "alice");
  EXPECT_EQ(reports[0].target_user_id, "carol");
  EXPECT_EQ(reports[0].message_key, "m-1");
  // The list was fetched before the report was resolved, so it is still open here; the server
  // state below shows it resolved.
  EXPECT_EQ(reports[0].status, "open");
  EXPECT_FALSE(token.empty());

  // Dave was turned away, Erin admitted, the report resolved, Alice gone.
  const Json state = groupState();
  // From alice, bob, carol, Alice has left and Erin was appended, which gives bob, carol, erin.
  Ids after;
  for (const auto& m : state["members"]) after.push_back(m["user_id"].get<std::string>());
  EXPECT_EQ(after, (Ids{"bob", "carol", "erin"}));
  EXPECT_TRUE(state["join_requests"].empty());
  EXPECT_EQ(state["reports"][0]["status"], "resolved");
  EXPECT_EQ(state["invites"][token]["max_uses"], 100);
  EXPECT_TRUE(await(client.myGroups()).empty());
}

TEST_F(GroupAdminTest, JoinRequestVerdictsNameTheUserOrAll) {
  mark();
  await(client.decideJoinRequest("g1", "dave", true));
  // Dave is already admitted, so this declines only Erin.
  await(client.decideJoinRequest("g1", std::nullopt, false));
  expectRows({
      {"POST", "/v1/groups/g1/join-requests/dave/approve", std::nullopt},
      {"POST", "/v1/groups/g1/join-requests/decline-all", std::nullopt},
  });
  const Json state = groupState();
  EXPECT_EQ(state["members"].back()["user_id"], "dave");
  EXPECT_TRUE(state["join_requests"].empty());

  // Only the group's administrators see and decide requests.
  const auto carol = clientOf(server.createDevice("carol"));
  // No requests are pending any more, so both refusals come from Carol's role and not from the
  // state of the queue.
  EXPECT_EQ(apiErrorOf(carol->joinRequests("g1")).status(), 403);
  EXPECT_EQ(apiErrorOf(carol->decideJoinRequest("g1", std::nullopt, true)).status(), 403);
}

TEST_F(GroupAdminTest, GroupReportBodiesMapReasonsAndCutCommentsAtFiveHundred) {
  const std::pair<ReportReason, const char*> words[] = {
      {ReportReason::spam, "spam"},     {ReportReason::scam, "scam"},         {ReportReason::harassment, "abuse"},
      {ReportReason::sexual, "sexual"}, {ReportReason::violence, "violence"}, {ReportReason::other, "other"},
  };
  // Harassment is the one reason whose wire word differs from its enum name: it is sent as
  // "abuse".
  for (const auto& [reason, word] : words) {
    mark();
    await(client.reportGroup("g1", reason, std::nullopt, std::nullopt, std::nullopt, false, false));
    // Comparing the whole body shows that absent arguments are left out and not sent as null.
    EXPECT_EQ(sinceMark().back().json(), (Json{{"reason", word}, {"notify_admins", false}, {"block", false}})) << word;
  }

  // Two code points, eight bytes in UTF-8, that display as one flag. It tells a limit in visible
  // characters from one in bytes or code points.
  const std::string flag = "\U0001F1FA\U0001F1E6";
  // An empty `sent` means the body must have no comment member at all.
  struct Case {
    std::optional<std::string> comment;
    std::optional<std::string> sent;
  };
  // The limit counts visible characters: 499 letters and one flag make 500, so the second flag is
  // cut and the first stays whole. Trimming comes before cutting: in the last row the newline goes
  // first and 500 letters remain, where cutting first would leave 499. A comment of nothing but
  // whitespace is omitted.
  const Case comments[] = {
      {" \n \t", std::nullopt},
      {std::string(600, 'k'), std::string(500, 'k')},
      {std::string(500, 'k'), std::string(500, 'k')},
      {std::string(499, 'k') + flag + flag, std::string(499, 'k') + flag},
      {"\n" + std::string(500, 'k') + " tail", std::string(500, 'k')},
  };
  for (const auto& c : comments) {
    mark();
    await(client.reportGroup("g1", ReportReason::other, c.comment, std::nullopt, std::nullopt, true, false));
    const Json body = sinceMark().back().json();
    EXPECT_EQ(body.contains("comment"), c.sent.has_value());
    // The text is looked up only when one is expected, because the constant body has no such
    // member otherwise.
    if (c.sent) {
      EXPECT_EQ(body["comment"], *c.sent);
    }
  }

  // Empty identifiers are sent as given; a blocking report blocks.
  mark();
  await(client.reportGroup("g1", ReportReason::spam, std::nullopt, "carol", "", false, true));
  EXPECT_EQ(sinceMark().back().json(),
            (Json{{"reason", "spam"}, {"notify_admins", false}, {"block", true}, {"target_user_id", "carol"},
                  {"message_key", ""}}));
  // Asked only after the body check, since this request would otherwise be the last one recorded.
  // No separate block call was made, so the entry comes from the report's flag.
  const auto blocked = await(client.blockedUsers());
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].peer_user_id, "carol");
}

TEST_F(GroupAdminTest, RepliesDecodeStrictly) {
  // The smallest reply that decodes: these four fields are enough.
  server.injectFault("GET", "/v1/groups/g1", 200, R"({"group_id":"g1","name":"n","role":"member","member_count":2})");
  const GroupDetailsDTO bare = await(client.groupDetails("g1"));
  // Each optional is tested for presence, so even a field filled in with false or 0 would fail
  // this.
  EXPECT_FALSE(bare.description || bare.is_public || bare.pending_join_requests || bare.pending_reports ||
               bare.online_count || bare.my_rights || bare.is_verified);
  // In turn: the member count is missing, is text, and `my_rights` holds a number. The last shows
  // that an optional field must still be well formed when it is present.
  for (const char* reply : {R"({"group_id":"g1","name":"n","role":"member"})",
                            R"({"group_id":"g1","name":"n","role":"member","member_count":"2"})",
                            R"({"group_id":"g1","name":"n","role":"member","member_count":2,"my_rights":[1]})"}) {
    server.injectFault("GET", "/v1/groups/g1", 200, reply);
    EXPECT_EQ(apiErrorOf(client.groupDetails("g1")).kind(), APIError::Kind::decoding) << reply;
  }

  server.injectFault("GET", "/v1/groups", 200, R"({"groups":[]})");
  EXPECT_TRUE(await(client.myGroups()).empty());
  // A list under the wrong name is an error and must not read as a group with no members.
  server.injectFault("GET", "/v1/groups/g1/members", 200, R"({"users":[]})");
  EXPECT_EQ(apiErrorOf(client.groupMembers("g1")).kind(), APIError::Kind::decoding);
  // The row has no role; the record test below decodes once one is added.
  server.injectFault("GET", "/v1/groups/g1/members", 200, R"({"members":[{"user_id":"u"}]})");
  EXPECT_EQ(apiErrorOf(client.groupMembers("g1")).kind(), APIError::Kind::decoding);
  // Likewise for a join request without `created_at`.
  server.injectFault("GET", "/v1/groups/g1/join-requests", 200, R"({"requests":[{"user_id":"u"}]})");
  EXPECT_EQ(apiErrorOf(client.joinRequests("g1")).kind(), APIError::Kind::decoding);
  // "fraud" is not among the words the client sends, yet it is kept: a reason in a reply is plain
  // text, so an unfamiliar one does not fail the list.
  server.injectFault("GET", "/v1/groups/g1/reports", 200,
                     R"({"reports":[{"id":"r","reason":"fraud","created_at":"t","status":"open"}]})");
  EXPECT_EQ(await(client.groupReports("g1"))[0].reason, "fraud");
  server.injectFault("POST", "/v1/groups/g1/invites", 200, R"({"link":"x"})");
  EXPECT_EQ(apiErrorOf(client.createGroupInvite("g1")).kind(), APIError::Kind::decoding);
  server.injectFault("GET", "/v1/auth/me", 200, R"({"display_name":"x"})");
  EXPECT_EQ(apiErrorOf(client.me()).kind(), APIError::Kind::decoding);
  // A profile may be entirely empty, but a flag that is present must be a boolean: the 1 in the
  // next reply is refused.
  server.injectFault("GET", "/v1/users/bob/profile", 200, R"({})");
  EXPECT_FALSE(await(client.userProfile("bob")).is_verified.has_value());
  server.injectFault("GET", "/v1/users/bob/profile", 200, R"({"is_verified":1})");
  EXPECT_EQ(apiErrorOf(client.userProfile("bob")).kind(), APIError::Kind::decoding);
}

TEST(GroupAdminRecords, IdentityIgnoresCaseButEqualityDoesNot) {
  const auto member = GroupMemberDTO::fromJson(json::parse(R"({"user_id":"Carol","role":"member"})"));
  // The copy differs from the original only in letter case, so the two checks separate `id()`,
  // which folds case, from equality, which compares the text as received.
  GroupMemberDTO lower = member;
  lower.user_id = "carol";
  EXPECT_EQ(member.id(), lower.id());
  EXPECT_NE(member, lower);

  const auto request = JoinRequestDTO::fromJson(json::parse(R"({"user_id":"DAVE","created_at":"t"})"));
  JoinRequestDTO other = request;
  other.user_id = "dave";
  // The folded form is lower case, here "dave" from "DAVE".
  EXPECT_EQ(request.id(), "dave");
  EXPECT_NE(request, other);
}

TEST_F(GroupAdminTest, IdentifiersStayOneSegment) {
  mark();
  // The space becomes %20 and each slash %2F, so the dots cannot climb out of the path. The server
  // sees one unknown id and answers 404.
  EXPECT_EQ(apiErrorOf(client.resolveGroupReport("g 1", "r/../../x")).status(), 404);
  EXPECT_EQ(sinceMark().back().path, "/v1/groups/g%201/reports/r%2F..%2F..%2Fx/resolve");
  // An empty id is not the same as no id, which would mean everyone. The call fails before
  // anything is sent, so the count of requests stays at one.
  EXPECT_EQ(apiErrorOf(client.decideJoinRequest("g1", "", true)).kind(), APIError::Kind::transport);
  EXPECT_EQ(sinceMark().size(), 1u);
}
