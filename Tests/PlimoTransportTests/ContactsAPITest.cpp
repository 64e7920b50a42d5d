// The contact directory and moderator reports against the test server: each
// request as the server received it, the directory it changes, what a block
// refuses, the report text rules and the strict list replies.

#include "RecordedRows.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Alice's starting directory for each test: requests waiting from Bob and Erin, one of her own
// waiting with Carol, and Dave as a contact. The lists expected below all follow from this.
class ContactsTest : public RecordingTest {
 protected:
  ContactsTest() {
    for (const char* user : {"bob", "carol", "dave", "erin"}) server.createUser(user);
    // Dave alone gets a full profile, as he is the contact whose fields are checked one by one.
    server.hook("POST", QStringLiteral("/test/users/dave/profile"),
                Json{{"display_name", "Дэйв"}, {"handle", "dave"}, {"avatar_hash", "ab12"}, {"is_verified", true}});
    // The first name is the one who asks. Bob's and Erin's requests therefore show in Alice's
    // incoming list, and hers to Carol in the outgoing one.
    relate("bob", "alice", "request");
    relate("erin", "alice", "request");
    relate("alice", "carol", "request");
    relate("alice", "dave", "contact");
  }

  // Writes a relation straight into the server, without the client calls under test. The kind is
  // "request" for a pending one and "contact" for one already accepted.
  void relate(const std::string& user, const std::string& peer, const std::string& kind) {
    server.hook("POST", QStringLiteral("/test/relations"), Json{{"user_id", user}, {"peer_user_id", peer}, {"kind", kind}});
  }

  // Keeps the order of the reply, so comparisons with it check the order of the list as well as
  // its members.
  static std::vector<std::string> peers(const std::vector<RosterEntryDTO>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.peer_user_id);
    return out;
  }

  // The body of the last report the server received.
  Json lastReportBody() { return sinceMark().back().json(); }
};

using Peers = std::vector<std::string>;

}  // namespace

// Reads the four lists, changes the directory with each operation, compares the requests, and then
// reads the lists again to see what the changes did.
TEST_F(ContactsTest, EveryOperationSendsItsRowAndChangesTheDirectory) {
  mark();
  // Kept aside because the calls that follow change the directory; its fields are checked after
  // the rows.
  const auto contacts = await(client.roster());
  EXPECT_EQ(peers(await(client.contactRequests())), (Peers{"bob", "erin"}));
  EXPECT_EQ(peers(await(client.outgoingRequests())), (Peers{"carol"}));
  EXPECT_TRUE(await(client.blockedUsers()).empty());
  await(client.acceptRequest("bob"));
  await(client.declineRequest("erin"));
  await(client.cancelOutgoingRequest("carol"));
  // Blocking and unblocking Dave leaves him a contact, as the later roster shows.
  await(client.block("dave"));
  await(client.unblock("dave"));
  // The details go in with white space around them and must reach the row as "abc".
  await(client.report("message", "m-7", "dave", ReportReason::harassment, "  abc \n", false));

  // Compared before the reads further down add requests of their own. Only the block and the
  // report have bodies; the other operations say everything in the path.
  expectRows({
      {"GET", "/v1/contacts/list", std::nullopt},
      {"GET", "/v1/contacts/requests", std::nullopt},
      {"GET", "/v1/contacts/requests/outgoing", std::nullopt},
      {"GET", "/v1/contacts/blocks", std::nullopt},
      {"POST", "/v1/contacts/requests/bob/accept", std::nullopt},
      {"POST", "/v1/contacts/requests/erin/decline", std::nullopt},
      {"DELETE", "/v1/contacts/requests/outgoing/carol", std::nullopt},
      {"POST", "/v1/contacts/blocks", Json{{"peer_user_id", "dave"}}},
      {"DELETE", "/v1/contacts/blocks/dave", std::nullopt},
      {"POST", "/v1/contacts/reports",
       Json{{"target_kind", "message"},
            {"target_id", "m-7"},
            {"target_user_id", "dave"},
            {"reason", "harassment"},
            {"block", false},
            {"details", "abc"}}},
  });

  // Stops the test if the list is empty, since contacts[0] is read next.
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].peer_user_id, "dave");
  EXPECT_EQ(contacts[0].display_name, "Дэйв");
  EXPECT_EQ(contacts[0].handle, "dave");
  EXPECT_EQ(contacts[0].avatar_hash, "ab12");
  EXPECT_EQ(contacts[0].is_verified, true);
  EXPECT_TRUE(contacts[0].contact_created_at.has_value());

  // Bob was accepted and now follows Dave; Erin's declined request left no trace in the roster.
  EXPECT_EQ(peers(await(client.roster())), (Peers{"dave", "bob"}));
  EXPECT_TRUE(await(client.contactRequests()).empty());
  EXPECT_TRUE(await(client.outgoingRequests()).empty());
  // A second client, signed in as Bob, shows that accepting works for both sides: Alice is in his
  // roster and his outgoing request is gone.
  const auto bob = clientOf(server.createDevice("bob"));
  EXPECT_EQ(peers(await(bob->roster())), (Peers{"alice"}));
  EXPECT_TRUE(await(bob->outgoingRequests()).empty());
}

TEST_F(ContactsTest, AReportThatBlocksBlocksTheReportedUser) {
  // With the block flag set, one report does the work of two calls; no separate block is sent.
  await(client.report("user", std::nullopt, "erin", ReportReason::spam, std::nullopt, true));
  EXPECT_EQ(peers(await(client.blockedUsers())), (Peers{"erin"}));
  // Blocking also ended Erin's pending request.
  EXPECT_EQ(peers(await(client.contactRequests())), (Peers{"bob"}));
  // Reads the report as the server stored it. The missing target id and details are absent as
  // keys, not null.
  const Json reports = server.hook("GET", QStringLiteral("/test/reports"))["reports"];
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["body"],
            (Json{{"target_kind", "user"}, {"target_user_id", "erin"}, {"reason", "spam"}, {"block", true}}));
}

TEST_F(ContactsTest, ABlockedUserCanNeitherCallNorWriteTheOneWhoBlockedThem) {
  // Done before the block, so that the block is the one thing that differs between the refused
  // call at first and the accepted one at the end.
  await(client.registerCallCapabilities());
  await(client.block("dave"));
  const auto dave = clientOf(server.createDevice("dave"));
  // The refusal is the server's answer, passed on as status 403; Dave's client sends the call as
  // usual.
  const APIError call = apiErrorOf(dave->initiateCall("alice", false));
  EXPECT_EQ(call.status(), 403);
  const APIError message = apiErrorOf(dave->sendDeviceCopies("alice", "c-1", {}, {}, std::nullopt, false));
  EXPECT_EQ(message.status(), 403);
  // Lifted, the call rings.
  await(client.unblock("dave"));
  EXPECT_FALSE(await(dave->initiateCall("alice", false)).call_id.empty());
}

// The limit counts characters as a reader sees them, so an emoji made of several code points
// counts as one and is kept or dropped whole. White space is trimmed first and the cut comes
// second.
TEST_F(ContactsTest, ReportDetailsAreTrimmedAndCutAtTwoThousandCharacters) {
  const std::string flag = "\U0001F1F7\U0001F1FA";                                          // two code points
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // seven code points
  // One short of the limit, so that whatever follows decides what happens at the last place. With
  // the family emoji it is 1999 + 25 = 2024 bytes but exactly 2000 characters.
  const std::string a1999(1999, 'a');
  struct Case {
    std::string name;
    std::optional<std::string> details;
    // What the request must contain; std::nullopt means no "details" key at all.
    std::optional<std::string> sent;
  };
  // Two rows fix the order of steps. Three spaces, 2000 "z" and "!" give 2000 "z"; cutting first
  // would leave 1997. And 1999 "a" with " b" keeps its space at the cut, because nothing is
  // trimmed afterwards. The white-space row also covers the no-break space and the em space.
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt},
      {"only white space", " \n\t \r\n\u00A0\u2003", std::nullopt},
      {"trimmed", " abc \n", "abc"},
      {"inner space kept", "\n a  b \n", "a  b"},
      {"exactly 2000", std::string(2000, 'x'), std::string(2000, 'x')},
      {"2500 cut to 2000", std::string(2500, 'y'), std::string(2000, 'y')},
      {"cut after trimming", "   " + std::string(2000, 'z') + "!", std::string(2000, 'z')},
      {"space kept at the cut", a1999 + " b", a1999 + " "},
      {"flag at the limit", a1999 + flag + "b", a1999 + flag},
      {"family at the limit", a1999 + family + "xyz", a1999 + family},
      {"family past the limit", a1999 + "c" + family, a1999 + "c"},
      {"emoji fill the limit", std::string(1998, 'a') + family + flag, std::string(1998, 'a') + family + flag},
  };
  for (const auto& c : cases) {
    // Each case looks only at its own report.
    mark();
    // The server refuses details that are untrimmed, empty or too long.
    ASSERT_NO_THROW(await(client.report("user", std::nullopt, "bob", ReportReason::other, c.details, false))) << c.name;
    const Json body = lastReportBody();
    if (c.sent) {
      // A missing key reads as an empty string here and so fails too, since each expected text has
      // at least one character.
      EXPECT_EQ(body.value("details", ""), *c.sent) << c.name;
    } else {
      EXPECT_FALSE(body.contains("details")) << c.name;
    }
  }
}

// A missing target and an empty one are not the same: std::nullopt leaves the key out, while an
// empty string is sent as it is.
TEST_F(ContactsTest, ReportTargetsAreSentAsGiven) {
  mark();
  await(client.report("user", std::nullopt, "bob", ReportReason::scam, std::nullopt, false));
  EXPECT_EQ(lastReportBody(), (Json{{"target_kind", "user"}, {"target_user_id", "bob"}, {"reason", "scam"}, {"block", false}}));
  await(client.report("message", "", std::nullopt, ReportReason::violence, std::nullopt, false));
  EXPECT_EQ(lastReportBody(), (Json{{"target_kind", "message"}, {"target_id", ""}, {"reason", "violence"}, {"block", false}}));
}

// One wrong entry is enough to refuse the whole list: it is not returned with the good entries
// alone. Optional fields may be missing or null, but not of another type.
TEST_F(ContactsTest, ListRepliesDecodeStrictly) {
  // Replaces the real reply, which would have listed Dave.
  server.injectFault("GET", "/v1/contacts/list", 200, R"({"contacts":[]})");
  EXPECT_TRUE(await(client.roster()).empty());
  server.injectFault("GET", "/v1/contacts/requests", 200, R"({"requests":[]})");
  EXPECT_EQ(apiErrorOf(client.contactRequests()).kind(), APIError::Kind::decoding);
  // The second entry has no "peer_user_id", the one field an entry cannot do without.
  server.injectFault("GET", "/v1/contacts/blocks", 200, R"({"contacts":[{"peer_user_id":"a"},{"display_name":"b"}]})");
  EXPECT_EQ(apiErrorOf(client.blockedUsers()).kind(), APIError::Kind::decoding);
  server.injectFault("GET", "/v1/contacts/requests/outgoing", 200, R"({"contacts":[{"peer_user_id":"a","is_verified":"yes"}]})");
  EXPECT_EQ(apiErrorOf(client.outgoingRequests()).kind(), APIError::Kind::decoding);

  // A null handle reads as absent, and the unknown key "x" is ignored.
  server.injectFault("GET", "/v1/contacts/list", 200, R"({"contacts":[{"peer_user_id":"Bob","handle":null,"x":1}]})");
  const auto bare = await(client.roster());
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_FALSE(bare[0].display_name || bare[0].handle || bare[0].avatar_hash || bare[0].contact_created_at ||
               bare[0].is_verified);
  // id() is lower-cased, while peer_user_id keeps the spelling the server sent.
  EXPECT_EQ(bare[0].id(), "bob");

  // Same identity without regard to case, but not equal.
  RosterEntryDTO lower = bare[0];
  lower.peer_user_id = "bob";
  EXPECT_EQ(lower.id(), bare[0].id());
  // Equality compares the fields themselves, so "Bob" and "bob" differ although their ids agree.
  EXPECT_NE(lower, bare[0]);
}

TEST_F(ContactsTest, FailuresReachTheCallerAndPeerIdsStayOneSegment) {
  const APIError missing = apiErrorOf(client.acceptRequest("nobody"));
  EXPECT_EQ(missing.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(missing.status(), 404);

  // Set after the 404 above, so that the final count covers only what follows.
  mark();
  // The "*" stands for the identifier, so the reply matches whatever form the client gives that
  // segment.
  server.injectFault("POST", "/v1/contacts/requests/*/decline", 204, "");
  await(client.declineRequest("a b/../x"));
  // The space and the slashes are escaped, and the dots between them stay, harmless inside one
  // longer segment.
  EXPECT_EQ(sinceMark().back().path, "/v1/contacts/requests/a%20b%2F..%2Fx/decline");
  EXPECT_EQ(apiErrorOf(client.unblock("..")).kind(), APIError::Kind::transport);

  // Never given a token, so its calls fail on the client's side.
  APIClient anonymous(config);
  EXPECT_EQ(apiErrorOf(anonymous.block("bob")).kind(), APIError::Kind::notAuthenticated);
  EXPECT_EQ(apiErrorOf(anonymous.roster()).kind(), APIError::Kind::notAuthenticated);
  // Just the declined request: the ".." identifier and both calls without a token failed before
  // anything was sent.
  EXPECT_EQ(sinceMark().size(), 1u);
}

// Holds the texts that go over the wire, the titles shown to people and the order of the list, all
// from one table.
TEST(ReportReasons, RawValuesTitlesAndOrder) {
  const std::pair<ReportReason, std::pair<const char*, const char*>> table[] = {
      {ReportReason::spam, {"spam", "Спам"}},
      {ReportReason::scam, {"scam", "Мошенничество"}},
      {ReportReason::harassment, {"harassment", "Оскорбления/травля"}},
      {ReportReason::sexual, {"sexual", "Сексуальный контент"}},
      {ReportReason::violence, {"violence", "Насилие/угрозы"}},
      {ReportReason::other, {"other", "Другое"}},
  };
  // Must hold before the loop, which uses the same index for both lists; a reason added to one
  // needs a row in the other.
  ASSERT_EQ(allReportReasons.size(), std::size(table));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const auto& [reason, texts] = table[i];
    EXPECT_EQ(allReportReasons[i], reason);
    EXPECT_EQ(rawValue(reason), texts.first);
    EXPECT_EQ(title(reason), texts.second);
    // Reading the raw text back gives the same reason, so the two directions cannot drift apart.
    EXPECT_EQ(fromRawValue<ReportReason>(texts.first), reason);
  }
  // The match is exact: no other case, no trimming and no near synonyms.
  for (const char* text : {"abuse", "", "Spam", "fraud", " spam"})
    EXPECT_FALSE(fromRawValue<ReportReason>(text).has_value()) << text;
}
