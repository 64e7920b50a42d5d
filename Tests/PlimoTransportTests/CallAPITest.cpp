// Call signalling against the test server: every operation's request, the
// media credentials with the sealed key addressed to this device, envelope
// batching, the call log query, the strict replies, and the call frames the
// server sends.

#include "RecordedRows.h"

#include "PlimoTransport/WebSocketClient.h"

#include <QDateTime>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Alice (this Mac), Bob and Carol, each with a device that speaks the media
// transport; g1 holds all three, g2 Alice and Carol.
class CallsTest : public RecordingTest {
 protected:
  // Users come before their devices, and the groups last. Bob and Carol register their
  // capabilities here; Alice doesn't, so a test that has her place calls registers her first,
  // which also lets the first test check that request.
  CallsTest() {
    server.createUser("bob", "Боб");
    server.createUser("carol", "Кэрол");
    bob = clientOf(bobPhone = server.createDevice("bob", Json{{"is_companion", false}}));
    carol = clientOf(carolPhone = server.createDevice("carol", Json{{"is_companion", false}}));
    await(bob->registerCallCapabilities());
    await(carol->registerCallCapabilities());
    group("g1", {"alice", "bob", "carol"});
    group("g2", {"carol", "alice"});
  }

  void group(const std::string& id, const std::vector<std::string>& members) {
    Json list = Json::array();
    for (const auto& m : members) list.push_back(Json{{"user_id", m}});
    server.hook("POST", QStringLiteral("/test/groups"), Json{{"group_id", id}, {"members", list}});
  }

  // The numbered texts, env-0 up to env-(n-1), let batches() show both the order and where one
  // batch ends and the next begins.
  static std::vector<CallEnvelopeDTO> envelopes(std::size_t n, const TestDevice& to) {
    std::vector<CallEnvelopeDTO> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({to.userId, to.deviceId, "env-" + std::to_string(i)});
    return out;
  }

  // The envelope texts of every recorded batch, batch by batch.
  std::vector<std::vector<std::string>> batches() {
    std::vector<std::vector<std::string>> out;
    // Reads the requests since the last mark(), so a test calls mark() and sets callId first; the
    // expected path is built from it.
    for (const auto& r : mineSinceMark()) {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.path, "/v1/calls/" + callId + "/e2ee-envelopes");
      std::vector<std::string> texts;
      // The body needs a name of its own: looping over r.json()["envelopes"] directly could read
      // from a temporary that is already gone.
      const Json body = r.json();
      for (const auto& e : body["envelopes"]) texts.push_back(e["encrypted_envelope"].get<std::string>());
      out.push_back(std::move(texts));
    }
    return out;
  }

  TestDevice bobPhone;
  TestDevice carolPhone;
  std::unique_ptr<APIClient> bob;
  std::unique_ptr<APIClient> carol;
  std::string callId;
};

// Sent when registering, placing a call and starting a group call; answering and joining send an
// empty object instead.
const Json kTransports = Json::array({"livekit_v1"});

}  // namespace

TEST_F(CallsTest, EveryOperationSendsItsRow) {
  // The rows checked below hold Alice's eighteen requests from here on, in call order; what Bob
  // and Carol send in between is left out.
  mark();
  await(client.registerCallCapabilities());

  const CallStartDTO placed = await(client.initiateCall("bob", false));
  await(client.endCall(placed.call_id));

  // Bob calls back and seals the media key for this Mac before it answers.
  const std::string c2 = await(bob->initiateCall("alice", true)).call_id;
  // An envelope is addressed to one device, by user id and device id. Alice's accept and
  // media-token replies both hand this one back.
  await(bob->uploadCallEnvelopes(c2, {{"alice", me.deviceId, "sealed-for-mac"}}));
  const CallStartDTO answered = await(client.acceptCall(c2));
  const CallMediaDTO media = await(client.callMediaToken(c2));
  await(client.uploadCallEnvelopes(c2, {{"bob", bobPhone.deviceId, "sealed-for-bob"}}));
  await(client.requestCallKey(c2));
  await(client.endCall(c2));

  const std::string c3 = await(bob->initiateCall("alice", false)).call_id;
  await(client.rejectCall(c3));

  // Rings Bob alone; Carol is invited by the next call. Once Bob has joined, the call has two
  // participants and one open invitation, which the checks on active rely on.
  const CallStartDTO started = await(client.startGroupCall("g1", true, "selected", {"bob"}));
  await(client.inviteToGroupCall(started.call_id, {"carol"}));
  await(bob->joinGroupCall(started.call_id));
  // These three reads come before Alice leaves, so that they see her and Bob in the call.
  const auto live = await(client.myActiveGroupCalls());
  const auto active = await(client.activeGroupCall("g1"));
  const GroupMembersDTO members = await(client.groupMembersForCall("g1"));
  await(client.leaveGroupCall(started.call_id));
  await(client.joinGroupCall(started.call_id));

  const std::string c5 = await(carol->startGroupCall("g2", false, "all", {})).call_id;
  await(client.declineGroupCall(c5));
  // Five calls exist by now, fewer than the limit of 10, so the log comes back complete.
  const auto history = await(client.callHistory(10));

  // Operations without arguments still post an empty JSON object, unlike the announcement reports,
  // which have no body.
  const Json empty = Json::object();
  // A row is method, path with query, and body; the reads expect none. The flag of initiateCall
  // and startGroupCall turns into call_type, false to audio and true to video. In the envelope row
  // the inner pairs make an object and the braces around them a list with that one object.
  expectRows({
      {"POST", "/v1/calls/capabilities", Json{{"media_transports", kTransports}}},
      {"POST", "/v1/calls/initiate", Json{{"callee_id", "bob"}, {"call_type", "audio"}, {"media_transports", kTransports}}},
      {"POST", "/v1/calls/" + placed.call_id + "/end", empty},
      {"POST", "/v1/calls/" + c2 + "/accept", empty},
      {"POST", "/v1/calls/" + c2 + "/media-token", empty},
      {"POST", "/v1/calls/" + c2 + "/e2ee-envelopes",
       Json{{"envelopes",
             {{{"recipient_user_id", "bob"}, {"recipient_device_id", bobPhone.deviceId},
               {"encrypted_envelope", "sealed-for-bob"}}}}}},
      {"POST", "/v1/calls/" + c2 + "/request-e2ee", empty},
      {"POST", "/v1/calls/" + c2 + "/end", empty},
      {"POST", "/v1/calls/" + c3 + "/reject", empty},
      {"POST", "/v1/groups/g1/calls",
       Json{{"call_type", "video"}, {"ring", "selected"}, {"invitee_ids", {"bob"}}, {"media_transports", kTransports}}},
      {"POST", "/v1/calls/" + started.call_id + "/invite", Json{{"user_ids", {"carol"}}}},
      {"GET", "/v1/groups/calls/active", std::nullopt},
      {"GET", "/v1/groups/g1/calls/active", std::nullopt},
      {"GET", "/v1/groups/g1/members", std::nullopt},
      {"POST", "/v1/calls/" + started.call_id + "/leave", empty},
      {"POST", "/v1/calls/" + started.call_id + "/join", empty},
      {"POST", "/v1/calls/" + c5 + "/decline-group", empty},
      {"GET", "/v1/calls/history?limit=10", std::nullopt},
  });

  EXPECT_EQ(placed.status, "ringing");
  ASSERT_TRUE(placed.media.has_value());
  EXPECT_EQ(placed.media->transport, "livekit_v1");
  EXPECT_FALSE(placed.media->server_url.empty());
  EXPECT_FALSE(placed.media->access_token.empty());
  // Nobody has sealed a media key for Alice when she places the call, so the reply has none,
  // unlike the answer to c2 below.
  EXPECT_FALSE(placed.media->e2ee_key_envelope.has_value());
  EXPECT_EQ(placed.starter_user_id, "alice");

  // Answering brings the media key that Bob sealed for this device.
  ASSERT_TRUE(answered.media.has_value());
  EXPECT_EQ(answered.media->e2ee_key_envelope, "sealed-for-mac");
  EXPECT_EQ(answered.starter_display_name, "Боб");
  EXPECT_EQ(media.e2ee_key_envelope, "sealed-for-mac");
  EXPECT_EQ(media.room_name, answered.media->room_name);

  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].call_id, started.call_id);
  EXPECT_EQ(live[0].call_type, "video");
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(*active, live[0]);
  // Alice started the call and Bob joined it. Bob's invitation is no longer listed after that,
  // which leaves Carol's.
  EXPECT_EQ(active->participant_count, 2);
  ASSERT_TRUE(active->invites.has_value());
  ASSERT_EQ(active->invites->size(), 1u);
  EXPECT_EQ((*active->invites)[0], (GroupCallInfoDTO::Invite{"carol", "ringing", "alice"}));
  ASSERT_EQ(members.members.size(), 3u);
  EXPECT_EQ(members.members[1].user_id, "bob");
  EXPECT_EQ(members.members[1].display_name, "Боб");

  // Newest first, with the outcome of each call.
  ASSERT_EQ(history.size(), 5u);
  // The order is c5, the group call in g1, c3, c2 and placed, so index 4 is the first call made.
  // Alice ended that one before Bob answered, which gives missed and no answered_at; c2 was
  // answered and then ended.
  EXPECT_EQ(history[0].call_id, c5);
  EXPECT_EQ(history[0].call_kind, "group");
  EXPECT_EQ(history[0].group_id, "g2");
  EXPECT_EQ(history[2].call_id, c3);
  EXPECT_EQ(history[2].status, "rejected");
  EXPECT_EQ(history[3].call_id, c2);
  EXPECT_EQ(history[3].status, "ended");
  EXPECT_EQ(history[3].call_type, "video");
  EXPECT_TRUE(history[3].answered_at.has_value());
  EXPECT_EQ(history[4].status, "missed");
  EXPECT_EQ(history[4].caller_id, "alice");
  EXPECT_FALSE(history[4].answered_at.has_value());
}

TEST_F(CallsTest, EnvelopesGoInOrderedBatchesOfSixtyFour) {
  await(client.registerCallCapabilities());
  callId = await(client.initiateCall("bob", false)).call_id;

  // The range is half open: texts(64, 65) is env-64 alone.
  const auto texts = [](std::size_t from, std::size_t to) {
    std::vector<std::string> out;
    for (auto i = from; i < to; ++i) out.push_back("env-" + std::to_string(i));
    return out;
  };
  using Batches = std::vector<std::vector<std::string>>;
  // The count is cut into runs of 64 with the rest last: 130 gives 64, 64 and 2, exactly 64 gives
  // no empty second batch, and 0 gives no request.
  const std::pair<std::size_t, Batches> cases[] = {
      {0, {}},
      {64, {texts(0, 64)}},
      {65, {texts(0, 64), texts(64, 65)}},
      {130, {texts(0, 64), texts(64, 128), texts(128, 130)}},
  };
  for (const auto& [count, want] : cases) {
    mark();
    ASSERT_NO_THROW(await(client.uploadCallEnvelopes(callId, envelopes(count, bobPhone)))) << count;
    EXPECT_EQ(batches(), want) << count;
  }

  // Nothing to send needs no token.
  APIClient anonymous(config);
  EXPECT_NO_THROW(await(anonymous.uploadCallEnvelopes(callId, {})));
}

TEST_F(CallsTest, AFailingBatchEndsTheUploadWithItsError) {
  await(client.registerCallCapabilities());
  callId = await(client.initiateCall("bob", false)).call_id;
  const std::string path = "/v1/calls/" + callId + "/e2ee-envelopes";
  // Injected replies are used in the order given: the first batch is taken as stored, the second
  // gets the 503. The 130 envelopes would need a third batch, of 2.
  server.injectFault("POST", path, 200, R"({"stored":64})");
  server.injectFault("POST", path, 503, "media server unavailable");

  mark();
  const APIError error = apiErrorOf(client.uploadCallEnvelopes(callId, envelopes(130, bobPhone)));
  EXPECT_EQ(error.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(error.status(), 503);
  EXPECT_EQ(error.text(), "media server unavailable");
  const auto sent = batches();
  ASSERT_EQ(sent.size(), 2u);  // the third batch never went out
  EXPECT_EQ(sent[0].front(), "env-0");
  EXPECT_EQ(sent[1].front(), "env-64");
  EXPECT_EQ(sent[1].size(), 64u);
}

TEST_F(CallsTest, TheCallLogLimitIsWrittenAsGiven) {
  mark();
  EXPECT_TRUE(await(client.callHistory(50)).empty());
  EXPECT_TRUE(await(client.callHistory(0)).empty());
  // No bound is applied here; this server refuses a negative limit.
  EXPECT_EQ(apiErrorOf(client.callHistory(-1)).status(), 400);
  const auto seen = mineSinceMark();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].query, "limit=50");
  EXPECT_EQ(seen[1].query, "limit=0");
  EXPECT_EQ(seen[2].query, "limit=-1");
  for (const auto& r : seen) EXPECT_EQ(r.path, "/v1/calls/history");
}

TEST_F(CallsTest, GroupCallStartsReportAnActiveCallAsAConflict) {
  await(client.registerCallCapabilities());
  // A group call is active as soon as it starts, even when it rings no one, while a direct call
  // starts as ringing.
  const CallStartDTO first = await(client.startGroupCall("g1", false, "none", {}));
  EXPECT_EQ(first.status, "active");
  const APIError again = apiErrorOf(bob->startGroupCall("g1", true, "all", {}));
  EXPECT_EQ(again.status(), 409);
  EXPECT_NE(again.text().find("already has an active"), std::string::npos);
  EXPECT_EQ(await(bob->activeGroupCall("g1"))->call_id, first.call_id);

  // Ending it for everyone leaves the group without a live call.
  await(client.endCall(first.call_id));
  EXPECT_FALSE(await(bob->activeGroupCall("g1")).has_value());
  EXPECT_TRUE(await(bob->myActiveGroupCalls()).empty());
}

TEST_F(CallsTest, TheCallFramesSayWhoCallsWhomTheyRingAndWhenInMilliseconds) {
  await(client.registerCallCapabilities());
  WebSocketClient ws(config);
  ws.frames();  // frames that come before anyone asked would be dropped
  ws.connect(me.token, false);
  // Bob must not call before the server has the socket open; an earlier frame could have nowhere
  // to go.
  ASSERT_TRUE(server.socketOpen(me.deviceId));
  // The next frame of `type` on this Mac's socket; the others are passed over.
  const auto next = [&](const std::string& type) {
    // Frames passed over are used up, so the test has to ask for types in the order they arrive.
    // Twenty tries with a bounded wait keep a missing frame from hanging the test.
    for (int i = 0; i < 20; ++i) {
      const auto frame = await(ws.frames().next(), 10000);
      if (!frame) break;
      if ((*frame)["type"] == type) return *frame;
    }
    ADD_FAILURE() << "no " << type;
    return Json::object();
  };
  const auto now = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()); };

  const double before = now();
  const CallStartDTO direct = await(bob->initiateCall("alice", true));
  const Json ring = next("incoming_call");
  ASSERT_TRUE(ring["ts"].is_number());
  // The stamp has to lie between the clock before the call and the clock now. One in seconds would
  // be about a thousand times smaller and fall below the lower bound.
  EXPECT_GE(ring["ts"].get<double>(), before);
  EXPECT_LE(ring["ts"].get<double>(), now());
  const Json caller{
      {"call_id", direct.call_id}, {"caller_id", "bob"}, {"caller_display_name", "Боб"}, {"call_type", "video"}};
  EXPECT_EQ(ring["payload"], caller);

  // A group call rings the members its start names, as rung by its starter;
  // the others hear that it began.
  const CallStartDTO rung = await(bob->startGroupCall("g1", false, "selected", {"alice"}));
  Json started = next("group_call_started");
  EXPECT_EQ(started["payload"]["call_id"], rung.call_id);
  EXPECT_EQ(started["payload"]["ring"], true);
  EXPECT_EQ(started["payload"]["invited_by"], "bob");
  EXPECT_EQ(started["payload"]["starter_user_id"], "bob");
  EXPECT_EQ(started["payload"]["starter_display_name"], "Боб");
  EXPECT_EQ(started["payload"]["started_at"], rung.started_at.value_or(""));
  EXPECT_TRUE(started["payload"]["group_name"].is_string());
  EXPECT_GE(started["ts"].get<double>(), before);
  const CallStartDTO quiet = await(carol->startGroupCall("g2", false, "none", {}));
  started = next("group_call_started");
  EXPECT_EQ(started["payload"]["call_id"], quiet.call_id);
  // Ring mode none still announces the call to Alice, but with ring false and no inviter.
  EXPECT_EQ(started["payload"]["ring"], false);
  // contains() looks without changing the frame; the [] operator on a value that isn't const would
  // add the key.
  EXPECT_FALSE(started["payload"].contains("invited_by"));
  // Invited later, by whoever invites.
  await(carol->inviteToGroupCall(quiet.call_id, {"alice"}));
  started = next("group_call_started");
  EXPECT_EQ(started["payload"]["ring"], true);
  EXPECT_EQ(started["payload"]["invited_by"], "carol");
}

TEST_F(CallsTest, RepliesDecodeStrictly) {
  // Left open after expires_at so that each use below supplies the value and the closing braces:
  // the number 1700 decodes, the text "1700" and the fraction 1.5 don't.
  const std::string media =
      R"({"transport":"livekit_v1","server_url":"wss://m","room_name":"r","participant_identity":"p",)"
      R"("access_token":"t","expires_at":)";

  server.injectFault("GET", "/v1/groups/g1/calls/active", 200, "null");
  // A body of null means no live call; a 404 remains an error, as the last case of this group
  // shows.
  EXPECT_FALSE(await(client.activeGroupCall("g1")).has_value());
  server.injectFault("GET", "/v1/groups/g1/calls/active", 200, R"({"call_id":"c","group_id":"g1"})");
  const auto bare = await(client.activeGroupCall("g1"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->participant_count || bare->participants || bare->invites || bare->status || bare->call_type);
  server.injectFault("GET", "/v1/groups/g1/calls/active", 200, R"({"call_id":"c"})");
  EXPECT_EQ(apiErrorOf(client.activeGroupCall("g1")).kind(), APIError::Kind::decoding);
  server.injectFault("GET", "/v1/groups/g1/calls/active", 404, R"({"detail":"none"})");
  EXPECT_EQ(apiErrorOf(client.activeGroupCall("g1")).status(), 404);

  server.injectFault("POST", "/v1/calls/c/accept", 200, R"({"call_id":"c","status":"active"})");
  EXPECT_FALSE(await(client.acceptCall("c")).media.has_value());
  server.injectFault("POST", "/v1/calls/c/media-token", 200, media + "1700}");
  EXPECT_FALSE(await(client.callMediaToken("c")).e2ee_key_envelope.has_value());
  server.injectFault("POST", "/v1/calls/c/media-token", 200, media + R"("1700"})");
  EXPECT_EQ(apiErrorOf(client.callMediaToken("c")).kind(), APIError::Kind::decoding);
  server.injectFault("POST", "/v1/calls/c/join", 200, R"({"call_id":"c","status":"active","media":)" + media + "1.5}}");
  EXPECT_EQ(apiErrorOf(client.joinGroupCall("c")).kind(), APIError::Kind::decoding);

  // Replies that are dropped are still checked.
  const std::pair<std::string, std::function<QCoro::Task<>()>> dropped[] = {
      {"/v1/calls/c/reject", [&] { return client.rejectCall("c"); }},
      {"/v1/calls/c/leave", [&] { return client.leaveGroupCall("c"); }},
      {"/v1/calls/capabilities", [&] { return client.registerCallCapabilities(); }},
  };
  // run is called afresh for each reply, since a task stands for one call and is used up once it
  // has been handed to apiErrorOf.
  for (const auto& [path, run] : dropped) {
    for (const char* reply : {"{}", ""}) {
      server.injectFault("POST", path, 200, reply);
      EXPECT_EQ(apiErrorOf(run()).kind(), APIError::Kind::decoding) << path << " " << reply;
    }
  }
  server.injectFault("POST", "/v1/calls/c/e2ee-envelopes", 200, R"({"saved":1})");
  // An accepted batch reply holds a stored count, as in the injected reply of the failing-batch
  // test; saved in its place is refused.
  EXPECT_EQ(apiErrorOf(client.uploadCallEnvelopes("c", envelopes(1, bobPhone))).kind(), APIError::Kind::decoding);

  server.injectFault("GET", "/v1/groups/calls/active", 200, R"({"calls":[]})");
  EXPECT_TRUE(await(client.myActiveGroupCalls()).empty());
  server.injectFault("GET", "/v1/groups/calls/active", 200, "{}");
  EXPECT_EQ(apiErrorOf(client.myActiveGroupCalls()).kind(), APIError::Kind::decoding);

  server.injectFault("GET", "/v1/calls/history", 200,
                     R"([{"call_id":"c","caller_id":"u","call_type":"audio","status":"missed","created_at":"t"},
                         {"call_id":"d","caller_id":"u","call_type":"audio","created_at":"t"}])");
  // The second entry lacks its status, and that refuses the whole log, not just the one entry.
  EXPECT_EQ(apiErrorOf(client.callHistory(10)).kind(), APIError::Kind::decoding);
}

TEST_F(CallsTest, CallIdsStayOneSegmentAndNeedAToken) {
  mark();
  EXPECT_EQ(apiErrorOf(client.acceptCall("a b/../c")).status(), 404);
  // The space becomes %20 and the slashes %2F, so the dots between them can't climb a level and
  // the id stays one path segment. The 404 is the server's answer to an id it doesn't know.
  EXPECT_EQ(mineSinceMark().back().path, "/v1/calls/a%20b%2F..%2Fc/accept");
  // An id that is a single dot can't be protected by escaping, because URL handling treats an
  // escaped dot segment the same way, so the client refuses it.
  EXPECT_EQ(apiErrorOf(client.endCall(".")).kind(), APIError::Kind::transport);

  APIClient anonymous(config);
  EXPECT_EQ(apiErrorOf(anonymous.initiateCall("bob", true)).kind(), APIError::Kind::notAuthenticated);
  EXPECT_EQ(apiErrorOf(anonymous.uploadCallEnvelopes("c", envelopes(1, bobPhone))).kind(),
            APIError::Kind::notAuthenticated);
  // Just the accept request went out: the dot id and the two calls without a token failed before
  // sending.
  EXPECT_EQ(sinceMark().size(), 1u);
}
