// Invite links against the test server: the token travels unchanged in the
// body, previews say what a token opens, accepting joins or asks to join, and
// the replies are read strictly.

#include "RecordedRows.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Bob owns group g1 (with Carol, Alice's contact) and channel c1; its invite
// links are "ChanTok" and whatever Bob makes for the group.
class InvitesTest : public RecordingTest {
 protected:
  // Alice is in neither the group nor the channel, which the previews rely on. Her contact Carol
  // is in the group, so one mutual contact is expected. The spaces around " ChanTok " would reveal
  // any trimming on the way. Bob's client comes last because he can only make an invite for a
  // group that exists.
  InvitesTest() {
    server.createUser("bob", "Боб");
    server.createUser("carol", "Кэрол");
    server.hook("POST", QStringLiteral("/test/relations"),
                Json{{"user_id", "alice"}, {"peer_user_id", "carol"}, {"kind", "contact"}});
    server.hook("POST", QStringLiteral("/test/groups"),
                Json{{"group_id", "g1"},
                     {"name", "Соседи"},
                     {"description", "Дом 5"},
                     {"members", {{{"user_id", "bob"}}, {{"user_id", "carol"}}}}});
    server.hook("POST", QStringLiteral("/test/channels"),
                Json{{"channel_id", "c1"},
                     {"name", "Новости"},
                     {"is_verified", true},
                     {"invite_token", " ChanTok "},
                     {"subscriber_ids", {"bob"}}});
    bob = clientOf(server.createDevice("bob"));
    groupToken = await(bob->createGroupInvite("g1"));
  }

  // Bob's client makes the group's invite through the real endpoint, so its token is whatever the
  // server chose and tests must use groupToken, not a fixed text.
  std::unique_ptr<APIClient> bob;
  std::string groupToken;
};

}  // namespace

TEST_F(InvitesTest, TokensTravelUnchangedAndAcceptingJoins) {
  // Drops the invite Bob created during setup, so that expectRows sees the four calls below and
  // nothing else.
  mark();
  // Each invite is resolved before it is accepted. The other way round, the previews would already
  // report Alice as a member and the counts would include her.
  const ChannelInvitePreviewDTO channel = await(client.resolveChannelInvite(" ChanTok "));
  const InviteAcceptDTO subscribed = await(client.acceptChannelInvite(" ChanTok "));
  const GroupInvitePreviewDTO group = await(client.resolveGroupInvite(groupToken));
  const InviteAcceptDTO joined = await(client.acceptGroupInvite(groupToken));

  // Compared before any further request is made, since the repeated calls at the end would add
  // rows.
  expectRows({
      {"POST", "/v1/channels/invites/resolve", Json{{"token", " ChanTok "}}},
      {"POST", "/v1/channels/invites/accept", Json{{"token", " ChanTok "}}},
      {"POST", "/v1/groups/invites/resolve", Json{{"token", groupToken}}},
      {"POST", "/v1/groups/invites/accept", Json{{"token", groupToken}}},
  });

  EXPECT_EQ(channel.channel_id, "c1");
  EXPECT_EQ(channel.name, "Новости");
  EXPECT_EQ(channel.subscriber_count, 1);
  EXPECT_EQ(channel.already_member, false);
  EXPECT_EQ(channel.is_verified, true);
  EXPECT_EQ(subscribed.channel_id, "c1");
  // Joining directly leaves "requested" out. It is set when the invite leads to a request for
  // approval.
  EXPECT_FALSE(subscribed.requested.has_value());

  EXPECT_EQ(group.group_id, "g1");
  EXPECT_EQ(group.name, "Соседи");
  EXPECT_EQ(group.description, "Дом 5");
  // Bob and Carol. Alice had not accepted yet when this preview was made.
  EXPECT_EQ(group.member_count, 2);
  EXPECT_EQ(group.already_member, false);
  EXPECT_EQ(group.request_pending, false);
  EXPECT_EQ(group.mutual_count, 1);
  ASSERT_TRUE(group.mutual_contacts.has_value());
  ASSERT_EQ(group.mutual_contacts->size(), 1u);
  EXPECT_EQ((*group.mutual_contacts)[0].user_id, "carol");
  EXPECT_EQ((*group.mutual_contacts)[0].display_name, "Кэрол");
  EXPECT_EQ(joined.group_id, "g1");

  // Now a member and a subscriber.
  EXPECT_EQ(await(client.resolveGroupInvite(groupToken)).already_member, true);
  // Accepting a second time is not an error: the reply says she is already a member.
  EXPECT_EQ(await(client.acceptGroupInvite(groupToken)).already_member, true);
  EXPECT_EQ(await(client.resolveChannelInvite(" ChanTok ")).already_member, true);
  EXPECT_EQ(server.hook("GET", QStringLiteral("/test/channels/c1"))["subscribers"], (Json{"alice", "bob"}));
}

TEST_F(InvitesTest, ApprovalTurnsAcceptingIntoARequest) {
  server.hook("POST", QStringLiteral("/test/groups"),
              Json{{"group_id", "g2"}, {"requires_approval", true}, {"members", {{{"user_id", "bob"}}}}});
  // The hook sets a known token, so this group needs no invite made by Bob.
  server.hook("POST", QStringLiteral("/test/groups/g2/invites"), Json{{"token", "G2"}});
  server.hook("POST", QStringLiteral("/test/channels"),
              Json{{"channel_id", "c2"}, {"name", "Закрытый"}, {"requires_approval", true}, {"invite_token", "C2"}});

  // The accept succeeds but only files a request. The reply still names the group, so the caller
  // knows which one it asked to join.
  const InviteAcceptDTO asked = await(client.acceptGroupInvite("G2"));
  EXPECT_EQ(asked.requested, true);
  EXPECT_EQ(asked.group_id, "g2");
  // The pending request is visible in the preview, so asking again can be told apart from never
  // having asked.
  EXPECT_EQ(await(client.resolveGroupInvite("G2")).request_pending, true);
  EXPECT_EQ(await(client.acceptChannelInvite("C2")).requested, true);
  // The server's record confirms that Alice is waiting for approval in the channel.
  EXPECT_EQ(server.hook("GET", QStringLiteral("/test/channels/c2"))["pending_requests"], (Json{"alice"}));

  // An unknown token is a plain 404 from the server, not a decoding or transport failure.
  const APIError unknown = apiErrorOf(client.resolveGroupInvite("nope"));
  EXPECT_EQ(unknown.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(unknown.status(), 404);
}

TEST_F(InvitesTest, RepliesDecodeStrictly) {
  // A channel preview needs both id and name. The other fields may be absent, but a present one of
  // the wrong type, such as the count "3", still fails the reply.
  const std::pair<const char*, bool> channels[] = {
      {R"({"channel_id":"c","name":"n"})", true},
      {R"({"channel_id":"c"})", false},
      {R"({"name":"n"})", false},
      {R"({"channel_id":"c","name":"n","subscriber_count":"3"})", false},
  };
  for (const auto& [reply, decodes] : channels) {
    server.injectFault("POST", "/v1/channels/invites/resolve", 200, reply);
    if (decodes) {
      const auto c = await(client.resolveChannelInvite("t"));
      // Each operand tests whether a value is present, not what it is, so an absent flag read as
      // false would fail here.
      EXPECT_FALSE(c.subscriber_count || c.already_member || c.description || c.avatar_hash || c.is_verified ||
                   c.requires_approval);
    } else {
      EXPECT_EQ(apiErrorOf(client.resolveChannelInvite("t")).kind(), APIError::Kind::decoding) << reply;
    }
  }

  // Unlike a channel, a group needs only its id, and even the name may be missing. A null contact
  // list reads the same as an absent one.
  for (const char* reply : {R"({"group_id":"g"})", R"({"group_id":"g","mutual_contacts":null})"}) {
    server.injectFault("POST", "/v1/groups/invites/resolve", 200, reply);
    const auto g = await(client.resolveGroupInvite("t"));
    EXPECT_FALSE(g.name || g.member_count || g.already_member || g.description || g.avatar_hash || g.is_verified ||
                 g.requires_approval || g.online_count || g.request_pending || g.mutual_contacts || g.mutual_count)
        << reply;
  }
  // A contact without any fields is accepted as an entry with no values, so code showing contacts
  // cannot count on an id or a name.
  server.injectFault("POST", "/v1/groups/invites/resolve", 200, R"({"group_id":"g","mutual_contacts":[{}]})");
  const auto person = (*await(client.resolveGroupInvite("t")).mutual_contacts)[0];
  EXPECT_FALSE(person.user_id || person.display_name || person.avatar_hash);
  server.injectFault("POST", "/v1/groups/invites/resolve", 200, R"({"name":"n"})");
  EXPECT_EQ(apiErrorOf(client.resolveGroupInvite("t")).kind(), APIError::Kind::decoding);

  // No field of an accept reply is required, so an empty object decodes. An array, tried below,
  // does not, because the reply must be an object.
  server.injectFault("POST", "/v1/groups/invites/accept", 200, "{}");
  const auto empty = await(client.acceptGroupInvite("t"));
  EXPECT_FALSE(empty.already_member || empty.channel_id || empty.group_id || empty.requested);
  server.injectFault("POST", "/v1/channels/invites/accept", 200, R"({"requested":true})");
  EXPECT_EQ(await(client.acceptChannelInvite("t")).requested, true);
  server.injectFault("POST", "/v1/channels/invites/accept", 200, "[]");
  EXPECT_EQ(apiErrorOf(client.acceptChannelInvite("t")).kind(), APIError::Kind::decoding);

  // Without a token the call fails as not authenticated, even though the invite itself is passed
  // in the body.
  APIClient anonymous(config);
  EXPECT_EQ(apiErrorOf(anonymous.acceptGroupInvite("t")).kind(), APIError::Kind::notAuthenticated);
}
